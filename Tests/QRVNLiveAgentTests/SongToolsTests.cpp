/*
 * Checks the tools that turn lyrics into a song: a library item with a deck of drawn slides, and a
 * cue that plays it. Calls go through the agent service, while the platform stands in for drawing,
 * counts it and can be told to fail. Slides are drawn before the show is edited, so a failed
 * drawing normally leaves no trace, except where a disk error may pass. Song calls wait in turn,
 * and one test cancels a call that is still waiting.
 */
#include "AgentServiceFixture.hpp"

#include <cerrno>
#include <system_error>

namespace QRVNLiveAgentTests {
namespace {

using namespace QRVNLiveModel;

// Verse 1 has five lines, one more than the default four per slide. The Title line becomes the
// name of the item and its cue, and the two headings give the section codes V1 and C.
constexpr const char* lyrics = "Title: Morning Light\n\n[Verse 1]\nOne\nTwo\nThree\nFour\nFive\n\n[Chorus]\nSing\nout\n";

class SongToolsTest : public AgentServiceTest {
protected:
    // Video is cue 1 and isn't a song, so it serves both as an anchor to insert after and as a
    // wrong target.
    SongToolsTest()
    {
        video = makeCue("Video");
        open(makeShow({makeSection("Main", {video}), makeSection("End", {})}));
    }

    // Returns a copy of the first library item that holds a song, or an empty item when there is
    // none, so a name check then fails instead of crashing.
    MediaItem songItem() const
    {
        const auto show = host->show();
        for (const MediaItem& item : show->library) {
            if (item.song) {
                return item;
            }
        }
        return MediaItem();
    }

    Cue video;
};

TEST_F(SongToolsTest, aSongIsALibraryItemAndACue)
{
    // Both places are given and "after" wins over "section": the new cue is number 2, right behind
    // Video.
    JSONValue answer = ok("add_song", JSONValue::object({{"lyrics", lyrics}, {"after", "Video"}, {"section", "End"}}));
    ASSERT_TRUE(answer.objectValue());
    // Exactly "cue" and "song": a plain success carries no extra "note", unlike a song whose
    // slides are still to be drawn.
    EXPECT_EQ(answer.objectValue()->size(), 2u);
    EXPECT_EQ(*answer.member("cue")->member("name"), JSONValue("Morning Light"));
    EXPECT_EQ(*answer.member("cue")->member("type"), JSONValue("slides"));
    EXPECT_EQ(*answer.member("cue")->member("number"), JSONValue(2)) << "after Video, not at the end of End";
    EXPECT_EQ(*answer.member("song")->member("look"), JSONValue("over_background"));
    EXPECT_EQ(*answer.member("song")->member("lines_per_slide"), JSONValue(4));
    const MediaItem item = songItem();
    EXPECT_EQ(item.name, "Morning Light");
    EXPECT_TRUE(item.song->showsCredits);
    ASSERT_TRUE(item.deck);
    // A deck without made slides counts as an empty list here, so both cases fail the check.
    EXPECT_FALSE(item.deck->made.value_or(std::vector<MadeSlide>{}).empty()) << "the lyric slides are made";
    EXPECT_EQ(platform->slideDrawings, 1);
    // One call makes two edits in a fixed order, as the cue needs the library item to point at.
    EXPECT_EQ(host->notes, (std::vector<std::string>{"Agent: added media Morning Light", "Agent: added cue Morning Light"}));
}

// A song tool waiting its turn behind another could not be cancelled: it ran once its turn came.
TEST_F(SongToolsTest, aCancelReachesASongStillWaitingItsTurn)
{
    // Answers are collected in lists rather than single values, so a request that is answered
    // twice shows up as a size of 2.
    std::vector<AgentResponse> first;
    std::vector<AgentResponse> second;
    std::function<void()> stopSecond;
    QRVNLiveAgent::AgentService::Watch watch;
    // The service hands over the function that stops the request, and the test keeps it to call
    // later.
    watch.onCancel = [&](std::function<void()> stop) { stopSecond = std::move(stop); };
    service->handle(AgentRequest{1, "add_song", JSONValue::object({{"lyrics", lyrics}})},
                    [&](AgentResponse response) { first.push_back(std::move(response)); });
    service->handle(AgentRequest{2, "add_song", JSONValue::object({{"lyrics", "Title: Evening\n\nla"}})},
                    [&](AgentResponse response) { second.push_back(std::move(response)); }, watch);
    ASSERT_TRUE(stopSecond) << "the waiting song hears its cancel";
    stopSecond();
    // Checked before time is run on, so the answer must come from the cancel itself and not from
    // the song's turn.
    ASSERT_EQ(second.size(), 1u) << "answered at once";
    EXPECT_EQ(second[0], AgentResponse::failure(2, QRVNLiveAgentKit::AgentSocketServer::cancelledSentence));
    // Lets the first song finish and would also bring up the second one's turn, which must now
    // draw nothing and answer nothing.
    time.runUntilIdle();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].ok) << first[0].error.value_or("");
    EXPECT_EQ(second.size(), 1u) << "answered once";
    EXPECT_EQ(platform->slideDrawings, 1) << "the cancelled song was never drawn";
    EXPECT_EQ(songItem().name, "Morning Light");
    std::size_t songs = 0;
    for (const MediaItem& item : host->show()->library) {
        songs += item.song ? 1 : 0;
    }
    EXPECT_EQ(songs, 1u);
    // A later song still takes its turn.
    EXPECT_TRUE(call("add_song", JSONValue::object({{"lyrics", "Title: Night\n\nla"}})).ok);
}

