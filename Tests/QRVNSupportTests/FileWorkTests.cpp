// File threads: one per file, capped per disk or share. Past the cap a file waits for its disk's
// next free thread while they move, and is answered at once as a file that didn't answer only
// when every thread of its disk has stopped answering; another disk's files are never held.

#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

// What ran, for which file, whether on a file thread and on which thread, and, answered without
// a thread, the disk that was said to hold it.
struct Ran {
    std::string file;
    bool onFileThread = false;
    std::thread::id thread;
    std::optional<QRVNSupport::FileRefusal> refusal; // when answered without a thread
};

std::optional<QRVNSupport::FileRefusal> refusalIf(bool onFileThread) {
    return onFileThread ? std::nullopt : std::optional(FileWork::refusal());
}

using namespace std::chrono_literals;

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
        FileWork::setStuckCap(FileWork::defaultStuckCap);
        FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::max());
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
            ran_.push_back({file, onFileThread, std::this_thread::get_id(), refusalIf(onFileThread)});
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

// Held work never takes a step: with no silence allowed, its thread has stopped answering at once.
TEST_F(FileWorkTest, WhenEveryThreadOfADiskStoppedAnsweringANewFileIsAnsweredAtOnceOnTheCallersThread) {
    FileWork::setSilenceLimitForTesting(0s);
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
    EXPECT_EQ(answered.front().refusal, QRVNSupport::FileRefusal::stoppedDisk(QRVNSupport::fileDisk("new").mountPoint))
        << "the disk that holds it is named";
    EXPECT_FALSE(QRVNSupport::fileDisk("new").mountPoint.empty());
    EXPECT_EQ(FileWork::threads(), 3u) << "no fourth thread";

    // Many more files are all answered the same way, and leave no thread.
    for (int i = 0; i < 200; ++i) {
        FileWork::post("more-" + std::to_string(i), quick("more-" + std::to_string(i)));
    }
    EXPECT_EQ(ran().size(), 3u + 1u + 200u);
    EXPECT_EQ(FileWork::threads(), 3u);
}

// Files that are busy, not stuck (the silence limit not reached), hold their threads; a file past
// the cap waits and is taken by the first thread freed, in the order asked.
TEST_F(FileWorkTest, PastTheCapAFileWaitsWhileItsDisksThreadsMoveAndTakesTheFirstThreadFreed) {
    FileWork::setSilenceLimitForTesting(std::chrono::hours(1));
    FileWork::setThreadCap(2);
    holdFiles(2);
    FileWork::post("first", quick("first"));
    FileWork::post("second", quick("second"));
    FileWork::post("first", quick("first"));
    EXPECT_TRUE(ranFor("first").empty()) << "waits rather than being answered without a look";
    EXPECT_TRUE(ranFor("second").empty());
    EXPECT_EQ(FileWork::threads(), 2u);

    release("held-1");
    ASSERT_TRUE(eventually([&] { return ranFor("first").size() == 2 && ranFor("second").size() == 1; }));
    const auto first = ranFor("first");
    const auto held = ranFor("held-1");
    for (const Ran& each : {first[0], first[1], ranFor("second")[0]}) {
        EXPECT_TRUE(each.onFileThread);
        EXPECT_EQ(each.thread, held.front().thread) << "the freed thread goes on with the files that waited";
    }
    const auto order = ran();
    EXPECT_EQ(order[order.size() - 1].file, "second") << "in the order asked; a file's later work with its first";
    EXPECT_TRUE(eventually([] { return FileWork::threads() == 1; })) << "the freed thread ends once nothing waits";
}

TEST_F(FileWorkTest, WaitingFilesAreAnsweredWithoutALookOnceEveryThreadOfTheirDiskStopsAnswering) {
    FileWork::setSilenceLimitForTesting(std::chrono::hours(1));
    FileWork::setThreadCap(2);
    holdFiles(2);
    FileWork::post("waits-a", quick("waits-a"));
    FileWork::post("waits-b", quick("waits-b"));
    ASSERT_TRUE(ranFor("waits-a").empty());

    // The held files have now gone without a step for longer than the limit.
    FileWork::setSilenceLimitForTesting(0s);
    ASSERT_TRUE(eventually([&] { return ranFor("waits-a").size() == 1 && ranFor("waits-b").size() == 1; }));
    for (const std::string name : {"waits-a", "waits-b"}) {
        EXPECT_FALSE(ranFor(name).front().onFileThread) << name;
        EXPECT_EQ(ranFor(name).front().refusal, QRVNSupport::FileRefusal::stoppedDisk(QRVNSupport::fileDisk(name).mountPoint))
            << name;
    }
    EXPECT_EQ(FileWork::threads(), 2u);

    // Once a held file answers, its thread is free for the next file.
    release("held-0");
    ASSERT_TRUE(eventually([] { return FileWork::threads() == 1; }));
    FileWork::post("after", quick("after"));
    ASSERT_TRUE(eventually([&] { return ranFor("after").size() == 1; }));
    EXPECT_TRUE(ranFor("after").front().onFileThread);
}

