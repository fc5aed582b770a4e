#include "QRVNLiveEngine/Outputs/RepeatingTimer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

namespace QRVNLiveEngine {
namespace {

using QRVNSupport::Duration;
using QRVNSupport::MonotonicTime;
using namespace std::chrono_literals;

// An executor whose timers the test fires by hand at any time it likes, late ones included.
class HandExecutor final : public QRVNSupport::Executor, public QRVNSupport::MonotonicClock {
public:
    void post(Task task) override { schedule(Duration(0), std::move(task)); }
    TimerID schedule(Duration delay, Task task) override {
        timers[++last] = {now_ + std::max(delay, Duration(0)), std::move(task)};
        return last;
    }
    void cancel(TimerID timer) override { timers.erase(timer); }
    const MonotonicClock& clock() const override { return *this; }
    MonotonicTime now() const override { return now_; }

    // The one pending timer's deadline since the start.
    std::optional<Duration> pendingDeadline() const {
        if (timers.size() != 1)
            return std::nullopt;
        return timers.begin()->second.first - MonotonicTime();
    }
    // Sets the clock and fires the pending timer, however late.
    void fireAt(Duration at) {
        now_ = MonotonicTime(at);
        auto timer = timers.begin();
        Task task = std::move(timer->second.second);
        timers.erase(timer);
        task();
    }

    std::map<TimerID, std::pair<MonotonicTime, Task>> timers;
    TimerID last = 0;
    MonotonicTime now_;
};

TEST(RepeatingTimer, ALateTickIsNotMadeUpAndTheGridStays) {
    HandExecutor executor;
    int ticks = 0;
    auto timer = std::make_unique<RepeatingTimer>(executor, 0ns, 40ms, [&] { ++ticks; });
    EXPECT_EQ(executor.pendingDeadline(), Duration(0ms));
    executor.fireAt(0ms);
    EXPECT_EQ(executor.pendingDeadline(), Duration(40ms));
    // 95 ms late: the ticks due at 40 and 80 ms come as one, the next stays on the grid.
    executor.fireAt(135ms);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(executor.pendingDeadline(), Duration(160ms));
    // Exactly on time at the grid point.
    executor.fireAt(160ms);
    EXPECT_EQ(executor.pendingDeadline(), Duration(200ms));
}

TEST(RepeatingTimer, StopsWhenDestroyedEvenFromItsOwnTick) {
    HandExecutor executor;
    std::unique_ptr<RepeatingTimer> timer;
    int ticks = 0;
    timer = std::make_unique<RepeatingTimer>(executor, 20ms, 20ms, [&] {
        ++ticks;
        timer.reset();
    });
    EXPECT_EQ(executor.pendingDeadline(), Duration(20ms));
    executor.fireAt(20ms);
    EXPECT_EQ(ticks, 1);
    EXPECT_TRUE(executor.timers.empty());

    timer = std::make_unique<RepeatingTimer>(executor, 20ms, 20ms, [&] { ++ticks; });
    timer.reset();
    EXPECT_TRUE(executor.timers.empty());
}

} // namespace
} // namespace QRVNLiveEngine
