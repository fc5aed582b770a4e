// The built quorvane with a show whose picture lives on a share that stopped answering: a FUSE
// file system of the tests' own whose reads (and lookups) of the picture wait until the test lets
// them go.

#include "HungShareApplication.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ShowTemplate.hpp"
#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"
#include "Rail/RailFixture.hpp"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using QRVNLiveAgentKit::AgentSocketClient;
using QRVNLiveAgentKit::JSONValue;
using QRVNTestSupport::BlockingMount;
using QRVNTestSupport::ChildProcess;
using namespace HungShareApplication;

namespace {

constexpr auto patience = std::chrono::seconds(60);
// Each request is answered at once when nothing waits for the read (ready_check within its own
// ten seconds' wait for the files it still reads); this only ends a test whose application is held.
constexpr int answerSeconds = 60;

} // namespace

// What of the picture hangs: its reads only, or every look at it (its stat, the lookup of its
// name, its open) as well.
class HungShareEndToEnd : public testing::TestWithParam<unsigned> {};

INSTANTIATE_TEST_SUITE_P(Calls, HungShareEndToEnd,
                         testing::Values(QRVNTestSupport::BlockingMount::reads,
                                         QRVNTestSupport::BlockingMount::reads | QRVNTestSupport::BlockingMount::lookups |
                                             QRVNTestSupport::BlockingMount::opens),
                         [](const testing::TestParamInfo<unsigned>& info) {
                             return info.param == QRVNTestSupport::BlockingMount::reads ? "Reads" : "LookupsOpensAndReads";
                         });

