#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include <QEventLoop>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using QRVNLiveEngine::QtTimerExecutor;
using namespace std::chrono_literals;

TEST(QtTimerExecutor, RunsPostedWorkFirstThenTimersByDeadlineAndNeverACancelledOne) {
    QtTimerExecutor executor;
    QEventLoop loop;
    std::string order;
    const auto start = executor.clock().now();
    QRVNSupport::MonotonicTime lateRan;
    executor.schedule(30ms, [&] {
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
    EXPECT_GE(lateRan - start, 30ms) << "a timer never runs early";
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
