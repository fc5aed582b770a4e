// Requests as an agent makes them. get_state through the control socket, the service on its
// executor thread and the stand-in host (p50, p99), against the same socket with the kit's
// handler that answers at once. add_song of 40 lyric slides on the service's thread, against
// drawing the same slides with SlideMaker::update alone.

#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentPlatform.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <unistd.h>

using namespace QRVNLiveAgentKit;
using QRVNLiveAgentTestSupport::StandInAgentHost;

namespace {

// The application's main thread stands here as one worker: requests only, nothing is timed.
class WorkerExecutor final : public QRVNSupport::Executor {
public:
    // Work goes to the one worker, so host and service are touched there one task at a time, as
    // they would be on the application's main thread.
    void post(Task task) override { queue_.post(std::move(task)); }
    TimerID schedule(QRVNSupport::Duration, Task) override { std::abort(); } // these tools never wait
    void cancel(TimerID) override {}
    const QRVNSupport::MonotonicClock& clock() const override { return clock_; }
    // Runs `work` on the worker and waits for it.
    template <class Work> auto run(Work work) {
        // The packaged task carries what `work` returns or throws to the caller through its
        // future. The queue gets only a reference to this local, which holds because get() blocks
        // until the worker has run it. Never call this from the worker itself: it would wait for a
        // task queued behind its own.
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        queue_.post([&task] { task(); });
        return result.get();
    }

private:
    QRVNSupport::SerialQueue queue_{"qrvn.bench.main"};
    QRVNSupport::SystemMonotonicClock clock_;
};

std::string privateFolder() {
    char pattern[] = "/tmp/quorvane-bench-XXXXXX";
    return ::mkdtemp(pattern);
}

// Draws the real slides, as the application's platform does.
class DrawingPlatform final : public QRVNLiveAgentTestSupport::StandInAgentPlatform {
public:
    using StandInAgentPlatform::StandInAgentPlatform;
    // Calls `done` before returning, on the thread that asked. AddSongOnTheServiceThread depends
    // on this: it looks for the answer as soon as handle() returns. The handler for moved slides
    // is not used.
    void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done,
                        SlidesMovedHandler) override {
        done(QRVNShowStage::SlideMaker::update(item, package, library));
    }
};

// `executor` is declared first because `platform` is built with it; members go in reverse order,
// so it also outlives host, platform and service.
struct Service {
    WorkerExecutor executor;
    std::string folder = privateFolder();
    std::shared_ptr<StandInAgentHost> host = std::make_shared<StandInAgentHost>();
    std::shared_ptr<DrawingPlatform> platform = std::make_shared<DrawingPlatform>(executor);
    std::shared_ptr<QRVNLiveAgent::AgentService> service;

    Service() {
        // The show is opened and everything allowed before the service is made, all on the worker,
        // where later requests run as well.
        executor.run([this] {
            host->open(QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Bench"),
                       std::filesystem::path(folder) / "Bench.quorvane");
            host->allowEverything();
            service = QRVNLiveAgent::AgentService::make(host, platform, executor);
            return 0;
        });
    }
    ~Service() {
        // The service is let go on the worker, behind whatever was queued before, and only then
        // does the folder go away.
        executor.run([this] {
            service.reset();
            return 0;
        });
        std::filesystem::remove_all(folder);
    }
};

// 40 stanzas of two lines: 40 slides at two lines a slide. `round` makes every slide new.
std::string lyrics(std::int64_t round) {
    std::string text;
    for (int stanza = 0; stanza < 40; ++stanza) {
        text += "Verse " + std::to_string(stanza + 1) + " of round " + std::to_string(round) +
                ", the lights come up\nAnd every voice in the hall sings along\n\n";
    }
    return text;
}

// Takes its own copy to sort, and needs at least one sample. The rank is cut down to a whole
// index, with no interpolation: for 20,000 samples p50 is index 9999 (from 9999.5) and p99 is
// index 19799 (from 19799.01).
std::vector<double> percentiles(std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    auto at = [&](double p) { return microseconds[static_cast<std::size_t>(p * double(microseconds.size() - 1))]; };
    return {at(0.50), at(0.99)};
}

