// The built quorvane quitting while a save has not landed, on the tests' own FUSE file system: a
// lone SIGTERM waits for a save that moves however slowly its disk answers, and the edit is on
// disk; a second SIGTERM, or quit_app with force, goes on at once without the save and says which
// save didn't land.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <future>
#include <optional>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

class QuitWithoutLanding : public testing::Test, protected GalaOnTheShare {};

// A save in place whose one flush takes 4.5 s, past the 2 s silence limit, isn't taken for stopped:
// a lone SIGTERM after it waits while the save's disk answers, and the edit is on disk when the
// process ends.
TEST_F(QuitWithoutLanding, ALoneSigtermWaitsForASaveWhoseFlushTakesLong) {
    // Every flush on the share (the empty suffix ends every name).
    start("show.json|", BlockingMount::syncs);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    // Held until the save's first flush waits, which then takes 4.5 s as every flush after it.
    mount->hold();

    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    const auto edited =
        agent.call("set_title", JSONValue::object({{"title", "Edited before the signal"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    auto saved =
        std::async(std::launch::async, [&] { return callAside(socket, "save_show", JSONValue::object({})); });
    ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the save never flushed";
    mount->slow(4500ms);
    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);

    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << readText(errors);
    saved.wait();
    mount->release();
    const std::string said = readText(errors);
    EXPECT_EQ(titleOnDisk(onTheShare), "Edited before the signal") << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

namespace {

struct RefusedCase {
    const char* name;
    // Writes work again this long after the signal; never when zero.
    std::chrono::seconds refusedFor;
};

void PrintTo(const RefusedCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// A lone SIGTERM whose save the folder refused (EPERM) while the changes couldn't be kept on this
// computer either (a file stands where the kept copies go): a failed save is tried again, and
// nobody is there to ask, so the quit waits for the tries while each comes within the file limit:
// an edit refused for a moment is on disk when the process ends; a folder that keeps refusing is
// gone on without once the tries are further apart, and stderr names the changes that didn't land.
// (Once a kept copy holds every edit, the quit waits for no try: QuitOnARefusingFolder.)
class QuitAfterRefusedSave : public testing::TestWithParam<RefusedCase>, protected GalaOnTheShare {};

INSTANTIATE_TEST_SUITE_P(By, QuitAfterRefusedSave,
                         testing::Values(RefusedCase{"WritesWorkAgain", std::chrono::seconds(3)},
                                         RefusedCase{"WritesStayRefused", std::chrono::seconds(0)}),
                         [](const testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(QuitAfterRefusedSave, ALoneSigtermTriesTheSaveAgainBeforeItGoesOn) {
    const auto kept = QRVNLiveModel::KeptCopies::folder();
    std::filesystem::remove_all(kept);
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept) << "not a folder";
    const auto keptFolderBack =
        std::shared_ptr<void>(nullptr, [kept](void*) { std::filesystem::remove(kept); });
    // Every change on the share (the empty suffix ends every name).
    start("show.json|", BlockingMount::writes);
    if (IsSkipped() || HasFatalFailure()) {
        return;
    }
    mount->refuse(EPERM);

    AgentSocketClient agent(agentSocket().string());
    ASSERT_TRUE(
        agent.call("set_title", JSONValue::object({{"title", "Edited while refused"}}), answerSeconds).ok);
    const auto refused = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_FALSE(refused.ok) << "the save was not refused";
    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);

    const bool comesBack = GetParam().refusedFor.count() > 0;
    if (comesBack) {
        EXPECT_FALSE(readFor(*application, GetParam().refusedFor, out))
            << "the quit went on without the refused save: " << readText(errors);
        mount->release();
    }
    const int status = application->wait(ChildProcess::Clock::now() + patience, &out);
    mount->release();
    const std::string said = readText(errors);
    // A quit that went on without the changes ends with a status that says so.
    EXPECT_EQ(status, comesBack ? 0 : QRVNSupport::unsavedExitStatus) << said;
    if (comesBack) {
        EXPECT_EQ(titleOnDisk(onTheShare), "Edited while refused") << said;
        EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
    } else {
        EXPECT_NE(titleOnDisk(onTheShare), "Edited while refused");
        EXPECT_THAT(said, testing::HasSubstr("The last changes may not have been saved: the changes to "
                                             "\u201CEdited while refused\u201D since its last save"));
    }
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("Trying again")))
        << "said it would try again, and quit";
}

namespace {

enum class GoOnBy { loneSignal, loneHangUp, secondSignal, forcedAgentQuit };

struct GoOnCase {
    const char* name;
    GoOnBy by;
    // The share's writes: each slow (0.3–0.4 s, a VPN) or held (a share that stopped answering).
    bool held;
};

void PrintTo(const GoOnCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// A Save As onto a share, moving slowly or not at all, holds the quit only while it moves: a second
// SIGTERM or a forced quit_app goes on at once, and a lone SIGTERM or SIGHUP once the copy made no
// call for the file limit: the process ends while the copy is still unfinished, stderr (and the
// forced quit's answer) names the save that didn't land, and the exit status says some changes
// weren't saved.
class QuitGoesOn : public testing::TestWithParam<GoOnCase> {};

INSTANTIATE_TEST_SUITE_P(
    By, QuitGoesOn,
    testing::Values(GoOnCase{"LoneSignalDuringAHeldCopy", GoOnBy::loneSignal, true},
                    GoOnCase{"LoneHangUpDuringAHeldCopy", GoOnBy::loneHangUp, true},
                    GoOnCase{"SecondSignalDuringASlowCopy", GoOnBy::secondSignal, false},
                    GoOnCase{"ForcedAgentQuitDuringASlowCopy", GoOnBy::forcedAgentQuit, false},
                    GoOnCase{"ForcedAgentQuitDuringAHeldCopy", GoOnBy::forcedAgentQuit, true}),
    [](const testing::TestParamInfo<GoOnCase>& info) { return std::string(info.param.name); });

TEST_P(QuitGoesOn, TheProcessEndsWithoutTheSaveAndSaysWhichSaveDidNotLand) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto local = folder / "Gala.quorvane";
    std::optional<BlockingMount> mount;
    // Far more writes than the share answers before the process should have ended.
    galaBesideAShare(folder, 32u << 20, "walk-in.bin|show.json", BlockingMount::writes, mount);
    if (testing::Test::IsSkipped()) {
        return;
    }
    allowTheAgent();
    const auto errors = folder / "stderr.txt";
    const auto started = startApplication(local, errors);
    auto& application = *started;
    std::string out;
    ASSERT_TRUE(opened(application, local, out)) << "the show never opened";

    const auto socket = agentSocket();
    const auto copy = folder / "mounted" / "Copy.quorvane";
    auto savedAs = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", copy.string()}}));
    });
    // Held until the copy's first write waits; on a slow share each write then takes 0.3–0.4 s.
    ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1)
        << "the copy never wrote onto the share";
    if (!GetParam().held) {
        mount->slow(300ms, 400ms);
    }

    std::optional<AgentResponse> forced;
    if (GetParam().by == GoOnBy::loneSignal || GetParam().by == GoOnBy::loneHangUp) {
        // Nobody can answer: the copy that makes no call is gone on without after the file limit.
        ASSERT_EQ(::kill(application.pid(), GetParam().by == GoOnBy::loneSignal ? SIGTERM : SIGHUP), 0);
    } else if (GetParam().by == GoOnBy::secondSignal) {
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
        // The lone signal waits for the copy, which moves.
        ASSERT_FALSE(readFor(application, 5000ms, out)) << "the lone signal didn't wait:\n"
                                                        << readText(errors);
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    } else {
        forced = callAside(socket, "quit_app", JSONValue::object({{"force", true}}));
    }
    const int status = application.wait(ChildProcess::Clock::now() + patience, &out);
    const bool copyWhole = std::filesystem::exists(folder / "share" / "Copy.quorvane" / "show.json");
    mount->release();
    savedAs.wait();

    const std::string said = readText(errors);
    // It said "may not have been saved": its status says so too.
    EXPECT_EQ(status, QRVNSupport::unsavedExitStatus) << said;
    EXPECT_FALSE(copyWhole) << "the quit waited for the copy to land";
    EXPECT_THAT(said, testing::HasSubstr("The last changes may not have been saved: the save of "));
    EXPECT_THAT(said, testing::HasSubstr(copy.string())) << "stderr doesn't name the save";
    if (forced) {
        ASSERT_TRUE(forced->ok) << "quit_app: " << forced->error.value_or("");
        const JSONValue* warning = forced->result->member("warning");
        ASSERT_TRUE(warning && warning->stringValue()) << forced->result->text();
        EXPECT_THAT(*warning->stringValue(), testing::HasSubstr(copy.string()))
            << "the answer doesn't name the save";
    }
}
