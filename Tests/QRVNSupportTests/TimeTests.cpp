#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/Computing.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"

#include <atomic>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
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

// Work handed to another thread that posts back lands at the virtual instant it was asked for:
// running until idle, advancing and runUntil wait for it, unless told not to.
TEST(VirtualTime, WaitsForWorkOnOtherThreadsThatWillPostBack) {
    QRVNSupport::VirtualTime time;
    std::promise<void> go;
    std::shared_future<void> started = go.get_future().share();
    const auto outside = [&](std::function<void()> answer) {
        std::thread([&time, started, answer = std::move(answer), hold = QRVNSupport::expectPost(time)] {
            started.wait();
            time.post(answer);
        }).detach();
    };
    int answers = 0;
    outside([&] {
        ++answers;
        outside([&] { ++answers; }); // the answer asks again: waited for too
    });
    go.set_value();
    time.runUntilIdle();
    EXPECT_EQ(answers, 2);

    bool advanced = false;
    outside([&] { advanced = true; });
    time.advance(1.0);
    EXPECT_TRUE(advanced);

    // Work that gives up without posting ends the wait too.
    std::thread([hold = QRVNSupport::expectPost(time)] {}).detach();
    time.runUntilIdle();

    std::promise<void> later;
    std::shared_future<void> letGo = later.get_future().share();
    bool landed = false;
    std::thread waiting([&time, letGo, &landed, hold = QRVNSupport::expectPost(time)] {
        letGo.wait();
        time.post([&landed] { landed = true; });
    });
    time.setWaitsForOutsideWork(false);
    time.runUntilIdle();
    EXPECT_FALSE(landed) << "a test whose outside work hangs goes on";
    later.set_value();
    waiting.join();
    time.setWaitsForOutsideWork(true);
    time.runUntilIdle();
    EXPECT_TRUE(landed);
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

// A worker stuck in a read that never answers: teardown gives it the limit, then leaves it to end
// on its own with what its work holds, and drops the work it had not started.
TEST(SerialQueue, TeardownLeavesAStuckWorkerToEndOnItsOwnAfterTheLimit) {
    std::promise<void> unblock;
    std::shared_future<void> released = unblock.get_future().share();
    std::promise<void> started;
    auto held = std::make_shared<int>(7);
    std::promise<int> endedWith;
    auto ended = endedWith.get_future();
    std::atomic<bool> laterRan{false};
    const auto leftBefore = QRVNSupport::leftToEnd();
    {
        QRVNSupport::SerialQueue queue("test.stuck");
        queue.post([&started, released, kept = held, &endedWith] {
            started.set_value();
            released.wait();
            endedWith.set_value(*kept);
        });
        queue.post([&laterRan] { laterRan = true; });
        started.get_future().wait();
        EXPECT_FALSE(queue.finish(50ms)) << "a stuck worker was waited for";
        queue.post([&laterRan] { laterRan = true; }); // taken no more
    } // the destructor does not wait again
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1);
    held.reset(); // the owner's reference is gone; the work keeps its own
    unblock.set_value();
    EXPECT_EQ(ended.get(), 7) << "the work in hand ends with what it holds";
    EXPECT_FALSE(laterRan) << "work not yet started ran after teardown";
}

// A bounded drain (a quit waiting for a save) gives up on work that hangs and says so; the work
// goes on and a later drain sees it end.
TEST(SerialQueue, ABoundedDrainGivesUpOnWorkThatHangs) {
    QRVNTestSupport::HeldWorker held("test.hangs");
    QRVNSupport::SerialQueue queue("test.hangs");
    std::atomic<int> ran{0};
    queue.post([&ran] { ++ran; });
    ASSERT_TRUE(held.waitUntilHeld());
    EXPECT_FALSE(queue.drainFor(10ms));
    EXPECT_EQ(ran, 0);
    held.release();
    EXPECT_TRUE(queue.drainFor(std::chrono::seconds(60)));
    EXPECT_EQ(ran, 1);
}

