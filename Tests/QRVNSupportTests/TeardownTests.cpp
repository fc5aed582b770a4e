// The quit's teardown: one limit in all for every worker it waits for, and queues that keep the
// process going when no thread can be had.

#include "QRVNSupport/Teardown.hpp"

#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using QRVNSupport::SerialQueue;

namespace {

// Sets the teardown limit while it lives, and ends the quit a test began.
class TeardownLimit {
public:
    explicit TeardownLimit(QRVNSupport::Duration limit) : before_(SerialQueue::teardownLimit()) {
        SerialQueue::setTeardownLimit(limit);
    }
    ~TeardownLimit() {
        QRVNSupport::endTeardown();
        SerialQueue::setTeardownLimit(before_);
    }
    TeardownLimit(const TeardownLimit&) = delete;
    TeardownLimit& operator=(const TeardownLimit&) = delete;

private:
    QRVNSupport::Duration before_;
};

// Waits (with generous patience) until every worker left to end on its own has ended.
bool leftWorkersEnd() {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (QRVNSupport::leftRunning() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms); // polls the count
    }
    return true;
}

} // namespace

// Several queues stuck in reads that never answer, finished one after another as the application's
// owners are torn down: once the quit began, they all share its one limit instead of each waiting
// the limit again.
TEST(Teardown, SeveralStuckQueuesFinishedInTurnWaitOneLimitInAll) {
    constexpr auto limit = 1s;
    TeardownLimit shortened(limit);
    std::promise<void> unblock;
    std::shared_future<void> released = unblock.get_future().share();
    std::vector<std::unique_ptr<SerialQueue>> queues;
    std::vector<std::future<void>> started;
    for (int i = 0; i < 5; ++i) {
        queues.push_back(std::make_unique<SerialQueue>("test.quit." + std::to_string(i)));
        auto began = std::make_shared<std::promise<void>>();
        started.push_back(began->get_future());
        queues.back()->post([began, released] {
            began->set_value();
            released.wait();
        });
    }
    for (auto& one : started)
        one.wait();
    auto quick = std::make_unique<SerialQueue>("test.quit.quick");
    std::atomic<bool> quickRan{false};
    quick->post([&quickRan] { quickRan = true; });

    const auto leftBefore = QRVNSupport::leftToEnd();
    QRVNSupport::beginTeardown();
    EXPECT_LE(QRVNSupport::teardownWait(), limit);
    // A queue that is not stuck ends as always.
    EXPECT_TRUE(quick->finish(SerialQueue::teardownLimit()));
    EXPECT_TRUE(quickRan);
    EXPECT_FALSE(queues.front()->finish(SerialQueue::teardownLimit())) << "the first stuck queue ended";
    EXPECT_LE(QRVNSupport::teardownWait(), 50ms) << "the quit's limit is not spent";
    // The limit is spent: each of the others is given up after a moment rather than a limit of its own.
    const auto rest = std::chrono::steady_clock::now();
    for (std::size_t i = 1; i < queues.size(); ++i)
        queues[i].reset();
    EXPECT_LT(std::chrono::steady_clock::now() - rest, limit) << "a later stuck queue was waited for a limit of its own";
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 5);
    EXPECT_EQ(QRVNSupport::leftRunning(), 5u);
    unblock.set_value();
    EXPECT_TRUE(leftWorkersEnd());
    queues.front().reset();
}

// Before the quit, and for a limit shorter than what the quit leaves, each wait is its own.
TEST(Teardown, WithoutAQuitEveryQueueHasTheWholeLimit) {
    TeardownLimit shortened(30s);
    EXPECT_EQ(QRVNSupport::teardownWait(), SerialQueue::teardownLimit());
    QRVNSupport::beginTeardown();
    const auto left = QRVNSupport::teardownWait();
    EXPECT_GT(left, 0s);
    EXPECT_LE(left, 30s);
    // A second begin keeps the first deadline.
    std::this_thread::sleep_for(20ms); // lets the clock move past the first begin
    QRVNSupport::beginTeardown();
    EXPECT_LT(QRVNSupport::teardownWait(), left);
    QRVNSupport::endTeardown();
    EXPECT_EQ(QRVNSupport::teardownWait(), 30s);
}

