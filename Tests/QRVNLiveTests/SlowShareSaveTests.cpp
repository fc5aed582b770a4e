// The built quorvane saving onto a disk or share that is slow but answers (the tests' own FUSE file
// system, each call or flush taking a set time), onto one whose writes stopped, and onto one that
// refuses writes for a while: a save is waited for, by the agent's answer, by later saves and by
// the quit, however long it takes; the agent is told where a silent one stands; a refused one is
// tried again until it lands, with no permission to write or a full disk for a moment.

#include "ApplicationFixture.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <thread>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

// A Save As onto a share whose every call takes 0.3 to 0.4 s (as over a VPN) is waited for while
// the share answers every call: the agent is answered that it saved, a save in place asked
// meanwhile lands in the original while the copy moves, and the copy lands with the newest show:
// the copy is whole, holds the edit made before it and the one made while it was written, and no
// half copy is left.
TEST(SlowShareSaves, ASaveInPlaceAskedWhileASaveAsCopiesOntoASlowShareLandsInTheOriginalAndTheCopyTakesIt) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto local = folder / "Gala.quorvane";
    constexpr std::size_t mediaBytes = 128u << 10;
    std::optional<BlockingMount> mount;
    // Every call on the share (the empty suffix ends every name).
    galaBesideASlowShare(folder, mediaBytes, "show.json|", mount);
    if (testing::Test::IsSkipped()) {
        return;
    }

    const auto errors = folder / "stderr.txt";
    const auto started = startApplication(local, errors);
    auto& application = *started;
    std::string out;
    ASSERT_TRUE(opened(application, local, out)) << "the show never opened: " << readText(errors);

    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Before the copy"}}), answerSeconds).ok);
    const auto copy = folder / "mounted" / "Copy.quorvane";
    auto savedAs = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", copy.string()}}));
    });
    // The copy is under way on the share.
    ASSERT_TRUE(waitFor(application, out, [&] {
        return sizeOfFileNamed(folder / "share", "walk-in.bin").value_or(0) > 0;
    })) << "the copy never wrote onto the share";

    const auto edited = agent.call(
        "set_title", JSONValue::object({{"title", "Before the copy"}, {"subtitle", "During the copy"}}),
        answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    const auto inPlaceAnswer = agent.call("save_show", JSONValue::object({}), answerSeconds);
    const auto saveAsAnswer = savedAs.get();
    ASSERT_TRUE(saveAsAnswer.ok) << "the Save As onto the slow share: " << saveAsAnswer.error.value_or("");
    EXPECT_EQ(*saveAsAnswer.result->member("saved"), JSONValue(true)) << saveAsAnswer.result->text();
    ASSERT_TRUE(inPlaceAnswer.ok) << "the save asked meanwhile: " << inPlaceAnswer.error.value_or("");
    EXPECT_EQ(*inPlaceAnswer.result->member("saved"), JSONValue(true)) << inPlaceAnswer.result->text();
    // Saved means on disk: in the original, where the show was when it was asked.
    EXPECT_EQ(QRVNLiveModel::ShowPackage(local).read().subtitle, "During the copy");
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(*quit.result, JSONValue::object({{"quitting", true}}));
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
    mount->release();
    const auto copied = folder / "share" / "Copy.quorvane";
    {
        const auto show = QRVNLiveModel::ShowPackage(copied).read();
        EXPECT_EQ(show.title, "Before the copy");
        EXPECT_EQ(show.subtitle, "During the copy")
            << "the edit made while the copy was written is not in it";
    }

    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(copied / "Media" / "Video" / "walk-in.bin", error), mediaBytes)
        << "the copy's media is not whole: " << error.message();
    EXPECT_FALSE(leftoversIn(folder / "share")) << "a half copy was left on the share";
    EXPECT_THAT(readText(errors), testing::Not(testing::HasSubstr("stopped answering")));
}

