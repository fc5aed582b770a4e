// The built quorvane changing a song's words while the share under its show errs (a NAS whose
// sshfs gave up: every call fails "Input/output error", or "Transport endpoint is not connected")
// or stopped answering, with an import waiting on it too. The words stay in the show whatever the
// disk answers, the reason is the system's, the slides are drawn once the disk takes them, a Save
// As to this computer doesn't wait for work bound for the dead share, and the Cancel of an import
// stuck there ends it at once.

#include "SongOnTheShare.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>

#include <unistd.h>

using QRVNTestSupport::BlockingMount;
using namespace ApplicationFixture;

namespace {

std::string member(const JSONValue& value, const char* key) {
    const auto* found = value.member(key);
    return found && found->stringValue() ? *found->stringValue() : std::string();
}

struct ShareError {
    const char* name;
    int error;
};

void PrintTo(const ShareError& share, std::ostream* out) { *out << share.name; }

class SongsOnAnErringShare : public testing::TestWithParam<ShareError> {};

INSTANTIATE_TEST_SUITE_P(Errors, SongsOnAnErringShare,
                         testing::Values(ShareError{"InputOutput", EIO}, ShareError{"NotConnected", ENOTCONN}),
                         [](const testing::TestParamInfo<ShareError>& info) { return std::string(info.param.name); });

} // namespace

// A lyric change while the share errs is kept: the words are in the show at once, the answer gives
// the system's reason, and once the share answers the slides are drawn there and the show saved
// with the words.
TEST_P(SongsOnAnErringShare, ALyricChangeIsKeptWithTheSystemsReasonAndItsSlidesAreDrawnOnceTheShareAnswers) {
    const ShareError share = GetParam();
    GalaWithASong gala;
    gala.start();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    gala.mount->refuse(share.error);

    const AgentResponse changed = callAside(
        agentSocket(), "update_song",
        JSONValue::object({{"song", "Harbour Psalm"}, {"lyrics", "Title: Harbour Psalm\n[Verse 1]\nTide comes in\nTide goes out\n"}}));
    ASSERT_TRUE(changed.ok) << "the change was dropped: " << changed.error.value_or("");
    ASSERT_TRUE(changed.result);
    const std::string note = member(*changed.result, "note");
    EXPECT_NE(note.find(std::strerror(share.error)), std::string::npos) << changed.result->text();
    EXPECT_EQ(note.find("Not a directory"), std::string::npos) << note;

    const auto show = callAside(agentSocket(), "get_show", JSONValue::object({}));
    ASSERT_TRUE(show.ok && show.result) << show.error.value_or("");
    EXPECT_NE(show.result->text().find("Tide comes in"), std::string::npos) << "the show doesn't hold the new words";

    // An import meanwhile waits for the share, saying the system's reason for the show's folder,
    // not that the Media folder isn't one, nor blaming the picture.
    const auto poster = gala.folder / "Poster.png";
    QImage picture(QSize(64, 36), QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(QString::fromStdString(poster.string()), "PNG"));
    const auto imported = callAside(agentSocket(), "import_media",
                                    JSONValue::object({{"paths", JSONValue::array({poster.string()})}}));
    ASSERT_TRUE(imported.ok && imported.result) << imported.error.value_or("");
    ASSERT_TRUE(imported.result->member("importing"))
        << "the import was refused: " << imported.result->text();
    const std::string waiting = member(*imported.result, "note");
    EXPECT_NE(waiting.find(std::strerror(share.error)), std::string::npos) << imported.result->text();
    EXPECT_EQ(waiting.find("Not a directory"), std::string::npos) << waiting;
    EXPECT_EQ(waiting.find("Poster"), std::string::npos) << waiting;

    gala.mount->release();
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return songOnDiskWithPages(gala.onTheShare, "Tide comes in"); }, patience))
        << "the new words and their slides never reached the share once it answered";
    gala.quit();
}

// A Save As to this computer while an import and a lyric change wait on a share that stopped
// answering: the Cancel ends the stuck import at once; without it, the import silent for the file
// limit doesn't hold the Save As: it is taken off the share and started again at the new place once
// the copy landed. The Save As writes the show with the new words, leaves out the file it couldn't
// copy, and draws the song's slides at the new place, never waiting on the share for them.
class SongsOnADeadShare : public testing::TestWithParam<bool> {};

