// The built quorvane keeping the operator's edits when the show's folder moves or goes while it is
// open, when the share it lies on errs on every call or stops answering, and while a Save As moves:
// the folder is held, not its path; a Save As writes the show as the application holds it and
// copies the media it can read; a Save As stuck on a dead share holds no later one; and a save in
// place asked while a Save As copies lands in the original at once.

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

using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

// "Gala": a cue and two media files the library uses, a picture and the walk-in film.
QRVNLiveModel::Show galaWithMedia() {
    using namespace RailTesting;
    auto show = showOf({namedCue("Welcome")});
    show.library = std::vector<MediaItem>{
        MediaItem(UUID::random(), MediaKind::image, "Logo", "Images/logo.png", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        MediaItem(UUID::random(), MediaKind::video, "Walk-in", "Video/walk-in.bin", std::nullopt, std::nullopt,
                  std::nullopt, std::nullopt, std::nullopt, std::nullopt)};
    return show;
}

void writeGala(const std::filesystem::path& at, std::size_t filmBytes = 64u << 10) {
    const auto package = QRVNLiveModel::ShowPackage::create(at, galaWithMedia());
    writeMedia(package.mediaFolder() / "Images" / "logo.png", 4u << 10);
    writeMedia(package.mediaFolder() / "Video" / "walk-in.bin", filmBytes);
}

// The built application on the show at `package`, the agent allowed; fails the test where it
// never opened.
void start(std::unique_ptr<ChildProcess>& application, const std::filesystem::path& package, std::string& out) {
    allowTheAgent();
    application = startApplication(package);
    ASSERT_TRUE(opened(*application, package, out)) << "the show never opened";
}

void setTitle(AgentSocketClient& agent, const std::string& title) {
    const auto edited = agent.call("set_title", JSONValue::object({{"title", title}}), answerSeconds);
    ASSERT_TRUE(edited.ok) << "set_title: " << edited.error.value_or("");
}

} // namespace

// The show's folder moved into another folder on the same disk while it is open (the file manager,
// a sync client): the folder is held, so the next save lands in it where it now is, and the show
// goes on there, with no Save As needed.
TEST(KeptEdits, AnEditAfterTheShowsFolderMovedLandsInTheFolderWhereItIsNow) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto shows = folder / "Shows";
    writeGala(shows / "Gala.quorvane");
    std::unique_ptr<ChildProcess> application;
    std::string out;
    start(application, shows / "Gala.quorvane", out);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    AgentSocketClient agent(agentSocket().string());
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Before the move"));

    const auto moved = folder / "Archive" / "Easter" / "Gala.quorvane";
    std::filesystem::create_directories(moved.parent_path());
    std::filesystem::rename(shows / "Gala.quorvane", moved);
    setTitle(agent, "After the move");
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(saved.ok) << "save_show: " << answerText(saved);
    EXPECT_EQ(*saved.result, JSONValue::object({{"saved", true}, {"file", moved.string()}})) << answerText(saved);
    EXPECT_EQ(titleOnDisk(moved), "After the move");
    EXPECT_FALSE(std::filesystem::exists(shows / "Gala.quorvane")) << "the show was made again at its old place";

    // The show goes on in its new place: a later edit lands there too, and the quit saves there.
    setTitle(agent, "Kept where it went");
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << answerText(quit);
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
    EXPECT_EQ(titleOnDisk(moved), "Kept where it went");
    std::error_code error;
    EXPECT_EQ(std::filesystem::file_size(moved / "Media" / "Video" / "walk-in.bin", error), 64u << 10);
}

// The show's folder deleted while it is open: the save says so truly, and the Save As it advises
// writes the show as the application holds it, never copying from the package's old place, so it
// lands with the edit.
TEST(KeptEdits, AfterTheShowsFolderIsDeletedASaveAsLandsWithTheEdit) {
    QRVNTestSupport::TemporaryFolder folder;
    writeGala(folder / "Gala.quorvane");
    std::unique_ptr<ChildProcess> application;
    std::string out;
    start(application, folder / "Gala.quorvane", out);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    AgentSocketClient agent(agentSocket().string());
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Saved once"));

    std::filesystem::remove_all(folder / "Gala.quorvane");
    setTitle(agent, "After the folder went");
    const auto refused = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_FALSE(refused.ok) << "a save into a deleted folder was answered as saved: " << answerText(refused);
    EXPECT_THAT(refused.error.value_or(""), testing::StartsWith("Couldn't save: The show's folder is gone"));

    const auto kept = folder / "Kept.quorvane";
    const auto savedAs = agent.call("save_show", JSONValue::object({{"path", kept.string()}}), answerSeconds);
    ASSERT_TRUE(savedAs.ok) << "the Save As: " << answerText(savedAs);
    EXPECT_EQ(*savedAs.result->member("saved"), JSONValue(true)) << answerText(savedAs);
    EXPECT_EQ(titleOnDisk(kept), "After the folder went");
    const auto onDisk = QRVNLiveModel::ShowPackage(kept).read();
    EXPECT_EQ(onDisk.library.size(), 2u) << "the library's files are kept, to be found again";
    EXPECT_TRUE(std::filesystem::is_directory(kept / "Media"));
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << answerText(quit);
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
}

