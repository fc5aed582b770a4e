/*
 * Starts a helper program in its own process group and watches it from the calling thread until it
 * exits, runs out of time or is cancelled. One poll loop waits on both pipes, the child's exit and
 * the cancellation, emptying the pipes as it goes so the child does not stall on a full one. The
 * child is left unreaped until its group has had the last kill, because reaping frees the pid that
 * names the group. What remains in the pipes is read afterwards, for a limited time.
 */
#include "QRVNSupport/ProcessRunner.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <memory>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QRVNSupport {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor, with -1 for none. Copying is barred so that a number is not closed twice,
// when it might already belong to another file.
struct FileDescriptor {
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int value) : fd(value) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    void reset() {
        if (fd >= 0) {
            ::close(fd);
        }
        fd = -1;
    }
};

[[noreturn]] void throwErrno(int error, const char* what) {
    throw std::system_error(error, std::generic_category(), what);
}

// Ties the spawn settings to a scope, so they are released also when starting the child throws.
class Spawn {
public:
    Spawn() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Reads what is there; closes the descriptor at the end of the stream.
void drain(FileDescriptor& pipe, std::string* kept, std::size_t keptLimit, bool& truncated, std::size_t& total) {
    char buffer[16384];
    for (;;) {
        // The descriptor must be non-blocking: this reads until nothing is left, and would
        // otherwise hang here while the child is quiet, past time limit and cancellation.
        const ssize_t count = ::read(pipe.fd, buffer, sizeof buffer);
        if (count > 0) {
            total += static_cast<std::size_t>(count);
            if (kept) {
                // With a limit of 10 and 8 bytes kept, a read of 5 adds 2 and marks the text
                // truncated. Reading goes on regardless, to keep the pipe empty.
                const std::size_t room = keptLimit > kept->size() ? keptLimit - kept->size() : 0;
                const std::size_t take = std::min(room, static_cast<std::size_t>(count));
                kept->append(buffer, take);
                if (take < static_cast<std::size_t>(count)) {
                    truncated = true;
                }
            }
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        // End of stream, or an error that reading again would not cure. The descriptor becomes -1,
        // which tells the callers to stop polling it.
        pipe.reset();
        return;
    }
}

// Now + `wait`, held at the clock's end rather than overflowing for an endless limit.
Clock::time_point deadlineAfter(ProcessRunner::Duration wait) {
    const auto now = Clock::now();
    wait = std::max(wait, ProcessRunner::Duration::zero());
    return wait >= Clock::time_point::max() - now ? Clock::time_point::max() : now + wait;
}

bool hasExited(pid_t pid) {
    // Zeroed because waitid reports a child still running by leaving si_pid at 0.
    siginfo_t info{};
    // WNOWAIT leaves the child a zombie, so its pid, and so its group id, stays ours until reaped.
    while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
        if (errno != EINTR) {
            // There is no child left to ask about, so waiting on would never end.
            return true;
        }
    }
    return info.si_pid == pid;
}

} // namespace

