/*
 * Starts a helper process that mounts a FUSE file system, and steers it through two pipes:
 * one-line commands go to its standard input, and its answers come back from its standard output.
 * Commands leave through send(); readLines() is the one place that takes answers in, turning them
 * into flags and counters. A call that needs an answer loops on readLines() until its counter
 * moves, its deadline passes or the pipe ends. Those counters aren't guarded, so a single thread
 * has to do the reading; HeldCallWatchdog, on its own thread, therefore only sends.
 */
#include "QRVNTestSupport/BlockingMount.hpp"

#include <cerrno>
#include <csignal>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QRVNTestSupport {

BlockingMount::BlockingMount(const std::filesystem::path& folder, const std::filesystem::path& mountPoint,
                             std::string suffix, unsigned calls)
    : mountPoint_(mountPoint) {
    if (std::string(QRVN_BLOCKING_FS).empty()) {
        unavailable_ = "the FUSE test file system wasn't built (libfuse3 is missing)";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = "this machine has no usable /dev/fuse";
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(mountPoint, error);
    int in[2];
    int out[2];
    // Close-on-exec keeps the parent's ends out of the helper, which would otherwise hold its own
    // input open and never see it end. The copies dup2 makes at 0 and 1 don't carry the flag, so
    // they survive the exec.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        unavailable_ = "no pipes for the file system helper";
        return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string program = QRVN_BLOCKING_FS;
    std::vector<std::string> words{program, folder.string(), mountPoint.string(), std::move(suffix)};
    std::string held;
    // The flags become a comma-separated list in the order of this table: reads | syncs (1 + 32 =
    // 33) gives "read,sync", and 0 gives an empty word.
    for (const auto& [call, name] :
         {std::pair{reads, "read"}, std::pair{lookups, "lookup"}, std::pair{opens, "open"},
          std::pair{listings, "list"}, std::pair{writes, "write"}, std::pair{syncs, "sync"},
          std::pair{closes, "close"}, std::pair{writable, "writable"}, std::pair{noLinks, "nolinks"},
          std::pair{noRenameFlags, "noflags"}, std::pair{contents, "content"}}) {
        if (calls & call) {
            held += (held.empty() ? "" : ",") + std::string(name);
        }
    }
    words.push_back(held);
    // These pointers lead into the strings of `words`, which must not grow or change until the
    // spawn is done.
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the spawn is checked, so the destructor closes both ends even when no helper
    // started.
    toHelper_ = in[1];
    fromHelper_ = out[0];
    if (spawned != 0) {
        pid_ = -1;
        unavailable_ = "the file system helper " + program + " can't start";
        return;
    }
    // readLines() also returns true when time runs out, so only mounted_ tells that the mount is
    // there.
    if (!readLines(Clock::now() + std::chrono::seconds(60)) || !mounted_) {
        unavailable_ = "mounting a FUSE file system is refused here";
    }
}

BlockingMount::~BlockingMount() {
    if (toHelper_ >= 0) {
        ::close(toHelper_); // the helper lets every read go and ends, its mount with it
    }
    // 600 turns of 100 ms give the helper about a minute to end. The pid stays -1 when nothing was
    // spawned, and waiting is then skipped.
    if (pid_ > 0) {
        int status = 0;
        // Bounded: a helper that doesn't end at the end of its input is killed.
        for (int turn = 0; turn < 600 && ::waitpid(pid_, &status, WNOHANG) == 0; ++turn) {
            ::poll(nullptr, 0, 100);
            if (turn == 599) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
        }
    }
    if (fromHelper_ >= 0) {
        ::close(fromHelper_);
    }
    ::umount2(mountPoint_.c_str(), MNT_DETACH); // harmless when already gone
}

void BlockingMount::send(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t written = ::write(toHelper_, text.data(), text.size());
}

void BlockingMount::release() {
    releaseWithoutWaiting();
    settle();
}

void BlockingMount::releaseWithoutWaiting() {
    // Counted before it is sent, here and in the other changes, so that settle() knows how many
    // "set" answers to expect.
    ++changes_;
    send("release");
}

void BlockingMount::trickle(std::size_t bytes, std::chrono::milliseconds every) {
    ++changes_;
    send("trickle " + std::to_string(bytes) + " " + std::to_string(every.count()));
}

// Doesn't wait for the helper, nor does trickle(); call settle() when the new pace must be in
// force before the next step.
void BlockingMount::slow(std::chrono::milliseconds every) {
    ++changes_;
    send("slow " + std::to_string(every.count()));
}

void BlockingMount::slow(std::chrono::milliseconds least, std::chrono::milliseconds most) {
    ++changes_;
    send("slow " + std::to_string(least.count()) + " " + std::to_string(most.count()));
}

void BlockingMount::refuse(int error) {
    ++changes_;
    send("refuse " + std::to_string(error));
    settle();
}

void BlockingMount::refuseNames(const std::string& characters) {
    ++changes_;
    send(characters.empty() ? "names" : "names " + characters);
    settle();
}

void BlockingMount::trace() {
    ++changes_;
    send("trace");
    settle();
}

// Asks for a fresh count and waits until one arrives. If none does within 120 seconds, the last
// known number is returned, 0 at first.
unsigned long BlockingMount::callsAnswered() {
    const int before = counts_;
    send("count");
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (counts_ == before && Clock::now() < deadline && readLines(deadline)) {
    }
    return answered_;
}

// Compares totals rather than waiting for one answer: after trickle() and release(), changes_ is
// 2, so a single "set" isn't enough. hold() isn't counted here, as it is answered by "holding".
void BlockingMount::settle() {
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (sets_ < changes_.load() && Clock::now() < deadline && readLines(deadline)) {
    }
}

HeldCallWatchdog::HeldCallWatchdog(BlockingMount& mount, std::chrono::seconds limit)
    : thread_([this, &mount, limit] {
          std::unique_lock lock(mutex_);
          // The predicate covers a stop() that comes before the wait begins, as well as spurious
          // wakeups; false means the limit passed with done_ still unset.
          if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
              fired_ = true;
              mount.releaseWithoutWaiting();
          }
      }) {}

