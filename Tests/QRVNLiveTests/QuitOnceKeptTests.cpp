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
    // Where the changes are is said once.
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("kept as it was last saved")));
    EXPECT_EQ(keptTitle(show.id), "Kept on this computer") << said;
    EXPECT_EQ(titleOnDisk(onTheShare), "Saved on its disk") << "the show's own file was changed";
    mount->release();
}

namespace {

struct RefusalCase {
    const char* name;
    int error;
};

void PrintTo(const RefusalCase& row, std::ostream* out) {
    *out << row.name;
}

} // namespace

// The show's folder refuses writes while it still answers reads (no permission, a read-only or
// full disk, a disk that errs): the saves' tries come after a back-off that grows past any limit.
// Once the changes kept on this computer hold every edit, a quit signal waits for none of them: it
// ends within the teardown limit, and stderr says once where the changes are. Each case is quit
// several times, as it once ended late in some runs only.
class QuitOnARefusingFolder : public testing::TestWithParam<RefusalCase>, public GalaOnTheShare {};

INSTANTIATE_TEST_SUITE_P(By, QuitOnARefusingFolder,
                         testing::Values(RefusalCase{"NoPermission", EPERM}, RefusalCase{"ReadOnly", EROFS},
                                         RefusalCase{"Full", ENOSPC}, RefusalCase{"Erring", EIO}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(QuitOnARefusingFolder, ASigtermOnceEveryEditIsKeptEndsWithinTheTeardownLimit) {
    using namespace RailTesting;
    // Every change on the share (the empty suffix ends every name); reads answer.
    mountTheShare("", QRVNTestSupport::BlockingMount::writes);
    if (testing::Test::IsSkipped()) {
        return;
    }
    const auto showID = QRVNLiveModel::ShowPackage(onTheShare).open().id;
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        std::filesystem::remove_all(KeptCopies::folder());
        mount->release();
        ASSERT_NO_FATAL_FAILURE(startTheApplication());
        AgentSocketClient agent(agentSocket().string());
        ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Saved on its disk"));

        mount->refuse(GetParam().error);
        const std::string title = "Kept, run " + std::to_string(run);
        const auto edited = agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds);
        ASSERT_TRUE(edited.ok) << answerText(edited);
        ASSERT_TRUE(waitFor(
            *application, out, [&] { return keptSaid(agent); }, patience))
            << "get_state never said the changes are kept on this computer: " << readText(errors);
        // The tries go on meanwhile, each further apart.
        application->read(out, Clock::now() + std::chrono::milliseconds(500 * run));

        const auto quitAt = Clock::now();
        ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
        const int status = application->wait(quitAt + patience, &out);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - quitAt);
        const std::string said = readText(errors);
        EXPECT_LT(took, teardownLimit + margin) << "the quit took " << took.count() << " ms: " << said;
        EXPECT_EQ(status, QRVNSupport::unsavedExitStatus) << said;
        EXPECT_THAT(said, testing::HasSubstr("\u201C" + title + "\u201D are kept on this computer"));
        EXPECT_THAT(said, testing::Not(testing::HasSubstr("kept as it was last saved")));
        EXPECT_EQ(keptTitle(showID), title) << said;
        EXPECT_EQ(titleOnDisk(onTheShare), "Saved on its disk") << "the show's own file was changed";
    }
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