ProcessRunner::Result ProcessRunner::run(const Request& request) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these ends out of the helper; the copies dup2 makes as 1 and 2 do not
    // carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        throwErrno(errno, "pipe");
    }
    FileDescriptor outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        throwErrno(errno, "pipe");
    }
    FileDescriptor errRead(errPipe[0]), errWrite(errPipe[1]);

    Spawn spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, outWrite.fd, 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, errWrite.fd, 2);
    sigset_t noSignals, allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    // Blocked and ignored signals are inherited through exec. Clearing both lets SIGTERM reach a
    // helper started from a thread that blocks it.
    posix_spawnattr_setsigmask(&spawn.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&spawn.attributes, &allSignals);
    // Group 0 means a new group whose id is the child's pid, which is what kill(-pid) below relies
    // on.
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(request.executable.c_str()));
    for (const auto& argument : request.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, request.executable.c_str(), &spawn.actions, &spawn.attributes,
        argv.data(), environ);
    if (spawnError != 0) {
        throwErrno(spawnError, "posix_spawn");
    }
    // The stream ends only when every write end is closed, so the parent's own copies must go.
    outWrite.reset();
    errWrite.reset();
    ::fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.fd, F_SETFL, O_NONBLOCK);

    // Becomes readable when the child exits, which wakes poll at once. Where the kernel lacks it
    // the descriptor is -1 and the loop looks every 10 ms instead.
    FileDescriptor exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    // Shared with the hook, so the descriptor stays open as long as the hook can still write to
    // it.
    auto cancelFd = std::make_shared<FileDescriptor>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const auto hook = request.cancellation.onCancel([cancelFd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(cancelFd->fd, &one, sizeof one);
    });

    Result result;
    std::size_t ignored = 0;
    bool outputTruncated = false;
    auto waitUntil = [&](Clock::time_point deadline, bool watchCancel) {
        // True when the child exited before the deadline (or the cancellation, when watched).
        for (;;) {
            // Asked before cancellation and deadline, so a child that has already ended counts as
            // exited even if either came at the same moment.
            if (hasExited(pid)) {
                return true;
            }
            if (watchCancel && request.cancellation.isCancelled()) {
                return false;
            }
            const auto now = Clock::now();
            if (now >= deadline) {
                return false;
            }
            pollfd fds[4];
            nfds_t count = 0;
            for (int fd : {outRead.fd, errRead.fd, exitFd.fd, watchCancel ? cancelFd->fd : -1}) {
                if (fd >= 0) {
                    fds[count++] = pollfd{fd, POLLIN, 0};
                }
            }
            // The cast rounds down: with 0.4 ms left it gives 0, and poll would spin until the
            // deadline. Adding 1 makes it wait.
            auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
            if (exitFd.fd < 0) {
                wait = std::min<long long>(wait, 10); // no pidfd: look at the child now and then
            }
            // The cap of one second also keeps an endless deadline within poll's int.
            const int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(wait, 1000)));
            if (ready < 0 && errno != EINTR) {
                throwErrno(errno, "poll");
            }
            // Both pipes are tried whatever woke poll; an empty one returns at once. Standard
            // output is only counted.
            if (outRead.fd >= 0) {
                drain(outRead, nullptr, 0, outputTruncated, result.standardOutputBytes);
            }
            if (errRead.fd >= 0) {
                drain(errRead, &result.standardError, request.keptErrorBytes, result.standardErrorTruncated, ignored);
            }
        }
    };

    const bool exitedInTime = waitUntil(deadlineAfter(request.timeLimit), true);
    if (!exitedInTime) {
        result.ending = request.cancellation.isCancelled() ? Ending::cancelled : Ending::timedOut;
        ::kill(-pid, SIGTERM);
        // Cancellation is not watched during the grace period: once set it would end this wait
        // immediately, and the child would get no time to finish.
        if (!waitUntil(deadlineAfter(request.grace), false)) {
            ::kill(-pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait needs no deadline.
            waitUntil(Clock::time_point::max(), false);
        }
    }
    // The child is a zombie here: its group cannot be reused yet, so this reaches only its own.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    request.cancellation.removeHook(hook);

    // The group is gone, so the pipes close soon; a descendant that left the group is not waited
    // for longer than a moment.
    const auto drainDeadline = Clock::now() + std::chrono::seconds(1);
    while ((outRead.fd >= 0 || errRead.fd >= 0) && Clock::now() < drainDeadline) {
        pollfd fds[2];
        nfds_t count = 0;
        for (int fd : {outRead.fd, errRead.fd}) {
            if (fd >= 0) {
                fds[count++] = pollfd{fd, POLLIN, 0};
            }
        }
        // Waits at most 100 ms a time so the one-second deadline is looked at again.
        if (::poll(fds, count, 100) < 0 && errno != EINTR) {
            break;
        }
        if (outRead.fd >= 0) {
            drain(outRead, nullptr, 0, outputTruncated, result.standardOutputBytes);
        }
        if (errRead.fd >= 0) {
            drain(errRead, &result.standardError, request.keptErrorBytes, result.standardErrorTruncated, ignored);
        }
    }

    // After a timeout or cancellation the ending set above stands and status stays 0, even if the
    // child answered SIGTERM with a normal exit.
    if (exitedInTime) {
        if (WIFEXITED(status)) {
            result.ending = Ending::exited;
            result.status = WEXITSTATUS(status);
        } else {
            result.ending = Ending::signalled;
            result.status = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
    return result;
}

} // namespace QRVNSupport
