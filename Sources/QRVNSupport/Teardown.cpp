/*
 * Keeps the process-wide state of a quit in atomics: one deadline, the counts of workers left
 * behind and of saves under way, and a mark for lost changes. beginTeardown() sets the deadline,
 * and teardownWait() and teardownWaitEnd() cut their waits to it, or use the plain limit while it
 * is 0. A WorkerRelease counts its worker as running from letGo() until its own destructor, which
 * also clears the flag LeftWorkers gave for it.
 */
#include "QRVNSupport/Teardown.hpp"

#include "QRVNSupport/LeftWorkers.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace QRVNSupport {

namespace {
using TeardownClock = std::chrono::steady_clock;

std::atomic<std::uint64_t> workersLeft{0};
std::atomic<std::uint64_t> workersLeftRunning{0};
// When the quit's teardown must be over, in steady-clock ticks; 0 before the quit.
std::atomic<TeardownClock::rep> teardownDeadline{0};
std::atomic<std::uint64_t> savesWritten{0};
std::atomic<bool> changesUnsaved{false};

// Past the quit's deadline a wait still gets this moment, so a worker that is only idle ends
// and isn't taken for a stuck one (and a save that landed isn't reported lost).
constexpr auto idleGrace = Limits::idleWorkerEnd;

// The flags of the releases left, by release: WorkerRelease keeps its layout.
std::mutex releaseFlagsMutex;
// Allocated once and never freed, so a release destroyed while the process's static objects go can
// still look itself up.
std::unordered_map<const WorkerRelease*, std::shared_ptr<std::atomic<bool>>>& releaseFlags() {
    static auto* flags = new std::unordered_map<const WorkerRelease*, std::shared_ptr<std::atomic<bool>>>();
    return *flags;
}
} // namespace

SaveInFlight::SaveInFlight() { savesWritten.fetch_add(1); }
SaveInFlight::~SaveInFlight() { savesWritten.fetch_sub(1); }
std::uint64_t savesInFlight() { return savesWritten.load(); }

void changesLeftUnsaved() { changesUnsaved.store(true); }
bool wereChangesLeftUnsaved() { return changesUnsaved.load(); }

void beginTeardown() {
    TeardownClock::rep none = 0;
    const auto deadline =
        TeardownClock::now() + std::chrono::duration_cast<TeardownClock::duration>(SerialQueue::teardownLimit());
    // Only the first call swaps out the 0, so a repeated call can't push the deadline back. The
    // floor of 1 keeps a real deadline from reading as "no quit".
    teardownDeadline.compare_exchange_strong(none, std::max<TeardownClock::rep>(deadline.time_since_epoch().count(), 1));
}

void endTeardown() { teardownDeadline.store(0); }

bool tearingDown() { return teardownDeadline.load() != 0; }

Duration teardownWait() {
    const Duration limit = SerialQueue::teardownLimit();
    const TeardownClock::rep deadline = teardownDeadline.load();
    if (deadline == 0)
        return limit;
    const auto left = std::chrono::duration_cast<Duration>(
        TeardownClock::time_point(TeardownClock::duration(deadline)) - TeardownClock::now());
    // The inner min keeps the lower bound from exceeding the upper, which clamp requires. With a
    // limit of 2 s, 500 ms left gives 500 ms, and a deadline 3 s past gives idleGrace.
    return std::clamp<Duration>(left, std::min<Duration>(idleGrace, limit), limit);
}

TeardownClock::time_point teardownWaitEnd(Duration limit) {
    const TeardownClock::time_point now = TeardownClock::now();
    // Far enough for any wait, near enough that the time point can't overflow.
    const auto longest = std::chrono::duration_cast<Duration>(std::chrono::hours(24 * 365));
    const auto wait =
        std::chrono::duration_cast<TeardownClock::duration>(std::clamp(limit, Duration::zero(), longest));
    TeardownClock::time_point end = now + wait;
    // The deadline can shorten a wait but never lengthen it. A 2 s wait with the deadline 500 ms
    // away ends in 500 ms; once the deadline has passed it ends after idleGrace, or after the wait
    // itself if that is shorter.
    if (const TeardownClock::rep deadline = teardownDeadline.load(); deadline != 0)
        end = std::min(end, std::max(TeardownClock::time_point(TeardownClock::duration(deadline)),
                                     now + std::min<TeardownClock::duration>(wait, idleGrace)));
    return end;
}

std::uint64_t leftToEnd() { return workersLeft.load(); }

void countLeftToEnd(const std::string& name) {
    countLeftToEndUnsaid();
    sayLeftToEnd(name);
}

std::uint64_t leftRunning() { return workersLeftRunning.load(); }

void countLeftToEndUnsaid() { ++workersLeft; }

void sayLeftToEnd(const std::string& name) {
    std::fprintf(stderr, "quorvane: the worker %s did not finish in time and was left to end on its own\n", name.c_str());
}

void leftWorkerRuns() { ++workersLeftRunning; }

void leftWorkerEnded() { --workersLeftRunning; }

WorkerRelease::~WorkerRelease() {
    if (left_.load()) {
        leftWorkerEnded();
        std::shared_ptr<std::atomic<bool>> flag;
        {
            std::lock_guard lock(releaseFlagsMutex);
            // The entry must go with the release, since the key is an address that a later release
            // may get.
            if (const auto found = releaseFlags().find(this); found != releaseFlags().end()) {
                flag = std::move(found->second);
                releaseFlags().erase(found);
            }
        }
        if (flag)
            flag->store(false);
    }
}

void WorkerRelease::leave(const std::string& name) {
    if (left_.load())
        return;
    letGo();
    countLeftToEnd(name);
}

void WorkerRelease::letGo() {
    // The exchange lets one caller through, so the worker is registered and counted as running
    // once, matching the single decrement in the destructor. After this, leave() returns early
    // too.
    if (left_.exchange(true))
        return;
    {
        std::lock_guard lock(releaseFlagsMutex);
        releaseFlags()[this] = LeftWorkers::noteLeft();
    }
    leftWorkerRuns();
}

} // namespace QRVNSupport