// A Save As asked while another still copies onto a share copies once the first landed, from its
// copy, and the show goes on in the place asked last: the second's landing is never taken for
// another show's, its answer names its own place, and the edits made after it go there.
TEST(SlowShareSaves, ASaveAsAskedWhileAnotherCopiesOntoAShareMovesTheShowIntoTheLastPlaceAsked) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto local = folder / "Gala.quorvane";
    std::optional<BlockingMount> mount;
    // The first copy's media waits on the share until the second Save As is asked.
    galaBesideAShare(folder, 128u << 10, "walk-in.bin", BlockingMount::writes, mount);
    if (testing::Test::IsSkipped()) {
        return;
    }
    allowTheAgent();
    const auto started = startApplication(local);
    auto& application = *started;
    std::string out;
    ASSERT_TRUE(opened(application, local, out)) << "the show never opened";

    const auto socket = agentSocket();
    const auto first = folder / "mounted" / "First.quorvane";
    auto firstAnswer = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", first.string()}}));
    });
    ASSERT_GE(mount->waitForWaitingReads(1, std::chrono::seconds(60)), 1)
        << "the first copy never wrote onto the share";
    const auto second = folder / "Second.quorvane";
    auto secondAnswer = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", second.string()}}));
    });
    // The second's look at its local place is answered well within this; its copy is in line.
    application.read(out, ChildProcess::Clock::now() + std::chrono::seconds(2));
    mount->release();
    const auto firstSaved = firstAnswer.get();
    const auto secondSaved = secondAnswer.get();
    ASSERT_TRUE(firstSaved.ok) << "the first Save As: " << firstSaved.error.value_or("");
    ASSERT_TRUE(secondSaved.ok) << "the second Save As: " << secondSaved.error.value_or("");
    EXPECT_EQ(*secondSaved.result, JSONValue::object({{"saved", true}, {"file", second.string()}}))
        << secondSaved.result->text();

    AgentSocketClient agent(socket.string());
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "After both"}}), answerSeconds).ok);
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(saved.ok) << "save_show: " << saved.error.value_or("");
    EXPECT_EQ(*saved.result, JSONValue::object({{"saved", true}, {"file", second.string()}}))
        << saved.result->text();
    EXPECT_EQ(titleOnDisk(second), "After both") << "the edit after both went elsewhere";
    EXPECT_TRUE(std::filesystem::exists(folder / "share" / "First.quorvane" / "show.json"));
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
}

// Every flush of the show's disk takes 3.5 s (a USB stick, an SD card, a disk another program
// fills): the agent's save beside an edit is waited for, answered saved once it landed with the
// edit, and nothing says the disk stopped answering.
TEST(SlowShareSaves, ASaveOntoADiskWhoseFlushesTakeSecondsLandsWithTheEdit) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "disk" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    // Every flush on the disk (the empty suffix ends every name), the temporary's and the folder's.
    BlockingMount mount(folder / "disk", folder / "mounted", "show.json|",
                        BlockingMount::syncs | BlockingMount::writable);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.slow(3500ms);
    allowTheAgent();
    const auto package = folder / "mounted" / "Gala.quorvane";
    const auto errors = folder / "stderr.txt";
    const auto started = startApplication(package, errors);
    auto& application = *started;
    std::string out;
    ASSERT_TRUE(opened(application, package, out)) << "the show never opened: " << readText(errors);

    // A song of six sections is drawn into the package meanwhile.
    std::string lyrics;
    for (int section = 1; section <= 6; ++section) {
        lyrics += "Verse " + std::to_string(section) + "\nThe lights come up\nWe sing along\n\n";
    }
    auto song = std::async(std::launch::async, [&] {
        return callAside(agentSocket(), "add_song", JSONValue::object({{"lyrics", lyrics}}));
    });
    AgentSocketClient agent(agentSocket().string());
    ASSERT_TRUE(
        agent.call("set_title", JSONValue::object({{"title", "Edited beside the save"}}), answerSeconds).ok);
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(saved.ok) << "save_show: " << saved.error.value_or("");
    EXPECT_EQ(*saved.result, JSONValue::object({{"saved", true}, {"file", package.string()}}));
    EXPECT_EQ(titleOnDisk(folder / "disk" / "Gala.quorvane"), "Edited beside the save")
        << "saved, but not on disk";
    const auto songAnswer = song.get();
    ASSERT_TRUE(songAnswer.ok) << "add_song: " << songAnswer.error.value_or("");
    ASSERT_TRUE(agent.call("save_show", JSONValue::object({}), answerSeconds).ok);
    const auto onDisk = QRVNLiveModel::ShowPackage(folder / "disk" / "Gala.quorvane").read();
    EXPECT_EQ(onDisk.title, "Edited beside the save");
    EXPECT_EQ(onDisk.allCues().size(), 2u) << "the song's cue never reached the disk";

    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(*quit.result, JSONValue::object({{"quitting", true}})) << "no warning";
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << readText(errors);
    const std::string said = readText(errors);
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("stopped answering")));
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

namespace {

enum class QuitBy { signal, agentWithoutForce };

struct SlowQuitCase {
    const char* name;
    QuitBy by;
};

void PrintTo(const SlowQuitCase& row, std::ostream* out) { *out << row.name; }

} // namespace

// A save in place onto a share whose every write takes a second outlasts the silence limit while it
// moves. The quit that follows an edit (a signal, or the agent's quit without force) waits for the
// save rather than cutting it off at the limit, and the edit is on disk.
class SlowShareQuit : public testing::TestWithParam<SlowQuitCase> {};

