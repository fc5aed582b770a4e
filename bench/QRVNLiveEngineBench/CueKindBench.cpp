// The live engine's cue-kind costs, each against a reference measured in the same run:
// - one network-input pass with a new 1080p picture (the deep copy, the update in place and
//   the publish) against a memcpy of the same 1080p picture;
// - apply(show:touched:) of a one-cue edit to a 2,000-cue show with 50 runs against a copy of
//   that show and an equality test of the copy.
#include "Engine/EngineStandIns.hpp"
#include "Engine/NetworkStandIns.hpp"

#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace QRVNLiveEngine {
// Reaches the engine's one network-input pass, so an iteration is exactly one pass.
class LiveEngineTestAccess {
public:
    // The run must belong to a video cue: the pointer from get is dereferenced unchecked in the
    // call below.
    static void pass(LiveEngine& engine, const LiveEngine::RunPtr& run) {
        const auto* video = run->cue.kind.get<QRVNLiveModel::CueKind::Case::video>();
        engine.networkInputPass(run, run->ndi, *video);
    }
};
} // namespace QRVNLiveEngine

using namespace QRVNLiveEngine;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

namespace {

struct Rig {
    QTemporaryDir folder;
    QRVNSupport::VirtualTime time;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::shared_ptr<EngineStandIns::RecordingOutputs> outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
    std::shared_ptr<EngineStandIns::ClockMedia> media = std::make_shared<EngineStandIns::ClockMedia>(time);
    std::shared_ptr<EngineStandIns::StandInNetwork> network = std::make_shared<EngineStandIns::StandInNetwork>();
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::unique_ptr<LiveEngine> engine;

    // Must come before perform, because the engine pointer is null until then. The package is made
    // first since the engine is constructed from it.
    void start(const QRVNLiveModel::Show& show) {
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(std::filesystem::path(folder.path().toStdString()) / "Bench.quorvane", show));
        engine = std::make_unique<LiveEngine>(show, *package, outputs, false,
                                              LiveEngineServices{time, time.wallClock(), calendar, media, nullptr, network});
    }
    // Drains the virtual clock after the command, so work the command scheduled has run by the
    // time the caller looks for runs or receivers.
    void perform(const EngineCommand& command) {
        engine->perform(command);
        time.runUntilIdle();
    }
};

// Varies only the name and the kind. The id is random, so cues of the same name stay distinct and
// callers must read the id back from the cue.
Cue makeCue(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), QRVNLiveModel::Follow::manual, 0, true, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// The optional fields stay empty; a caller that needs one sets it afterwards, before the item is
// copied into a show.
MediaItem item(const UUID& id, MediaKind kind, std::string fileName) {
    return MediaItem(id, kind, "Item", std::move(fileName), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt);
}

// Cuts the cues into sections of 100, so the cue at overall index i lands in section i / 100 at
// place i % 100. The indexing in renamed relies on this. An empty list gives a show without
// sections.
QRVNLiveModel::Show makeShow(std::vector<Cue> cues, std::vector<MediaItem> library) {
    std::vector<QRVNLiveModel::Section> sections;
    for (std::size_t first = 0; first < cues.size(); first += 100) {
        // The upper bound is capped at the end of the list: 250 cues would give sections of 100,
        // 100 and 50.
        std::vector<Cue> part(cues.begin() + static_cast<std::ptrdiff_t>(first),
                              cues.begin() + static_cast<std::ptrdiff_t>(std::min(first + 100, cues.size())));
        sections.emplace_back(UUID::random(), "Section", std::nullopt, std::nullopt, std::move(part));
    }
    return QRVNLiveModel::Show(UUID::random(), "Bench", "", std::move(sections), std::move(library), {},
                               QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
}

constexpr int width = 1920;
constexpr int height = 1080;

void BM_NetworkInputPass1080p(benchmark::State& state) {
    Rig rig;
    MediaItem camera = item(UUID::random(), MediaKind::video, "ndi");
    // Set before makeShow copies the item; a later change here would not reach the show.
    camera.ndiSource = QRVNLiveModel::NDISourceReference("STUDIO (Camera)", std::nullopt);
    const Cue input = makeCue("Camera", CueKind::video(QRVNLiveModel::VideoCue(camera.id, QRVNLiveModel::LayerKind::media,
                                                                               0, std::nullopt, false, false, 0, 0, 1,
                                                                               std::nullopt)));
    rig.start(makeShow({input}, {camera}));
    rig.perform(EngineCommand::fire(input.id));
    const LiveEngine::RunPtr run = rig.engine->activeRuns().at(0);
    const auto receiver = rig.network->receivers.at(0);
    // One picture serves every frame. QImage shares its pixels implicitly, so handing it over in
    // the loop copies no pixels by itself.
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkCyan);
    std::uint64_t sequence = 0;
    receiver->video = NetworkVideoFrame{picture, ++sequence};
    LiveEngineTestAccess::pass(*rig.engine, run); // the first picture takes the layer
    for (auto _ : state) {
        // The number rises with each frame, so every timed pass meets a picture numbered
        // differently from the one before.
        receiver->video = NetworkVideoFrame{picture, ++sequence};
        LiveEngineTestAccess::pass(*rig.engine, run);
    }
    // One pass counts as 1920 × 1080 × 4 = 8,294,400 bytes. The cast comes first so the product is
    // worked out in 64 bits; 259 iterations would already overflow a 32-bit int.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * width * height * 4);
    // A check on the result: the run's own number should equal the iterations plus one, the extra
    // being the picture passed before the loop.
    state.counters["sequence"] = static_cast<double>(run->ndiSequence);
}
BENCHMARK(BM_NetworkInputPass1080p)->Unit(benchmark::kMicrosecond);

