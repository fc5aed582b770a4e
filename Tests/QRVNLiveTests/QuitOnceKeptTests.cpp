// The built quorvane ended by a quit signal, or by its display going away, once the show's changes,
// which its share couldn't take, are kept on this computer (the tests' own FUSE file system: a share
// that stopped answering, one that refuses every call, a slow one that still answers). A save or a
// slide drawing that holds nothing the kept copy lacks doesn't hold the quit: the process ends within
// the teardown limit, says on stderr what didn't land and where the changes are kept, and its status
// says the show's own file lacks them. A save that still moves is waited for and lands, and a SIGHUP
// that comes with the SIGTERM is that same quit.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Teardown.hpp"
#include "SongOnTheShare.hpp"
#include "VirtualDisplay.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

using Clock = ChildProcess::Clock;

// The teardown limit, and room on top for a loaded machine: the whole quit, the engine's end and
// the process's exit included.
constexpr auto teardownLimit = QRVNSupport::Limits::work;
constexpr auto margin = 4s;

enum class Share { stopsAnswering, refuses, answersSlowly };

enum class Ending {
    terminate,
    // A SIGHUP right behind the SIGTERM, as a logout sends them.
    terminateAndHangUp,
    // The X server under the application ends.
    displayGone,
};

struct QuitCase {
    const char* name;
    Share share;
    Ending ending;
};

void PrintTo(const QuitCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

class QuitOnceKept : public testing::TestWithParam<QuitCase>, public GalaOnTheShare {};

INSTANTIATE_TEST_SUITE_P(
    Share, QuitOnceKept,
    testing::Values(
        QuitCase{"StoppedAnsweringThenTerminate", Share::stopsAnswering, Ending::terminate},
        QuitCase{"StoppedAnsweringThenTerminateAndHangUp", Share::stopsAnswering, Ending::terminateAndHangUp},
        QuitCase{"StoppedAnsweringThenDisplayGone", Share::stopsAnswering, Ending::displayGone},
        QuitCase{"RefusesThenTerminate", Share::refuses, Ending::terminate},
        QuitCase{"RefusesThenDisplayGone", Share::refuses, Ending::displayGone},
        QuitCase{"AnswersSlowlyThenTerminateAndHangUp", Share::answersSlowly, Ending::terminateAndHangUp}),
    [](const testing::TestParamInfo<QuitCase>& info) { return std::string(info.param.name); });

TEST_P(QuitOnceKept, TheQuitEndsWithinTheTeardownLimitUnlessTheSaveStillMoves) {
    using namespace RailTesting;
    const auto& row = GetParam();
    std::filesystem::remove_all(KeptCopies::folder());
    const auto show = showOf({namedCue("Welcome")});
    QRVNLiveModel::ShowPackage::create(onTheShare, show);
    std::optional<VirtualDisplay> display;
    if (row.ending == Ending::displayGone) {
        display.emplace(folder / "display");
        if (display->name().empty()) {
            GTEST_SKIP() << "No X server (Xvfb) to start here";
        }
    }
    mountTheShare("", everyCall);
    if (testing::Test::IsSkipped()) {
        return;
    }
    ASSERT_NO_FATAL_FAILURE(startTheApplication(display ? display->name() : std::string()));
    AgentSocketClient agent(agentSocket().string());
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Saved on its disk"));

    if (row.share == Share::refuses) {
        mount->refuse(ENOTCONN);
    } else {
        mount->hold();
    }
    const auto edited =
        agent.call("set_title", JSONValue::object({{"title", "Kept on this computer"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << answerText(edited);
    ASSERT_TRUE(waitFor(
        *application, out, [&] { return keptSaid(agent); }, patience))
        << "get_state never said the changes are kept on this computer: " << readText(errors);

    if (row.share == Share::answersSlowly) {
        // The save held on the share goes on, a call at a time.
        const auto answered = mount->callsAnswered();
        mount->slow(300ms);
        ASSERT_TRUE(waitFor(*application, out, [&] { return mount->callsAnswered() >= answered + 3; }))
            << "the save never moved on the slow share";
    }

    const auto quitAt = Clock::now();
    if (row.ending == Ending::displayGone) {
        display->end();
    } else {
        ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
    }
    if (row.ending == Ending::terminateAndHangUp) {
        ASSERT_EQ(::kill(application->pid(), SIGHUP), 0);
    }
    const int status = application->wait(quitAt + patience, &out);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt);
    const std::string said = readText(errors);

    if (row.share == Share::answersSlowly) {
        EXPECT_EQ(status, 0) << said;
        EXPECT_EQ(titleOnDisk(onTheShare), "Kept on this computer")
            << "the save that moved was given up: " << said;
        EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
        mount->release();
        return;
    }
    EXPECT_LT(took, teardownLimit + margin) << "the quit took " << took.count() << " ms: " << said;
    EXPECT_EQ(status, QRVNSupport::unsavedExitStatus) << said;
    EXPECT_THAT(said, testing::HasSubstr("hadn't landed when Quorvane quit"));
    EXPECT_THAT(said, testing::HasSubstr("\u201CKept on this computer\u201D are kept on this computer"));
    EXPECT_EQ(keptTitle(show.id), "Kept on this computer") << said;
    EXPECT_EQ(titleOnDisk(onTheShare), "Saved on its disk") << "the show's own file was changed";
    mount->release();
}

namespace {

struct WorkCase {
    const char* name;
    Work work;
};

void PrintTo(const WorkCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// The share stopped answering under a song's slide drawing or an import, with no save failing:
// once the work is kept on this computer, SIGTERM ends the process within the teardown limit too,
// and the kept copy holds the song or the pending import.
class QuitOnceWorkKept : public testing::TestWithParam<WorkCase>, public GalaForWork {};

INSTANTIATE_TEST_SUITE_P(OnADeadShare, QuitOnceWorkKept,
                         testing::Values(WorkCase{"NewSong", Work::newSong},
                                         WorkCase{"Import", Work::import}),
                         [](const testing::TestParamInfo<WorkCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(QuitOnceWorkKept, TheQuitEndsWithinTheTeardownLimit) {
    askOnADeadShareUntilKept(GetParam().work);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }

    const auto quitAt = Clock::now();
    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
    const int status = application->wait(quitAt + patience, &out);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt);
    const std::string said = readText(errors);
    EXPECT_GE(status, 0) << "killed, or never ended: " << said;
    EXPECT_LT(took, teardownLimit + margin) << "the quit took " << took.count() << " ms: " << said;
    EXPECT_THAT(said, testing::HasSubstr("are kept on this computer"));
    const auto kept = KeptCopies::find(showID);
    ASSERT_TRUE(kept) << "no kept copy is offered: " << said;
    if (GetParam().work == Work::newSong) {
        EXPECT_TRUE(songHolds(KeptCopies::read(showID), "Lantern light")) << said;
    } else {
        ASSERT_TRUE(kept->import) << "the pending import isn't kept: " << said;
    }
}
