#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace QRVNTestSupport {

// A helper program run by a test: a fixed argument list (no shell, found on PATH), its own
// process group, standard input on /dev/null, standard error drained and dropped. Started with
// posix_spawn rather than QProcess or fork, so it also works under ThreadSanitizer, whose clone
// interception kills QProcess's children.
class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    ChildProcess(const std::string& program, const std::vector<std::string>& arguments);
    // Kills the process group if it still runs, and reaps the child.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // Appends standard output to `out` until it closes, `out` holds `wantBytes`, or `deadline`
    // passes. True when output closed or enough arrived.
    bool read(std::string& out, Clock::time_point deadline, std::size_t wantBytes = SIZE_MAX);
    // Waits for the exit, reading and keeping standard output meanwhile; the exit code, or -1
    // for a signal or the deadline (the group is killed then).
    int wait(Clock::time_point deadline, std::string* out = nullptr);
    void kill();

private:
    static void readReady(int& fd, std::string* out, std::size_t most);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    int exitFd_ = -1; // a pidfd: readable once the child has exited
    bool reaped_ = false;
    int status_ = 0;
};

// Runs a program to its end within `timeoutMs`; its exit code, or -1 when it could not start,
// was killed by a signal or ran out of time. Standard output goes to `output` when given.
int runProgram(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
    std::string* output = nullptr);

} // namespace QRVNTestSupport
