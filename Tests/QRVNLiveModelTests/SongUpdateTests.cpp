/*
 * Checks how a deck of lyric slides is merged with an edited song, so that new words arrive
 * without losing what the operator did to the slides. A typical test builds an item from text,
 * changes its slides directly, passes an edited song to updatingSong() and compares the resulting
 * slides as text. A lyric slide has a lyricSource whose baseline holds what the song gives for it,
 * even where the slide itself keeps an operator's value. The deck also lists these sources
 * separately, which lets a slide deleted on purpose stay deleted. updatingSong() returns a new
 * item, so one starting item can serve several edits.
 */
#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// At two lines per slide this gives four slides, which the tests address by index: 0 is Verse 1, 1
// the chorus, 2 Verse 2 and 3 the chorus again from the bare last heading. There is no line break
// at the end, so text appended to it has to begin with one.
const std::string hymn = "Title: Grace\n"
                         "[Verse 1]\nv1a\nv1b\n"
                         "[Chorus]\nc1\nc2\n"
                         "[Verse 2]\nv2a\nv2b\n"
                         "[Chorus]";

// Has neither song nor deck, so the first updatingSong() on it lays out a new deck.
MediaItem emptyItem() {
    return MediaItem(UUID::random(), MediaKind::deck, "Song", "made", std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

MediaItem songItem(const std::string& text, LyricLook look = LyricLook::overBackground,
                   std::int64_t lines = 2) {
    // The starting deck comes from updatingSong() itself, so its slides and sources are the ones a
    // real first import would have.
    return emptyItem().updatingSong(Song::parsing(text, look, lines));
}

// The song as the lyrics sheet would hand it back after the operator edited the text.
Song edited(const MediaItem& item, const std::string& text) {
    // Look and line count are not part of the text, so they are taken from the item, which must
    // already hold a song. The parsed sections don't bring the item's ids along; carrying those
    // over is left to updatingSong().
    Song song = Song::parsing(text, item.song->look, item.song->linesPerSlide);
    // Parsing switches the credits on, so without this line an edit to the words would bring back
    // credits the operator had turned off.
    song.showsCredits = item.song->showsCredits;
    return song;
}

// Gives a reference into the item, so changes through it act as operator edits on the deck. The
// item must have a deck with made slides.
std::vector<MadeSlide>& slides(MediaItem& item) {
    return *item.deck->made;
}

// Each slide as its lyric text, in brackets when it is a plain slide.
std::vector<std::string> shape(const MediaItem& item) {
    std::vector<std::string> out;
    for (const MadeSlide& slide : *item.deck->made) {
        // The dash marks a slide without a lyric box, which keeps it apart from one whose text is
        // empty.
        const auto box = slide.lyricBox();
        const std::string text = box ? box->text : "-";
        out.push_back(slide.lyricSource ? text : "(" + text + ")");
    }
    return out;
}

// Slide ids and source ids are checked in separate sets because a fresh slide has the same id as
// its source. The sources are read from the deck's list and not from the slides, since a copied
// slide rightly shares its source with the original.
void expectUniqueIdentities(const MediaItem& item) {
    std::set<UUID> slideIDs;
    for (const MadeSlide& slide : *item.deck->made)
        EXPECT_TRUE(slideIDs.insert(slide.id).second) << "duplicate slide id " << slide.id.string();
    std::set<UUID> sourceIDs;
    for (const LyricSlideSource& source : item.deck->lyricSources.value_or(std::vector<LyricSlideSource>{}))
        EXPECT_TRUE(sourceIDs.insert(source.id).second) << "duplicate source id " << source.id.string();
}

// A title slide without a lyricSource, standing for one the operator made. It gets no box list,
// yet shape() still finds its text.
MadeSlide plainSlide(const std::string& text) {
    return MadeSlide(UUID::random(), MadeSlide::Layout::title, text, "", 0x101010, std::nullopt, "",
                     std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

} // namespace

TEST(SongUpdate, AnItemWithoutASongGetsAFreshLyricsDeck) {
    MediaItem item = emptyItem();
    // Starts from an imported deck with a page, a note, a group and a backdrop, so the checks can
    // show that none of it is left beside the lyrics.
    item.deck = DeckInfo({"a.png"}, {"n"}, {DeckGroup("G", 0)}, "PDF", std::nullopt, std::nullopt,
                         CountdownLook::Backdrop::color(0x112233));
    const Song song = Song::parsing(hymn, LyricLook::overBackground, 2);
    const MediaItem updated = item.updatingSong(song);
    EXPECT_EQ(updated.song, song);
    const DeckInfo& deck = *updated.deck;
    EXPECT_EQ(deck.source, "Lyrics");
    EXPECT_TRUE(deck.pages.empty() && deck.notes.empty() && deck.groups.empty());
    EXPECT_EQ(deck.background, std::nullopt);
    // The sizes have to be right before the loop below indexes both vectors.
    ASSERT_EQ(deck.made->size(), 4u);
    ASSERT_EQ(deck.lyricSources->size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // On a fresh deck the list matches the slides one to one, and each slide starts with the
        // id of its source.
        EXPECT_EQ((*deck.lyricSources)[i], *(*deck.made)[i].lyricSource);
        EXPECT_EQ((*deck.made)[i].id, (*deck.lyricSources)[i].id);
    }
}

TEST(SongUpdate, TheSameSongChangesNothing) {
    MediaItem fresh = songItem(hymn);
    MediaItem touched = fresh;
    slides(touched)[0].color = 0x330000;
    (*slides(touched)[1].boxes)[0].x = 0.2;
    (*slides(touched)[1].boxes)[0].text = "retyped";
    slides(touched)[2].notes = "Watch the band";
    // Index 2 is where Verse 2 was, so this pushes it to 3 and the last chorus to 4; the erase
    // that follows therefore removes that chorus.
    slides(touched).insert(slides(touched).begin() + 2, plainSlide("Announcement"));
    slides(touched).erase(slides(touched).begin() + 4);
    MediaItem reordered = fresh;
    std::swap(slides(reordered)[0], slides(reordered)[2]);

    for (const MediaItem* item : {&fresh, &touched, &reordered}) {
        const MediaItem again = item->updatingSong(*item->song);
        // Compares whole items, so the deleted chorus must not return, and neither the recoloured
        // slide nor the swapped order may be put right.
        EXPECT_EQ(again, *item);
        // Reading the song back from its text must also end in an equal item, which requires the
        // old section ids to be found again.
        EXPECT_EQ(again.updatingSong(edited(again, again.song->text())), *item)
            << "the song read back from its text";
        expectUniqueIdentities(again);
    }
}

TEST(SongUpdate, ARenamedSectionKeepsItsSlides) {
    MediaItem item = songItem(hymn);
    slides(item)[2].color = 0x002200;
    std::string text = hymn;
    // 9 is the length of "[Verse 2]"; the lines below it stay the same, and that is how the
    // renamed section is recognised.
    text.replace(text.find("[Verse 2]"), 9, "[Verse 3]");
    const MediaItem updated = item.updatingSong(edited(item, text));
    const auto& made = *updated.deck->made;
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[2].id, slides(item)[2].id);
    EXPECT_EQ(made[2].color, 0x002200);
    EXPECT_EQ(made[2].sectionName, "Verse 3");
    // The chorus slide's note is generated from what follows it, so a rename changes a slide of
    // another section too.
    EXPECT_EQ(made[1].notes, "Next: Verse 3");
    EXPECT_EQ(updated.song->sections[2].id, item.song->sections[2].id);
    expectUniqueIdentities(updated);

    // A note the operator wrote stays.
    MediaItem noted = item;
    // A note that differs from the generated one counts as the operator's and is no longer
    // rewritten.
    slides(noted)[1].notes = "Key change";
    EXPECT_EQ(noted.updatingSong(edited(noted, text)).deck->made->at(1).notes, "Key change");
}

TEST(SongUpdate, AnEditedLineMatchesByPageAndKeepsTheOperatorsChanges) {
    // One line per slide, so each line is a page of its own and an edited line can be matched by
    // its page.
    MediaItem item = songItem("[Verse 1]\na\nb\nc\n[Chorus]\nx", LyricLook::overBackground, 1);
    ASSERT_EQ(shape(item), (std::vector<std::string>{"a", "b", "c", "x"}));
    (*slides(item)[1].boxes)[0].y = 0.5;     // moved
    (*slides(item)[2].boxes)[0].text = "C!"; // retyped
    // A copy, kept to compare ids after the update.
    const std::vector<MadeSlide> before = slides(item);

    const MediaItem updated = item.updatingSong(edited(item, "[Verse 1]\na\nB\nsee\n[Chorus]\nx"));
    // The second slide was merely moved, so it takes the new word B and keeps its place. The third
    // was retyped, so it keeps "C!" although its line is now "see".
    EXPECT_EQ(shape(updated), (std::vector<std::string>{"a", "B", "C!", "x"}));
    const auto& made = *updated.deck->made;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(made[i].id, before[i].id);
    EXPECT_EQ((*made[1].boxes)[0].y, 0.5);
    EXPECT_EQ((*made[1].boxes)[0].size, 84);
    // The baseline moves on to the new word even though the slide doesn't show it, so it always
    // tells what the song would give here.
    EXPECT_EQ(made[2].lyricSource->baseline.boxes[0].text, "see");
    // The words changed but the name did not, which is enough for the section to keep its id.
    EXPECT_EQ(updated.song->sections[0].id, item.song->sections[0].id);
    expectUniqueIdentities(updated);
}

TEST(SongUpdate, ARemovedSectionLeavesOnlyTheOperatorsSlides) {
    MediaItem item = songItem(hymn);
    const std::string withoutVerse2 = "Title: Grace\n[Verse 1]\nv1a\nv1b\n[Chorus]\nc1\nc2\n[Chorus]";
    const MediaItem untouched = item.updatingSong(edited(item, withoutVerse2));
    // Nobody touched the Verse 2 slide, so it goes together with its section.
    EXPECT_EQ(shape(untouched), (std::vector<std::string>{"v1a\nv1b", "c1\nc2", "c1\nc2"}));

    slides(item)[2].color = 0x000033;
    const MediaItem recoloured = item.updatingSong(edited(item, withoutVerse2));
    // The recoloured slide stays in its place but loses its lyricSource, shown by the brackets,
    // and so is a plain slide from now on.
    EXPECT_EQ(shape(recoloured), (std::vector<std::string>{"v1a\nv1b", "c1\nc2", "(v2a\nv2b)", "c1\nc2"}));
    expectUniqueIdentities(recoloured);

    // A recoloured first slide whose section goes stays among the leading slides.
    MediaItem first = songItem(hymn);
    slides(first)[0].color = 0x000033;
    const MediaItem withoutVerse1 =
        first.updatingSong(edited(first, "[Verse 2]\nv2a\nv2b\n[Chorus]\nc1\nc2\n[Verse 2]"));
    EXPECT_EQ(shape(withoutVerse1),
              (std::vector<std::string>{"(v1a\nv1b)", "v2a\nv2b", "c1\nc2", "v2a\nv2b"}));
}

TEST(SongUpdate, ACopiedSlideFollowsItsSourceAndOutlivesIt) {
    MediaItem item = songItem(hymn);
    // The copy keeps the lyricSource of the original and gets its own slide id, so two slides now
    // follow one source.
    MadeSlide copy = slides(item)[1];
    copy.id = UUID::random();
    slides(item).insert(slides(item).begin() + 2, copy);

    std::string text = hymn;
    text.replace(text.find("c2"), 2, "c2!");
    const MediaItem merged = item.updatingSong(edited(item, text));
    // Both slides of the first chorus take the new line, and so does the second singing, which has
    // its own source.
    EXPECT_EQ(shape(merged),
              (std::vector<std::string>{"v1a\nv1b", "c1\nc2!", "c1\nc2!", "v2a\nv2b", "c1\nc2!"}));
    expectUniqueIdentities(merged);

    const MediaItem withoutChorus =
        item.updatingSong(edited(item, "Title: Grace\n[Verse 1]\nv1a\nv1b\n[Verse 2]\nv2a\nv2b"));
    EXPECT_EQ(shape(withoutChorus), (std::vector<std::string>{"v1a\nv1b", "(c1\nc2)", "v2a\nv2b"}));
    // The id shows which of the two stayed: the operator's copy does, although its words were
    // never edited, while the untouched original goes.
    EXPECT_EQ(withoutChorus.deck->made->at(1).id, copy.id);
}

TEST(SongUpdate, EachSingingOfAChorusHasItsOwnSlides) {
    MediaItem item = songItem(hymn);
    slides(item)[3].notes = "last chorus";
    // Occurrences count from 0, so the second singing of the chorus is number 1.
    EXPECT_EQ(slides(item)[3].lyricSource->occurrence, 1);
    // Adds a third singing at the end. The operator's note must stay with the second and not move
    // to whichever slide is now last.
    const MediaItem three = item.updatingSong(edited(item, hymn + "\n[Chorus]"));
    const auto& made = *three.deck->made;
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[3].notes, "last chorus");
    EXPECT_EQ(made[3].id, slides(item)[3].id);
    EXPECT_EQ(made[4].lyricSource->occurrence, 2);
    // The new slide is the last one and gets the closing note that is generated there.
    EXPECT_EQ(made[4].notes, "End of song");
    EXPECT_EQ(three.deck->lyricSources->size(), 5u);
    expectUniqueIdentities(three);
}

TEST(SongUpdate, MoreLinesPerSlideMergeByTextThenPage) {
    MediaItem item = songItem("[Verse 1]\na\nb\nc\nd\ne\nf\n[Chorus]\nx\ny", LyricLook::overBackground, 2);
    ASSERT_EQ(shape(item), (std::vector<std::string>{"a\nb", "c\nd", "e\nf", "x\ny"}));
    // The ids are saved first, to tell afterwards which old slide became which new one.
    const UUID chorusSlide = slides(item)[3].id;
    const UUID firstSlide = slides(item)[0].id;
    slides(item)[2].color = 0x222222; // edited surplus slide

    // Copies the song instead of parsing it again, so only the line count differs.
    Song song = *item.song;
    song.linesPerSlide = 4;
    const MediaItem updated = item.updatingSong(song);
    // Six lines with room for four are split evenly, three and three, and not four and two. The
    // first two verse slides take these pages; the third has none left and stays as a plain slide
    // because it was recoloured. The chorus is still one slide with the same text and keeps its
    // id.
    EXPECT_EQ(shape(updated), (std::vector<std::string>{"a\nb\nc", "d\ne\nf", "(e\nf)", "x\ny"}));
    EXPECT_EQ(updated.deck->made->at(0).id, firstSlide);
    EXPECT_EQ(updated.deck->made->at(3).id, chorusSlide);
    expectUniqueIdentities(updated);
}

TEST(SongUpdate, ANewLookReachesWhatTheOperatorLeftAlone) {
    MediaItem item = songItem(hymn, LyricLook::lowerThird);
    slides(item)[1].color = 0x440000;         // recoloured: keeps its clear flag and colour
    (*slides(item)[2].boxes)[0].x = 0.2;      // moved: keeps x, follows the rest
    slides(item)[3].imageID = UUID::random(); // a picture: keeps its clear flag

    Song song = *item.song;
    song.look = LyricLook::onBlack;
    const MediaItem updated = item.updatingSong(song);
    const auto& made = *updated.deck->made;
    // The lower-third look had set the clear flag. This slide was left alone, so the flag goes
    // away with the old look and the boxes take the new measures; the second box holds the
    // credits.
    EXPECT_EQ(made[0].isClear, std::nullopt);
    EXPECT_EQ((*made[0].boxes)[0].y, 0.14);
    EXPECT_EQ((*made[0].boxes)[0].size, 84);
    EXPECT_EQ((*made[0].boxes)[1].y, 0.9);
    EXPECT_EQ(made[1].isClear, true);
    EXPECT_EQ(made[1].color, 0x440000);
    EXPECT_EQ(made[2].isClear, std::nullopt);
    // Boxes are merged value by value: the operator's x stays, while y and height come from the
    // new look.
    EXPECT_EQ((*made[2].boxes)[0].x, 0.2);
    EXPECT_EQ((*made[2].boxes)[0].y, 0.14);
    EXPECT_EQ((*made[2].boxes)[0].height, 0.72);
    EXPECT_EQ(made[3].isClear, true);
    // The baseline follows the new look on all slides, including the two that keep their own clear
    // flag.
    for (const MadeSlide& slide : made)
        EXPECT_EQ(slide.lyricSource->baseline.isClear, false);
}

TEST(SongUpdate, CreditsSwitchedOff) {
    MediaItem item = songItem(hymn);
    Song song = *item.song;
    song.showsCredits = false;
    // The first slide starts with a lyric box and a credits box; an untouched credits box goes
    // when the credits are switched off.
    EXPECT_EQ(item.updatingSong(song).deck->made->at(0).boxes->size(), 1u);

    (*slides(item)[0].boxes)[1].text = "Words: J. Newton";
    // Retyped credits are the operator's text, so the box stays although the song no longer asks
    // for it. The baseline has one box, which records that difference.
    const MadeSlide kept = item.updatingSong(song).deck->made->at(0);
    ASSERT_EQ(kept.boxes->size(), 2u);
    EXPECT_EQ((*kept.boxes)[1].text, "Words: J. Newton");
    EXPECT_EQ(kept.lyricSource->baseline.boxes.size(), 1u);
}

TEST(SongUpdate, ADeletedLyricSlideStaysDeleted) {
    MediaItem item = songItem(hymn);
    // Read before the erase, because the slide and its source go together.
    const UUID deletedSource = slides(item)[2].lyricSource->id;
    slides(item).erase(slides(item).begin() + 2);
    std::string text = hymn;
    text.replace(text.find("c2"), 2, "c2!");
    MediaItem updated = item.updatingSong(edited(item, text));
    // A second update in a row, so the deletion must be remembered beyond the first. The new
    // bridge does get its slide, which shows that missing slides are told apart from new lyrics.
    updated = updated.updatingSong(edited(updated, text + "\n[Bridge]\nb"));
    EXPECT_EQ(shape(updated), (std::vector<std::string>{"v1a\nv1b", "c1\nc2!", "c1\nc2!", "b"}));
    bool listed = false;
    // The entry left in the list is the record that this slide existed once and was removed.
    for (const LyricSlideSource& source : *updated.deck->lyricSources)
        listed = listed || source.id == deletedSource;
    EXPECT_TRUE(listed) << "the deleted slide's source stays listed";
    expectUniqueIdentities(updated);
}

TEST(SongUpdate, PlainSlidesTravelWithTheLyricSlideBeforeThem) {
    MediaItem item = songItem(hymn);
    // Index 3 comes straight after Verse 2. This insertion is done first, because the one at the
    // front moves all later indices by one.
    slides(item).insert(slides(item).begin() + 3, plainSlide("Offering"));
    slides(item).insert(slides(item).begin(), plainSlide("Welcome"));
    // Sung order V1 C V2 C becomes V2 C V1.
    Song song = *item.song;
    ASSERT_TRUE(song.setOrder("V2 C V1").empty());
    const MediaItem updated = item.updatingSong(song);
    // "Offering" moves along with Verse 2, the slide before it. "Welcome" has no lyric slide
    // before it and stays at the front.
    EXPECT_EQ(shape(updated),
              (std::vector<std::string>{"(Welcome)", "v2a\nv2b", "(Offering)", "c1\nc2", "v1a\nv1b"}));
    expectUniqueIdentities(updated);
}

TEST(SongUpdate, AfterTheOperatorReorderedNewLyricsGoBeforeTheNextLaterPart) {
    MediaItem item = songItem(hymn);
    std::swap(slides(item)[0], slides(item)[1]); // C, V1, V2, C
    std::string text = hymn;
    // Puts the bridge before the first chorus, so the song runs Verse 1, Bridge, Chorus, Verse 2,
    // Chorus, and then the tag added below.
    text.replace(text.find("[Chorus]"), 0, "[Bridge]\nbr\n");
    const MediaItem updated = item.updatingSong(edited(item, text + "\n[Tag]\nt"));
    // The part after the bridge is the chorus, which the operator has moved to the front, so the
    // bridge lands before it and not after Verse 1. Nothing follows the tag, so it goes to the
    // end.
    EXPECT_EQ(shape(updated),
              (std::vector<std::string>{"br", "c1\nc2", "v1a\nv1b", "v2a\nv2b", "c1\nc2", "t"}));
    expectUniqueIdentities(updated);
}

TEST(SongUpdate, RemovingAllLyricsLeavesOneBlankSlide) {
    MediaItem item = songItem(hymn);
    const MediaItem cleared = item.updatingSong(edited(item, "Title: Grace"));
    // A deck is not left without slides: with no lyrics and nothing worth keeping, one blank slide
    // takes their place.
    ASSERT_EQ(cleared.deck->made->size(), 1u);
    const MadeSlide& blank = cleared.deck->made->front();
    EXPECT_EQ(blank.layout, MadeSlide::Layout::solid);
    // The box list is present and empty, which is not the same as having none.
    EXPECT_EQ(blank.boxes, std::vector<TextBox>{});
    EXPECT_EQ(blank.color, 0);
    EXPECT_FALSE(blank.isClear || blank.lyricSource || blank.sectionName);
    EXPECT_TRUE(cleared.deck->lyricSources->empty());

    slides(item)[1].notes = "keep me";
    // The slide with the operator's note stays as a plain slide, so here no blank one is added.
    EXPECT_EQ(shape(item.updatingSong(edited(item, ""))), (std::vector<std::string>{"(c1\nc2)"}));
}

TEST(SongUpdate, AnItemWithASongButNoDeckIsLeftAlone) {
    MediaItem item = emptyItem();
    item.song = Song::parsing(hymn, LyricLook::onBlack, 2);
    // Even the song stays the old one, unlike an item without a song, which gets a new deck.
    EXPECT_EQ(item.updatingSong(Song::parsing("other", LyricLook::onBlack, 2)), item);
}

TEST(SongUpdate, SectionIdentitiesCarryOver) {
    const Song old = Song::parsing("[Verse 1]\na\n[Chorus]\nb\n[Bridge]\nc\n[Tag]\nd", LyricLook::onBlack, 2);
    // Renamed with the same text, edited under the same name, moved, and both changed.
    const Song changed =
        Song::parsing("[Ending]\nd\n[Verse 1]\nA\n[Refrain]\nb\n[Outro]\nz", LyricLook::onBlack, 2);
    // Ending has the words of Tag and Refrain those of Chorus, so both take those ids, while Verse
    // 1 is matched by its name. Outro shares neither with the leftover Bridge and must not take
    // its id.
    const Song kept = changed.preservingSectionIDs(old);
    EXPECT_EQ(kept.sections[0].id, old.sections[3].id);
    EXPECT_EQ(kept.sections[1].id, old.sections[0].id);
    EXPECT_EQ(kept.sections[2].id, old.sections[1].id);
    EXPECT_NE(kept.sections[3].id, old.sections[2].id);
    // The order refers to sections by id, so it has to be rewritten along with them or it would
    // point at nothing.
    EXPECT_EQ(kept.order, (std::vector<UUID>{kept.sections[0].id, kept.sections[1].id, kept.sections[2].id,
                                             kept.sections[3].id}));

    // Two new sections never take one old identity.
    const Song twice =
        Song::parsing("[Chorus]\nb\n[chorus]\nb2", LyricLook::onBlack, 2).preservingSectionIDs(old);
    EXPECT_EQ(twice.sections[0].id, old.sections[1].id);
    EXPECT_NE(twice.sections[1].id, old.sections[1].id);
}

// A section identity is never shared after carrying over: where one section keeps its own identity
// and another would take it, no two sections, nor the sung order, point at one identity.
TEST(SongUpdate, SectionIdentityIsNeverSharedAfterCarryingOver) {
    const Song old = Song::parsing("[Verse 1]\na\n[Chorus]\nb", LyricLook::onBlack, 2);
    Song agent = Song::parsing("[Verse 1]\na\n[Bridge]\nx", LyricLook::onBlack, 2);
    // Changed in the order below as well, so that the sung order still points at an existing
    // section.
    agent.sections[1].id = old.sections[0].id; // the bridge arrives carrying the verse's identity
    agent.order[1] = old.sections[0].id;
    const Song kept = agent.preservingSectionIDs(old);
    EXPECT_NE(kept.sections[0].id, kept.sections[1].id);
    std::vector<std::string> sungNames;
    // Reading the names through the order shows that each entry finds its own section; with a
    // shared id, one of them could come up in place of the other.
    for (const SongSection& section : kept.sungSections())
        sungNames.push_back(section.name);
    EXPECT_EQ(sungNames, (std::vector<std::string>{"Verse 1", "Bridge"}));
}

// Random operator edits between song edits: after every update the identities stay unique, and
// updating again with the same song changes nothing.
TEST(SongUpdate, AnyMixOfEditsKeepsIdentitiesUniqueAndUpdatesSettle) {
    // The versions include an added section, a new order, renamed sections, an empty text and a
    // song with nothing in common with the hymn.
    const std::vector<std::string> versions = {
        hymn,
        hymn + "\n[Bridge]\nbr1\nbr2\nbr3",
        "Title: Grace\n[Verse 1]\nv1a\nv1b\n[Chorus]\nc1\nc2\n[Chorus]\n[Verse 2]\nv2a\nv2b",
        "[Verse 2]\nv2a\nchanged\n[Chorus]\nc1\nc2\n[Verse 1]\nv1a\nv1b\n[Chorus]\n[Chorus]",
        "Title: Grace\nAuthor: Newton\n[Verse One]\nv1a\nv1b\n[Refrain]\nc1\nc2\n[Refrain]",
        "",
        "[Tag]\nt",
    };
    // A fixed seed makes a failing round come up again with the same standard library; the numbers
    // drawn by the distribution may differ between libraries.
    std::mt19937 random(20240613);
    // Gives an index below count. The count must not be 0, as count - 1 would wrap around to the
    // largest value.
    const auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    MediaItem item = songItem(hymn);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Refers into the current item, so it may be used only up to the assignment at the end of
        // the round.
        auto& made = slides(item);
        if (!made.empty()) {
            const std::size_t at = pick(made.size());
            switch (pick(7)) {
            case 0:
                made[at].color = 0x100000 * static_cast<std::int64_t>(pick(8));
                break;
            case 1:
                made.erase(made.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 2: {
                MadeSlide copy = made[at];
                // Without a new id the copy itself would break the uniqueness that is checked
                // below.
                copy.id = UUID::random();
                made.insert(made.begin() + static_cast<std::ptrdiff_t>(at), copy);
                break;
            }
            case 3:
                made.insert(made.begin() + static_cast<std::ptrdiff_t>(at), plainSlide("Note"));
                break;
            case 4:
                std::swap(made[at], made[pick(made.size())]);
                break;
            case 5:
                // Plain slides have no box list and the blank slide has an empty one, so both have
                // to be ruled out before the first box is moved.
                if (made[at].boxes && !made[at].boxes->empty())
                    (*made[at].boxes)[0].x = 0.01 * static_cast<double>(pick(50));
                break;
            default:
                made[at].notes = "note " + std::to_string(round);
                break;
            }
        }
        Song song = edited(item, versions[pick(versions.size())]);
        song.linesPerSlide = 1 + static_cast<std::int64_t>(pick(3));
        song.look = allCases<LyricLook>()[pick(3)];
        song.showsCredits = pick(2) == 0;
        // The result is the start of the next round, so leftover slides and remembered deletions
        // pile up over the 150 rounds.
        item = item.updatingSong(song);
        expectUniqueIdentities(item);
        ASSERT_FALSE(item.deck->made->empty());
        // Uses the stored song, whose section ids have been carried over. A second update with it
        // must change nothing.
        EXPECT_EQ(item.updatingSong(*item.song), item);
    }
}
