// Opening a 2,000-cue, 50-deck show with the application's engine until GO can fire, against a
// plain JSON parse of its show.json; the longest the main thread is held while a large show opens
// (a 50,000-cue show, a show.json of 255 MiB that is nearly all spaces, and a show whose title is
// 250 MiB), against the whole open on the main thread; and the ready check's cost on an engine
// publish that changed nothing it reads, against the whole check that such a publish used to run.

#include "GeneratedShow.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNLiveEngine/Ready/ReadyMonitor.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>

#include <malloc.h>
#include <functional>
#include <sstream>

using namespace QRVNLiveBench;

namespace {

namespace fs = std::filesystem;

// A package of the show with every file it names: media as a few bytes, deck pages as small PNGs
// (none for a show whose pages were never drawn).
fs::path makePackage(const fs::path& url, const Show& show) {
    const ShowPackage made = ShowPackage::create(url, show);
    QImage page(192, 108, QImage::Format_RGB32);
    page.fill(Qt::darkBlue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    const auto write = [&](const std::string& path, const QByteArray& bytes) {
        const fs::path file = made.mediaFolder() / path;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    };
    for (const MediaItem& item : show.library) {
        if (item.deck) {
            for (const std::string& name : item.deck->pages) {
                write(name, png);
            }
        } else {
            write(item.fileName, QByteArray("media"));
        }
    }
    return url;
}

const fs::path& package() {
    static const fs::path url = makePackage(workFolder() / "Generated.quorvane", makeShow());
    return url;
}

std::string showJSONOf(const fs::path& url) {
    return QRVNTestSupport::readText(url / "show.json");
}

std::string showJSON() { return showJSONOf(package()); }

// A show whose show.json is 255 MiB, nearly all of it spaces before the show itself.
const fs::path& spacesPackage() {
    static const fs::path url = [] {
        const fs::path made = makePackage(workFolder() / "Spaces.quorvane", makeShow(50));
        std::string show = showJSONOf(made);
        const std::size_t size = std::size_t(255) << 20;
        std::string padded(size - std::min(size, show.size()), ' ');
        padded += show;
        std::ofstream(made / "show.json", std::ios::binary | std::ios::trunc).write(padded.data(), std::streamsize(padded.size()));
        return made;
    }();
    return url;
}

// A show whose title takes nearly all of the 256 MiB a show.json may hold.
const fs::path& hugeTitlePackage() {
    static const fs::path url = [] {
        Show show = makeShow(50);
        const std::size_t size = std::size_t(250) << 20;
        std::string title;
        title.reserve(size);
        while (title.size() < size) {
            title += "Gala night, ";
        }
        show.title = std::move(title);
        return makePackage(workFolder() / "Huge title.quorvane", show);
    }();
    return url;
}

const fs::path& largePackage() {
    static const fs::path url = makePackage(workFolder() / "Large.quorvane", makeShow(50000));
    return url;
}

void ReadyForGoReferencePlainJSONParse(benchmark::State& state) {
    const std::string json = showJSON();
    for (auto _ : state) {
        benchmark::DoNotOptimize(nlohmann::json::parse(json));
    }
    state.counters["bytes"] = double(json.size());
}

// From the open request to an engine whose Next cue GO fires, on the main thread; `fresh` makes
// the package again before each open (a show whose pages get drawn once opened).
void openUntilReadyForGo(benchmark::State& state, const std::function<fs::path()>& fresh) {
    fs::path url = fresh();
    QRVNSupport::VirtualTime time;
    const QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    const QRVNLive::EngineParts parts = QRVNLive::makeEngineParts(time);
    bool first = true;
    for (auto _ : state) {
        state.PauseTiming();
        if (!first) {
            url = fresh();
        }
        first = false;
        QRVNLive::AppModelServices services{time, time.wallClock(),
                                            std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        services.makeEngine =
            QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts, QRVNLive::OutputWindows::never);
        auto model = std::make_shared<QRVNLive::AppModel>(std::move(services));
        state.ResumeTiming();
        model->openShow(url);
        time.runUntilIdle();
        if (!model->engineState() || !model->engineState()->nextCueID) {
            state.SkipWithError("no Next cue after opening");
        }
        state.PauseTiming();
        model.reset();
        parts.readyQueue->drain();
        time.runUntilIdle();
        state.ResumeTiming();
    }
}

void ReadyForGoOpen2000CueShow(benchmark::State& state) {
    openUntilReadyForGo(state, [] { return package(); });
}

// The same show whose 5,000 made-slide pages were never drawn: opening names them and leaves the
// drawing to a worker.
void ReadyForGoOpen2000CueShowWithUndrawnPages(benchmark::State& state) {
    const Show show = makeShow(cueCount, true);
    int round = 0;
    openUntilReadyForGo(state, [&] {
        std::error_code ignored;
        fs::remove_all(workFolder() / ("Undrawn " + std::to_string(round) + ".quorvane"), ignored);
        return makePackage(workFolder() / ("Undrawn " + std::to_string(++round) + ".quorvane"), show);
    });
}

void ReadyForGoOpen50000CueShow(benchmark::State& state) {
    openUntilReadyForGo(state, [] { return largePackage(); });
}

// MARK: the main thread while a large show opens

// A model with the application's engine and a small show open, as the operator has it.
struct OpenModel {
    QRVNSupport::VirtualTime time;
    const QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    const QRVNLive::EngineParts parts = QRVNLive::makeEngineParts(time);
    std::shared_ptr<QRVNLive::AppModel> model;

    explicit OpenModel(QRVNLive::OutputWindows windows = QRVNLive::OutputWindows::never) {
        QRVNLive::AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        services.makeEngine = QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts, windows);
        model = std::make_shared<QRVNLive::AppModel>(std::move(services));
        static const fs::path small = makePackage(workFolder() / "Small.quorvane", makeShow(50));
        model->openShow(small);
        time.runUntilIdle();
    }
    ~OpenModel() {
        model.reset();
        parts.readyQueue->drain();
        time.runUntilIdle();
    }
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The whole open on the main thread, reading there too: what the operator's open cost before.
void holdWhileOpeningOnThisThread(benchmark::State& state, const fs::path& url) {
    for (auto _ : state) {
        OpenModel open;
        const auto start = std::chrono::steady_clock::now();
        open.model->openShow(url);
        open.time.runUntilIdle();
        state.SetIterationTime(secondsSince(start));
    }
}

// The operator's open: the longest the main thread is held, from the request and from the read's
// landing (the save of the open show, the load and the engine); the read itself runs on a worker.
void holdWhileOpening(benchmark::State& state, const fs::path& url) {
    for (auto _ : state) {
        OpenModel open;
        // A turn waits for no worker's answer: only the main thread's own work counts.
        open.time.setWaitsForOutsideWork(false);
        bool done = false;
        auto start = std::chrono::steady_clock::now();
        open.model->beginOpenShow(url, [&](const QRVNLive::AppModel::OpenOutcome& outcome) {
            done = true;
            if (outcome.kind != QRVNLive::AppModel::OpenOutcome::Case::opened) {
                state.SkipWithError(outcome.sentence.c_str());
            }
        });
        double longest = secondsSince(start);
        while (!done) {
            open.model->drainOpening();
            start = std::chrono::steady_clock::now();
            open.time.runUntilIdle();
            longest = std::max(longest, secondsSince(start));
        }
        state.SetIterationTime(longest);
    }
}

void MainThreadHoldReferenceOpenOnIt50000Cues(benchmark::State& state) { holdWhileOpeningOnThisThread(state, largePackage()); }
void MainThreadHoldOpening50000Cues(benchmark::State& state) { holdWhileOpening(state, largePackage()); }
void MainThreadHoldReferenceOpenOnItSpaces(benchmark::State& state) { holdWhileOpeningOnThisThread(state, spacesPackage()); }
void MainThreadHoldOpeningSpaces(benchmark::State& state) { holdWhileOpening(state, spacesPackage()); }
void MainThreadHoldOpeningHugeTitle(benchmark::State& state) { holdWhileOpening(state, hugeTitlePackage()); }

// MARK: what an open and a close leave behind

// Opens and closes a show again and again through the model and the application's engine, as an
// operator going through shows does; reports the heap still in use after each round beyond the
// first few (malloc's own count), which should be next to nothing.
void OpenAndCloseHeapKeptPerRound(benchmark::State& state) {
    OpenModel open(state.range(0) ? QRVNLive::OutputWindows::open : QRVNLive::OutputWindows::never);
    static const fs::path url = makePackage(workFolder() / "Round.quorvane", makeShow(200));
    const auto round = [&] {
        open.model->openShow(url);
        open.time.runUntilIdle();
        open.model->close();
        open.parts.readyQueue->drain();
        open.time.runUntilIdle();
        // Windows and Qt objects let go later go on the event loop's next turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 5; ++i) {
        round();
    }
    const auto before = ::mallinfo2().uordblks;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        round();
        ++rounds;
    }
    const auto after = ::mallinfo2().uordblks;
    state.counters["kept_bytes_per_round"] = (double(after) - double(before)) / double(std::max<std::int64_t>(rounds, 1));
    state.counters["live_kib"] = double(after) / 1024;
}

// MARK: a burst of opens

// Opens from the agent as a busy client sends them: three bursts of 200 open_show, a 20,000-cue
// show and a small one by turns, through the agent service over the model with the application's
// engine, the main thread turning every ten requests. Reports the process's resident memory at
// the start, after one open of the large show and back (the reference), at its peak and after
// the bursts, and the most threads seen; every request must be answered exactly once.
class BenchPlatform final : public QRVNLiveAgent::AgentPlatform {
public:
    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override { return {}; }
    void findNDISources(double, SourcesHandler done) override { done({}); }
    std::function<void()> importFiles(QRVNLiveModel::ImportRequest, ShowPackage, ImportHandler done,
                                      ImportProgressHandler) override {
        done({});
        return {};
    }
    void drawSongSlides(MediaItem item, ShowPackage, std::vector<MediaItem>, SlidesHandler done,
                        SlidesMovedHandler) override {
        done(std::move(item));
    }
};

double processStatusMiB(const std::string& field) {
    return QRVNTestSupport::processStatusKiB(field).value_or(0) / 1024;
}

std::size_t threadsNow() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

void OpenBurstMemory(benchmark::State& state) {
    static const fs::path large = makePackage(workFolder() / "Burst large.quorvane", makeShow(20000));
    static const fs::path small = makePackage(workFolder() / "Burst small.quorvane", makeShow(50));
    state.counters["large_show_json_mib"] = double(fs::file_size(large / "show.json")) / (1 << 20);
    for (auto _ : state) {
        OpenModel open;
        open.model->setAgentMayRun(true);
        open.model->setAgentMayEdit(true);
        const auto service = QRVNLiveAgent::AgentService::make(open.model, std::make_shared<BenchPlatform>(), open.time);
        std::int64_t lastID = 0;
        std::map<std::int64_t, int> answers;
        std::int64_t failed = 0;
        const auto ask = [&](const fs::path& url) {
            const std::int64_t id = ++lastID;
            answers[id] = 0;
            service->handle({id, "open_show", QRVNLiveAgentKit::JSONValue::object({{"path", url.string()}})},
                            [&answers, &failed, id](const QRVNLiveAgentKit::AgentResponse& response) {
                                ++answers[id];
                                failed += response.ok ? 0 : 1;
                            });
        };
        const auto answered = [&] {
            return std::ranges::all_of(answers, [](const auto& entry) { return entry.second > 0; });
        };
        const auto settle = [&] {
            while (!answered()) {
                open.model->drainOpening();
                open.time.runUntilIdle();
            }
            open.parts.readyQueue->drain();
            open.time.runUntilIdle();
        };
        const double start = processStatusMiB("VmRSS");
        ask(large);
        settle();
        ask(small);
        settle();
        const double oneOpen = processStatusMiB("VmRSS");
        // The peak from here on.
        std::ofstream("/proc/self/clear_refs") << "5";
        std::size_t mostThreads = threadsNow();
        for (int burst = 0; burst < 3; ++burst) {
            for (int n = 0; n < 200; ++n) {
                ask(n % 2 == 0 ? large : small);
                mostThreads = std::max(mostThreads, threadsNow());
                if (n % 10 == 9) {
                    open.time.runUntilIdle();
                }
            }
            settle();
        }
        if (std::ranges::any_of(answers, [](const auto& entry) { return entry.second != 1; })) {
            state.SkipWithError("a request was not answered exactly once");
        }
        state.counters["start_mib"] = start;
        state.counters["one_open_mib"] = oneOpen;
        state.counters["peak_mib"] = processStatusMiB("VmHWM");
        state.counters["after_bursts_mib"] = processStatusMiB("VmRSS");
        state.counters["most_threads"] = double(mostThreads);
        state.counters["superseded_answers"] = double(failed);
    }
}

// MARK: the ready check per engine publish

struct ReadyInputs {
    Show show = ShowPackage(package()).open();
    ShowPackage opened{package()};
    std::vector<OutputHealth> outputs;
};

// What every publish cost before: the whole check over this computer.
void ReadyReferenceWholeCheckPerPublish(benchmark::State& state) {
    const ReadyInputs inputs;
    const QRVNLiveEngine::SystemReadyMachine machine;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QRVNLiveEngine::ReadyCheck::evaluate(inputs.show, inputs.opened, inputs.outputs, machine));
    }
}

