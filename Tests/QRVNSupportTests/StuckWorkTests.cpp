#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/Computing.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/ProcessStatus.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using QRVNSupport::SerialQueue;

namespace {

// A queue that gives up stuck jobs, with a short limit; at the end every job is let go and every
// thread given up has ended, so nothing it touches outlives the test.
class StuckWork : public ::testing::Test {
protected:
    static constexpr auto limit = 100ms;

    StuckWork() : limitBefore_(SerialQueue::teardownLimit()) { SerialQueue::setTeardownLimit(limit); }
    ~StuckWork() override {
        release();
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
        SerialQueue::setTeardownLimit(limitBefore_);
    }

    // A job stuck in a read that never answers, until release().
    std::function<void()> stuckJob(std::string label) {
        return [this, label, released = released_] {
            record(label);
            released.wait();
        };
    }
    std::function<void()> job(std::string label) {
        return [this, label] { record(label); };
    }
    void release() {
        if (!releasedOnce_.exchange(true))
            unblock_.set_value();
    }

    void record(const std::string& label) {
        std::lock_guard lock(mutex_);
        ran_.push_back({label, std::this_thread::get_id()});
        changed_.notify_all();
    }
    // Waits (generously) until `count` jobs ran; what ran, in order.
    std::vector<std::string> waitForRan(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 60s, [&] { return ran_.size() >= count; });
        std::vector<std::string> labels;
        for (const auto& entry : ran_)
            labels.push_back(entry.label);
        return labels;
    }
    std::thread::id threadOf(const std::string& label) {
        std::lock_guard lock(mutex_);
        for (const auto& entry : ran_)
            if (entry.label == label)
                return entry.thread;
        return {};
    }

private:
    struct Ran {
        std::string label;
        std::thread::id thread;
    };
    QRVNSupport::Duration limitBefore_;
    std::promise<void> unblock_;
    std::shared_future<void> released_ = unblock_.get_future().share();
    std::atomic<bool> releasedOnce_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Ran> ran_;
};

// The job stuck, then the rest in order on a fresh thread, with no post after the first four: the
// queue itself notices the stuck job.
TEST_F(StuckWork, TheRestRunsInOrderOnAFreshThreadWhileAJobHangs) {
    const auto leftBefore = QRVNSupport::leftToEnd();
    SerialQueue queue("test.stuckwork", SerialQueue::StuckWork::givenUp);
    queue.post(stuckJob("stuck"));
    queue.post(job("a"));
    queue.post(job("b"));
    queue.post(job("c"));
    EXPECT_EQ(waitForRan(4), (std::vector<std::string>{"stuck", "a", "b", "c"}));
    EXPECT_NE(threadOf("a"), threadOf("stuck"));
    EXPECT_EQ(threadOf("a"), threadOf("c"));
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1);
    EXPECT_EQ(QRVNSupport::leftRunning(), 1u) << "the stuck thread is counted while it runs";

    // The given-up thread ends after its job and takes nothing more.
    release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    for (int i = 0; i < 20; ++i)
        queue.post(job("after " + std::to_string(i)));
    queue.drain();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(threadOf("after " + std::to_string(i)), threadOf("a"));
}

// Whether the work behind a job is taken from it: only a job that took no step for the whole
// limit, on a queue that asked for it.
struct HeldCase {
    const char* name;
    SerialQueue::StuckWork stuck;
    // How the job in hand moves: it reports steps, it computes without reporting any (a page
    // drawn, a picture decoded), or neither (stuck in a read).
    enum class Moves { steps, computes, no } moves;
    bool givenUp;
};

