// File threads across the process: one per file, capped, and work past the cap answered at once as
// work for a file that didn't answer, never waiting for a thread.

#include "QRVNSupport/FileWork.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace FileWork = QRVNSupport::FileWork;

namespace {

// Waits generously for something that must happen; never a measure of speed.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// What ran, for which file, whether on a file thread and on which thread.
struct Ran {
    std::string file;
    bool onFileThread = false;
    std::thread::id thread;
};

class FileWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Threads of the tests before end once their files are let go.
        ASSERT_TRUE(eventually([] { return FileWork::threads() == 0; })) << FileWork::threads() << " threads left";
    }
    void TearDown() override {
        releaseAll();
        EXPECT_TRUE(eventually([] { return FileWork::threads() == 0; })) << "every thread ends with its file's work";
        FileWork::setThreadCap(FileWork::defaultThreadCap);
    }

    // Work that records itself, then holds its file's thread until `file` is let go. It holds the
    // board it writes on, so a thread that outlives a failed test touches nothing of the test's.
    FileWork::Work held(const std::string& file) {
        return [board = board_, file](bool onFileThread) {
            board->record(file, onFileThread);
            if (onFileThread) {
                board->waitFor(file);
            }
        };
    }
    FileWork::Work quick(const std::string& file) {
        return [board = board_, file](bool onFileThread) { board->record(file, onFileThread); };
    }
    void release(const std::string& file) { board_->release(file); }
    void releaseAll() { board_->release({}); }
    std::vector<Ran> ran() { return board_->ran(); }
    std::vector<Ran> ranFor(const std::string& file) {
        std::vector<Ran> found;
        for (const Ran& each : ran()) {
            if (each.file == file) {
                found.push_back(each);
            }
        }
        return found;
    }
    // Holds `count` files, each on a thread of its own.
    void holdFiles(int count) {
        for (int i = 0; i < count; ++i) {
            FileWork::post("held-" + std::to_string(i), held("held-" + std::to_string(i)));
        }
        ASSERT_TRUE(eventually([&] { return ran().size() == std::size_t(count); }));
    }

private:
    class Board {
    public:
        void record(const std::string& file, bool onFileThread) {
            std::lock_guard lock(mutex_);
            ran_.push_back({file, onFileThread, std::this_thread::get_id()});
        }
        // An empty name lets every file go.
        void release(const std::string& file) {
            std::lock_guard lock(mutex_);
            (file.empty() ? all_ : released_[file]) = true;
            changed_.notify_all();
        }
        void waitFor(const std::string& file) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return all_ || released_.contains(file); });
        }
        std::vector<Ran> ran() {
            std::lock_guard lock(mutex_);
            return ran_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable changed_;
        std::map<std::string, bool> released_;
        bool all_ = false;
        std::vector<Ran> ran_;
    };
    std::shared_ptr<Board> board_ = std::make_shared<Board>();
};

TEST_F(FileWorkTest, AtTheCapANewFileIsAnsweredAtOnceOnTheCallersThread) {
    FileWork::setThreadCap(3);
    holdFiles(3);
    EXPECT_EQ(FileWork::threads(), 3u);
    for (const Ran& each : ran()) {
        EXPECT_TRUE(each.onFileThread);
        EXPECT_NE(each.thread, std::this_thread::get_id());
    }

    // Answered before post returns, here, without a file thread: nothing waits for a thread.
    FileWork::post("new", quick("new"));
    const auto answered = ranFor("new");
    ASSERT_EQ(answered.size(), 1u) << "answered at once";
    EXPECT_FALSE(answered.front().onFileThread);
    EXPECT_EQ(answered.front().thread, std::this_thread::get_id());
    EXPECT_EQ(FileWork::threads(), 3u) << "no fourth thread";

    // Many more files are all answered the same way, and leave no thread.
    for (int i = 0; i < 200; ++i) {
        FileWork::post("more-" + std::to_string(i), quick("more-" + std::to_string(i)));
    }
    EXPECT_EQ(ran().size(), 3u + 1u + 200u);
    EXPECT_EQ(FileWork::threads(), 3u);
}

TEST_F(FileWorkTest, AtTheCapAFileWithAThreadStillQueuesOnIt) {
    FileWork::setThreadCap(2);
    holdFiles(2);
    FileWork::post("held-0", quick("held-0"));
    EXPECT_EQ(ranFor("held-0").size(), 1u) << "queued behind the file's busy thread, not answered";

    release("held-0");
    ASSERT_TRUE(eventually([&] { return ranFor("held-0").size() == 2; }));
    const auto both = ranFor("held-0");
    EXPECT_TRUE(both[1].onFileThread) << "run on the file's thread once it is free";
    EXPECT_EQ(both[1].thread, both[0].thread) << "the same thread, after the work before it";
}

TEST_F(FileWorkTest, ThreadsComeBackToTheCapAsFilesFinish) {
    FileWork::setThreadCap(2);
    holdFiles(2);
    FileWork::post("late", quick("late"));
    ASSERT_EQ(ranFor("late").size(), 1u);
    EXPECT_FALSE(ranFor("late").front().onFileThread);

    release("held-1");
    ASSERT_TRUE(eventually([] { return FileWork::threads() == 1; })) << "a finished file's thread comes back";
    FileWork::post("late", quick("late"));
    ASSERT_TRUE(eventually([&] { return ranFor("late").size() == 2; }));
    EXPECT_TRUE(ranFor("late")[1].onFileThread) << "a free place goes to the next file";
    EXPECT_NE(ranFor("late")[1].thread, std::this_thread::get_id());
}

TEST_F(FileWorkTest, ALowerCapTakesNoThreadAwayAndAHigherOneGivesPlacesAtOnce) {
    FileWork::setThreadCap(3);
    holdFiles(3);
    FileWork::setThreadCap(1);
    FileWork::post("held-2", quick("held-2"));
    EXPECT_EQ(ranFor("held-2").size(), 1u) << "a file with a thread keeps it under a lower cap";
    FileWork::post("new", quick("new"));
    EXPECT_FALSE(ranFor("new").front().onFileThread);

    FileWork::setThreadCap(4);
    FileWork::post("new", quick("new"));
    ASSERT_TRUE(eventually([&] { return ranFor("new").size() == 2; }));
    EXPECT_TRUE(ranFor("new")[1].onFileThread);
}

TEST(FileWork, TheCapIsSixtyFourUnlessChanged) {
    EXPECT_EQ(FileWork::defaultThreadCap, 64u);
    EXPECT_EQ(FileWork::threadCap(), FileWork::defaultThreadCap);
}

} // namespace