// The reference: one 1080p BGRA picture copied with memcpy.
void BM_Memcpy1080p(benchmark::State& state) {
    // Both buffers are allocated and written before the loop, so the first touch of their memory
    // is not timed.
    std::vector<unsigned char> from(std::size_t(width) * height * 4, 7);
    std::vector<unsigned char> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        // Together with the clobber below, this makes the compiler treat the copied bytes as read;
        // otherwise it could drop the copy.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(from.size()));
}
BENCHMARK(BM_Memcpy1080p)->Unit(benchmark::kMicrosecond);

// 2,000 cues: 50 sound cues that run, the rest pictures and timers that do not.
struct BigShow {
    QRVNLiveModel::Show show;
    // Ids of the sound cues in show order, kept so the benchmark can fire each one.
    std::vector<UUID> running;
};

BigShow bigShow() {
    std::vector<UUID> running;
    std::vector<Cue> cues;
    std::vector<MediaItem> library;
    const UUID sound = UUID::random();
    const UUID still = UUID::random();
    library.push_back(item(sound, MediaKind::audio, "Audio/song.wav"));
    library.push_back(item(still, MediaKind::image, "Images/still.png"));
    for (int index = 0; index < 2000; ++index) {
        // True for 0, 40, 80 and so on up to 1960, which makes 50 sound cues; the other 1,950 are
        // image cues sharing one still.
        if (index % 40 == 0) {
            cues.push_back(makeCue("Song " + std::to_string(index),
                                   CueKind::audio(QRVNLiveModel::AudioCue(sound, 0, std::nullopt, 0, 0, 1, false,
                                                                          QRVNLiveModel::AudioBus::house,
                                                                          QRVNLiveModel::SoundRole::effect))));
            running.push_back(cues.back().id);
        } else {
            cues.push_back(makeCue("Picture " + std::to_string(index),
                                   CueKind::image(QRVNLiveModel::ImageCue(still, QRVNLiveModel::LayerKind::media, 0))));
        }
    }
    return BigShow{makeShow(std::move(cues), std::move(library)), std::move(running)};
}

// A new name for one cue in the middle of the show, as an edit of the inspector makes it.
QRVNLiveModel::Show renamed(const QRVNLiveModel::Show& show, const std::string& name) {
    QRVNLiveModel::Show edited = show;
    // Section 10, place 50 is cue 1050 overall. As 1050 % 40 is 10, it is a picture, so the edit
    // does not touch a running cue.
    edited.sections.edit(10).cues.edit(50).name = name;
    return edited;
}

void BM_ApplyEditTo2000CueShowWith50Runs(benchmark::State& state) {
    Rig rig;
    BigShow big = bigShow();
    rig.start(big.show);
    // The path must match the file name bigShow gives the sound item, and the package must exist
    // first, so this follows start and precedes the firing.
    const auto songFile = rig.package->mediaFolder() / "Audio" / "song.wav";
    std::filesystem::create_directories(songFile.parent_path());
    std::FILE* out = std::fopen(songFile.c_str(), "w");
    std::fputs("sound", out);
    std::fclose(out);
    for (const UUID& id : big.running) {
        rig.perform(EngineCommand::fire(id));
    }
    // Both edits are made before the loop, so their copying is not timed. Taking them in turn
    // makes each apply bring a new name; one edition repeated would change nothing after the first
    // round.
    const QRVNLiveModel::Show editions[2] = {renamed(big.show, "Edited A"), renamed(big.show, "Edited B")};
    // The same id holds for both editions, since renamed alters only the name.
    const UUID touched = editions[0].sections[10].cues[50].id;
    std::size_t turn = 0;
    for (auto _ : state) {
        rig.engine->apply(editions[turn++ % 2], {touched});
    }
    // Reported so a reader can see that the 50 runs and 2,000 cues were really there during the
    // measurement.
    state.counters["runs"] = static_cast<double>(rig.engine->activeRuns().size());
    state.counters["cues"] = static_cast<double>(rig.engine->show().allCues().size());
}
BENCHMARK(BM_ApplyEditTo2000CueShowWith50Runs)->Unit(benchmark::kMicrosecond);

// The reference: a copy of that show and an equality test against the edit.
void BM_Copy2000CueShowAndCompare(benchmark::State& state) {
    const BigShow big = bigShow();
    const QRVNLiveModel::Show edited = renamed(big.show, "Edited A");
    for (auto _ : state) {
        // The copy lives for one round, so destroying it is timed as well.
        QRVNLiveModel::Show copy = big.show;
        // The two differ in the name of cue 1050 alone, so the answer is false.
        benchmark::DoNotOptimize(copy == edited);
    }
}
BENCHMARK(BM_Copy2000CueShowAndCompare)->Unit(benchmark::kMicrosecond);

} // namespace
