// The longest the main thread is held by one agent call over the app model and the application's
// engine and agent platform: GO, get_state and get_show on a show whose title is 100 MiB and on a
// show of 50,000 cues, and open_show of the 50,000-cue show until its answer (the read itself runs
// on a worker). Each figure is the longest single turn of the main thread's queue from the request
// to the answer; the reference is one copy of the open show, as every call made before.

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "GeneratedShow.hpp"
#include "WorkFolder.hpp"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace QRVNLiveBench;

namespace {

namespace fs = std::filesystem;
using QRVNLiveAgentKit::AgentRequest;
using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::JSONValue;

fs::path agentPackage(const std::string& name, const Show& show) {
    const fs::path url = workFolder() / (name + ".quorvane");
    if (!fs::exists(url)) {
        ShowPackage::create(url, show);
    }
    return url;
}

const fs::path& hugeTitlePackage() {
    static const fs::path url = [] {
        Show show = makeShow(50);
        std::string title;
        title.reserve(std::size_t(100) << 20);
        while (title.size() < (std::size_t(100) << 20)) {
            title += "Gala night \xC2\xB7 ";
        }
        show.title = std::move(title);
        return agentPackage("Huge title", show);
    }();
    return url;
}

const fs::path& manyCuesPackage() {
    static const fs::path url = agentPackage("Many cues", makeShow(50000));
    return url;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The app model with the application's engine and agent platform, the agent allowed to run.
struct AgentModel {
    QRVNSupport::VirtualTime time;
    const QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    const QRVNLive::EngineParts parts = QRVNLive::makeEngineParts(time);
    std::shared_ptr<QRVNLive::AppModel> model;
    std::shared_ptr<QRVNLive::AppAgentPlatform> platform;
    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::int64_t lastID = 0;

    AgentModel() {
        QRVNLive::AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
        services.captureMode = true;
        services.makeEngine =
            QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar, parts, QRVNLive::OutputWindows::never);
        model = std::make_shared<QRVNLive::AppModel>(std::move(services));
        model->setAgentMayRun(true);
        model->setAgentMayEdit(true);
        platform = std::make_shared<QRVNLive::AppAgentPlatform>(time, model, model->slideDrawing());
        service = QRVNLiveAgent::AgentService::make(model, platform, time);
    }
    ~AgentModel() {
        service.reset();
        platform.reset();
        model.reset();
        parts.readyQueue->drain();
        time.runUntilIdle();
    }

    // Sends one request and turns the main thread's queue until it is answered; the longest turn.
    double longestTurn(const std::string& tool, JSONValue arguments, benchmark::State& state) {
        std::optional<AgentResponse> answer;
        // A turn waits for no worker's answer: only the main thread's own work counts.
        time.setWaitsForOutsideWork(false);
        auto start = std::chrono::steady_clock::now();
        service->handle(AgentRequest{++lastID, tool, std::move(arguments)},
                        [&](AgentResponse response) { answer = std::move(response); });
        double longest = secondsSince(start);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        // Virtual time follows the clock while the call waits: GO's answer polls on it until the
        // cue it started has opened its file.
        auto paced = std::chrono::steady_clock::now();
        while (!answer && std::chrono::steady_clock::now() < deadline) {
            model->drainOpening();
            start = std::chrono::steady_clock::now();
            bool ran = time.runUntilIdle() > 0;
            if (!ran && time.scheduledCount() > 0) {
                const double elapsed = secondsSince(paced);
                paced = std::chrono::steady_clock::now();
                start = paced;
                time.advance(elapsed);
                ran = true;
            }
            if (ran) {
                longest = std::max(longest, secondsSince(start));
            } else {
                std::this_thread::yield();
            }
        }
        time.setWaitsForOutsideWork(true);
        if (!answer || !answer->ok) {
            state.SkipWithError((tool + ": " + (answer ? answer->error.value_or("") : std::string("no answer"))).c_str());
        }
        return longest;
    }

    void open(const fs::path& url, benchmark::State& state) {
        longestTurn("open_show", JSONValue::object({{"path", url.string()}}), state);
    }
};

void holdOfOneCall(benchmark::State& state, const fs::path& url, const char* tool) {
    AgentModel agent;
    agent.open(url, state);
    for (auto _ : state) {
        // Past the GO lockout of the last call.
        agent.time.advance(1.0);
        agent.time.runUntilIdle();
        state.SetIterationTime(agent.longestTurn(tool, JSONValue::Object{}, state));
    }
}

void AgentCallReferenceOneShowCopyHugeTitle(benchmark::State& state) {
    const Show show = ShowPackage(hugeTitlePackage()).open();
    for (auto _ : state) {
        Show copy = show;
        benchmark::DoNotOptimize(copy.title.data());
    }
}

void AgentCallHoldHugeTitle(benchmark::State& state, const char* tool) { holdOfOneCall(state, hugeTitlePackage(), tool); }
void AgentCallHold50000Cues(benchmark::State& state, const char* tool) { holdOfOneCall(state, manyCuesPackage(), tool); }

void AgentOpenShowHold50000Cues(benchmark::State& state) {
    const fs::path url = manyCuesPackage();
    for (auto _ : state) {
        state.PauseTiming();
        AgentModel agent;
        agent.open(agentPackage("Small", makeShow(50)), state);
        state.ResumeTiming();
        state.SetIterationTime(agent.longestTurn("open_show", JSONValue::object({{"path", url.string()}}), state));
    }
}

} // namespace

BENCHMARK(AgentCallReferenceOneShowCopyHugeTitle)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(AgentCallHoldHugeTitle, go, "go")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(AgentCallHoldHugeTitle, get_state, "get_state")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK_CAPTURE(AgentCallHoldHugeTitle, get_show, "get_show")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(AgentCallHold50000Cues, go, "go")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(AgentCallHold50000Cues, get_state, "get_state")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(AgentCallHold50000Cues, get_show, "get_show")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(AgentOpenShowHold50000Cues)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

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