namespace {

enum class ShareFails { everyCallRefused, stopsAnswering };

struct ShareCase {
    const char* name;
    ShareFails how;
    const char* reason; // as the Save As names it
};

void PrintTo(const ShareCase& row, std::ostream* out) { *out << row.name; }

} // namespace

// The show on a share, an edit autosaved; the share then fails every call with ENOTCONN (its server
// went away) or stops answering; another edit, and a Save As to the local disk, the operator's only
// way to keep the work. The Save As neither waits on the share nor is refused with the file
// library's words: it lands with the edit, copies what it can, and names the media it couldn't
// copy, which stand as missing in the new show.
class UnreachableShareSaveAs : public testing::TestWithParam<ShareCase> {};

INSTANTIATE_TEST_SUITE_P(
    Share, UnreachableShareSaveAs,
    testing::Values(ShareCase{"RefusesEveryCall", ShareFails::everyCallRefused, "Transport endpoint is not connected"},
                    ShareCase{"StopsAnswering", ShareFails::stopsAnswering, "its disk didn't answer"}),
    [](const testing::TestParamInfo<ShareCase>& info) { return std::string(info.param.name); });

TEST_P(UnreachableShareSaveAs, ASaveAsToTheLocalDiskLandsWithTheEditAndNamesTheMediaItCouldntCopy) {
    QRVNTestSupport::TemporaryFolder folder;
    writeGala(folder / "share" / "Gala.quorvane");
    // Every call on the share (the empty suffix ends every name).
    BlockingMount mount(folder / "share", folder / "mounted", "",
                        BlockingMount::lookups | BlockingMount::opens | BlockingMount::listings |
                            BlockingMount::reads | BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.release();
    std::unique_ptr<ChildProcess> application;
    std::string out;
    start(application, folder / "mounted" / "Gala.quorvane", out);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    AgentSocketClient agent(agentSocket().string());
    ASSERT_NO_FATAL_FAILURE(saveTitled(agent, "Autosaved on the share"));

    if (GetParam().how == ShareFails::everyCallRefused) {
        mount.refuse(ENOTCONN);
        setTitle(agent, "Kept on the laptop");
        // The save in place says why it can't land, in the system's words, and advises nothing else.
        const auto refused = agent.call("save_show", JSONValue::object({}), answerSeconds);
        ASSERT_FALSE(refused.ok) << answerText(refused);
        EXPECT_EQ(refused.error, std::optional<std::string>("Couldn't save: The show's folder can't be reached: "
                                                            "Transport endpoint is not connected. Trying again in 1 s."));
    } else {
        mount.hold();
        setTitle(agent, "Kept on the laptop");
    }

    const auto local = folder / "Local.quorvane";
    const auto savedAs = agent.call("save_show", JSONValue::object({{"path", local.string()}}), answerSeconds);
    ASSERT_TRUE(savedAs.ok) << "the Save As to the local disk: " << answerText(savedAs);
    if (savedAnswer(savedAs)) {
        ASSERT_NE(savedAs.result->member("note"), nullptr) << answerText(savedAs);
        EXPECT_EQ(savedAs.result->member("note")->stringValue().value_or(""),
                  std::string("Saved as Local without \u201CLogo\u201D and \u201CWalk-in\u201D, which couldn't be read (") +
                      GetParam().reason + ") and show as missing there until found.");
    } else {
        // Told where it stands once it answered no call for the agent's limit: it lands all the same.
        EXPECT_EQ(*savedAs.result->member("saving"), JSONValue(true)) << answerText(savedAs);
        EXPECT_TRUE(waitFor(*application, out, [&] { return titleOnDisk(local) == "Kept on the laptop"; }));
    }
    EXPECT_EQ(titleOnDisk(local), "Kept on the laptop");
    EXPECT_EQ(QRVNLiveModel::ShowPackage(local).read().library.size(), 2u) << "the files to be found again are kept";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_FALSE(QRVNSupport::isTemporaryName(entry.path().filename().string()))
            << "a half copy was left beside the local show: " << entry.path();
    }

    // The show goes on in the local copy: a later edit lands there.
    setTitle(agent, "After the Save As");
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    EXPECT_TRUE(savedAnswer(saved)) << answerText(saved);
    EXPECT_EQ(titleOnDisk(local), "After the Save As");
    EXPECT_FALSE(std::filesystem::exists(local / "Media" / "Video" / "walk-in.bin"));
    mount.release();
    ASSERT_EQ(::kill(application->pid(), SIGKILL), 0);
    application->wait(ChildProcess::Clock::now() + patience, &out);
}

