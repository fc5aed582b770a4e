// The built quorvane saving onto a share that is slow but answers (the tests' own FUSE file system,
// each write taking a set time) and onto one whose writes stopped: a save that keeps moving is
// waited for, by the agent's answer, by later saves and by the quit, however long it takes; only a
// save that stopped moving is given up, and then said by name.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>

using QRVNLiveAgentKit::AgentResponse;
using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;
using namespace std::chrono_literals;

namespace {

constexpr auto patience = std::chrono::seconds(120);
// Only ends a test whose application is held; a call's wait starts again at each progress report.
constexpr int answerSeconds = 120;
// The application's silence limit, and room on top for a loaded machine.
constexpr auto silenceLimit = 2s;
constexpr auto margin = 2500ms;

// Until the show.json in `package` holds `title`, for at most a minute; the application's output is
// read meanwhile, 50 ms a turn, so it never blocks on a full pipe.
bool waitForTitleOnDisk(ChildProcess& application, const std::filesystem::path& package, const std::string& title,
                        std::string& out) {
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    while (ChildProcess::Clock::now() < deadline) {
        if (titleOnDisk(package) == title) {
            return true;
        }
        application.read(out, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

AgentResponse callAside(const std::filesystem::path& socket, const std::string& tool, JSONValue arguments) {
    AgentSocketClient client(socket.string());
    return client.call(tool, arguments, answerSeconds);
}

// Until a file named `name` somewhere in `folder` holds some bytes, for at most a minute; the
// application's output is read meanwhile, as above.
bool waitForPartOf(ChildProcess& application, const std::filesystem::path& folder, const std::string& name,
                   std::string& out) {
    const auto deadline = ChildProcess::Clock::now() + std::chrono::seconds(60);
    while (ChildProcess::Clock::now() < deadline) {
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code sizeError;
            if (it->path().filename() == name && it->is_regular_file(sizeError) && it->file_size(sizeError) > 0) {
                return true;
            }
        }
        application.read(out, ChildProcess::Clock::now() + std::chrono::milliseconds(50), 0);
    }
    return false;
}

bool leftoversIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (QRVNSupport::isTemporaryName(entry.path().filename().string())) {
            return true;
        }
    }
    return false;
}

} // namespace