// A drain while the work advances waits for work that keeps taking steps however long it runs (a
// long deck on a loaded machine) and gives up only on work that took no step for the whole limit
// (stuck in a read). Each work that ends is a step; a step counts only on the queue's own worker.
TEST(SerialQueue, ADrainWhileAdvancingWaitsForMovingWorkAndGivesUpOnlyOnStuckWork) {
    const QRVNSupport::Duration limit = 300ms;
    enum class Work { stepsInside, computesInside, manyShortJobs, stepsThenStuck, stuckWhileAnotherThreadSteps };
    struct Case {
        const char* name;
        Work work;
        bool drained;
    };
    const auto stepFor = [](QRVNSupport::Duration span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            QRVNSupport::SerialQueue::advanced();
            std::this_thread::sleep_for(5ms);
        }
    };
    for (const Case c : {Case{"steps inside one work", Work::stepsInside, true},
                         Case{"computes without reporting steps", Work::computesInside, true},
                         Case{"many short works", Work::manyShortJobs, true},
                         Case{"steps, then stuck", Work::stepsThenStuck, false},
                         Case{"stuck while another thread steps", Work::stuckWhileAnotherThreadSteps, false}}) {
        SCOPED_TRACE(c.name);
        QRVNSupport::SerialQueue queue("test.moving");
        std::promise<void> unblock;
        std::shared_future<void> released = unblock.get_future().share();
        std::atomic<bool> outsiderStops{false};
        std::thread outsider;
        switch (c.work) {
        case Work::stepsInside:
            queue.post([&] { stepFor(3 * limit); });
            break;
        case Work::computesInside:
            queue.post([&] { QRVNTestSupport::computeFor(3 * limit); });
            break;
        case Work::manyShortJobs:
            for (int i = 0; i < 30; ++i)
                queue.post([&] { std::this_thread::sleep_for(limit / 10); });
            break;
        case Work::stepsThenStuck:
            queue.post([&, released] {
                stepFor(limit);
                released.wait();
            });
            break;
        case Work::stuckWhileAnotherThreadSteps:
            queue.post([released] { released.wait(); });
            outsider = std::thread([&] {
                while (!outsiderStops)
                    stepFor(5ms);
            });
            break;
        }
        EXPECT_EQ(queue.drainWhileAdvancing(limit), c.drained);
        outsiderStops = true;
        if (outsider.joinable())
            outsider.join();
        unblock.set_value();
        EXPECT_TRUE(queue.drainFor(std::chrono::seconds(60))) << "the work went on after the wait gave up";
    }
}

// A step reported from another thread for the work in hand (a read it waits for that the other
// thread does) counts as the work's own; off a queue's worker there is no reporter, and one kept
// past its queue's end does nothing.
TEST(SerialQueue, StepsReportedForTheWorkInHandFromAnotherThreadCount) {
    const QRVNSupport::Duration limit = 300ms;
    EXPECT_FALSE(QRVNSupport::SerialQueue::stepReporter()) << "this thread is no queue's worker";
    std::function<void()> kept;
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "the other thread reports steps" : "the other thread reports none");
        QRVNSupport::SerialQueue queue("test.shared");
        std::promise<std::function<void()>> handed;
        std::promise<void> unblock;
        std::shared_future<void> released = unblock.get_future().share();
        queue.post([&handed, released] {
            handed.set_value(QRVNSupport::SerialQueue::stepReporter());
            released.wait();
        });
        std::thread reader([&, reporter = handed.get_future().get()] {
            kept = reporter;
            const auto end = std::chrono::steady_clock::now() + 6 * limit;
            while (std::chrono::steady_clock::now() < end) {
                if (reports && reporter)
                    reporter();
                std::this_thread::sleep_for(5ms);
            }
            unblock.set_value();
        });
        EXPECT_EQ(queue.drainWhileAdvancing(limit), reports);
        reader.join();
        EXPECT_TRUE(queue.drainFor(60s));
    }
    ASSERT_TRUE(kept);
    kept(); // its queue is gone
}

TEST(SerialQueue, TeardownRunsTheWorkAlreadyPostedWhenItEndsInTime) {
    std::atomic<int> ran{0};
    const auto leftBefore = QRVNSupport::leftToEnd();
    {
        QRVNSupport::SerialQueue queue("test.quick");
        for (int i = 0; i < 10; ++i)
            queue.post([&ran] { ++ran; });
    }
    EXPECT_EQ(ran, 10);
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore);
}

// The last owner of a queue may let go of it in the queue's own work (a sender's worker that
// releases itself): the thread ends after that work, and nothing waits for itself.
TEST(SerialQueue, ItsLastOwnerMayLetGoOfItInItsOwnWork) {
    auto queue = std::make_shared<QRVNSupport::SerialQueue>("test.self");
    std::promise<bool> destroyedOnQueue;
    auto done = destroyedOnQueue.get_future();
    auto* raw = queue.get();
    raw->post([queue = std::move(queue), &destroyedOnQueue]() mutable {
        const bool onQueue = queue->isCurrent();
        queue.reset();
        destroyedOnQueue.set_value(onQueue);
    });
    EXPECT_TRUE(done.get());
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
