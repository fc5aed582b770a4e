// A GO routed through the command router on a 10,000-cue show, up to the first call of an action
// executor, beside the scheduler's fire of the same cue up to the same call, measured in the same
// run: what the router's checks and history and the session's marks add to a GO.

#include "QRVNShowCore/Session/ShowCommandRouter.hpp"
#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "ShowDocumentFixtures.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace QRVNShowCore;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int cueCount = 10000;
// A manual cue in the middle of the show: a GO fires it alone.
constexpr std::size_t targetIndex = 5001;

// Every action kind goes to one handler that notes the time of its first call and keeps the
// completion, so the timed part ends there and the rest of the run is left out of the figure.
struct Rig {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    std::optional<Clock::time_point> calledAt;
    ActionExecutorRegistry::Completion pending;
    std::shared_ptr<CueScheduler> scheduler;
    std::shared_ptr<ShowSession> session;
    std::shared_ptr<ShowCommandRouter> router;
    Cue target;

    Rig() {
        auto handler = [this](const ActionExecutionSnapshot&, MonotonicInstant, QRVNSupport::CancellationToken,
                              ActionExecutorRegistry::Completion done) {
            if (!calledAt) {
                calledAt = Clock::now();
            }
            pending = std::move(done);
        };
        ActionExecutorRegistry::OptionalHandlers others{handler, handler, handler, handler, handler, {}, {}};
        scheduler = std::make_shared<CueScheduler>(clock, ActionExecutorRegistry(handler, handler, handler, others));
        session = ShowSession::make(QRVNShowCoreTests::generatedDocument(cueCount, 1), scheduler);
        router = std::make_shared<ShowCommandRouter>(session, clock, GoRepeatLockout::standard());
        target = session->orderedCues()[targetIndex];
    }

    // Ends the run left waiting at the executor call, and steps past the GO repeat lockout.
    void finish(benchmark::State& state) {
        if (!calledAt || !pending) {
            state.SkipWithError("no action executor was called");
            return;
        }
        auto done = std::move(pending);
        pending = nullptr;
        done(ActionOutcome::success());
        time.advance(1);
        calledAt.reset();
    }
};

void RouterReferenceSchedulerFire(benchmark::State& state) {
    Rig rig;
    for (auto _ : state) {
        const auto start = Clock::now();
        rig.scheduler->fire(rig.target, {}, std::nullopt, {}, nullptr, {},
                            [](std::vector<CueExecutionResult>, std::exception_ptr) {});
        rig.time.runUntil([&] { return rig.calledAt.has_value(); });
        state.SetIterationTime(std::chrono::duration<double>(rig.calledAt.value_or(start) - start).count());
        rig.finish(state);
    }
}

void RouterGo(benchmark::State& state) {
    Rig rig;
    const auto source = ShowCommandSource::operatorUI("go-button");
    for (auto _ : state) {
        rig.session->setNext(rig.target.id); // before the timed part: manual time starts below
        const auto start = Clock::now();
        rig.router->route(ShowCommand::go(), source, [](ShowCommandDispatchResult) {});
        rig.time.runUntil([&] { return rig.calledAt.has_value(); });
        state.SetIterationTime(std::chrono::duration<double>(rig.calledAt.value_or(start) - start).count());
        rig.finish(state);
    }
}

} // namespace

BENCHMARK(RouterReferenceSchedulerFire)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(RouterGo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
