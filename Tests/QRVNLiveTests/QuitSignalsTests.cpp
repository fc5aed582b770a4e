// The built quorvane ended by the quit signals a session's end sends: two that come together (a
// logout's SIGTERM then SIGHUP, a closed terminal's SIGHUP from its shell and again from the
// kernel) are one quit, which waits for the save of an edit made just before them however slowly
// its disk flushes; and a signal while the main thread is held (in a wait on a share that stopped
// answering, or stopped as a debugger stops it) is still taken: the process ends within the
// main-thread limit, and at once at a later signal.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include <poll.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

using Clock = ChildProcess::Clock;

// The built application on `show` with its preferences in `config`, its standard error in `errors`.
std::unique_ptr<ChildProcess> startWithPreferencesIn(const std::filesystem::path& config,
                                                     const std::filesystem::path& show,
                                                     const std::filesystem::path& errors) {
    return std::make_unique<ChildProcess>(
        "sh", std::vector<std::string>{
                  "-c", "XDG_CONFIG_HOME=\"$3\" exec \"$0\" -platform offscreen \"$1\" 2>\"$2\"",
                  QRVN_QUORVANE, show.string(), errors.string(), config.string()});
}

// The exit status of `pid` (a child of this process, perhaps traced) once it ends by `deadline`.
std::optional<int> endedBy(pid_t pid, Clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, __WALL | WNOHANG);
        if (ended == pid && (WIFEXITED(status) || WIFSIGNALED(status))) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        if (ended < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
}

void setTitle(const std::string& title) {
    AgentSocketClient agent(agentSocket().string());
    const auto edited = agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
}

} // namespace

