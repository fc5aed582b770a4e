#pragma once

#include "QRVNSupport/Executor.hpp"

#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace QRVNSupport {

// Virtual time for tests: an executor whose clocks move only when the test says so. Running
// until idle executes everything due now; advancing jumps from deadline to deadline, so a
// ten-minute timer costs nothing and the order of work is exact.
class VirtualTime final : public Executor {
public:
    // The wall clock starts at 2026-01-01 00:00:00 UTC unless set.
    VirtualTime();

    void post(Task task) override;
    TimerID schedule(Duration delay, Task task) override;
    void cancel(TimerID timer) override;
    const MonotonicClock& clock() const override { return monotonic_; }
    const MonotonicClock& monotonicClock() const { return monotonic_; }
    const WallClock& wallClock() const { return wall_; }

    MonotonicTime now() const;
    WallTime wallNow() const;
    // Moves the wall clock alone (the monotonic clock never jumps back).
    void setWallTime(WallTime time);

    // Runs every task due at the current time, including tasks they post; returns how many ran.
    std::size_t runUntilIdle();
    // Moves time forward by `by`, running each task at its deadline.
    void advance(Duration by);
    void advance(double seconds) { advance(QRVNSupport::duration(seconds)); }
    // Runs until `done` holds, jumping to the next deadline whenever idle; false if `limit`
    // of virtual time passed first or nothing was left to run.
    bool runUntil(const std::function<bool()>& done, Duration limit = std::chrono::hours(24));
    std::size_t scheduledCount() const;

    // Work on another thread that will post back (see `expectPost`): running until idle, advancing
    // and `runUntil` wait for it as for work due now, so its answer lands at the virtual instant it
    // was asked for. Off for a test whose outside work never ends (a read that hangs).
    void setWaitsForOutsideWork(bool waits);
    std::shared_ptr<void> holdForOutsideWork();

private:
    struct Outside {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t holds = 0;
        std::uint64_t posts = 0;
    };
    // Waits until outside work has posted since `seen` (true) or none is held (false).
    bool awaitOutsideWork(std::uint64_t seen);
    std::uint64_t postsSoFar() const;

    class Monotonic final : public MonotonicClock {
    public:
        explicit Monotonic(const VirtualTime& owner) : owner_(owner) {}
        MonotonicTime now() const override { return owner_.now(); }

    private:
        const VirtualTime& owner_;
    };
    class Wall final : public WallClock {
    public:
        explicit Wall(const VirtualTime& owner) : owner_(owner) {}
        WallTime now() const override { return owner_.wallNow(); }

    private:
        const VirtualTime& owner_;
    };

    struct Key {
        MonotonicTime due;
        std::uint64_t sequence;
        auto operator<=>(const Key&) const = default;
    };

    bool runOneDue();

    mutable std::mutex mutex_;
    Duration elapsed_{0};
    Duration wallOffset_{0};
    std::uint64_t nextSequence_ = 1;
    std::map<Key, std::pair<TimerID, Task>> queue_;
    std::map<TimerID, Key> timers_;
    std::shared_ptr<Outside> outside_ = std::make_shared<Outside>();
    bool waitsForOutsideWork_ = true;
    Monotonic monotonic_{*this};
    Wall wall_{*this};
};

} // namespace QRVNSupport