// May run twice, by hand and then from the destructor: the second time there is nothing left to
// join. After the join no other thread writes fired_, so it is read without the lock.
bool HeldCallWatchdog::stop() {
    {
        std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
    return fired_;
}
void BlockingMount::hold() {
    const int before = holds_;
    send("hold");
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (holds_ == before && Clock::now() < deadline && readLines(deadline)) {
    }
}

std::optional<unsigned long> BlockingMount::flushes() {
    const int before = flushReports_;
    send("flushes");
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (flushReports_ == before && Clock::now() < deadline && readLines(deadline)) {
    }
    return flushReports_ == before ? std::nullopt : std::optional(flushes_);
}

// False means the pipe ended or couldn't be read; true means either news or no more time, so
// callers check their own counter and the clock.
bool BlockingMount::readLines(Clock::time_point deadline) {
    // Reads what the helper has said by the deadline (or at once, when the deadline is now).
    const auto before = std::make_tuple(mounted_, waiting_, holds_, sets_, flushReports_, counts_);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd ready{fromHelper_, POLLIN, 0};
        // Clamped at 0 because poll takes a negative timeout as "wait for ever"; with a past
        // deadline it only looks at what is already there.
        const int n = ::poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::read(fromHelper_, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(got));
        // A read can end mid-line: "hold" stays in pending_ until "ing\n" follows, and only then
        // counts as "holding".
        for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line == "mounted") {
                mounted_ = true;
            } else if (line.rfind("waiting ", 0) == 0) {
                ++waiting_;
            } else if (line == "holding") {
                ++holds_;
            } else if (line == "set") {
                ++sets_;
            } else if (line.rfind("flushes ", 0) == 0) {
                // Skips the 8 characters of "flushes ", so "flushes 12" gives 12.
                flushes_ = std::stoul(line.substr(8));
                ++flushReports_;
            } else if (line.rfind("count ", 0) == 0) {
                answered_ = std::stoul(line.substr(6));
                ++counts_;
            }
        }
        // Lines that change none of these values don't end the wait.
        if (std::make_tuple(mounted_, waiting_, holds_, sets_, flushReports_, counts_) != before) {
            return true;
        }
    }
}

int BlockingMount::waitingReads() {
    readLines(Clock::now());
    return waiting_;
}

int BlockingMount::waitForWaitingReads(int count, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    // waiting_ only grows, even after a release, so `count` is a total since the mount: to await
    // two more calls after three, pass 5.
    while (waiting_ < count && Clock::now() < deadline) {
        if (!readLines(deadline)) {
            break;
        }
    }
    return waiting_;
}

} // namespace QRVNTestSupport