INSTANTIATE_TEST_SUITE_P(By, SlowShareQuit,
                         testing::Values(SlowQuitCase{"Signal", QuitBy::signal},
                                         SlowQuitCase{"AgentWithoutForce", QuitBy::agentWithoutForce}),
                         [](const testing::TestParamInfo<SlowQuitCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(SlowShareQuit, TheEditMadeBeforeTheQuitIsOnDisk) {
    // Every write on the share (the empty suffix ends every name): the save's temporary file too.
    GalaOnTheShare gala;
    gala.start("show.json|", BlockingMount::writes);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    auto& folder = gala.folder;
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    auto& out = gala.out;
    mount.slow(1000ms);

    AgentSocketClient agent(agentSocket().string());
    const auto edited =
        agent.call("set_title", JSONValue::object({{"title", "Edited before the quit"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    if (GetParam().by == QuitBy::signal) {
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    } else {
        const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
        EXPECT_EQ(*quit.result, JSONValue::object({{"quitting", true}})) << "no save was given up";
    }
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << readText(gala.errors);
    mount.release();
    const std::string said = readText(gala.errors);
    EXPECT_EQ(titleOnDisk(folder / "share" / "Gala.quorvane"), "Edited before the quit") << said;
    EXPECT_THAT(said, testing::Not(testing::HasSubstr("may not have been saved")));
}

// An edit just before a save_show while an earlier save's writes stopped (held on the share):
// neither save is refused, so the edit's autosave stays; each is answered where it stands (not
// saved yet, what it waits on) once the share was silent for the agent's limit, and the edit is on
// disk once the share answers.
TEST(SlowShareSaves, SavesBehindAStoppedOneAreAnsweredWhereTheyStandAndTheEditLandsOnceTheShareAnswers) {
    GalaOnTheShare gala;
    gala.start("show.json", BlockingMount::writes);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    auto& folder = gala.folder;
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    auto& out = gala.out;
    mount.hold();

    AgentSocketClient agent(agentSocket().string());
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "First"}}), answerSeconds).ok);
    for (const char* title : {"", "Kept"}) {
        if (*title) {
            ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds).ok);
        }
        const auto waiting = agent.call("save_show", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(waiting.ok) << "save_show: " << waiting.error.value_or("");
        EXPECT_EQ(*waiting.result->member("saved"), JSONValue(false))
            << "a save whose writes stopped was answered as saved";
        EXPECT_EQ(*waiting.result->member("saving"), JSONValue(true)) << waiting.result->text();
        EXPECT_EQ(*waiting.result->member("waiting_on"), JSONValue((folder / "mounted").string()));
    }

    mount.release();
    EXPECT_TRUE(
        waitFor(application, out, [&] { return titleOnDisk(folder / "share" / "Gala.quorvane") == "Kept"; }))
        << "the edit before the second save never reached the disk; on disk: "
        << titleOnDisk(folder / "share" / "Gala.quorvane");
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
}

