#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using QRVNLiveEngine::QtTimerExecutor;
using namespace std::chrono_literals;

TEST(QtTimerExecutor, RunsPostedWorkFirstThenTimersByDeadlineAndNeverACancelledOne) {
    QtTimerExecutor executor;
    QEventLoop loop;
    std::string order;
    const auto start = executor.clock().now();
    QRVNSupport::MonotonicTime lateRan;
    // Each deadline counts from its own call: the late one is far enough ahead that a thread held
    // between the calls on a loaded machine still leaves it last.
    executor.schedule(400ms, [&] {
        order += "late ";
        lateRan = executor.clock().now();
        loop.quit();
    });
    executor.schedule(10ms, [&] { order += "early "; });
    const auto cancelled = executor.schedule(20ms, [&] { order += "cancelled "; });
    executor.cancel(cancelled);
    executor.cancel(cancelled); // twice is harmless
    executor.post([&] { order += "posted "; });
    loop.exec();
    EXPECT_EQ(order, "posted early late ");
    EXPECT_GE(lateRan - start, 400ms) << "a timer never runs early";
}

TEST(QtTimerExecutor, WorkPostedFromAnotherThreadRunsOnTheExecutorThread) {
    QtTimerExecutor executor;
    QEventLoop loop;
    std::thread::id ranOn;
    std::thread worker([&] {
        executor.post([&] {
            ranOn = std::this_thread::get_id();
            loop.quit();
        });
    });
    loop.exec();
    worker.join();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtTimerExecutor, WaitsLongerThanATimersMillisecondCountNeverRunEarly) {
    QtTimerExecutor executor;
    QEventLoop loop;
    std::vector<std::string> ran;
    // 2³² ms + 5 ms would wrap to 5 ms in an int; 30 days to a negative count; 10⁷ s is the
    // longest wait the engine asks for.
    const std::pair<const char*, QRVNSupport::Duration> waits[] = {
        {"2^32 ms + 5 ms", std::chrono::milliseconds((std::int64_t{1} << 32) + 5)},
        {"30 days", std::chrono::hours(24 * 30)},
        {"10^7 s", std::chrono::seconds(10'000'000)},
    };
    for (const auto& [name, delay] : waits) {
        executor.schedule(delay, [&ran, name = std::string(name)] { ran.push_back(name); });
    }
    executor.schedule(40ms, [&] { loop.quit(); });
    loop.exec();
    EXPECT_TRUE(ran.empty()) << ran.front();
}
