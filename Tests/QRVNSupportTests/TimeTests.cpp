#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <time.h>

using namespace std::chrono_literals;
using QRVNSupport::VirtualTime;

TEST(VirtualTime, RunsTimedWorkInDeadlineOrderAtItsDeadline) {
    VirtualTime time;
    std::string order;
    std::vector<double> at;
    auto note = [&](char c) {
        order += c;
        at.push_back(QRVNSupport::seconds(time.now().time_since_epoch()));
    };
    time.schedule(2s, [&] { note('c'); });
    time.schedule(1s, [&] {
        note('b');
        time.schedule(500ms, [&] { note('x'); });
    });
    time.post([&] { note('a'); });
    const auto cancelled = time.schedule(1s, [&] { note('!'); });
    time.cancel(cancelled);
    time.advance(10s);
    EXPECT_EQ(order, "abxc");
    EXPECT_EQ(at, (std::vector<double>{0, 1, 1.5, 2}));
    EXPECT_EQ(QRVNSupport::seconds(time.now().time_since_epoch()), 10);
}

TEST(VirtualTime, RunUntilStopsAtTheLimit) {
    VirtualTime time;
    int ticks = 0;
    std::function<void()> tick = [&] {
        ++ticks;
        time.schedule(100ms, tick);
    };
    time.post(tick);
    EXPECT_TRUE(time.runUntil([&] { return ticks == 5; }));
    EXPECT_FALSE(time.runUntil([] { return false; }, 1s));
    EXPECT_EQ(ticks, 15);
}

TEST(VirtualTime, WallClockMovesWithMonotonicTimeAndCanBeSet) {
    VirtualTime time;
    const auto start = time.wallNow();
    time.advance(90s);
    EXPECT_EQ(time.wallClock().now() - start, 90s);
    time.setWallTime(start);
    EXPECT_EQ(time.wallNow(), start);
    EXPECT_EQ(time.now().time_since_epoch(), 90s);
}

TEST(SerialQueue, RunsWorkInOrderOnItsOwnThread) {
    QRVNSupport::SerialQueue queue("test queue");
    std::vector<int> seen;
    std::atomic<bool> onQueue{true};
    for (int i = 0; i < 100; ++i)
        queue.post([&, i] {
            seen.push_back(i);
            onQueue = onQueue && queue.isCurrent();
        });
    queue.drain();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(onQueue);
}

TEST(SystemContinuousClock, ReadsTheBootTimeClockAndNeverDecreases) {
    auto bootTime = [] {
        timespec reading{};
        clock_gettime(CLOCK_BOOTTIME, &reading);
        return QRVNSupport::Duration(std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec));
    };
    const QRVNSupport::SystemContinuousClock clock;
    const auto before = bootTime();
    QRVNSupport::MonotonicTime last = clock.now();
    const auto after = bootTime();
    EXPECT_GE(last.time_since_epoch(), before);
    EXPECT_LE(last.time_since_epoch(), after);
    for (int i = 0; i < 1000; ++i) {
        const QRVNSupport::MonotonicTime next = clock.now();
        EXPECT_GE(next, last);
        last = next;
    }
}
