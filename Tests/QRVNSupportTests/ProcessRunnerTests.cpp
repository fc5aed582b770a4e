/*
 * Runs real shell scripts through the process runner and checks how each run is reported: exited,
 * signalled, timed out or cancelled, or an exception when the program can't be started. Tests
 * about leftover processes have the script write a background process's id to a file, which is
 * read after the run to see that this process ended too.
 */
#include "QRVNSupport/ProcessRunner.hpp"

#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include <cerrno>

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

using QRVNSupport::ProcessRunner;
using namespace std::chrono_literals;

namespace {

ProcessRunner::Request shell(const std::string& script) {
    ProcessRunner::Request request;
    request.executable = "/bin/sh";
    request.arguments = {"-c", script};
    // Bounds a script that hangs, so that a failing test ends by itself; tests of the limit set
    // their own.
    request.timeLimit = 20s;
    return request;
}

pid_t pidIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    // Stays 0 when the file is missing or empty, which callers must rule out before they wait on
    // the id.
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Waits (on the process's own exit notice, at most 5 s) for a process that is not our child to end.
bool ends(pid_t pid) {
    // waitpid works only for our own children, and this process is a child of the script's shell;
    // a pidfd can be polled for any process.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        // No such process means it has already ended and been reaped; any other error doesn't
        // prove an end.
        return errno == ESRCH;
    }
    pollfd exited{fd, POLLIN, 0};
    const bool ended = ::poll(&exited, 1, 5000) == 1;
    ::close(fd);
    return ended;
}

} // namespace

TEST(ProcessRunner, ReportsTheExitStatusAndKeepsStandardError) {
    const auto result = ProcessRunner::run(shell("echo out; echo 'it broke' >&2; exit 3"));
    EXPECT_EQ(result.ending, ProcessRunner::Ending::exited);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.standardError, "it broke\n");
    // "out" and its newline make 4 bytes.
    EXPECT_EQ(result.standardOutputBytes, 4u);
}

TEST(ProcessRunner, AnEndlessLimitDoesNotOverflowTheDeadline) {
    auto request = shell("exit 4");
    // Added to the current time, the largest duration would overflow, and a deadline wrapped into
    // the past would stop the run at once.
    request.timeLimit = ProcessRunner::Duration::max();
    request.grace = ProcessRunner::Duration::max();
    const auto result = ProcessRunner::run(request);
    EXPECT_EQ(result.ending, ProcessRunner::Ending::exited);
    EXPECT_EQ(result.status, 4);
}

TEST(ProcessRunner, ReportsASignal) {
    const auto result = ProcessRunner::run(shell("kill -9 $$"));
    EXPECT_EQ(result.ending, ProcessRunner::Ending::signalled);
    EXPECT_EQ(result.status, SIGKILL);
}

TEST(ProcessRunner, DrainsAMebibyteOnBothPipesAndKeepsOnlyTheStartOfStandardError) {
    // Each stream gets far more than a pipe holds by default, standard output first. A runner that
    // read standard error to its end before turning to standard output would leave the script
    // blocked on a full pipe.
    const auto result =
        ProcessRunner::run(shell("head -c 1048576 /dev/zero; head -c 1048576 /dev/zero | tr '\\0' e >&2; exit 0"));
    EXPECT_EQ(result.ending, ProcessRunner::Ending::exited);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.standardOutputBytes, 1048576u);
    // The first 65536 of the 1048576 bytes are kept; the rest is read and dropped.
    EXPECT_EQ(result.standardError, std::string(64 * 1024, 'e'));
    EXPECT_TRUE(result.standardErrorTruncated);
}

TEST(ProcessRunner, AGrandchildLeftBehindByANormalExitIsEnded) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto pidFile = folder / "pid";
    // The background sleep inherits both output pipes, so they stay open after the shell exits.
    // Waiting for their end alone would run into the time limit instead of reporting the exit.
    const auto result = ProcessRunner::run(shell("sleep 1000 & echo $! > '" + pidFile.string() + "'; exit 0"));
    EXPECT_EQ(result.ending, ProcessRunner::Ending::exited);
    const pid_t grandchild = pidIn(pidFile);
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(ends(grandchild));
}

TEST(ProcessRunner, AChildThatNeverEndsIsStoppedAtTheLimitWithItsGroup) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto pidFile = folder / "pid";
    struct Case {
        const char* name;
        std::string script;
    };
    // exec turns the shell into the second sleep, so the direct child and the background one share
    // the group. An ignored signal stays ignored across fork and exec: in the second case neither
    // sleep reacts to SIGTERM, and it takes SIGKILL to end them.
    const Case cases[] = {
        {"ends on SIGTERM", "sleep 1000 & echo $! > '" + pidFile.string() + "'; exec sleep 1000"},
        {"ignores SIGTERM", "trap '' TERM; sleep 1000 & echo $! > '" + pidFile.string() + "'; exec sleep 1000"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto request = shell(test.script);
        request.timeLimit = 300ms;
        request.grace = 200ms;
        const auto started = std::chrono::steady_clock::now();
        const auto result = ProcessRunner::run(request);
        EXPECT_EQ(result.ending, ProcessRunner::Ending::timedOut);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        const pid_t grandchild = pidIn(pidFile);
        ASSERT_GT(grandchild, 0);
        EXPECT_TRUE(ends(grandchild));
    }
}

TEST(ProcessRunner, CancellationEndsTheRun) {
    QRVNSupport::CancellationSource before;
    before.cancel();
    auto request = shell("exec sleep 1000");
    request.cancellation = before.token();
    EXPECT_EQ(ProcessRunner::run(request).ending, ProcessRunner::Ending::cancelled);

    QRVNSupport::CancellationSource during;
    request.cancellation = during.token();
    // The cancel may land before, while or after the child starts; the result has to be the same
    // each time.
    std::thread canceller([&] { during.cancel(); });
    const auto result = ProcessRunner::run(request);
    canceller.join();
    EXPECT_EQ(result.ending, ProcessRunner::Ending::cancelled);
}

TEST(ProcessRunner, AMissingProgramIsAnErrorNotAnExit) {
    ProcessRunner::Request request;
    request.executable = "/nonexistent/soffice";
    try {
        ProcessRunner::run(request);
        FAIL() << "ran";
    } catch (const std::system_error& error) {
        // A failed start is thrown with the system's error code, so it can't be mistaken for a
        // program's own exit status.
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}