// A Save As whose copy of the show's media moves for several times the silence limit (each write
// onto the share takes 50 ms) was answered at the limit as unfinished, counted as hung from then
// on, refused the saves after it and was cut off by the quit. Now the agent is answered that it
// saved, a save in place asked meanwhile lands after it, and a quit asked during it waits for it:
// the copy is whole, holds the edit made while it was written, and no half copy is left.
TEST(SlowShareSaves, ASaveAsThatKeepsCopyingIsWaitedForByItsAnswerALaterSaveAndTheQuit) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const auto local = folder / "Gala.quorvane";
    const auto package = QRVNLiveModel::ShowPackage::create(local, showOf({namedCue("Welcome")}));
    constexpr std::size_t mediaBytes = 10u << 20;
    writeMedia(package.mediaFolder() / "Video" / "walk-in.bin", mediaBytes);
    std::filesystem::create_directories(folder / "share");
    BlockingMount mount(folder / "share", folder / "mounted", "walk-in.bin|show.json", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.slow(50ms);
    allowTheAgent();

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", local.string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show never opened";

    const auto socket = agentSocket();
    const auto copy = folder / "mounted" / "Copy.quorvane";
    const auto copyStarted = ChildProcess::Clock::now();
    auto savedAs = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", copy.string()}}));
    });
    // The copy is under way on the share.
    ASSERT_TRUE(waitForPartOf(application, folder / "share", "walk-in.bin", out)) << "the copy never wrote onto the share";

    AgentSocketClient agent(socket.string());
    const auto edited = agent.call("set_title", JSONValue::object({{"title", "After the copy"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    auto savedInPlace = std::async(std::launch::async, [&] { return callAside(socket, "save_show", JSONValue::object({})); });
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);

    const auto saveAsAnswer = savedAs.get();
    const auto inPlaceAnswer = savedInPlace.get();
    EXPECT_TRUE(saveAsAnswer.ok) << "the Save As that kept moving: " << saveAsAnswer.error.value_or("");
    EXPECT_GT(ChildProcess::Clock::now() - copyStarted, silenceLimit) << "the copy was too quick to show anything";
    EXPECT_TRUE(inPlaceAnswer.ok) << "the save asked meanwhile: " << inPlaceAnswer.error.value_or("");
    ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(*quit.result, JSONValue::object({{"quitting", true}})) << "no save was given up";
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
    mount.release();

    const auto copied = folder / "share" / "Copy.quorvane";
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(copied / "Media" / "Video" / "walk-in.bin", error), mediaBytes)
        << "the copy's media is not whole: " << error.message();
    EXPECT_EQ(titleOnDisk(copied), "After the copy") << "the edit made while the copy was written is lost\n" << out;
    EXPECT_FALSE(leftoversIn(folder / "share")) << "a half copy was left on the share";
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
// moves. The quit that follows an edit (a signal, or the agent's quit without force) was cut off at
// the limit and the edit lost; now the quit waits for the save, and the edit is on disk.
class SlowShareQuit : public testing::TestWithParam<SlowQuitCase> {};

INSTANTIATE_TEST_SUITE_P(By, SlowShareQuit,
                         testing::Values(SlowQuitCase{"Signal", QuitBy::signal},
                                         SlowQuitCase{"AgentWithoutForce", QuitBy::agentWithoutForce}),
                         [](const testing::TestParamInfo<SlowQuitCase>& info) { return std::string(info.param.name); });

TEST_P(SlowShareQuit, TheEditMadeBeforeTheQuitIsOnDisk) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    // Every write on the share (the empty suffix ends every name): the save's temporary file too.
    BlockingMount mount(folder / "share", folder / "mounted", "show.json|", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    allowTheAgent();
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show on the share never opened";
    mount.slow(1000ms);

    AgentSocketClient agent(agentSocket().string());
    const auto edited = agent.call("set_title", JSONValue::object({{"title", "Edited before the quit"}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
    if (GetParam().by == QuitBy::signal) {
        ASSERT_EQ(::kill(application.pid(), SIGTERM), 0);
    } else {
        const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
        EXPECT_EQ(*quit.result, JSONValue::object({{"quitting", true}})) << "no save was given up";
    }
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
    mount.release();
    EXPECT_EQ(titleOnDisk(folder / "share" / "Gala.quorvane"), "Edited before the quit") << out;
    EXPECT_EQ(out.find("may not have been saved"), std::string::npos) << out;
}

// A save whose writes stopped (held, taking no step) is still given up within the limit at the
// quit, and the answer names the save that didn't land, with or without changes since.
TEST(SlowShareSaves, AStoppedSaveIsGivenUpAtTheQuitAndTheAnswerSaysWhichSave) {
    using namespace RailTesting;
    for (const bool editAfter : {false, true}) {
        SCOPED_TRACE(editAfter ? "with an edit after the save" : "without changes");
        QRVNTestSupport::TemporaryFolder folder;
        QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
        BlockingMount mount(folder / "share", folder / "mounted", "show.json", BlockingMount::writes);
        if (!mount.unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
        }
        mount.release();
        allowTheAgent();
        ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
        ASSERT_TRUE(application.started());
        std::string out;
        ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show on the share never opened";
        mount.hold();

        const auto socket = agentSocket();
        AgentSocketClient agent(socket.string());
        ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Stuck"}}), answerSeconds).ok);
        const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
        EXPECT_FALSE(saved.ok) << "a save that stopped was answered as saved";
        ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the save's write never reached the share";
        if (editAfter) {
            ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Later"}}), answerSeconds).ok);
        }
        const auto quitAt = ChildProcess::Clock::now();
        const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
        ASSERT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
        const JSONValue* warning = quit.result->member("warning");
        ASSERT_TRUE(warning && warning->stringValue()) << quit.result->text();
        EXPECT_NE(warning->stringValue()->find("Gala"), std::string::npos) << "which save didn't land: " << *warning->stringValue();
        EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
        EXPECT_LT(ChildProcess::Clock::now() - quitAt, 2 * silenceLimit + margin) << "a stopped save held the quit";
        mount.release();
    }
}

// An edit just before a save_show that was refused (an earlier save had stopped moving) lost its
// autosave, and nothing saved it once the share answered again. Now it is saved then.
TEST(SlowShareSaves, AnEditBeforeARefusedSaveIsSavedOnceTheShareAnswers) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    BlockingMount mount(folder / "share", folder / "mounted", "show.json", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    allowTheAgent();
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    std::string out;
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane", out)) << "the show on the share never opened";
    mount.hold();

    AgentSocketClient agent(agentSocket().string());
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "First"}}), answerSeconds).ok);
    const auto stopped = agent.call("save_show", JSONValue::object({}), answerSeconds);
    EXPECT_FALSE(stopped.ok) << "a save that stopped was answered as saved";
    ASSERT_TRUE(agent.call("set_title", JSONValue::object({{"title", "Kept"}}), answerSeconds).ok);
    const auto refused = agent.call("save_show", JSONValue::object({}), answerSeconds);
    EXPECT_FALSE(refused.ok) << "a save behind one that stopped was answered as saved";

    mount.release();
    EXPECT_TRUE(waitForTitleOnDisk(application, folder / "share" / "Gala.quorvane", "Kept", out))
        << "the edit before the refused save never reached the disk; on disk: " << titleOnDisk(folder / "share" / "Gala.quorvane");
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
}
