// The timer runtime: one tick() over 1,000 running countdowns (each evaluation reads both clocks),
// beside 2,000 bare reads of the same two clocks measured in the same run.

#include "QRVNShowCore/Timers/ShowTimerRuntime.hpp"
#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

using namespace QRVNShowCore;

namespace {

// Compares a tick of a runtime full of started countdowns with the bare clock reads such a tick
// needs. Both benchmarks build their own Clocks on virtual time and never advance it, so the
// countdowns stay at the same point however many iterations run.
constexpr int timerCount = 1000;

struct Clocks {
    QRVNSupport::VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> monotonic = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    // An aliasing pointer with an empty owner: it points at the wall clock inside time and never
    // deletes it. Clocks must therefore outlive whatever holds this pointer.
    std::shared_ptr<const ShowWallClock> wall{std::shared_ptr<void>(), &time.wallClock()};
};

// Writes n into the last two bytes, high byte first, so ids are distinct up to 65,535: 999 gives 3
// and 231. Bytes 6 and 8 carry the version 4 and variant marks of a standard UUID.
QRVNSupport::UUID timerID(int n) {
    QRVNSupport::UUID::Bytes bytes{};
    bytes[14] = static_cast<std::uint8_t>(n >> 8);
    bytes[15] = static_cast<std::uint8_t>(n);
    bytes[6] = 0x40;
    bytes[8] = 0x80;
    return QRVNSupport::UUID(bytes);
}

void TimerReferenceClockReads(benchmark::State& state) {
    Clocks clocks;
    for (auto _ : state) {
        // One monotonic and one wall read per timer: 2,000 reads.
        for (int n = 0; n < timerCount; ++n) {
            benchmark::DoNotOptimize(clocks.monotonic->now());
            benchmark::DoNotOptimize(clocks.wall->now());
        }
    }
}

void TimerTickOverThousandTimers(benchmark::State& state) {
    Clocks clocks;
    std::vector<ShowTimer> timers;
    for (int n = 0; n < timerCount; ++n) {
        timers.push_back(ShowTimer{.id = timerID(n), .title = "Timer",
                                   .kind = ShowTimerKind::countdown(DurationValue(3600)),
                                   .completionPolicy = ShowTimerCompletionPolicy::holdAtZero(), .styleID = std::nullopt,
                                   .destinationIDs = {}, .isOperatorOnly = false});
    }
    // Declared after clocks, so it is destroyed first and its unowned wall clock pointer stays
    // good.
    ShowTimerRuntime runtime(timers, clocks.monotonic, clocks.wall);
    // The start actions find their timers by id and run before the loop, so only ticking is timed.
    for (const auto& timer : timers) {
        runtime.apply(TimerActionPayload{.timerID = timer.id, .operation = ShowTimerOperation::start()});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(runtime.tick());
    }
}

} // namespace

BENCHMARK(TimerReferenceClockReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(TimerTickOverThousandTimers)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