TEST_P(HungShareEndToEnd, GoStateReadyCheckAnotherShowAndQuitAnswerWhileThePictureHangs) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    const UUID imageID = UUID::random();
    auto show = showOf({namedCue("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0))), namedCue("Welcome")});
    show.library = std::vector<MediaItem>{MediaItem(imageID, MediaKind::image, "Logo", "Images/logo.png", std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    const auto package = QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", show);
    std::filesystem::create_directories(package.mediaFolder() / "Images");
    {
        QImage logo(QSize(64, 36), QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        ASSERT_TRUE(logo.save(QString::fromStdString((package.mediaFolder() / "Images/logo.png").string()), "PNG"));
    }
    const auto late = folder / "Encore.quorvane";
    QRVNLiveModel::ShowPackage::create(late, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Encore"));

    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "logo.png", GetParam());
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane")) << "the show on the share never opened";
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "the picture of the Next cue is read ahead, and that hangs";

    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    // The GO of the picture's cue answers at once that the cue waits on its file, and another
    // cue's GO is answered as at any time.
    const auto go = agent.call("go", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(go.ok) << "GO: " << go.error.value_or("");
    ASSERT_TRUE(go.result);
    EXPECT_EQ(go.result->member("didnt_play"), nullptr) << go.result->text();
    ASSERT_TRUE(go.result->member("opening")) << go.result->text();
    EXPECT_EQ(go.result->member("opening")->text(), JSONValue::array({JSONValue("Logo")}).text());
    const auto welcome = agent.call("fire_cue", JSONValue::object({{"cue", "Welcome"}}), answerSeconds);
    EXPECT_TRUE(welcome.ok) << "fire_cue: " << welcome.error.value_or("");
    if (welcome.result) {
        EXPECT_EQ(welcome.result->member("didnt_play"), nullptr) << welcome.result->text();
        EXPECT_EQ(welcome.result->member("opening"), nullptr) << welcome.result->text();
    }
    // The picture's cue didn't play once its file gave up: the next get_state says so.
    std::string failed;
    for (auto deadline = std::chrono::steady_clock::now() + patience;
         failed.empty() && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(250))) {
        const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(state.ok && state.result) << "get_state: " << state.error.value_or("");
        if (const JSONValue* lines = state.result->member("didnt_play")) {
            failed = lines->text();
            EXPECT_EQ(state.result->member("running")->text().find("Logo"), std::string::npos) << state.result->text();
        }
    }
    EXPECT_EQ(failed, JSONValue::array({JSONValue("Logo didn't play \u2014 its file stopped answering for 10 seconds; "
                                                  "the disk or share may have stopped answering")})
                          .text());
    const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(state.ok) << "get_state: " << state.error.value_or("");
    const auto ready = agent.call("ready_check", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(ready.ok) << "ready_check: " << ready.error.value_or("");
    const auto opened = agent.call("open_show", JSONValue::object({{"path", late.string()}}), answerSeconds);
    EXPECT_TRUE(opened.ok) << "open_show: " << opened.error.value_or("");
    EXPECT_TRUE(waitForPreference(application, "Encore.quorvane")) << "the other show never opened";
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << "the application did not end while the picture hung";
    EXPECT_GE(mount.waitingReads(), 1) << "the picture still hangs: nothing above waited for it";
    mount.release();
}

// A show whose own files hang the moment they are looked at: opening it puts its files in order
// (moves media filed by name only into their folders, clears pages no deck uses), which looks at
// each one. That waits where the show is read, never on the operator's thread, and another show
// opens in its place.
struct HangingFile {
    const char* name;
    // Where the file lies under the package's Media folder, and the library's name for it (none:
    // no item names it).
    const char* path;
    const char* libraryName;
};

void PrintTo(const HangingFile& file, std::ostream* out) { *out << file.name; }

class HungShareOpening : public testing::TestWithParam<HangingFile> {};

INSTANTIATE_TEST_SUITE_P(Files, HungShareOpening,
                         testing::Values(HangingFile{"FiledByNameOnly", "logo.png", "logo.png"},
                                         HangingFile{"PageNoDeckUses", "Slides/Old deck/logo.png", nullptr}),
                         [](const testing::TestParamInfo<HangingFile>& info) { return std::string(info.param.name); });

TEST_P(HungShareOpening, TheAgentAnswersAndAnotherShowOpensWhileTheShowsFilesHang) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    auto show = showOf({namedCue("Welcome")});
    if (GetParam().libraryName) {
        show.library = std::vector<MediaItem>{MediaItem(UUID::random(), MediaKind::image, "Logo", GetParam().libraryName,
                                                        std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                        std::nullopt, std::nullopt)};
    }
    const auto package = QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", show);
    const auto file = package.mediaFolder() / GetParam().path;
    std::filesystem::create_directories(file.parent_path());
    {
        QImage logo(QSize(64, 36), QImage::Format_RGB32);
        logo.fill(Qt::darkGreen);
        ASSERT_TRUE(logo.save(QString::fromStdString(file.string()), "PNG"));
    }
    const auto late = folder / "Encore.quorvane";
    QRVNLiveModel::ShowPackage::create(late, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::conference, "Encore"));

    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "logo.png",
                                         QRVNTestSupport::BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_GE(mount.waitForWaitingReads(1), 1) << "opening the show looks at its file, and that hangs";

    AgentSocketClient agent(agentSocket().string());
    // Answered at once, while the show is still being opened.
    const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
    EXPECT_EQ(state.error.value_or(""), "No show is open. Use new_show or open_show.");
    const auto opened = agent.call("open_show", JSONValue::object({{"path", late.string()}}), answerSeconds);
    EXPECT_TRUE(opened.ok) << "open_show: " << opened.error.value_or("");
    EXPECT_TRUE(waitForPreference(application, "Encore.quorvane")) << "the other show never opened";
    const auto go = agent.call("go", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(go.ok) << "GO: " << go.error.value_or("");
    const auto ready = agent.call("ready_check", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(ready.ok) << "ready_check: " << ready.error.value_or("");
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << "the application did not end while the file hung";
    EXPECT_GE(mount.waitingReads(), 1) << "the file still hangs: nothing above waited for it";
    mount.release();
}

// The agent's save of a show on a share whose writes hang is answered once the write answered no
// call for the agent's limit, saying where the save stands (not saved yet, and what it waits on),
// while the write goes on; that agent's next requests, quit_app included, are answered meanwhile, a
// second save waits its turn and is answered the same way; and a cancel of a file tool still
// waiting on the share is answered as cancelled.
TEST(HungShareWrites, SaveShowIsAnsweredWithinTheLimitAndACancelOfAFileToolStillWaitingToo) {
    using namespace RailTesting;
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane", showOf({namedCue("Welcome")}));
    std::filesystem::create_directories(folder / "away");
    // Writing show.json (its rename into place) hangs on the one share; any look at the other's
    // Tour.quorvane hangs on the other.
    BlockingMount writes(folder / "share", folder / "mounted", "show.json", BlockingMount::writes);
    if (!writes.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << writes.unavailable();
    }
    BlockingMount looks(folder / "away", folder / "elsewhere", "Tour.quorvane", BlockingMount::lookups);
    ASSERT_EQ(looks.unavailable(), "");
    allowTheAgent();

    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane")) << "the show on the share never opened";

    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    const auto mounted = (folder / "mounted").string();
    for (const char* which : {"the first save", "a second save"}) {
        const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
        ASSERT_TRUE(saved.ok) << which << ": " << saved.error.value_or("");
        EXPECT_EQ(*saved.result->member("saved"), JSONValue(false)) << which;
        EXPECT_EQ(*saved.result->member("saving"), JSONValue(true)) << which;
        EXPECT_EQ(*saved.result->member("waiting_on"), JSONValue(mounted)) << which;
        const auto* note = saved.result->member("note");
        ASSERT_TRUE(note && note->stringValue()) << which;
        EXPECT_EQ(note->stringValue()->rfind(
                      "The show isn't saved yet: \u201C" + mounted + "\u201D hasn't answered for ", 0),
                  0u)
            << *note->stringValue();
        EXPECT_GE(writes.waitingReads(), 1) << "the write hangs, and goes on on its worker";
        const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
        EXPECT_TRUE(state.ok) << "get_state: " << state.error.value_or("");
    }

    // Saving to a place whose look hangs waits for the share; its caller gives up.
    int wake[2];
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC), 0);
    std::thread giveUp([&] {
        looks.waitForWaitingReads(1);
        [[maybe_unused]] const auto written = ::write(wake[1], "x", 1);
    });
    AgentSocketClient::Watch watch;
    watch.wakeFD = wake[0];
    watch.woken = [&] {
        char byte = 0;
        [[maybe_unused]] const auto read = ::read(wake[0], &byte, 1);
        return AgentSocketClient::Watch::Wake::cancel;
    };
    QRVNLiveAgentKit::AgentResponse cancelled(0, false);
    try {
        cancelled = agent.call("save_show", JSONValue::object({{"path", (folder / "elsewhere" / "Tour.quorvane").string()}}),
                               answerSeconds, &watch);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "the cancelled save_show: " << error.what();
    }
    giveUp.join();
    ::close(wake[0]);
    ::close(wake[1]);
    EXPECT_FALSE(cancelled.ok);
    EXPECT_EQ(cancelled.error.value_or(""), "That request was cancelled before anything was written, so it did not happen.");
    const auto after = agent.call("get_state", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(after.ok) << "get_state: " << after.error.value_or("");
    looks.release();

    // The saves still go on: once the share answers they land, and the quit waits for them.
    writes.release();
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "away" / "Tour.quorvane"))
        << "the cancelled save wrote nothing";
}

namespace {

constexpr std::string_view notAnsweredStart = "The show's folder didn't answer, so it wasn't opened.";

} // namespace

// The open show lies on a share that stopped answering lookups: the agent opens a local show,
// which is told apart from the open one without a look at the share.
TEST(HungShareOpenShow, TheAgentOpensALocalShowWhileTheOpenShowsShareHoldsLookups) {
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane",
                                       QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    const auto local = folder / "Encore.quorvane";
    QRVNLiveModel::ShowPackage::create(local, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Encore"));
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "Gala.quorvane",
                                         QRVNTestSupport::BlockingMount::lookups);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    allowTheAgent();
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", (folder / "mounted" / "Gala.quorvane").string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForPreference(application, "Gala.quorvane")) << "the show on the share never opened";
    mount.hold();

    AgentSocketClient agent(agentSocket().string());
    const auto opened = agent.call("open_show", JSONValue::object({{"path", local.string()}}), answerSeconds);
    EXPECT_TRUE(opened.ok) << "open_show: " << opened.error.value_or("");
    EXPECT_TRUE(waitForPreference(application, "Encore.quorvane")) << "the local show never opened";
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    mount.release();
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0);
}

// A show whose folder listings hang: open_show is answered with the sentence that its folder
// didn't answer, a second try is answered the same way, and the connection goes on answering.
TEST(HungShareOpenShow, AnOpenWhoseFolderListingsHangIsAnsweredAndTheConnectionGoesOn) {
    QRVNTestSupport::TemporaryFolder folder;
    QRVNLiveModel::ShowPackage::create(folder / "share" / "Gala.quorvane",
                                       QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Gala"));
    const auto local = folder / "Encore.quorvane";
    QRVNLiveModel::ShowPackage::create(local, QRVNLiveModel::ShowTemplates::makeShow(QRVNLiveModel::ShowTemplate::blank, "Encore"));
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "Gala.quorvane",
                                         QRVNTestSupport::BlockingMount::listings);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    allowTheAgent();
    ChildProcess application(QRVN_QUORVANE, {"-platform", "offscreen", local.string()});
    ASSERT_TRUE(application.started());
    ASSERT_TRUE(waitForPreference(application, "Encore.quorvane")) << "the local show never opened";

    AgentSocketClient agent(agentSocket().string());
    const auto hung = (folder / "mounted" / "Gala.quorvane").string();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto opened = agent.call("open_show", JSONValue::object({{"path", hung}}), answerSeconds);
        EXPECT_FALSE(opened.ok) << "try " << attempt;
        EXPECT_EQ(opened.error.value_or("").rfind(notAnsweredStart, 0), 0u) << "try " << attempt << ": " << opened.error.value_or("");
        const auto state = agent.call("get_state", JSONValue::object({}), answerSeconds);
        EXPECT_TRUE(state.ok) << "get_state after try " << attempt << ": " << state.error.value_or("");
    }
    EXPECT_GE(mount.waitingReads(), 1) << "the listing still hangs";
    const auto quit = agent.call("quit_app", JSONValue::object({{"force", true}}), answerSeconds);
    EXPECT_TRUE(quit.ok) << "quit_app: " << quit.error.value_or("");
    EXPECT_EQ(application.wait(ChildProcess::Clock::now() + patience), 0) << "the application did not end while the listing hung";
    mount.release();
}
