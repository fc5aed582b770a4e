// The cue scheduler on virtual time: 10,000 cues of three wait actions fired and run to their end,
// beside the same number of bare virtual-time timers and posts measured in the same run; and an
// All Stop of 100 executions of five actions, beside stopping them one by one.

#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using QRVNSupport::UUID;
using QRVNSupport::VirtualTime;

namespace {

// Times a cue scheduler on virtual time, so waits cost no real waiting. Prebuilt cues are fired on
// a new rig in each iteration, and a completion callback counts the ended ones; the virtual clock
// is then driven until the count is full, and a shortfall is reported as an error. One benchmark
// fires all cues at once, another fires each from the completion of the one before, and a third
// runs bare timers and posts for comparison. The stop benchmarks share one template that differs
// only in how the running executions are stopped.
constexpr std::size_t cueCount = 10'000;
constexpr std::size_t stopCount = 100;

// Writes n in big-endian order into the last eight bytes, then sets the UUID version 4 and variant
// bits. Byte 8 is overwritten by the variant, so ids differ only for n below 2^56; n = 258 ends in
// the bytes 1 and 2.
UUID patternedID(std::uint64_t n) {
    UUID::Bytes bytes{};
    for (int i = 0; i < 8; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return UUID(bytes);
}

// Action ids are n * 16 + i, so they stay distinct between cues only up to 16 actions each.
// Callers start n at 2 because 1 is the scene id. The waits grow with the index: three actions at
// 0.25 wait 0.25, 0.5 and 0.75 seconds.
Cue waitCue(std::uint64_t n, std::size_t actionCount, double secondsEach) {
    Cue cue;
    cue.id = patternedID(n);
    cue.sceneID = patternedID(1);
    cue.title = "Cue " + std::to_string(n);
    for (std::size_t i = 0; i < actionCount; ++i) {
        cue.actions.push_back(
            ShowAction{patternedID(n * 16 + i), cue.id, "Wait", SortRank("r-" + std::to_string(i)), true, "",
                       CueTiming(), ActionTarget(), ActionConcurrencyPolicy::allowMultipleInstances,
                       ShowFailurePolicy(), ActionPayload::wait(DurationValue(secondsEach * double(i + 1)))});
    }
    return cue;
}

// Member order matters: the clock is built from time, and the scheduler from the clock, and they
// are destroyed in reverse.
struct Rig {
    VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock =
        std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    CueScheduler scheduler{clock};
};

void BM_FireThreeWaitCuesToTheirEnd(benchmark::State& state) {
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < cueCount; ++i) {
        cues.push_back(waitCue(i + 2, 3, 0.25));
    }
    for (auto _ : state) {
        // Made inside the timed loop, so no iteration inherits state from another; building and
        // destroying it is part of the measured time.
        Rig rig;
        std::size_t ended = 0;
        for (const Cue& cue : cues) {
            rig.scheduler.fire(cue, {}, std::nullopt, {}, nullptr, {},
                               [&ended](std::vector<CueExecutionResult>, std::exception_ptr) { ++ended; });
        }
        rig.time.runUntil([&] { return ended == cueCount; });
        if (ended != cueCount) {
            state.SkipWithError("not every cue ended");
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(cueCount));
}
BENCHMARK(BM_FireThreeWaitCuesToTheirEnd)->Unit(benchmark::kMillisecond);

// The same cues fired one after another, each once the one before has ended, as an operator runs a
// show: the scheduler's own cost without ten thousand executions alive at once.
void BM_FireThreeWaitCuesOneAfterAnother(benchmark::State& state) {
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < cueCount; ++i) {
        cues.push_back(waitCue(i + 2, 3, 0.25));
    }
    for (auto _ : state) {
        Rig rig;
        std::size_t ended = 0;
        // A std::function, captured by reference, so that the completion callback can start the
        // next cue through it. It has to stay alive until runUntil returns.
        std::function<void()> fireNext = [&] {
            rig.scheduler.fire(cues[ended], {}, std::nullopt, {}, nullptr, {},
                               [&](std::vector<CueExecutionResult>, std::exception_ptr) {
                                   // The count of ended cues is also the index of the next one. It
                                   // is raised first, so after cue 0 ends cues[1] is fired, and
                                   // the test stops the chain before the index passes the end.
                                   if (++ended < cueCount) {
                                       fireNext();
                                   }
                               });
        };
        fireNext();
        // Run in turn, the cues need hours of virtual time: the longest wait alone makes 10,000 *
        // 0.75 = 7,500 seconds, hence the generous one-year argument.
        rig.time.runUntil([&] { return ended == cueCount; }, std::chrono::hours(24 * 365));
        if (ended != cueCount) {
            state.SkipWithError("not every cue ended");
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(cueCount));
}
BENCHMARK(BM_FireThreeWaitCuesOneAfterAnother)->Unit(benchmark::kMillisecond);

// The reference: per cue, three timers and three posts on bare virtual time.
void BM_ReferenceBareTimersAndPosts(benchmark::State& state) {
    for (auto _ : state) {
        VirtualTime time;
        std::size_t ran = 0;
        for (std::size_t i = 0; i < cueCount; ++i) {
            for (int k = 1; k <= 3; ++k) {
                // Same delays as the waits of the benchmark cues: 0.25, 0.5 and 0.75 seconds.
                time.schedule(QRVNSupport::duration(0.25 * k), [&ran] { ++ran; });
                time.post([&ran] { ++ran; });
            }
        }
        // Three timers and three posts per cue make six callbacks, 60,000 in all.
        time.runUntil([&] { return ran == cueCount * 6; });
        benchmark::DoNotOptimize(ran);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(cueCount));
}
BENCHMARK(BM_ReferenceBareTimersAndPosts)->Unit(benchmark::kMillisecond);

// 100 executions of five long waits each, running, then stopped.
template <bool allAtOnce> void stopExecutions(benchmark::State& state) {
    std::vector<Cue> cues;
    for (std::size_t i = 0; i < stopCount; ++i) {
        // Waits of 60 to 300 seconds, long enough to be still pending when the stop comes.
        cues.push_back(waitCue(i + 2, 5, 60));
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Held by unique_ptr so that it can be destroyed at a chosen point, while timing is
        // paused.
        auto rig = std::make_unique<Rig>();
        std::size_t ended = 0;
        for (const Cue& cue : cues) {
            rig->scheduler.fire(cue, {}, std::nullopt, {}, nullptr, {},
                                [&ended](std::vector<CueExecutionResult>, std::exception_ptr) { ++ended; });
        }
        // Lets the fired cues get under way before their ids are read. The benchmark depends on
        // the waits staying pending here, since only running executions can be stopped.
        rig->time.runUntilIdle();
        // Collected in both variants and before timing resumes, so the one-by-one loop times only
        // the stops.
        std::vector<UUID> ids;
        for (const ActiveCueExecution& running : rig->scheduler.activeCueExecutions()) {
            ids.push_back(running.id);
        }
        state.ResumeTiming();
        if constexpr (allAtOnce) {
            rig->scheduler.allStop(true, [](std::size_t, std::exception_ptr) {});
        } else {
            for (const UUID& id : ids) {
                rig->scheduler.stopExecution(id, [](bool) {});
            }
        }
        // Still timed: the stop counts as done only once the completions have run and raised the
        // count.
        rig->time.runUntilIdle();
        if (ended != stopCount) {
            state.SkipWithError("not every execution stopped");
        }
        state.PauseTiming();
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(stopCount));
}

void BM_AllStopOfHundredExecutions(benchmark::State& state) {
    stopExecutions<true>(state);
}
BENCHMARK(BM_AllStopOfHundredExecutions)->Unit(benchmark::kMicrosecond);

void BM_ReferenceStoppingThemOneByOne(benchmark::State& state) {
    stopExecutions<false>(state);
}
BENCHMARK(BM_ReferenceStoppingThemOneByOne)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
