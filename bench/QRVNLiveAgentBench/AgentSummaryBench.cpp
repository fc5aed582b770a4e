// get_show of a 2,000-cue, 1,000-item show: the summary tree and its pretty text, each against
// encoding the same show as show.json in the same run; and open_show of a 50,000-cue show through
// the service (read, parse and the summary it answers with), against reading it alone.

#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentPlatform.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

constexpr std::size_t cueCount = 2000;
constexpr std::size_t cuesPerSection = 50;
constexpr std::size_t itemCount = 1000;

// Makes whole sections only: 2,000 cues give 40 sections of 50, and a `count` that is no multiple
// of 50 is rounded down. The library has 1,000 items whatever the count. Ids are random, so two
// calls never give the same show.
Show makeShow(std::size_t count = cueCount)
{
    std::vector<MediaItem> library;
    for (std::size_t i = 0; i < itemCount; ++i) {
        // Takes the enumeration's values 0, 1 and 2 in turn: 334 items get 0, and 333 each get 1
        // and 2. The file names are only text; no media is written.
        const MediaKind kind = static_cast<MediaKind>(i % 3);
        library.emplace_back(UUID::random(), kind, "Item " + std::to_string(i), "Video/item-" + std::to_string(i) + ".mov",
                             kind == MediaKind::image ? std::nullopt : std::optional<double>(120.5), std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    }
    std::vector<Section> sections;
    for (std::size_t s = 0; s < count / cuesPerSection; ++s) {
        std::vector<Cue> cues;
        for (std::size_t c = 0; c < cuesPerSection; ++c) {
            // The cue's number across the whole show: cue 7 of section 3 is 3 * 50 + 7 = 157.
            const std::size_t i = s * cuesPerSection + c;
            Cue cue;
            cue.id = UUID::random();
            cue.name = "Cue " + std::to_string(i);
            // Every fifth cue has notes, 400 of 2,000, so the show holds both empty and filled
            // ones.
            cue.notes = i % 5 == 0 ? "Check the lectern mic" : "";
            // Wraps round the library: cue 1000 uses item 0 again. Each item serves 2 cues in the
            // 2,000-cue show and 50 in the 50,000-cue one. The reference holds because the library
            // is moved into the show only after the loops.
            const MediaItem& item = library[i % itemCount];
            if (item.kind == MediaKind::video) {
                VideoCue video;
                video.mediaID = item.id;
                cue.kind = CueKind::video(video);
            } else if (item.kind == MediaKind::image) {
                ImageCue image;
                image.mediaID = item.id;
                cue.kind = CueKind::image(image);
            } else {
                AudioCue audio;
                audio.mediaID = item.id;
                cue.kind = CueKind::audio(audio);
            }
            cues.push_back(std::move(cue));
        }
        sections.emplace_back(UUID::random(), "Section " + std::to_string(s), 540 + std::int64_t(s), 30, std::move(cues));
    }
    return Show(UUID::random(), "Bench", "", std::move(sections), std::move(library), {}, {}, {}, std::nullopt);
}

// `time` comes first because platform and service are built with it. The host gets the very show
// kept in `show`, so the encoding reference and the summaries work on the same data.
struct Fixture {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentHost> host = std::make_shared<QRVNLiveAgentTestSupport::StandInAgentHost>();
    std::shared_ptr<QRVNLiveAgentTestSupport::StandInAgentPlatform> platform =
        std::make_shared<QRVNLiveAgentTestSupport::StandInAgentPlatform>(time);
    std::shared_ptr<QRVNLiveAgent::AgentService> service = QRVNLiveAgent::AgentService::make(host, platform, time);
    Show show = makeShow();

    Fixture() { host->replaceShow(show); }
};

Fixture& fixture()
{
    // Built at the first call and shared by the three benchmarks that use it. They call this ahead
    // of their loops, so building the show is never timed.
    static Fixture instance;
    return instance;
}

void ShowJSONEncodeReference(benchmark::State& state)
{
    const Show& show = fixture().show;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ShowJSON::encode(show));
    }
}

void GetShowSummary(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.service->showSummary(*f.host));
    }
}

// Builds the tree anew each time and then writes it out; the text alone costs the difference from
// GetShowSummary.
void GetShowSummaryText(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.service->showSummary(*f.host).prettyText());
    }
}

} // namespace

// A private folder for the run's packages, removed at exit.
struct WorkFolder {
    WorkFolder()
    {
        // mkdtemp writes the made name over the X's in place, so it needs a string of its own to
        // change.
        std::string pattern = (std::filesystem::temp_directory_path() / "qrvn-agent-bench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        path = made ? made : pattern;
    }
    ~WorkFolder()
    {
        // Errors are dropped here, as a throw from a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

const std::filesystem::path& largePackage()
{
    // `folder` is made before `url`, which needs its path, and destroyed after it at exit. The
    // package, 1,000 sections of 50 cues, is written once at the first call, so both benchmarks of
    // the large show read the same one, and a run without them never writes it.
    static const WorkFolder folder;
    static const std::filesystem::path url = ShowPackage::create(folder.path / "Large.quorvane", makeShow(50000)).url;
    return url;
}

void OpenShowReferenceRead50000Cues(benchmark::State& state)
{
    const auto& url = largePackage();
    for (auto _ : state) {
        // A new ShowPackage each round, so nothing kept in the object from an earlier read can
        // help.
        benchmark::DoNotOptimize(ShowPackage(url).read());
    }
}

// From the request to its answer, with no show open before it.
void OpenShow50000Cues(benchmark::State& state)
{
    const auto& url = largePackage();
    QRVNSupport::VirtualTime time;
    auto host = std::make_shared<QRVNLiveAgentTestSupport::StandInAgentHost>();
    host->allowEverything();
    auto service = QRVNLiveAgent::AgentService::make(host, std::make_shared<QRVNLiveAgentTestSupport::StandInAgentPlatform>(time), time);
    const QRVNLiveAgentKit::JSONValue arguments = QRVNLiveAgentKit::JSONValue::object({{"path", url.string()}});
    std::int64_t id = 0;
    for (auto _ : state) {
        // Closing the show of the round before is left out of the time, and each open_show starts
        // with none open.
        state.PauseTiming();
        host->close();
        state.ResumeTiming();
        bool answered = false;
        service->handle(QRVNLiveAgentKit::AgentRequest{++id, "open_show", arguments}, [&](QRVNLiveAgentKit::AgentResponse response) {
            // Set for a failed answer too, so that the wait below ends either way.
            answered = true;
            if (!response.result) {
                state.SkipWithError("open_show failed");
            }
        });
        // Drives the virtual time the service runs on until the answer has come; only then may
        // `answered`, which the handler holds by reference, go out of scope.
        time.runUntil([&] { return answered; });
    }
}

BENCHMARK(ShowJSONEncodeReference)->Unit(benchmark::kMillisecond);
BENCHMARK(GetShowSummary)->Unit(benchmark::kMillisecond);
BENCHMARK(GetShowSummaryText)->Unit(benchmark::kMillisecond);
// Two rounds each: one takes long at this size, and a fixed count keeps the library from calling
// the function again to find its own.
BENCHMARK(OpenShowReferenceRead50000Cues)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(OpenShow50000Cues)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