// A publish that changed nothing the check reads: the monitor compares and returns.
void ReadyOnAPublishThatChangedNothing(benchmark::State& state) {
    const ReadyInputs inputs;
    QRVNSupport::VirtualTime time;
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("qrvn.bench.ready");
    QRVNLiveEngine::ReadyMonitor monitor(time, std::make_shared<QRVNLiveEngine::SystemReadyMachine>(), queue);
    monitor.follow(inputs.show, inputs.opened, inputs.outputs);
    queue->drain();
    time.runUntilIdle();
    const auto evaluations = monitor.evaluations();
    for (auto _ : state) {
        // The engine hands over its own copies, equal and sharing storage.
        const Show copy = inputs.show;
        monitor.follow(copy, inputs.opened, inputs.outputs);
        benchmark::DoNotOptimize(monitor.lastItems());
    }
    queue->drain();
    if (monitor.evaluations() != evaluations) {
        state.SkipWithError("an unchanged publish worked the list out");
    }
}

} // namespace

BENCHMARK(ReadyForGoReferencePlainJSONParse)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadyForGoOpen2000CueShow)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(ReadyForGoOpen2000CueShowWithUndrawnPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ReadyForGoOpen50000CueShow)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(MainThreadHoldReferenceOpenOnIt50000Cues)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(MainThreadHoldOpening50000Cues)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(MainThreadHoldReferenceOpenOnItSpaces)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(MainThreadHoldOpeningSpaces)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(MainThreadHoldOpeningHugeTitle)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(OpenAndCloseHeapKeptPerRound)->ArgName("windows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(OpenBurstMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ReadyReferenceWholeCheckPerPublish)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadyOnAPublishThatChangedNothing)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