class StuckWorkCases : public StuckWork, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(StuckWorkCases, OnlyAJobWithoutStepsIsGivenUp) {
    const HeldCase c = GetParam();
    constexpr QRVNSupport::Duration caseLimit = 300ms;
    SerialQueue::setTeardownLimit(caseLimit);
    const auto leftBefore = QRVNSupport::leftToEnd();
    std::atomic<bool> inHand{true};
    std::atomic<bool> stop{false};
    std::atomic<bool> laterRan{false};
    {
        SerialQueue queue("test.held", c.stuck);
        std::promise<void> started;
        queue.post([&] {
            started.set_value();
            // Slow work that keeps moving for a few limits, or stuck work (until the test is
            // done with it where it is to be given up).
            if (c.moves == HeldCase::Moves::computes) {
                QRVNTestSupport::computeFor(3 * caseLimit, &stop);
            }
            const auto end = std::chrono::steady_clock::now() + (c.givenUp ? 60s : 3 * caseLimit);
            while (c.moves != HeldCase::Moves::computes && !stop && std::chrono::steady_clock::now() < end) {
                if (c.moves == HeldCase::Moves::steps)
                    SerialQueue::advanced();
                std::this_thread::sleep_for(5ms);
            }
            inHand = false;
        });
        started.get_future().wait();
        queue.post([&] { laterRan = true; });
        EXPECT_TRUE(queue.drainFor(30s));
        EXPECT_EQ(inHand.load(), c.givenUp) << "whether the work behind it ran while it was in hand";
        EXPECT_TRUE(laterRan);
        stop = true;
    }
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    EXPECT_FALSE(inHand);
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + (c.givenUp ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StuckWorkCases,
    ::testing::Values(HeldCase{"stuck", SerialQueue::StuckWork::givenUp, HeldCase::Moves::no, true},
                      HeldCase{"slowButStepping", SerialQueue::StuckWork::givenUp, HeldCase::Moves::steps, false},
                      HeldCase{"computingWithoutSteps", SerialQueue::StuckWork::givenUp, HeldCase::Moves::computes, false},
                      HeldCase{"stuckOnAQueueThatWaits", SerialQueue::StuckWork::waits, HeldCase::Moves::no, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Drains and teardown see the fresh thread: a drain returns while the job still hangs, finish
// joins the fresh thread in time, and the job given up is still on the queue's threads.
TEST_F(StuckWork, DrainAndFinishFollowTheFreshThread) {
    std::atomic<bool> stuckOnQueue{false};
    std::atomic<bool> freshOnQueue{false};
    std::atomic<bool> stuckEnded{false};
    auto queue = std::make_unique<SerialQueue>("test.replaced", SerialQueue::StuckWork::givenUp);
    std::promise<void> started;
    queue->post([&, raw = queue.get()] {
        stuckOnQueue = raw->isCurrent();
        started.set_value();
        stuckJob("stuck")();
        stuckEnded = true;
    });
    started.get_future().wait();
    EXPECT_FALSE(queue->isCurrent());
    queue->post([&, raw = queue.get()] { freshOnQueue = raw->isCurrent(); });
    ASSERT_TRUE(queue->drainFor(60s)) << "the drain waited for the stuck job";
    EXPECT_TRUE(stuckOnQueue);
    EXPECT_TRUE(freshOnQueue);
    EXPECT_TRUE(queue->drainWhileAdvancing(60s));
    EXPECT_TRUE(queue->drainFor(60s));
    std::atomic<int> ranAtTeardown{0};
    for (int i = 0; i < 10; ++i)
        queue->post([&] { ++ranAtTeardown; });
    EXPECT_TRUE(queue->finish(60s)) << "the fresh thread ran the rest and ended";
    EXPECT_EQ(ranAtTeardown, 10);
    EXPECT_FALSE(stuckEnded);
    queue.reset();
    release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    EXPECT_TRUE(stuckEnded) << "the job given up ends on its own";
}

// A fresh thread that gets stuck too is given up in its turn; a job whose thread was given up
// may let go of the queue's last owner.
TEST_F(StuckWork, AFreshThreadStuckInTurnIsGivenUpToo) {
    const auto leftBefore = QRVNSupport::leftToEnd();
    auto queue = std::make_shared<SerialQueue>("test.twice", SerialQueue::StuckWork::givenUp);
    std::promise<void> destroyed;
    auto gone = destroyed.get_future();
    queue->post([this, owner = queue, &destroyed]() mutable {
        stuckJob("first")();
        owner.reset(); // the last owner goes on the thread given up
        destroyed.set_value();
    });
    queue->post(stuckJob("second"));
    queue->post(job("third"));
    EXPECT_EQ(waitForRan(3), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 2);
    EXPECT_NE(threadOf("first"), threadOf("second"));
    EXPECT_NE(threadOf("second"), threadOf("third"));
    queue.reset();
    release();
    EXPECT_EQ(gone.wait_for(60s), std::future_status::ready);
}

// A stuck job with nothing behind it is left alone: nothing waits for it.
TEST_F(StuckWork, AStuckJobWithNothingBehindItKeepsItsThread) {
    const auto leftBefore = QRVNSupport::leftToEnd();
    SerialQueue queue("test.alone", SerialQueue::StuckWork::givenUp);
    queue.post(stuckJob("stuck"));
    waitForRan(1);
    std::this_thread::sleep_for(5 * limit); // past the limit, nothing behind it
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore);
    queue.post(job("next"));
    waitForRan(2);
    EXPECT_NE(threadOf("next"), threadOf("stuck"));
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1);
}

} // namespace

namespace {

// A job that hangs until its gate opens.
struct Gate {
    std::promise<void> opened;
    std::shared_future<void> waited = opened.get_future().share();
    std::atomic<bool> done{false};
    void open() {
        if (!done.exchange(true))
            opened.set_value();
    }
};

// A queue whose jobs all hang keeps at most a few threads given up in them: the rest of the lane
// waits for one of them to end and then goes on in order, while another lane's work runs at once.
TEST_F(StuckWork, AQueueWhoseJobsAllHangKeepsAFewGivenUpThreadsAndGoesOnAsTheyEnd) {
    constexpr int bound = SerialQueue::givenUpPerLane;
    constexpr int hung = bound + 3;
    std::vector<Gate> gates(hung);
    const std::shared_ptr<void> openAtEnd(nullptr, [&](void*) {
        for (Gate& gate : gates)
            gate.open();
    });
    // Kept by the jobs: the ones still hung when the test ends outlive its locals.
    struct Inside {
        std::atomic<int> now{0};
        std::atomic<int> most{0};
    };
    const auto inside = std::make_shared<Inside>();
    SerialQueue queue("test.bound", SerialQueue::StuckWork::givenUp);
    for (int i = 0; i < hung; ++i)
        queue.post([this, inside, i, waited = gates[i].waited] {
            const int now = ++inside->now;
            for (int most = inside->most; now > most && !inside->most.compare_exchange_weak(most, now);) {
            }
            record("hung " + std::to_string(i));
            waited.wait();
            --inside->now;
        });
    queue.post(job("last"));

    ASSERT_EQ(waitForRan(bound).size(), static_cast<std::size_t>(bound));
    // The lane is held behind its given-up threads; another lane's job takes the free worker.
    queue.post(job("other lane"), SerialQueue::laneOf("another show"));
    std::vector<std::string> expected;
    for (int i = 0; i < bound; ++i)
        expected.push_back("hung " + std::to_string(i));
    expected.push_back("other lane");
    ASSERT_EQ(waitForRan(bound + 1), expected) << "a thread was made past the bound";
    EXPECT_EQ(QRVNTestSupport::threadsNamed("test.bound"), bound + 1) << "the given-up threads and the worker";
    EXPECT_EQ(QRVNSupport::leftRunning(), static_cast<std::uint64_t>(bound));

    // Each hung job that ends lets the lane's next one in, in order.
    for (int i = 0; i + bound < hung; ++i) {
        gates[i].open();
        expected.push_back("hung " + std::to_string(i + bound));
        EXPECT_EQ(waitForRan(expected.size()), expected);
    }
    gates[hung - bound].open();
    expected.push_back("last");
    EXPECT_EQ(waitForRan(expected.size()), expected);
    EXPECT_LE(inside->most.load(), bound + 1) << "more jobs hung at once than the bound and the worker";
}

} // namespace