// A worker of another kind that its owner gave up counts as running until it lets go.
TEST(Teardown, AWorkerOfAnotherKindGivenUpCountsAsRunningUntilItEnds) {
    auto release = std::make_shared<QRVNSupport::WorkerRelease>();
    std::promise<void> unblock;
    auto go = unblock.get_future();
    std::thread worker([held = release, go = std::move(go)]() mutable { go.wait(); });
    const auto leftBefore = QRVNSupport::leftToEnd();
    release->leave("test.other");
    release.reset();
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1);
    EXPECT_EQ(QRVNSupport::leftRunning(), 1u);
    unblock.set_value();
    worker.join();
    EXPECT_EQ(QRVNSupport::leftRunning(), 0u);
}

// Out of threads (the user's process limit reached): making a queue, posting to it and finishing it
// never ends the process; its work waits, and runs once a thread can be had. A queue that gives up
// stuck jobs needs the process's watchdog thread too, which comes the same way.
class TeardownWithoutThreads : public testing::TestWithParam<SerialQueue::StuckWork> {};

INSTANTIATE_TEST_SUITE_P(Kinds, TeardownWithoutThreads,
                         testing::Values(SerialQueue::StuckWork::waits, SerialQueue::StuckWork::givenUp),
                         [](const testing::TestParamInfo<SerialQueue::StuckWork>& info) {
                             return std::string(info.param == SerialQueue::StuckWork::waits ? "Waits" : "GivenUp");
                         });

TEST_P(TeardownWithoutThreads, AQueueWithoutAThreadKeepsItsWorkAndStartsOnALaterPost) {
    const SerialQueue::StuckWork kind = GetParam();
    const auto child = QRVNTestSupport::runWithoutThreads([kind](const std::function<bool()>& giveThreadsBack) {
        int code = 0;
        try {
            SerialQueue queue("test.nothread", kind);
            std::atomic<int> ran{0};
            auto kept = std::make_shared<int>(1);
            std::weak_ptr<int> watched = kept;
            queue.post([&ran, kept = std::move(kept)] { ++ran; });
            queue.drain(); // returns: nothing would ever run it
            if (queue.drainFor(10ms))
                code |= 1;
            if (ran.load() != 0)
                code |= 2;
            if (watched.expired())
                code |= 4; // the work was lost instead of kept for a worker
            // The limit lifted: the next post starts the worker, which runs both in order.
            if (!giveThreadsBack()) {
                // a worker never comes, and finish lets the work go
                if (queue.finish(10ms))
                    code |= 8;
                if (!watched.expired())
                    code |= 16;
                return code == 0 ? QRVNTestSupport::notBackCode : code;
            }
            queue.post([&ran] { ran += 10; });
            if (!queue.drainFor(60s))
                code |= 32;
            if (ran.load() != 11)
                code |= 64;
        } catch (...) {
            return 95; // the queue threw instead of carrying on without a thread
        }
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal: " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    if (child.threadsNotBack)
        return; // what was checked held
    EXPECT_EQ(child.code, 0) << "95: the queue threw, 1: a drain claimed work ran, 2: work ran without a worker, 4: the "
                                "work was lost, 32/64: the later worker didn't run both";
}

// An answer that must come (the agent's summary of a show) is never left to wait for a worker
// that no thread can be had for: the queue refuses the work and hands it back, and takes it once a
// thread can be had.
TEST_P(TeardownWithoutThreads, WorkThatMustNotWaitForAThreadIsHandedBackWhileNoneCanBeHad) {
    const SerialQueue::StuckWork kind = GetParam();
    const auto child = QRVNTestSupport::runWithoutThreads([kind](const std::function<bool()>& giveThreadsBack) {
        int code = 0;
        SerialQueue queue("test.nothread", kind);
        std::atomic<int> ran{0};
        std::function<void()> work = [&ran] { ++ran; };
        if (queue.postIfRunning(work))
            code |= 1;
        if (!work)
            code |= 2; // taken all the same: nobody would run it
        if (!giveThreadsBack())
            return code == 0 ? QRVNTestSupport::notBackCode : code;
        if (!queue.postIfRunning(work))
            code |= 4;
        if (!queue.drainFor(60s) || ran.load() != 1)
            code |= 8;
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal: " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    if (child.threadsNotBack)
        return; // what was checked held
    EXPECT_EQ(child.code, 0) << "1: taken without a thread, 2: not handed back, 4: refused once threads were back, "
                                "8: didn't run then";
}