// A file's count moves with each step its work takes, so that a limit on its silence sees a slow
// file as moving; the end of each work is a step too.
TEST_F(FileWorkTest, AFilesStepsMoveWithItsWork) {
    auto stepNow = std::make_shared<std::promise<void>>();
    auto stepped = std::make_shared<std::promise<void>>();
    auto finish = std::make_shared<std::promise<void>>();
    FileWork::post("stepping", [gate = stepNow->get_future().share(), stepped, end = finish->get_future().share()](bool) {
        gate.wait();
        FileWork::advanced();
        stepped->set_value();
        end.wait();
    });
    const std::uint64_t before = FileWork::steps("stepping");
    EXPECT_EQ(FileWork::steps("stepping"), before) << "no step, no change";
    stepNow->set_value();
    stepped->get_future().wait();
    EXPECT_NE(FileWork::steps("stepping"), before);
    const std::uint64_t mid = FileWork::steps("stepping");
    finish->set_value();
    EXPECT_TRUE(eventually([&] { return FileWork::steps("stepping") != mid; })) << "its work ended";
    FileWork::advanced(); // off a file thread: nothing, and no crash
}

// Where the system gives no thread at all, a file's work is answered at once, on the caller's
// thread, as out of threads: never as a disk that stopped answering, which would send the operator
// to a disk that is fine.
TEST(FileWorkWithoutThreads, WorkIsAnsweredAtOnceAsOutOfThreads) {
    const auto child = QRVNTestSupport::runWithoutThreads([](const std::function<bool()>&) {
        std::vector<std::optional<QRVNSupport::FileRefusal>> said;
        for (const char* file : {"no-thread", "no-thread", "another"}) {
            FileWork::post(file, [&said](bool onFileThread) { said.push_back(refusalIf(onFileThread)); });
        }
        if (said.size() != 3) {
            return 1;
        }
        int code = 0;
        for (const auto& why : said) {
            if (why != QRVNSupport::FileRefusal::noThread()) {
                code |= 2;
            }
        }
        if (FileWork::threads() != 0) {
            code |= 4;
        }
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal (it waited for a thread): " << child.signal;
    if (!child.skipped.empty()) {
        GTEST_SKIP() << child.skipped;
    }
    EXPECT_EQ(child.code, 0) << "1: not answered at once, 2: not answered as out of threads, 4: a thread counted";
}

TEST(FileWork, TheCapIsSixtyFourPerDiskUnlessChanged) {
    EXPECT_EQ(FileWork::defaultThreadCap, 64u);
    EXPECT_EQ(FileWork::threadCap(), FileWork::defaultThreadCap);
}

// Through the tests' FUSE file system: a share that stopped answering and a share that answers
// every call slowly, beside the local disk.
class FileWorkOnShares : public FileWorkTest {
protected:
    void TearDown() override {
        if (mount) {
            mount->release();
        }
        dead.clear();
        FileWorkTest::TearDown();
    }
    // Files 0…count-1 of `suffix` on a share served through the mount, each in a folder of its
    // own (a lookup that hangs holds its folder's other lookups).
    void share(int count, const std::string& suffix, unsigned calls) {
        for (int i = 0; i < count; ++i) {
            std::filesystem::create_directories(folder / "share" / std::to_string(i));
            std::ofstream(folder / "share" / std::to_string(i) / ("file" + suffix)) << std::string(1000, char('a' + i % 26));
        }
        mount = std::make_unique<QRVNTestSupport::BlockingMount>(folder / "share", folder / "mounted", suffix, calls);
    }
    // Reads the whole file on its thread and records how many bytes came.
    void readThrough(const std::filesystem::path& file) {
        FileWork::post(file.string(), [board = bytes_, file](bool onFileThread) {
            std::string read;
            const int error = onFileThread ? QRVNSupport::readRegularFile(file, 1 << 30, read) : -1;
            board->record(file.string(), onFileThread, error == 0 ? read.size() : 0, refusalIf(onFileThread));
        });
    }
    struct Answer {
        bool onFileThread = false;
        std::size_t bytes = 0;
        std::optional<QRVNSupport::FileRefusal> refusal;
    };
    std::map<std::string, Answer> answers() { return bytes_->all(); }
    std::filesystem::path shared(int i, const std::string& suffix) {
        return folder / "mounted" / std::to_string(i) / ("file" + suffix);
    }
    // `count` shares, each through a mount of its own and holding two files (parts 0 and 1), each
    // in a folder of its own, their lookups, opens and reads held. Skips the test where this
    // machine has no FUSE.
    void deadShares(int count) {
        for (int i = 0; i < count; ++i) {
            const auto served = folder / ("share-" + std::to_string(i));
            for (const char* part : {"0", "1"}) {
                std::filesystem::create_directories(served / part);
                std::ofstream(served / part / "file.dead") << std::string(1000, 'd');
            }
            dead.push_back(std::make_unique<QRVNTestSupport::BlockingMount>(
                served, folder / ("mounted-" + std::to_string(i)), ".dead", held));
            if (!dead.back()->unavailable().empty()) {
                GTEST_SKIP() << "No FUSE file system here: " << dead.back()->unavailable();
            }
        }
    }
    // File 0 or 1 of dead share `share`, as read through its mount.
    std::filesystem::path deadFile(int share, int part) {
        return folder / ("mounted-" + std::to_string(share)) / std::to_string(part) / "file.dead";
    }
    // The calls held on the dead shares from `from` on.
    int waitingOn(int from) {
        int waiting = 0;
        for (std::size_t i = std::size_t(from); i < dead.size(); ++i) {
            waiting += dead[i]->waitingReads();
        }
        return waiting;
    }

    static constexpr auto held = QRVNTestSupport::BlockingMount::lookups | QRVNTestSupport::BlockingMount::opens |
                                 QRVNTestSupport::BlockingMount::reads;
    QRVNTestSupport::TemporaryFolder folder;
    std::unique_ptr<QRVNTestSupport::BlockingMount> mount;
    std::vector<std::unique_ptr<QRVNTestSupport::BlockingMount>> dead;

private:
    class Answers {
    public:
        void record(const std::string& file, bool onFileThread, std::size_t bytes,
                    std::optional<QRVNSupport::FileRefusal> refusal) {
            std::lock_guard lock(mutex_);
            answers_[file] = {onFileThread, bytes, std::move(refusal)};
        }
        std::map<std::string, Answer> all() {
            std::lock_guard lock(mutex_);
            return answers_;
        }

    private:
        std::mutex mutex_;
        std::map<std::string, Answer> answers_;
    };
    std::shared_ptr<Answers> bytes_ = std::make_shared<Answers>();
};

// How a show reaches the share: by its mount point, or through a folder on the local disk linked
// to it (a Shows folder linked to a share), which counts as the share all the same.
struct ShareSpelling {
    std::string name;
    std::string link; // the local folder linked to the mount point, empty for the mount point itself
};

class FileWorkOnADeadShare : public FileWorkOnShares, public ::testing::WithParamInterface<ShareSpelling> {};

INSTANTIATE_TEST_SUITE_P(Spellings, FileWorkOnADeadShare,
                         ::testing::Values(ShareSpelling{"AsMounted", ""},
                                           ShareSpelling{"ThroughALink", "Shows"}),
                         [](const auto& info) { return info.param.name; });

// Every thread the dead share may have is held there: files on the local disk still each get a
// thread of their own and are read, and only the dead share's next file is answered without a
// look, naming that share.
TEST_P(FileWorkOnADeadShare, FilesOnTheLocalDiskAreReadWhileTheShareHoldsEveryThreadItMayHave) {
    const auto cap = static_cast<int>(FileWork::defaultThreadCap);
    share(cap + 1, ".dead", held);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    QRVNTestSupport::HeldCallWatchdog watchdog(*mount, std::chrono::seconds(120));
    const std::string link = GetParam().link;
    if (!link.empty()) {
        std::filesystem::create_symlink("mounted", folder / link);
    }
    const auto spelled = [&](int i) {
        return link.empty() ? shared(i, ".dead") : folder / link / std::to_string(i) / "file.dead";
    };
    for (int i = 0; i < cap; ++i) {
        readThrough(spelled(i));
    }
    ASSERT_GE(mount->waitForWaitingReads(cap), cap) << "the share's files are stuck on their threads";
    EXPECT_EQ(QRVNSupport::fileDisk(spelled(0)), QRVNSupport::fileDisk(folder / "mounted"));
    EXPECT_NE(QRVNSupport::fileDisk(spelled(0)), QRVNSupport::fileDisk(folder / "local-0"))
        << "the share is told apart from the local disk without a look at it";

    // Past the limit of silence, the stuck threads have stopped answering: local files are
    // still read, each on a thread of its own.
    FileWork::setSilenceLimitForTesting(0s);
    std::vector<std::filesystem::path> local;
    for (int i = 0; i < 5; ++i) {
        local.push_back(folder / ("local-" + std::to_string(i)));
        std::ofstream(local.back()) << "local " << i;
        readThrough(local.back());
    }
    ASSERT_TRUE(eventually([&] {
        const auto seen = answers();
        return std::ranges::all_of(local, [&](const auto& file) { return seen.contains(file.string()); });
    }));
    for (const auto& file : local) {
        const Answer answer = answers()[file.string()];
        EXPECT_TRUE(answer.onFileThread) << file << " was refused because of another disk: "
                                         << (answer.refusal ? answer.refusal->sentence() : "");
        EXPECT_EQ(answer.bytes, 7u) << file;
    }

    const auto next = spelled(cap);
    readThrough(next);
    const auto said = answers();
    ASSERT_TRUE(said.contains(next.string())) << "answered at once";
    EXPECT_FALSE(said.at(next.string()).onFileThread);
    EXPECT_EQ(said.at(next.string()).refusal,
              QRVNSupport::FileRefusal::stoppedDisk((folder / "mounted").string()))
        << "the share that holds it is named";
    EXPECT_EQ(mount->waitingReads(), cap) << "the refused file was not looked at";
    EXPECT_FALSE(watchdog.stop()) << "a look had to be let go";
}

// Dead shares, each asked for two files: however many there are, the threads held on them stay
// within the process's bound. A share first met past the bound waits for a thread to free up
// (nothing is known of it yet, so nothing is said of it), a further file of a share seen to stop
// is answered at once naming it, and a local file is read. Once the first shares answer, the
// threads they held go to the shares that waited, and the bound still holds.
TEST_F(FileWorkOnShares, DeadSharesHoldNoMoreThreadsThanTheBoundAndAShareMetPastItWaitsForOne) {
    constexpr int shares = 6;
    constexpr std::size_t bound = 3;
    deadShares(shares);
    if (IsSkipped()) {
        return;
    }
    // Held, a share's threads have stopped answering at once.
    FileWork::setSilenceLimitForTesting(0s);
    FileWork::setStuckCap(bound);

    for (int i = 0; i < shares; ++i) {
        readThrough(deadFile(i, 0));
        readThrough(deadFile(i, 1));
    }
    EXPECT_EQ(FileWork::threads(), bound) << "a thread for each share met while there was room, and no more";
    ASSERT_TRUE(eventually([&] { return waitingOn(0) == int(bound); })) << waitingOn(0);
    EXPECT_EQ(FileWork::stuckThreads(), bound);
    // The first share's two files and the second's first have the threads; the second's other file
    // is refused, its share seen to stop; the later shares' files wait, unanswered.
    const auto said = answers();
    ASSERT_TRUE(said.contains(deadFile(1, 1).string())) << "answered at once";
    EXPECT_EQ(said.at(deadFile(1, 1).string()).refusal, QRVNSupport::FileRefusal::stoppedDisk((folder / "mounted-1").string()));
    for (int i = 2; i < shares; ++i) {
        EXPECT_FALSE(said.contains(deadFile(i, 0).string())) << "share " << i << " was answered without a look";
        EXPECT_EQ(dead[std::size_t(i)]->waitingReads(), 0) << "share " << i << " got a thread past the bound";
    }

    const auto local = folder / "local";
    std::ofstream(local) << "local";
    readThrough(local);
    ASSERT_TRUE(eventually([&] { return answers().contains(local.string()); }));
    EXPECT_TRUE(answers()[local.string()].onFileThread) << "a local file was held back by the dead shares";
    EXPECT_EQ(answers()[local.string()].bytes, 5u);

    // The first two shares answer: their threads end, and the shares that waited take their
    // places, a thread each, up to the bound; each one's other file is refused once it is seen to
    // stop, and the last share waits on.
    dead[0]->release();
    dead[1]->release();
    ASSERT_TRUE(eventually([&] { return waitingOn(2) == int(bound); })) << waitingOn(2);
    ASSERT_TRUE(eventually([&] { return FileWork::threads() == bound; })) << FileWork::threads();
    EXPECT_LE(FileWork::stuckThreads(), bound);
    int sharesWaiting = 0;
    for (int i = 2; i < shares; ++i) {
        const int reads = dead[std::size_t(i)]->waitingReads();
        EXPECT_LE(reads, 1) << "share " << i;
        if (reads == 0) {
            ++sharesWaiting;
            const auto now = answers();
            EXPECT_FALSE(now.contains(deadFile(i, 0).string()) || now.contains(deadFile(i, 1).string()))
                << "share " << i << " was answered without a look";
        }
    }
    EXPECT_EQ(sharesWaiting, shares - 2 - int(bound));
    EXPECT_EQ(FileWork::threads(), bound) << "the bound held while the threads moved";
    for (const auto& each : dead) {
        each->release();
    }
    ASSERT_TRUE(eventually([&] { return answers().size() == std::size_t(2 * shares + 1); }))
        << "every file is answered once the shares answer";
}

// Threads of this process, whatever made them. A sanitizer's runtime starts a thread of its own
// at the process's first thread: one is made and ended first, so no count meets it later.
std::size_t processThreads() {
    static const bool runtimeStarted = (std::thread([] {}).join(), true);
    (void)runtimeStarted;
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Shares that answer a call and then stop, as a media path looked up a part at a time (its folders
// answer, its file hangs): once every share answered, each got threads past the bound, and all of
// them stuck once the shares stopped (194 threads for 100 dead disks against a bound of 128). A
// share's threads count from the moment they are made, however well it answered, so the process
// holds the bound's number of file threads and no more; the shares past it wait, and take the
// threads the first shares free once those answer.
TEST_F(FileWorkOnShares, SharesThatAnsweredAndThenStoppedHoldNoMoreThreadsThanTheBound) {
    constexpr int shares = 6;
    constexpr std::size_t bound = 3;
    deadShares(shares);
    if (IsSkipped()) {
        return;
    }
    FileWork::setStuckCap(bound);
    const std::size_t before = processThreads();

    for (int i = 0; i < shares; ++i) {
        for (int part : {0, 1}) {
            const auto path = deadFile(i, part);
            readThrough(path.parent_path()); // the share answers: its folder is looked at
            readThrough(path);
        }
        ASSERT_TRUE(eventually([&] { return waitingOn(0) >= std::min(2 * (i + 1), int(bound)); })) << waitingOn(0);
    }
    EXPECT_EQ(FileWork::threads(), bound) << "threads were made past the bound for shares that had answered";
    EXPECT_EQ(waitingOn(0), int(bound));
    EXPECT_LE(processThreads(), before + bound + 1) << "the bound's threads and the one that answers waiting files";
    for (int i = 2; i < shares; ++i) {
        const auto said = answers();
        EXPECT_FALSE(said.contains(deadFile(i, 0).string()) || said.contains(deadFile(i, 1).string()))
            << "share " << i << " was answered without a look";
    }

    // The first two shares answer: their threads end and the shares that waited take their places,
    // within the bound.
    dead[0]->release();
    dead[1]->release();
    ASSERT_TRUE(eventually([&] { return waitingOn(2) == int(bound); })) << waitingOn(2);
    EXPECT_EQ(FileWork::threads(), bound) << "the bound held while the threads moved";
    EXPECT_LE(processThreads(), before + bound + 1);
    for (const auto& each : dead) {
        each->release();
    }
    ASSERT_TRUE(eventually([&] { return answers().size() == std::size_t(4 * shares); }))
        << "every file and folder is answered once the shares answer";
    for (const auto& [name, answer] : answers()) {
        EXPECT_TRUE(answer.onFileThread) << name << " was refused";
    }
}

// A share that answers every call in half a second: more files than the cap are all read, each
// waiting its turn; none is refused, however long the whole takes.
TEST_F(FileWorkOnShares, MoreSlowFilesThanTheCapAreAllReadAndNoneRefused) {
    share(5, ".slow", held);
    if (!mount->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
    }
    mount->slow(500ms);
    FileWork::setThreadCap(3);
    for (int i = 0; i < 5; ++i) {
        readThrough(shared(i, ".slow"));
    }
    EXPECT_LE(FileWork::threads(), 3u);
    ASSERT_TRUE(eventually([&] { return answers().size() == 5; }));
    for (const auto& [file, answer] : answers()) {
        EXPECT_TRUE(answer.onFileThread) << file << " was refused while its share answered: "
                                         << (answer.refusal ? answer.refusal->sentence() : "");
        EXPECT_EQ(answer.bytes, 1000u) << file;
    }
}

} // namespace