// A logout sends SIGHUP right after SIGTERM. The two are one quit, which waits for the save the
// first started however slowly its disk flushes (2 to 5 s here): the second isn't "quit now".
TEST(QuitSignals, SigtermThenSighupWaitForTheSaveOfAnEditOnASlowDisk) {
    GalaOnTheShare gala;
    // Every flush on the disk (the empty suffix ends every name).
    ASSERT_NO_FATAL_FAILURE(gala.start("show.json|", BlockingMount::syncs));
    if (testing::Test::IsSkipped()) {
        return;
    }
    gala.mount->slow(2000ms, 5000ms);

    ASSERT_NO_FATAL_FAILURE(setTitle("Edited before the logout"));
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(::kill(gala.application->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(gala.application->pid(), SIGHUP), 0);

    const int status = gala.application->wait(Clock::now() + patience, &gala.out);
    gala.mount->release();
    const std::string said = readText(gala.errors);
    EXPECT_EQ(titleOnDisk(gala.onTheShare), "Edited before the logout") << said;
    EXPECT_EQ(status, 0) << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

// A later signal goes on at once, and the save being written gets what is left of the teardown's
// limit: stderr and the exit status say the edit may not be saved only when that save doesn't land.
TEST(QuitSignals, ALaterSignalSaysASaveLostOnlyWhenItDidntLand) {
    GalaOnTheShare gala;
    ASSERT_NO_FATAL_FAILURE(gala.start("show.json|", BlockingMount::syncs));
    if (testing::Test::IsSkipped()) {
        return;
    }
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    // The save's flushes wait until the later signal has come.
    mount.hold();
    ASSERT_NO_FATAL_FAILURE(setTitle("Edited before the signals"));
    ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    ASSERT_GE(mount.waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the save never flushed";
    ASSERT_FALSE(readFor(application, 2000ms, gala.out))
        << "the lone signal didn't wait: " << readText(gala.errors);
    ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    mount.release();

    const int status = application.wait(Clock::now() + patience, &gala.out);
    const std::string said = readText(gala.errors);
    EXPECT_EQ(titleOnDisk(gala.onTheShare), "Edited before the signals") << said;
    EXPECT_EQ(status, 0) << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

// The terminal the application runs in closes: its shell (an interactive bash, the application its
// job) sends it SIGHUP, and the kernel again as the shell ends. The second is the same quit: the
// edit made just before is saved and nothing is said lost.
TEST(QuitSignals, ATerminalThatClosesKeepsAnEditMadeJustBefore) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, showOf({namedCue("Welcome")}));
    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    const auto pidFile = folder / "pid";
    {
        std::ofstream script(folder / "run.sh");
        script << "echo $$ >'" << pidFile.string() << "'\nexec '" << QRVN_QUORVANE
               << "' -platform offscreen '" << url.string() << "' 2>'" << errors.string() << "'\n";
    }
    // The application, orphaned as its shell ends, is reaped here.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);
    struct NoLongerReaper {
        ~NoLongerReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    } noLongerReaper;
    int terminal = -1;
    const pid_t shell = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(shell, 0) << std::strerror(errno);
    if (shell == 0) {
        ::execlp("bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const std::string command = "sh '" + (folder / "run.sh").string() + "'\n";
    ASSERT_EQ(::write(terminal, command.data(), command.size()), static_cast<ssize_t>(command.size()));
    // What the terminal shows is read and dropped, so the shell never waits on it.
    const auto drain = [terminal](std::chrono::milliseconds span) {
        pollfd ready{terminal, POLLIN, 0};
        char dropped[4096];
        if (::poll(&ready, 1, static_cast<int>(span.count())) > 0 && (ready.revents & POLLIN)) {
            [[maybe_unused]] const auto read = ::read(terminal, dropped, sizeof dropped);
        } else {
            std::this_thread::sleep_for(span);
        }
    };
    const auto deadline = Clock::now() + 60s;
    while (preferencesText().find("Gala.quorvane") == std::string::npos && Clock::now() < deadline) {
        drain(50ms);
    }
    const std::string pidText = readText(pidFile);
    ASSERT_FALSE(pidText.empty()) << "the job never started";
    const pid_t pid = static_cast<pid_t>(std::stoi(pidText));
    ASSERT_NE(preferencesText().find("Gala.quorvane"), std::string::npos)
        << "the show never opened: " << readText(errors);

    ASSERT_NO_FATAL_FAILURE(setTitle("Edited before the terminal closed"));
    drain(300ms);
    ::close(terminal);

    const auto shellStatus = endedBy(shell, Clock::now() + patience);
    const auto status = endedBy(pid, Clock::now() + patience);
    if (!status) {
        ::kill(pid, SIGKILL);
        endedBy(pid, Clock::now() + patience);
    }
    const std::string said = readText(errors);
    EXPECT_TRUE(shellStatus.has_value()) << "the shell never ended";
    EXPECT_EQ(status, 0) << said;
    EXPECT_EQ(titleOnDisk(url), "Edited before the terminal closed") << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

namespace {

enum class Held { waitingOnADeadShare, stoppedByADebugger };

struct HeldCase {
    const char* name;
    Held held;
    // A second SIGTERM comes this long after the first; none when zero.
    std::chrono::milliseconds secondAfter;
};

void PrintTo(const HeldCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// The main thread held where it can't take the quit: waiting on a share that stopped answering
// (its preferences there, written as a show opens), or stopped as a debugger stops one thread. A
// signal is taken on a thread of its own, whatever the main thread waits on: the process ends
// within the main thread's limit, and at once at a later signal.
class QuitSignalsHeldMainThread : public testing::TestWithParam<HeldCase> {};

INSTANTIATE_TEST_SUITE_P(
    By, QuitSignalsHeldMainThread,
    testing::Values(HeldCase{"WaitingOnADeadShare", Held::waitingOnADeadShare, 0ms},
                    HeldCase{"WaitingOnADeadShareThenASecondSignal", Held::waitingOnADeadShare, 2000ms},
                    HeldCase{"StoppedThenASecondSignal", Held::stoppedByADebugger, 2000ms}),
    [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

TEST_P(QuitSignalsHeldMainThread, TheQuitIsTakenAndTheProcessEnds) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, showOf({namedCue("Welcome")}));
    QRVNLiveModel::ShowPackage::create(folder / "Other.quorvane", showOf({namedCue("Other")}));
    const bool onTheShare = GetParam().held == Held::waitingOnADeadShare;
    std::optional<BlockingMount> mount;
    auto config = QRVNSupport::StandardFolders::configHome();
    allowTheAgent();
    if (onTheShare) {
        std::filesystem::create_directories(folder / "share" / "Quorvane");
        std::filesystem::copy_file(config / "Quorvane" / "preferences.json",
                                   folder / "share" / "Quorvane" / "preferences.json");
        mount.emplace(folder / "share", folder / "mounted", "preferences.json|", BlockingMount::writes);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        mount->release();
        config = folder / "mounted";
    }
    const auto errors = folder / "stderr.txt";
    const auto application = startWithPreferencesIn(config, url, errors);
    ASSERT_TRUE(application->started());
    const pid_t pid = application->pid();
    const auto preferences = onTheShare ? folder / "share" / "Quorvane" / "preferences.json"
                                        : config / "Quorvane" / "preferences.json";
    std::string out;
    const auto opened = Clock::now() + 60s;
    while (readText(preferences).find("Gala.quorvane") == std::string::npos && Clock::now() < opened) {
        application->read(out, Clock::now() + 50ms, 0);
    }
    ASSERT_NE(readText(preferences).find("Gala.quorvane"), std::string::npos) << "the show never opened: "
                                                                             << readText(errors);

    std::future<QRVNLiveAgentKit::AgentResponse> opening;
    // Gone before `opening` waits for its answer, so a test that stops early doesn't wait on the share.
    struct ReleasedAtTheEnd {
        std::optional<BlockingMount>& mount;
        ~ReleasedAtTheEnd() {
            if (mount) {
                mount->release();
            }
        }
    } releasedAtTheEnd{mount};
    if (onTheShare) {
        // Opening another show writes the preferences on the main thread, which waits on the share.
        mount->hold();
        opening = std::async(std::launch::async, [&] {
            return callAside(agentSocket(), "open_show",
                             JSONValue::object({{"path", (folder / "Other.quorvane").string()}}));
        });
        ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1)
            << "the preferences were never written";
        // The main thread's own wait, where the kernel names it (another thread's call may be held first).
        const auto wchan = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/wchan";
        const auto onTheShare = [](const std::string& wait) {
            return wait.empty() || wait.find("request_wait_answer") != std::string::npos ||
                   wait.find("fuse") != std::string::npos;
        };
        std::string waitsIn = readText(wchan);
        for (const auto until = Clock::now() + 30s; !onTheShare(waitsIn) && Clock::now() < until;) {
            std::this_thread::sleep_for(50ms);
            waitsIn = readText(wchan);
        }
        ASSERT_TRUE(onTheShare(waitsIn)) << "the main thread waits in " << waitsIn
                                         << ", not on the share: hold it there another way";
    } else {
        // The main thread (its id is the process's) alone stops, and stays stopped to the end.
        if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
            GTEST_SKIP() << "This machine doesn't let a process stop its child's thread: "
                         << std::strerror(errno);
        }
        ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << std::strerror(errno);
        int stopped = 0;
        ASSERT_EQ(::waitpid(pid, &stopped, __WALL), pid);
        ASSERT_TRUE(WIFSTOPPED(stopped));
    }

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    std::optional<int> status;
    if (GetParam().secondAfter > 0ms) {
        ASSERT_FALSE(endedBy(pid, Clock::now() + GetParam().secondAfter)) << readText(errors);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        // At once: well before the main thread's limit after the first would end it.
        status = endedBy(pid, Clock::now() + 2500ms);
    } else {
        // The main thread's limit (5 s), with room to spare on a loaded machine.
        status = endedBy(pid, Clock::now() + 30s);
    }
    if (mount) {
        mount->release();
    }
    if (!status) {
        ::kill(pid, SIGKILL);
        endedBy(pid, Clock::now() + patience);
    }
    if (opening.valid()) {
        opening.wait();
    }
    const std::string said = readText(errors);
    ASSERT_TRUE(status.has_value()) << "the process didn't end: " << said;
    EXPECT_EQ(*status, 1) << said;
    EXPECT_THAT(said, testing::HasSubstr("the main thread didn't take the quit"));
}