TEST_F(SongToolsTest, readingTheSong)
{
    // Lyrics of blank lines and spaces count as having no words. In "V1 X C" just X is unknown,
    // and the sentence lists the codes that would work.
    const std::pair<JSONValue, std::string> refusals[] = {
        {JSONValue::object({{"lyrics", "\n\n  \n"}}), "Those lyrics have no words."},
        {JSONValue::object({{"lyrics", lyrics}, {"order", "V1 X C"}}), "Not sections of this song: X. Its codes are V1 C."},
    };
    for (const auto& [arguments, sentence] : refusals) {
        EXPECT_EQ(refusal("add_song", arguments), sentence);
    }
    EXPECT_TRUE(host->show()->library.empty());

    // Twelve lines per slide are lowered to the limit of 8, an order of spaces counts as none, and
    // lyrics without a Title line give the name "Song".
    EXPECT_EQ(*ok("add_song", JSONValue::object({{"lyrics", "[Verse]\nla"}, {"lines_per_slide", 12}, {"order", "   "}}))
                   .member("song")->member("lines_per_slide"),
              JSONValue(8));
    EXPECT_EQ(songItem().name, "Song");
}

TEST_F(SongToolsTest, updatingFindsTheSongByCueOrItem)
{
    JSONValue added = ok("add_song", JSONValue::object({{"lyrics", lyrics}}));
    // The number goes through int because to_string on a double would give "2.000000" instead of
    // "2".
    const std::string number = std::to_string(static_cast<int>(*added.member("cue")->member("number")->ifNumber()));
    EXPECT_EQ(*ok("update_song", JSONValue::object({{"song", number}, {"look", "on_black"}})).member("look"), JSONValue("on_black"));
    // Changing the look alone must keep the lyrics, so both sections are still there.
    EXPECT_EQ(songItem().song->sections.size(), 2u);
    ok("update_song", JSONValue::object({{"song", "Morning Light"}, {"credits", false}, {"lines_per_slide", 12}}));
    EXPECT_FALSE(songItem().song->showsCredits);
    EXPECT_EQ(songItem().song->linesPerSlide, 8);
    EXPECT_EQ(host->notes.back(), "Agent: updated media Morning Light");
    // Cue 1 is Video, which exists but has no song behind it.
    EXPECT_EQ(refusal("update_song", JSONValue::object({{"song", "1"}})), "That isn't a song. Give a song's cue or library item.");

    ok("update_song", JSONValue::object({{"song", "Morning Light"}, {"lyrics", "Title: Evening\n[Verse]\nla"}}));
    EXPECT_EQ(songItem().name, "Evening") << "an item still named after its song follows the new title";
}

TEST_F(SongToolsTest, aSlideThatCannotBeDrawnChangesNothing)
{
    // The platform's own sentence must reach the agent unchanged, and the show must have no edit,
    // so drawing has to come first.
    platform->slideFailure = "The slide couldn't be drawn.";
    EXPECT_EQ(refusal("add_song", JSONValue::object({{"lyrics", lyrics}})), "The slide couldn't be drawn.");
    EXPECT_TRUE(host->edits.empty());
}

// A new song whose pages the show's disk refused was refused with the reason, also where the disk
// only errs for a while (a share gone away), where one that doesn't answer at all is taken. Now
// there it is taken, in the show with its cue, its pages drawn once the disk takes them; a disk
// that refuses for good (a full stick) still refuses it, the agent holding its words.
TEST_F(SongToolsTest, aNewSongWhosePagesTheDiskRefusesIsTakenOnlyWhereTheDiskErrsForAWhile)
{
    // One disk error, by its errno value, and whether the song is still taken into the show.
    struct Row {
        const char* name;
        int error;
        bool taken;
    };
    for (const Row& row : {Row{"input/output", EIO, true}, Row{"not connected", ENOTCONN, true},
                           Row{"host down", EHOSTDOWN, true}, Row{"no space", ENOSPC, false}}) {
        SCOPED_TRACE(row.name);
        // Each row gets a fresh show and an empty edit list. Otherwise a song taken in an earlier
        // row would satisfy songItem, and its edits would fail the row that must have none.
        open(makeShow({makeSection("Main", {video})}));
        host->edits.clear();
        platform->slidesRefused = row.error;
        // Takes the system's text for the error, so the expected sentence doesn't depend on the
        // platform's wording.
        const std::string reason = std::generic_category().message(row.error);
        // Uses call because a row may end in success or in refusal.
        const AgentResponse answer = call("add_song", JSONValue::object({{"lyrics", lyrics}}));
        if (!row.taken) {
            EXPECT_EQ(answer.error, "The slides couldn't be written: " + reason + ".");
            EXPECT_TRUE(host->edits.empty());
            continue;
        }
        ASSERT_TRUE(answer.ok) << answer.error.value_or("");
        // The call succeeds, so this note is where the agent learns that the slides aren't drawn
        // yet.
        EXPECT_EQ(
            *answer.result->member("note"),
            JSONValue(
                "The slides couldn't be written: " + reason +
                ". The change is kept in the show, and its slides are drawn once the disk takes them."));
        EXPECT_EQ(songItem().name, "Morning Light");
        EXPECT_EQ(*answer.result->member("cue")->member("name"), JSONValue("Morning Light"));
    }
}

} // namespace
} // namespace QRVNLiveAgentTests