namespace {

struct RefusalCase {
    const char* name;
    int error;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

} // namespace

// The folder refuses writes for 4 s (no permission, or a full disk for a moment): the autosave
// and the agent's save fail, each saying it tries again, the changes kept on this computer
// meanwhile, and the edit is on disk a few tries after writes work again, with no edit after it
// and no quit to carry it.
class RefusedWrites : public testing::TestWithParam<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(By, RefusedWrites,
                         testing::Values(RefusalCase{"NoPermission", EPERM}, RefusalCase{"FullDisk", ENOSPC}),
                         [](const testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(RefusedWrites, TheAutosaveAndTheAgentsSaveAreTriedAgainUntilTheEditLands) {
    // Every change on the share (the empty suffix ends every name).
    GalaOnTheShare gala;
    gala.start("show.json|", BlockingMount::writes);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    auto& folder = gala.folder;
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    auto& out = gala.out;
    mount.refuse(GetParam().error);
    const auto refusedAt = ChildProcess::Clock::now();

    AgentSocketClient agent(agentSocket().string());
    const std::string refused =
        std::string("Couldn't write \"show.json\": ") + std::strerror(GetParam().error) + ".";
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Autosaved"}}), answerSeconds).ok);
    // The autosave comes 0.8 s after the edit, and once it is refused the show is kept on this
    // computer; the next edit's answer says how the autosave went.
    ASSERT_TRUE(waitFor(application, out, [&] { return keptSaid(agent); }))
        << "the refused autosave never kept the show on this computer: " << readText(gala.errors);
    const auto edited = agent.call("set_title", JSONValue::object({{"title", "Kept"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    ASSERT_NE(edited.result->member("not_saved"), nullptr)
        << "the refused autosave went unsaid: " << edited.result->text();
    EXPECT_THAT(edited.result->member("not_saved")->stringValue().value_or(""),
                testing::StartsWith("Autosave failed: " + refused + " Trying again in "));
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_FALSE(saved.ok) << "a refused save was answered as saved";
    // The copy kept before it lacks the edit just made: the one that holds it is on its way, and
    // "kept" isn't said until it landed.
    EXPECT_EQ(saved.error,
              std::optional<std::string>("Couldn't save: " + refused +
                                         " Trying again in 1 s. The latest changes are being "
                                         "written to this computer; they aren't kept there yet."));
    EXPECT_TRUE(waitFor(application, out, [&] { return keptSaid(agent); }))
        << "the copy holding the edit never landed";
    // The agent's quit can't save either: it hears that the application stays open.
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_FALSE(quit.ok) << "quit_app answered as quitting with the save refused";
    EXPECT_THAT(quit.error.value_or(""), testing::AllOf(testing::StartsWith("Couldn't save: " + refused),
                                                        testing::EndsWith(" Quorvane kept running.")));

    application.read(out, refusedAt + 4s);
    mount.release();
    EXPECT_TRUE(
        waitFor(application, out, [&] { return titleOnDisk(folder / "share" / "Gala.quorvane") == "Kept"; }))
        << "the edit never reached the disk; on disk: " << titleOnDisk(folder / "share" / "Gala.quorvane");
    ASSERT_EQ(::kill(application.pid(), SIGKILL), 0);
    application.wait(ChildProcess::Clock::now() + patience, &out);
}

// The agent's quit while the show's save hangs on a share that stopped answering gave the agent no
// word until the bridge gave up on it. It is answered once the save answered no call for the
// agent's limit: the quit waits for the save, and where it stands; once the share answers, the
// edit lands and the application ends.
TEST(SlowShareSaves, TheAgentsQuitWhileTheSaveHangsIsAnsweredWhereItStandsAndEndsOnceTheSaveLands) {
    // Every change on the share (the empty suffix ends every name).
    GalaOnTheShare gala;
    gala.start("show.json|", BlockingMount::writes);
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    auto& folder = gala.folder;
    auto& mount = *gala.mount;
    auto& application = *gala.application;
    auto& out = gala.out;
    const std::string asSaved = titleOnDisk(folder / "share" / "Gala.quorvane");
    mount.hold();

    AgentSocketClient agent(agentSocket().string());
    ASSERT_TRUE(
        agent.call("set_title", JSONValue::object({{"title", "Edited before the quit"}}), answerSeconds).ok);
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(*quit.result->member("quitting"), JSONValue(true));
    ASSERT_NE(quit.result->member("waiting_on"), nullptr) << quit.result->text();
    EXPECT_EQ(*quit.result->member("waiting_on"), JSONValue((folder / "mounted").string()));
    EXPECT_THAT(
        quit.result->member("note")->stringValue().value_or(""),
        testing::AllOf(testing::StartsWith("Quorvane quits once the show is saved, which it isn't yet: "),
                       testing::EndsWith(" Pass force: true to quit without it.")));
    EXPECT_EQ(titleOnDisk(folder / "share" / "Gala.quorvane"), asSaved) << "saved while the share held it";

    mount.release();
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
    EXPECT_EQ(titleOnDisk(folder / "share" / "Gala.quorvane"), "Edited before the quit");
}

// The application killed at a different moment of a save each time, on a share that refuses
// rename flags and answers each call in its time: the share holds a show.json that reads whole
// after every kill (the last saved or the new), and the next application opens it.
TEST(SlowShareSaves, AnApplicationKilledWhileItSavesOnAShareWithoutRenameFlagsLeavesAShowThatOpens) {
    GalaOnTheShare gala;
    gala.mountTheShare("", BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings |
                               BlockingMount::writes | BlockingMount::noRenameFlags);
    if (testing::Test::IsSkipped()) {
        return;
    }
    gala.mount->slow(20ms, 60ms);
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(gala.startTheApplication());
        const std::string title = "Round " + std::to_string(round);
        AgentSocketClient agent(agentSocket().string());
        ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds).ok);
        auto save = std::async(std::launch::async,
                               [] { return callAside(agentSocket(), "save_show", JSONValue::object({})); });
        std::this_thread::sleep_for(std::chrono::milliseconds(150 * round));
        gala.application->kill();
        gala.application->wait(ChildProcess::Clock::now() + patience, &gala.out);
        save.wait();
        std::string onDisk;
        ASSERT_NO_THROW(onDisk = QRVNLiveModel::ShowPackage(gala.onTheShare).read().title)
            << "the share holds no show after a kill " << 150 * round << " ms into a save";
    }
    ASSERT_NO_FATAL_FAILURE(gala.startTheApplication());
    forceTheQuit(*gala.application, gala.out);
}