void measureGetState(benchmark::State& state, const std::string& socket) {
    AgentSocketClient client(socket);
    // One call ahead of the loop, so what only the first request costs stays out of the samples.
    client.call("get_state", JSONValue::object({}), 5);
    std::vector<double> microseconds;
    for (auto _ : state) {
        // Each call is timed by hand, since percentiles need every single sample and the
        // benchmark's own clock gives only totals. Building the empty arguments falls inside the
        // measured span, equally for both servers.
        const auto start = std::chrono::steady_clock::now();
        AgentResponse response = client.call("get_state", JSONValue::object({}), 5);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(response);
        microseconds.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
    }
    const auto p = percentiles(std::move(microseconds));
    state.counters["p50_us"] = p[0];
    state.counters["p99_us"] = p[1];
}

// The floor for get_state: the handler replies in place, with no executor, service or host behind
// it. What GetStateThroughSocketServiceAndHost takes beyond this is the cost of those three.
void EchoHandlerGetStateReference(benchmark::State& state) {
    const std::string folder = privateFolder();
    AgentSocketServer server(folder + "/agent.sock", [](AgentRequest request, AgentSocketServer::Reply reply) {
        reply(AgentResponse::success(request.id, JSONValue::object({{"tool", request.tool}, {"ok", true}})));
    });
    server.start();
    measureGetState(state, folder + "/agent.sock");
    // measureGetState's client is gone by now; the server stops before the folder with its socket
    // is removed.
    server.stop();
    std::filesystem::remove_all(folder);
}

void GetStateThroughSocketServiceAndHost(benchmark::State& state) {
    Service service;
    // Declared after `service`, so it is destroyed first: the handler was made from the service
    // and its executor, and both must outlast the server.
    AgentSocketServer server(service.folder + "/agent.sock",
                             QRVNLiveAgent::AgentService::socketHandler(service.service, service.executor));
    server.start();
    measureGetState(state, service.folder + "/agent.sock");
    server.stop();
}

void SlideMakerUpdateReference(benchmark::State& state) {
    Service service;
    // Copied once outside the loop, so each round draws against the same package and the copy is
    // not timed.
    const auto package = *service.host->package();
    std::int64_t round = 0;
    std::size_t slides = 0;
    for (auto _ : state) {
        // Writing the lyrics, parsing them and building the item are timed along with the drawing.
        // The 2 matches the lines_per_slide that AddSongOnTheServiceThread sends, so both work on
        // the same slides.
        const auto song = QRVNLiveModel::Song::parsing(lyrics(++round), QRVNLiveModel::LyricLook::overBackground, 2);
        QRVNLiveModel::MediaItem item(QRVNSupport::UUID::random(), QRVNLiveModel::MediaKind::deck, "Anthem", "made",
                                      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        auto drawn = QRVNShowStage::SlideMaker::update(item.updatingSong(song), package, {});
        // Keeps the last round's page count for the counter, 0 when no deck came back; it shows
        // whether the expected 40 slides were really drawn.
        slides = drawn.deck ? drawn.deck->pages.size() : 0;
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["slides"] = double(slides);
}

void AddSongOnTheServiceThread(benchmark::State& state) {
    Service service;
    std::int64_t round = 0;
    for (auto _ : state) {
        const auto arguments = JSONValue::object({{"lyrics", lyrics(++round)}, {"lines_per_slide", 2}});
        // The whole request runs as one task on the worker, so the time includes the hop there and
        // back. `answered` lives on the worker's stack: the reply has to come before handle()
        // returns, and one that hasn't come by then counts as a failure.
        const bool ok = service.executor.run([&] {
            bool answered = false;
            // `round` was raised when the arguments were built, so it serves as the request's id
            // too: 1, 2, 3 and so on.
            service.service->handle(AgentRequest{round, "add_song", arguments},
                                    [&answered](AgentResponse response) { answered = response.ok; });
            return answered;
        });
        if (!ok) {
            // SkipWithError only marks the run as failed; a range-for over the state has to be
            // left by hand.
            state.SkipWithError("add_song failed");
            break;
        }
    }
}

} // namespace

// A fixed count gives both get_state runs the same number of samples, enough to leave 200 above
// the p99 index. The two slide benchmarks below let the library choose the count, and may be
// called several times, each with a new Service.
BENCHMARK(EchoHandlerGetStateReference)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(GetStateThroughSocketServiceAndHost)->Iterations(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(SlideMakerUpdateReference)->Unit(benchmark::kMillisecond);
BENCHMARK(AddSongOnTheServiceThread)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Slides lay out text with Qt's fonts, which need a GUI application; nothing is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must be set before the QGuiApplication is made, which picks its platform plugin as it
        // starts. A value already in the environment wins.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Stays alive until main returns, so it covers every benchmark. It takes Qt's own arguments
    // out of argv before the benchmark library reads the rest.
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
