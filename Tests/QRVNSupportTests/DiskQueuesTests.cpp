// Work about places on disk, on a worker per disk or share: a share that stopped answering holds
// only its own places' work.

#include "QRVNSupport/DiskQueues.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/HeldWorker.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;

// What ran, in order, from any thread.
class Log {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Waits generously for something that must happen; never a measure of speed.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(2ms);
    }
    return done();
}

// A look at `place` (a lookup, as a check whether a show is there), logged once it answers.
std::function<void()> look(std::shared_ptr<Log> log, std::filesystem::path place, std::string name) {
    return [log = std::move(log), place = std::move(place), name = std::move(name)] {
        struct stat status {};
        [[maybe_unused]] const int looked = ::stat(place.c_str(), &status);
        log->add(name);
    };
}

class DiskQueuesOnShares : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "share");
        mount = std::make_unique<QRVNTestSupport::BlockingMount>(folder / "share", folder / "mounted", ".quorvane",
                                                                 QRVNTestSupport::BlockingMount::lookups);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        QRVNSupport::SerialQueue::setTeardownLimit(500ms);
    }
    void TearDown() override {
        if (mount) {
            mount->release();
        }
        EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
        QRVNSupport::SerialQueue::setTeardownLimit(limitBefore);
    }

    QRVNSupport::Duration limitBefore = QRVNSupport::SerialQueue::teardownLimit();
    QRVNTestSupport::TemporaryFolder folder;
    std::unique_ptr<QRVNTestSupport::BlockingMount> mount;
};

// The share's looks, spelled by its mount point or through a local folder linked to it: either
// way they are the share's, and hold nothing of the local disk.
class DiskQueuesOnADeadShare : public DiskQueuesOnShares,
                               public ::testing::WithParamInterface<std::string> {};

INSTANTIATE_TEST_SUITE_P(Spellings, DiskQueuesOnADeadShare, ::testing::Values("", "Linked"),
                         [](const auto& info) {
                             return info.param.empty() ? std::string("AsMounted") : "Through" + info.param;
                         });

// More looks hang on the share than its worker may give up: a look at a local folder posted
// after them runs at once on a worker of its own, a drain waits for the share no longer than its
// given-up work, and once the share answers its looks all run, in the order posted.
TEST_P(DiskQueuesOnADeadShare, ALocalLookRunsWhileLooksOnTheShareHoldEveryThreadItMayHave) {
    auto log = std::make_shared<Log>();
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, std::chrono::seconds(90));
    if (!GetParam().empty()) {
        std::filesystem::create_symlink("mounted", folder / GetParam());
    }
    const auto shareFolder = folder / (GetParam().empty() ? std::string("mounted") : GetParam());
    {
        QRVNSupport::DiskQueues queues("disk-looks");
        const int hung = QRVNSupport::SerialQueue::givenUpPerLane + 2;
        std::vector<std::string> onTheShare;
        for (int i = 0; i < hung; ++i) {
            onTheShare.push_back("share " + std::to_string(i));
            queues.post(shareFolder / (std::to_string(i) + ".quorvane"),
                        look(log, shareFolder / (std::to_string(i) + ".quorvane"), onTheShare.back()));
        }
        ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the first look on the share hangs";

        std::promise<void> looked;
        queues.post(folder / "Shows", [&looked] { looked.set_value(); });
        ASSERT_EQ(looked.get_future().wait_for(60s), std::future_status::ready)
            << "the local look waited behind the share's";
        EXPECT_EQ(queues.disks(), 2u);

        queues.drain(); // the share's stuck work is given up, never waited for
        EXPECT_TRUE(log->entries().empty()) << "a look answered while the share holds every lookup";

        // Once the share answers every look runs (those given up end on their own meanwhile).
        mount->release();
        ASSERT_TRUE(eventually([&] { return log->entries().size() == onTheShare.size(); }));
        auto ran = log->entries();
        std::sort(ran.begin(), ran.end());
        EXPECT_EQ(ran, onTheShare);
        EXPECT_TRUE(queues.finish(QRVNSupport::SerialQueue::teardownLimit()));
    }
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

// Teardown with the share still holding a look: the worker stuck there is left to end on its
// own, the local disk's idle worker ends, and nothing posted afterwards runs.
TEST_F(DiskQueuesOnShares, FinishLeavesTheShareStuckWorkerAndEndsTheOthers) {
    auto log = std::make_shared<Log>();
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, std::chrono::seconds(90));
    const auto leftBefore = QRVNSupport::leftToEnd();
    QRVNSupport::DiskQueues queues("disk-finish");
    queues.post(folder / "mounted" / "held.quorvane", look(log, folder / "mounted" / "held.quorvane", "share"));
    ASSERT_GE(mount->waitForWaitingReads(1), 1);
    std::promise<void> looked;
    queues.post(folder / "Shows", [&looked] { looked.set_value(); });
    ASSERT_EQ(looked.get_future().wait_for(60s), std::future_status::ready);

    EXPECT_FALSE(queues.finish(QRVNSupport::SerialQueue::teardownLimit())) << "the share's worker ended while held";
    EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + 1) << "only the share's worker was left to end";
    EXPECT_EQ(queues.disks(), 0u);
    queues.post(folder / "Shows", [log] { log->add("after"); });
    mount->release();
    EXPECT_TRUE(QRVNTestSupport::HeldWorker::waitForLeftWorkers());
    EXPECT_EQ(log->entries(), std::vector<std::string>{"share"});
    EXPECT_FALSE(watchdog.stop()) << "the share had to be let go";
}

} // namespace
