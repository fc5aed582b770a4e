// The built quorvane ended by the session around it rather than by the operator: a quit signal,
// the terminal hanging up (SIGHUP), or the display going away (an X server of the test's own,
// Xvfb, ended under it). Each keeps an edit made just before it; with the show's save stuck on a
// share that stopped answering (the tests' own FUSE file system), the display going away still
// ends the process, says on stderr what didn't land and ends with the status that says so. A main
// thread held where it can never take the quit doesn't keep the process alive, nor does the process
// end before the save being written has landed.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"
#include "VirtualDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

#include <sys/ptrace.h>
#include <sys/wait.h>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

enum class Ending { terminate, hangUp, displayGone };

struct EndingCase {
    const char* name;
    Ending ending;
};

void PrintTo(const EndingCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// SIGHUP (the terminal closed, an SSH session ended) and the display going away each take the
// quit's save first, so the edit not yet autosaved lands before the process ends.
class SessionEnd : public testing::TestWithParam<EndingCase> {};

INSTANTIATE_TEST_SUITE_P(By, SessionEnd,
                         testing::Values(EndingCase{"Terminate", Ending::terminate},
                                         EndingCase{"HangUp", Ending::hangUp},
                                         EndingCase{"DisplayGone", Ending::displayGone}),
                         [](const testing::TestParamInfo<EndingCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(SessionEnd, KeepsAnEditMadeJustBeforeIt) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const auto url = folder / "Gala.quorvane";
    QRVNLiveModel::ShowPackage::create(url, showOf({namedCue("Welcome")}));
    std::optional<VirtualDisplay> display;
    if (GetParam().ending == Ending::displayGone) {
        display.emplace(folder / "display");
        if (display->name().empty()) {
            GTEST_SKIP() << "No X server (Xvfb) to start here";
        }
    }
    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    const auto started = startApplication(url, errors, display ? display->name() : std::string());
    auto& application = *started;
    std::string out;
    ASSERT_TRUE(opened(application, url, out)) << "the show never opened: " << readText(errors);

    AgentSocketClient agent(agentSocket().string());
    const auto edited =
        agent.call("set_title", JSONValue::object({{"title", "Edited just before the end"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    // Well within the autosave's wait after the edit.
    switch (GetParam().ending) {
    case Ending::terminate:
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
        break;
    case Ending::hangUp:
        ASSERT_EQ(::kill(application.pid(), SIGHUP), 0);
        break;
    case Ending::displayGone:
        display->end();
        break;
    }
    const int status = application.wait(ChildProcess::Clock::now() + patience, &out);
    const std::string said = readText(errors);
    EXPECT_EQ(titleOnDisk(url), "Edited just before the end") << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
    if (GetParam().ending == Ending::displayGone) {
        EXPECT_GE(status, 0) << "the process was killed, or never ended: " << said;
    } else {
        EXPECT_EQ(status, 0) << said;
    }
}

// The show on a share whose every change the mount holds (the empty suffix ends every name),
// opened by the built application; then an edit whose autosave waits there.
class SaveHeldOnTheShare : public testing::Test, protected GalaOnTheShare {
protected:
    void SetUp() override { mountTheShare("show.json|", BlockingMount::writes); }
    // On `display` when one is given.
    void startWithASaveHeld(const std::string& display = {}) {
        ASSERT_NO_FATAL_FAILURE(startTheApplication(display));
        mount->hold();
        agent = std::make_unique<AgentSocketClient>(agentSocket().string());
        ASSERT_TRUE(
            agent->call("set_title", JSONValue::object({{"title", "Held on the share"}}), answerSeconds).ok);
        ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the autosave never wrote";
    }

    std::unique_ptr<AgentSocketClient> agent;
};

// The display going away while the show's save hangs on a share that stopped answering: the
// process doesn't wait for the share, says which changes didn't land, and ends with the status
// of a quit that went on without some changes.
TEST_F(SaveHeldOnTheShare, DisplayGoneEndsAndSaysWhatDidNotLand) {
    VirtualDisplay display(folder / "display");
    if (display.name().empty()) {
        GTEST_SKIP() << "No X server (Xvfb) to start here";
    }
    ASSERT_NO_FATAL_FAILURE(startWithASaveHeld(display.name()));
    ASSERT_TRUE(
        agent->call("set_title", JSONValue::object({{"title", "Edited after it"}}), answerSeconds).ok);
    display.end();

    const int status = application->wait(ChildProcess::Clock::now() + patience, &out);
    mount->release();
    const std::string said = readText(errors);
    EXPECT_EQ(status, QRVNSupport::unsavedExitStatus) << said;
    EXPECT_THAT(said,
                testing::HasSubstr(
                    "The last changes may not have been saved: the save of \u201CHeld on the share\u201D"));
}

// The main thread held where it can't take the quit (stopped by the test as a debugger stops one
// thread) while the save is written, then SIGTERM: the process doesn't wait for the main thread,
// nor does it end before the save lands once the share answers.
TEST_F(SaveHeldOnTheShare, AMainThreadThatCantTakeTheQuitEndsTheProcessOnceTheSaveLands) {
    ASSERT_NO_FATAL_FAILURE(startWithASaveHeld());
    // The main thread (its id is the process's) alone stops, and stays stopped to the end.
    const pid_t pid = application->pid();
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) {
        GTEST_SKIP() << "This machine doesn't let a process stop its child's thread: "
                     << std::strerror(errno);
    }
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr), 0) << std::strerror(errno);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, __WALL), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);

    // Reaped here, as a debugger would: the stopped main thread reports nothing more.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    const std::string goesOn = "ending without it once the saves being written have landed";
    while (readText(errors).find(goesOn) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(::waitpid(pid, &status, __WALL | WNOHANG), 0)
            << "ended before it said why: " << readText(errors);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_THAT(readText(errors), testing::HasSubstr(goesOn)) << "the process waits for its main thread";
    EXPECT_EQ(mount->waitingReads(), 1);

    mount->release();
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, __WALL | WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(ended, pid) << "the process never ended once the save landed: " << readText(errors);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 1) << readText(errors);
    EXPECT_EQ(titleOnDisk(url), "Held on the share")
        << "the process ended before the save being written landed";
    EXPECT_THAT(readText(errors), testing::Not(testing::HasSubstr("may not have been saved")));
}