INSTANTIATE_TEST_SUITE_P(Imports, SongsOnADeadShare, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Canceled" : "LeftWaiting");
                         });

TEST_P(SongsOnADeadShare, ASaveAsToThisComputerLandsWithTheSongsWordsAndTheStuckImportEnds) {
    const bool cancels = GetParam();
    GalaWithASong gala;
    gala.start();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    const auto picture = gala.folder / "Poster.png";
    {
        QImage poster(QSize(64, 36), QImage::Format_RGB32);
        poster.fill(Qt::darkBlue);
        ASSERT_TRUE(poster.save(QString::fromStdString(picture.string()), "PNG"));
    }
    gala.mount->hold();

    int wake[2];
    ASSERT_EQ(::pipe(wake), 0);
    auto imported = std::async(std::launch::async, [&] {
        AgentSocketClient::Watch watch;
        watch.wakeFD = wake[0];
        watch.woken = [] { return AgentSocketClient::Watch::Wake::cancel; };
        AgentSocketClient agent(agentSocket().string());
        return agent.call("import_media", JSONValue::object({{"paths", JSONValue::array({picture.string()})}}),
                          answerSeconds, &watch);
    });
    auto changed = std::async(std::launch::async, [] {
        return callAside(agentSocket(), "update_song",
                         JSONValue::object({{"song", "Harbour Psalm"},
                                            {"lyrics", "Title: Harbour Psalm\n[Verse 1]\nLantern light\nOn the water\n"}}));
    });
    ASSERT_GE(gala.mount->waitForWaitingReads(1), 1) << "nothing ever waited on the share";

    if (cancels) {
        // The import is stuck on the share: the Cancel ends it at once, however long the share
        // stays dead, well before the agent would be told where a silent import stands.
        ASSERT_EQ(::write(wake[1], "x", 1), 1);
        ASSERT_EQ(imported.wait_for(8s), std::future_status::ready) << "the Cancel didn't end the stuck import";
        const AgentResponse canceled = imported.get();
        ASSERT_TRUE(canceled.ok && canceled.result) << canceled.error.value_or("");
        EXPECT_EQ(canceled.result->member("importing"), nullptr) << canceled.result->text();
        EXPECT_NE(canceled.result->text().find("The operator canceled the import"), std::string::npos)
            << canceled.result->text();
    } else {
        const AgentResponse standing = imported.get();
        ASSERT_TRUE(standing.ok && standing.result) << standing.error.value_or("");
        EXPECT_EQ(standing.result->member("importing")->boolValue(), std::optional(true)) << standing.result->text();
    }
    ::close(wake[0]);
    ::close(wake[1]);

    const AgentResponse standing = changed.get();
    ASSERT_TRUE(standing.ok) << standing.error.value_or("");

    // Taken once the import, whose worker waits on the share, has been silent for the file limit
    // (at once after the Cancel); refused only while it might still move.
    const auto kept = gala.folder / "local" / "Kept.quorvane";
    std::filesystem::create_directories(kept.parent_path());
    AgentResponse saved;
    const auto refusedUntil = ChildProcess::Clock::now() + 20s;
    do {
        saved = callAside(agentSocket(), "save_show", JSONValue::object({{"path", kept.string()}}));
    } while (!saved.ok && saved.error.value_or("").starts_with("Import in progress") &&
             ChildProcess::Clock::now() < refusedUntil);
    ASSERT_TRUE(saved.ok) << "the Save As was refused: " << saved.error.value_or("");
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return songOnDiskHolds(kept, "Lantern light"); }, patience))
        << "the Save As never landed with the song's new words";
    EXPECT_TRUE(waitFor(*gala.application, gala.out, [&] { return songOnDiskWithPages(kept, "Lantern light"); }, patience))
        << "the song's slides were never drawn at the new place";
    // What the dead share couldn't give is named, and missing there.
    const auto copy = QRVNLiveModel::ShowPackage(kept);
    EXPECT_FALSE(std::filesystem::exists(copy.mediaFolder() / "Images/logo.png"));
    if (saved.result && saved.result->member("saved") && saved.result->member("saved")->boolValue() == std::optional(true)) {
        EXPECT_NE(saved.result->text().find("Logo"), std::string::npos) << saved.result->text();
    }
    gala.quit();
}
