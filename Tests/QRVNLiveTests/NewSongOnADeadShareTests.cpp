// The built quorvane with a new song the agent asked for while the share under its show stopped
// answering: its slides are still being drawn there when the agent is told where it stands, with
// the cue it will have. The song lives in no save of the show yet; the changes kept on this
// computer and a Save As away from the share hold it all the same, where it was asked, once.

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "SongOnTheShare.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

using namespace ApplicationFixture;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

namespace {

// A show of two cues on the share, the application started on it, and the share then stopped
// answering with the agent's add_song of "Lantern Hymn" after "Welcome" answered as still drawn.
class NewSongOnADeadShare : public testing::Test, protected TidyGalaOnTheShare {
protected:
    // Skips the test where this machine has no FUSE; fails it where the song isn't answered as
    // still being drawn, with its cue's id.
    void askTheSongOnADeadShare() {
        using namespace RailTesting;
        const auto show = showOf({namedCue("Welcome"), namedCue("Closing")});
        showID = show.id;
        QRVNLiveModel::ShowPackage::create(onTheShare, show);
        start("", everyCall);
        if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
            return;
        }
        mount->hold();
        const auto asked = callAside(agentSocket(), "add_song",
                                     JSONValue::object({{"lyrics", lanternHymn}, {"after", "Welcome"}}));
        ASSERT_TRUE(asked.ok && asked.result) << answerText(asked);
        ASSERT_EQ(asked.result->member("drawing") ? asked.result->member("drawing")->boolValue()
                                                  : std::nullopt,
                  std::optional(true))
            << asked.result->text();
        const auto* cue = asked.result->member("cue_id");
        const auto told =
            cue && cue->stringValue() ? QRVNSupport::UUID::parse(*cue->stringValue()) : std::nullopt;
        ASSERT_TRUE(told) << asked.result->text();
        cueID = *told;
    }

    // Empty when `show` holds the song once, with its words, played by the cue the agent was told
    // of between the two cues it was asked after and before; else what is wrong.
    std::string songPlacedOnce(const QRVNLiveModel::Show& show) const {
        std::vector<const QRVNLiveModel::MediaItem*> songs;
        for (const auto& item : show.library) {
            if (item.song && item.name == "Lantern Hymn") {
                songs.push_back(&item);
            }
        }
        if (songs.size() != 1) {
            return std::to_string(songs.size()) + " songs named Lantern Hymn";
        }
        if (songs[0]->song->text().find("Lantern light") == std::string::npos) {
            return "the song lacks its words";
        }
        std::vector<std::string> names;
        std::size_t playing = 0;
        for (const auto* cue : show.allCues()) {
            names.push_back(cue->name);
            const auto* slides = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>();
            playing += slides && slides->deckID == songs[0]->id ? 1 : 0;
        }
        const auto* cue = show.cue(cueID);
        if (!cue || playing != 1) {
            return "the cue the agent was told of isn't the song's one cue";
        }
        if (names != std::vector<std::string>{"Welcome", "Lantern Hymn", "Closing"}) {
            return "the cues run " + testing::PrintToString(names);
        }
        return {};
    }

    QRVNSupport::UUID showID;
    QRVNSupport::UUID cueID;
};

} // namespace

// At SIGTERM, a new song whose slides wait on a share that stopped answering is in the kept copy
// with its cue where it was asked, and the next start opens the show with it and draws its slides.
TEST_F(NewSongOnADeadShare, ItIsKeptOnThisComputerAtSIGTERMAndTheNextStartOpensItWithItsCueAndSlides) {
    std::filesystem::remove_all(KeptCopies::folder());
    askTheSongOnADeadShare();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(::kill(application->pid(), SIGTERM), 0);
    EXPECT_GE(application->wait(ChildProcess::Clock::now() + patience, &out), 0)
        << "killed, or never ended: " << readText(errors);
    EXPECT_THAT(readText(errors), testing::HasSubstr("are kept on this computer"));
    try {
        EXPECT_EQ(songPlacedOnce(KeptCopies::read(showID)), "") << "in the kept copy";
    } catch (const std::exception& error) {
        ADD_FAILURE() << "no kept copy: " << error.what() << "\n" << readText(errors);
    }
    EXPECT_FALSE(songOnDiskHolds(onTheShare, "Lantern light")) << "the show's own file was changed";

    // The next start, the share answering again: the kept show opens with the song and its cue,
    // saved into the show's own folder with the song's slides drawn there.
    mount->release();
    std::unique_ptr<AgentSocketClient> agent;
    ASSERT_NO_FATAL_FAILURE(startAgainOnTheKeptCopy(url, errors, out, application, agent));
    const auto shown = agent->call("get_show", JSONValue::object({}), answerSeconds);
    ASSERT_TRUE(shown.ok) << answerText(shown);
    EXPECT_THAT(answerText(shown), testing::HasSubstr(cueID.string()));
    EXPECT_THAT(answerText(shown), testing::HasSubstr("Lantern light"));
    EXPECT_TRUE(waitFor(
        *application, out, [&] { return songOnDiskWithPages(onTheShare, "Lantern light"); }, patience))
        << "the kept song and its slides never reached the show's own folder";
    try {
        EXPECT_EQ(songPlacedOnce(QRVNLiveModel::ShowPackage(onTheShare).open()), "")
            << "in the show's own folder";
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    forceTheQuit(*application, *agent, out);
}

// A Save As to this computer right after such a song holds it where it was asked, before its
// drawing lands; once the share answers and the drawing lands, the song and its cue are there once.
TEST_F(NewSongOnADeadShare, ASaveAsToThisComputerHoldsItOnceAndItsLateLandingAddsNothing) {
    askTheSongOnADeadShare();
    if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) {
        return;
    }
    const auto local = folder / "local" / "Here.quorvane";
    std::filesystem::create_directories(local.parent_path());
    const auto saved = callAside(agentSocket(), "save_show", JSONValue::object({{"path", local.string()}}));
    ASSERT_TRUE(saved.ok) << answerText(saved);
    ASSERT_TRUE(waitFor(*application, out, [&] { return songOnDiskHolds(local, "Lantern light"); }, patience))
        << "the Save As never landed with the new song";
    EXPECT_EQ(songPlacedOnce(QRVNLiveModel::ShowPackage(local).open()), "") << "in the Save As";
    EXPECT_TRUE(waitFor(
        *application, out, [&] { return songOnDiskWithPages(local, "Lantern light"); }, patience))
        << "the song's slides were never drawn at the new place";

    // The share answers: the drawing lands. A song change asked after it is drawn after it, so
    // its answer comes once the landing is done.
    mount->release();
    const auto changed = callAside(
        agentSocket(), "update_song",
        JSONValue::object({{"song", cueID.string()},
                           {"lyrics", "Title: Lantern Hymn\n[Verse 1]\nLantern light\nOn the harbour\n"}}));
    ASSERT_TRUE(changed.ok) << answerText(changed);
    const auto again = callAside(agentSocket(), "save_show", JSONValue::object({}));
    ASSERT_TRUE(savedAnswer(again)) << answerText(again);
    const auto show = QRVNLiveModel::ShowPackage(local).open();
    EXPECT_EQ(songPlacedOnce(show), "") << "once the drawing landed";
    EXPECT_TRUE(songHolds(show, "On the harbour")) << "the later change of the song was lost";
    forceTheQuit(*application, out);
}
