/*
 * Runs a program with posix_spawnp and collects its standard output through a pipe, all under a
 * caller's deadline. The constructor starts the child and keeps the read ends of two pipes; read()
 * polls both, keeping standard output and dropping standard error, and wait() reads to the end of
 * output before it collects the exit status. Every signal and waitpid depends on reaped_: once it
 * is set, the pid is no longer the child's and must not be used.
 */
#include "QRVNTestSupport/ChildProcess.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace QRVNTestSupport {

namespace {

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Gives poll() a timeout from 0 to 1000 ms: 2500 ms left gives 1000, a deadline already past gives
// 0. Callers loop and check the deadline themselves, so a capped wait only means another round.
int millisecondsUntil(ChildProcess::Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments)
{
    int out[2];
    int err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the dup2 actions below make
    // copies without that flag. On failure pid_ stays -1, so started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0)
        return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    std::vector<std::string> argumentList{program};
    argumentList.insert(argumentList.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : argumentList)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose id is its own pid, which is what
    // lets kill() signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) == 0)
        pid_ = pid;
    posix_spawnattr_destroy(&attributes);
    // The parent's write ends must be closed, or the pipes would never report their end while this
    // process held them.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    if (pid_ <= 0) {
        closeFd(outFd_);
        closeFd(errFd_);
        return;
    }
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
    // If this gives -1, poll() skips the entry and wait() still notices the exit, since its polls
    // last at most a second.
    exitFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

ChildProcess::~ChildProcess()
{
    if (started() && !reaped_) {
        kill();
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    closeFd(outFd_);
    closeFd(errFd_);
    closeFd(exitFd_);
}

void ChildProcess::kill()
{
    if (started() && !reaped_)
        ::kill(-pid_, SIGKILL);
}

// Reads what is ready on `fd`: into `out` when given (at most `most` bytes), else dropped.
// Closes the descriptor at its end.
void ChildProcess::readReady(int& fd, std::string* out, std::size_t most)
{
    char buffer[65536];
    for (;;) {
        const std::size_t size = out != nullptr ? std::min(sizeof buffer, most) : sizeof buffer;
        // A read of zero bytes would return 0 and be taken for the end of the pipe, closing it too
        // early.
        if (size == 0)
            return;
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0) {
            if (out != nullptr) {
                out->append(buffer, static_cast<std::size_t>(n));
                most -= static_cast<std::size_t>(n);
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno != EAGAIN)
            closeFd(fd);
        return;
    }
}

bool ChildProcess::read(std::string& out, Clock::time_point deadline, std::size_t wantBytes)
{
    // Only bytes added by this call count: with 10 already in `out` and wantBytes 4, it stops at
    // 14.
    const std::size_t start = out.size();
    for (;;) {
        if (outFd_ < 0 || out.size() - start >= wantBytes)
            return true;
        pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        const int ready = ::poll(fds, errFd_ >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            // Standard error is emptied as well, so a child that writes much there doesn't block
            // on a full pipe.
            if (errFd_ >= 0 && fds[1].revents != 0)
                readReady(errFd_, nullptr, 0);
            if (fds[0].revents != 0)
                readReady(outFd_, &out, wantBytes - (out.size() - start));
            continue;
        }
        if (Clock::now() >= deadline)
            return false;
    }
}

int ChildProcess::wait(Clock::time_point deadline, std::string* out)
{
    if (!started())
        return -1;
    std::string discarded;
    if (!read(out != nullptr ? *out : discarded, deadline)) {
        kill();
        return -1;
    }
    // Standard output is closed; only the exit itself is left to wait for.
    while (!reaped_) {
        const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            break;
        }
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline) {
            kill();
            return -1;
        }
        pollfd fds[2] = {{exitFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
        if (::poll(fds, 2, millisecondsUntil(deadline)) > 0 && errFd_ >= 0 && fds[1].revents != 0)
            readReady(errFd_, nullptr, 0);
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int runProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
    std::string* output)
{
    ChildProcess process(program, arguments);
    return process.wait(ChildProcess::Clock::now() + std::chrono::milliseconds(timeoutMs), output);
}

} // namespace QRVNTestSupport