// A Save As stuck on a dead share holds no later save: a Save As to the local disk asked after it
// goes on once the earlier made no call for the file limit, carries every edit, and the earlier is
// superseded: its half copy is removed once the share answers again.
TEST(KeptEdits, ALocalSaveAsAskedWhileAnEarlierWaitsOnADeadShareLands) {
    QRVNTestSupport::TemporaryFolder folder;
    writeGala(folder / "Gala.quorvane");
    std::filesystem::create_directories(folder / "share");
    // The first copy's film waits on the share, for as long as the test holds it.
    BlockingMount mount(folder / "share", folder / "mounted", "walk-in.bin", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    std::unique_ptr<ChildProcess> application;
    std::string out;
    start(application, folder / "Gala.quorvane", out);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    setTitle(agent, "Before the first");
    const auto first = folder / "mounted" / "First.quorvane";
    auto firstAnswer = std::async(std::launch::async, [&] {
        return callAside(socket, "save_show", JSONValue::object({{"path", first.string()}}));
    });
    ASSERT_GE(mount.waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the first copy never reached the share";

    setTitle(agent, "Kept locally");
    const auto second = folder / "Second.quorvane";
    const auto secondAnswer = agent.call("save_show", JSONValue::object({{"path", second.string()}}), answerSeconds);
    ASSERT_TRUE(secondAnswer.ok) << "the second Save As: " << answerText(secondAnswer);
    EXPECT_TRUE(waitFor(*application, out, [&] { return titleOnDisk(second) == "Kept locally"; }))
        << "the local Save As never landed: " << answerText(secondAnswer);
    const auto firstSaved = firstAnswer.get();
    EXPECT_FALSE(savedAnswer(firstSaved)) << "the superseded Save As was answered as saved";

    // The show goes on in the place asked last.
    setTitle(agent, "After both");
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(saved.ok) << answerText(saved);
    EXPECT_EQ(*saved.result, JSONValue::object({{"saved", true}, {"file", second.string()}})) << answerText(saved);
    EXPECT_EQ(titleOnDisk(second), "After both");

    mount.release();
    EXPECT_TRUE(waitFor(*application, out, [&] { return !leftoversIn(folder / "share"); }))
        << "the superseded copy's temporary stayed on the share";
    EXPECT_FALSE(std::filesystem::exists(folder / "share" / "First.quorvane")) << "the superseded copy landed";
    const auto quit = agent.call("quit_app", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(quit.ok) << "quit_app: " << answerText(quit);
    EXPECT_EQ(application->wait(ChildProcess::Clock::now() + patience, &out), 0) << out;
}

// A logout during a slow Save As onto a share: SIGTERM during the copy, SIGKILL after. An edit made
// and saved in place meanwhile lands in the original while the copy still moves, without waiting
// for the copy, so the kill keeps it.
TEST(KeptEdits, AKillDuringASlowSaveAsKeepsAnEditSavedInPlaceMeanwhile) {
    QRVNTestSupport::TemporaryFolder folder;
    const auto original = folder / "Gala.quorvane";
    writeGala(original, 16u << 20);
    std::filesystem::create_directories(folder / "share");
    // Every change on the share takes 0.3 to 0.4 s: the film's copy takes about a minute.
    BlockingMount mount(folder / "share", folder / "mounted", "", BlockingMount::writes);
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    mount.slow(300ms, 400ms);
    std::unique_ptr<ChildProcess> application;
    std::string out;
    start(application, original, out);
    if (testing::Test::HasFatalFailure()) {
        return;
    }
    const auto socket = agentSocket();
    AgentSocketClient agent(socket.string());
    const auto copy = folder / "mounted" / "Copy.quorvane";
    auto savedAs = std::async(std::launch::async,
                              [&] { return callAside(socket, "save_show", JSONValue::object({{"path", copy.string()}})); });
    ASSERT_TRUE(waitFor(*application, out, [&] { return sizeOfFileNamed(folder / "share", "walk-in.bin").has_value(); }))
        << "the copy never reached the share";

    setTitle(agent, "Saved during the copy");
    const auto saved = agent.call("save_show", JSONValue::object({}), answerSeconds);
    EXPECT_FALSE(std::filesystem::exists(folder / "share" / "Copy.quorvane"))
        << "the save in place was answered only once the copy had landed";
    ASSERT_TRUE(savedAnswer(saved)) << answerText(saved);
    EXPECT_EQ(*saved.result->member("file"), JSONValue(original.string())) << answerText(saved);

    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(application->pid(), SIGKILL), 0);
    application->wait(ChildProcess::Clock::now() + patience, &out);
    savedAs.get();
    EXPECT_EQ(titleOnDisk(original), "Saved during the copy") << "the edit saved in place is lost";
    mount.release();
}
