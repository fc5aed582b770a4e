/*
 * Checks how a song becomes slides and how a slide knows whether someone has edited it by hand.
 * Song::parsing reads the text into sections and an order of singing; madeSlides() walks that
 * order, splits each section into parts and builds text boxes for the chosen look. Every generated
 * slide carries a lyricSource with its section, occurrence, page and a baseline copy of its
 * content. Comparing the slide with that baseline is what hasManualLyricEdits() reports.
 * Identifiers are new on each generation, so comparisons between generations have to align them
 * first.
 */
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Numbered from 1 so that each line is distinct and a swapped order shows; a count of 0 gives no
// lines.
std::vector<std::string> lines(int count) {
    std::vector<std::string> out;
    for (int i = 1; i <= count; ++i)
        out.push_back("line " + std::to_string(i));
    return out;
}

std::vector<std::size_t> sizes(const std::vector<std::vector<std::string>>& parts) {
    std::vector<std::size_t> out;
    for (const auto& part : parts)
        out.push_back(part.size());
    return out;
}

// Verse 1, Chorus, Verse 2 sung V1 C V2 C, one slide per section.
Song fourSlideSong() {
    // The last [Chorus] has no lines of its own, so it sings the earlier chorus again instead of
    // adding a section. The title line supplies the only credit text, which puts a second box on
    // the first slide.
    return Song::parsing("Title: Grace\n[Verse 1]\na\n[Chorus]\nb\n[Verse 2]\nc\n[Chorus]",
                         LyricLook::overBackground, 4);
}

} // namespace

TEST(SongSlides, BalancedSplit) {
    struct Case {
        int lines;
        std::int64_t limit;
        std::vector<std::size_t> expected;
    };
    // The limit is first brought into 1 to 8, then the lines are spread over as few parts as
    // possible. With 10 lines and limit 4, three parts are needed, and 10 / 3 rounded up gives 4
    // per part: 4, 4, 2. With 9 lines and limit 20 the limit becomes 8, two parts are needed, and
    // the split is 5 and 4, not 8 and 1.
    const std::vector<Case> cases = {
        {0, 4, {}},         {1, 1, {1}},          {1, 8, {1}},       {5, 4, {3, 2}},    {9, 4, {3, 3, 3}},
        {10, 4, {4, 4, 2}}, {7, 2, {2, 2, 2, 1}}, {7, 3, {3, 3, 1}}, {3, 0, {1, 1, 1}}, {2, -7, {1, 1}},
        {9, 20, {5, 4}},    {16, 9, {8, 8}},      {8, 8, {8}},       {4, 3, {2, 2}},
    };
    for (const Case& c : cases) {
        const auto parts = Song::parts(lines(c.lines), c.limit);
        EXPECT_EQ(sizes(parts), c.expected) << c.lines << " lines, limit " << c.limit;
        // Sizes alone would not notice lost, repeated or swapped lines, so the parts are joined
        // again and compared with the input.
        std::vector<std::string> joined;
        for (const auto& part : parts)
            joined.insert(joined.end(), part.begin(), part.end());
        EXPECT_EQ(joined, lines(c.lines)) << "lines keep their order";
    }
}

TEST(SongSlides, SectionSlidesNeverSpanStanzas) {
    // Three lines would fit a limit of 4, yet the blank line between them forces a second slide.
    EXPECT_EQ(SongSection(UUID::random(), "V", "a\nb\n\nc").slides(4),
              (std::vector<std::string>{"a\nb", "c"}));
    EXPECT_EQ(SongSection(UUID::random(), "V", "1\n2\n3\n4\n5").slides(3),
              (std::vector<std::string>{"1\n2\n3", "4\n5"}));
    // A line holding just a space is not a stanza break: it counts as a lyric line and, as limit 0
    // acts as 1, gets a slide of its own.
    EXPECT_EQ(SongSection(UUID::random(), "V", "a\n \nb").slides(0),
              (std::vector<std::string>{"a", " ", "b"}));
    // Repeated and trailing blank lines add no empty slides.
    EXPECT_EQ(SongSection(UUID::random(), "V", "a\n\n\nb\n\n").slides(8),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(SongSection(UUID::random(), "V", "").slides(2).empty());
    EXPECT_TRUE(SongSection(UUID::random(), "V", "\n\n\n").slides(2).empty());
}

TEST(SongSlides, NotesSectionNamesAndOccurrences) {
    const Song song = fourSlideSong();
    const std::vector<MadeSlide> slides = song.madeSlides();
    ASSERT_EQ(slides.size(), 4u);
    std::vector<std::string> notes;
    for (const MadeSlide& slide : slides)
        notes.push_back(slide.notes);
    // The note announces the section sung next, so both choruses and both verses follow the order
    // of singing and not the order of writing.
    EXPECT_EQ(notes,
              (std::vector<std::string>{"Next: Chorus", "Next: Verse 2", "Next: Chorus", "End of song"}));
    // Both choruses come from one section, so the section identifier cannot tell them apart; the
    // occurrence, counted from 0, does.
    EXPECT_EQ(slides[1].lyricSource->sectionID, slides[3].lyricSource->sectionID);
    EXPECT_EQ(slides[1].lyricSource->occurrence, 0);
    EXPECT_EQ(slides[3].lyricSource->occurrence, 1);
    EXPECT_EQ(slides[3].lyricSource->page, 0);
    EXPECT_EQ(slides[3].sectionName, "Chorus");

    for (const MadeSlide& slide : slides) {
        EXPECT_EQ(slide.lyricSource->id, slide.id);
        EXPECT_EQ(slide.layout, MadeSlide::Layout::title);
        // The words live in the boxes; the slide's own title and text stay empty.
        EXPECT_TRUE(slide.title.empty() && slide.text.empty());
        EXPECT_EQ(slide.color, 0);
        EXPECT_FALSE(slide.imageID || slide.importedPage || slide.sectionNames);
        // Taking a baseline of the untouched slide must give back the stored one, otherwise a
        // fresh slide would count as edited.
        EXPECT_EQ(slide.lyricSource->baseline, LyricSlideBaseline(slide));
        EXPECT_FALSE(slide.hasManualLyricEdits());
    }
}

TEST(SongSlides, ASectionOfSeveralSlides) {
    // Six lines at two per slide make three slides for the verse, and the bridge adds the fourth.
    Song song = Song::parsing("[Verse 1]\n1\n2\n3\n4\n5\n6\n[Bridge]\nx", LyricLook::onBlack, 2);
    const SongSection empty(UUID::random(), "Chorus", "");
    song.sections.push_back(empty);
    // A section is sung only if the order holds its identifier, so the empty chorus is added to
    // both lists, between verse and bridge.
    song.order.insert(song.order.begin() + 1, empty.id);
    const std::vector<MadeSlide> slides = song.madeSlides();
    ASSERT_EQ(slides.size(), 4u);
    EXPECT_EQ(slides[0].sectionName, "Verse 1");
    // Only the first slide of a section carries its name, and only the last one announces what
    // follows.
    EXPECT_EQ(slides[1].sectionName, std::nullopt);
    EXPECT_EQ(slides[2].sectionName, std::nullopt);
    EXPECT_EQ(slides[0].notes, "");
    EXPECT_EQ(slides[1].notes, "");
    EXPECT_EQ(slides[2].notes, "Next: Bridge") << "a section without lines is not named";
    EXPECT_EQ(slides[3].notes, "End of song");
    // Pages count from 0 within a section, so the third slide is page 2.
    EXPECT_EQ(slides[2].lyricSource->page, 2);
    EXPECT_EQ(Song::lyricLines(slides[2]), (std::vector<std::string>{"5", "6"}));
}

TEST(SongSlides, CreditsOnlyOnTheFirstSlide) {
    Song song = fourSlideSong();
    // Builds the slides afresh on each call, so changes to the song between the calls take effect.
    auto boxCounts = [](const Song& s) {
        std::vector<std::size_t> counts;
        for (const MadeSlide& slide : s.madeSlides())
            counts.push_back(slide.boxes->size());
        return counts;
    };
    EXPECT_EQ(boxCounts(song), (std::vector<std::size_t>{2, 1, 1, 1}));
    EXPECT_EQ(song.madeSlides()[0].boxes->at(1).text, "Grace");
    song.showsCredits = false;
    EXPECT_EQ(boxCounts(song), (std::vector<std::size_t>{1, 1, 1, 1}));
    song.showsCredits = true;
    // With the title gone no credit text is left, and no empty box may appear in its place,
    // although credits are switched on.
    song.title.clear();
    EXPECT_EQ(boxCounts(song), (std::vector<std::size_t>{1, 1, 1, 1}));
}

TEST(SongSlides, BoxesAndClearBackgroundPerLook) {
    struct Case {
        LyricLook look;
        double lyricY, lyricHeight, lyricSize, creditY, creditHeight, creditSize;
        // The slide's flag can be absent while the baseline holds a plain yes or no: on black the
        // slide has no value and the baseline says false.
        std::optional<bool> isClear;
        bool baselineClear;
    };
    // The credit box stays clear of the lyric box. In the first two looks it sits below, at 0.9,
    // after lyrics that end at 0.14 + 0.72 = 0.86. In the lower third it sits above, ending at
    // 0.64 + 0.05 = 0.69 just before the lyrics at 0.7.
    const std::vector<Case> cases = {
        {LyricLook::overBackground, 0.14, 0.72, 84, 0.9, 0.06, 26, true, true},
        {LyricLook::onBlack, 0.14, 0.72, 84, 0.9, 0.06, 26, std::nullopt, false},
        {LyricLook::lowerThird, 0.7, 0.24, 60, 0.64, 0.05, 24, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.look)));
        Song song = fourSlideSong();
        // The look is read when slides are made, so setting it after parsing is enough.
        song.look = c.look;
        const std::vector<MadeSlide> slides = song.madeSlides();
        // Both references point into the local list of slides, which has to stay alive while they
        // are used.
        const TextBox& lyric = slides[0].boxes->at(0);
        const TextBox& credit = slides[0].boxes->at(1);
        EXPECT_EQ(lyric.text, "a");
        EXPECT_EQ(lyric.x, 0.06);
        EXPECT_EQ(lyric.width, 0.88);
        EXPECT_EQ(lyric.y, c.lyricY);
        EXPECT_EQ(lyric.height, c.lyricHeight);
        EXPECT_EQ(lyric.size, c.lyricSize);
        EXPECT_TRUE(lyric.bold);
        EXPECT_EQ(lyric.color, 0xFFFFFF);
        EXPECT_EQ(lyric.align, TextBox::Align::center);
        EXPECT_FALSE(lyric.bullets);
        EXPECT_EQ(lyric.font, std::nullopt);
        EXPECT_EQ(credit.y, c.creditY);
        EXPECT_EQ(credit.height, c.creditHeight);
        EXPECT_EQ(credit.size, c.creditSize);
        EXPECT_FALSE(credit.bold);
        EXPECT_EQ(credit.color, 0xD8D8D8);
        for (const MadeSlide& slide : slides) {
            EXPECT_EQ(slide.isClear, c.isClear);
            EXPECT_EQ(slide.lyricSource->baseline.isClear, c.baselineClear);
        }
        EXPECT_EQ(song.slideShowing("x").isClear, c.isClear);
    }
}

TEST(SongSlides, StoredLinesPerSlideAreClampedWhenUsed) {
    Song song = Song::parsing("[Verse 1]\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10", LyricLook::onBlack, 2);
    // Assigned directly, the value may lie out of range; it is limited when slides are made. 0
    // acts as 1 and gives ten slides, and 20 acts as 8, so ten lines need two.
    song.linesPerSlide = 0;
    EXPECT_EQ(song.madeSlides().size(), 10u);
    song.linesPerSlide = 20;
    EXPECT_EQ(song.madeSlides().size(), 2u);
}

TEST(SongSlides, EmptySongsHaveNoSlides) {
    EXPECT_TRUE(Song::parsing("", LyricLook::onBlack, 2).madeSlides().empty());
    Song song = fourSlideSong();
    // The sections are still there, but without an order nothing is sung.
    song.order.clear();
    EXPECT_TRUE(song.madeSlides().empty());
}

TEST(SongSlides, TwoGenerationsDifferOnlyInIdentifiers) {
    const Song song = fourSlideSong();
    std::vector<MadeSlide> first = song.madeSlides();
    const std::vector<MadeSlide> second = song.madeSlides();
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(first[i].id, second[i].id);
        MadeSlide same = first[i];
        // Identifiers sit in four places: the slide, its lyric source, each box, and the copies of
        // the boxes in the baseline. All must be aligned before the slides can be equal.
        same.id = second[i].id;
        same.lyricSource->id = second[i].lyricSource->id;
        for (std::size_t b = 0; b < same.boxes->size(); ++b) {
            EXPECT_NE((*same.boxes)[b].id, (*second[i].boxes)[b].id);
            (*same.boxes)[b].id = (*second[i].boxes)[b].id;
        }
        // Comes after the loop because the baseline must receive the boxes with their identifiers
        // already replaced.
        same.lyricSource->baseline.boxes = *same.boxes;
        EXPECT_EQ(same, second[i]);
    }
}

TEST(SongSlides, SingleSlideForAnyText) {
    Song song = fourSlideSong();
    song.look = LyricLook::lowerThird;
    const MadeSlide slide = song.slideShowing("Welcome");
    ASSERT_TRUE(slide.boxes);
    // No credit box is added, even though the song has a title and shows credits.
    ASSERT_EQ(slide.boxes->size(), 1u);
    EXPECT_EQ(slide.boxes->front().text, "Welcome");
    EXPECT_EQ(slide.boxes->front().y, 0.7);
    EXPECT_EQ(slide.notes, "");
    EXPECT_FALSE(slide.lyricSource || slide.sectionName || slide.imageID);
}

TEST(LyricSlides, LyricBoxAndLines) {
    // A slide with no boxes of its own takes them from its layout, so the title "Big" serves as
    // the lyric box. Having no lyric source, it counts as edited by hand.
    MadeSlide plain(UUID::random(), MadeSlide::Layout::title, "Big", "small", 0, std::nullopt, "",
                    std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(plain.lyricBox());
    EXPECT_EQ(plain.lyricBox()->text, "Big");
    EXPECT_TRUE(plain.hasManualLyricEdits());

    MadeSlide lyric = fourSlideSong().madeSlides()[0];
    (*lyric.boxes)[0].text = "one\n\ntwo\n";
    // Blank lines inside the box and at its end are dropped.
    EXPECT_EQ(Song::lyricLines(lyric), (std::vector<std::string>{"one", "two"}));

    const MadeSlide part = lyric.showingLyricPart("two");
    EXPECT_EQ(part.boxes->at(0).text, "two");
    // Showing a part replaces the lyric text alone; the credit box keeps even its identifier.
    EXPECT_EQ(part.boxes->at(1), lyric.boxes->at(1));

    // Once the lyric box is removed, the credit box moves to the front but must not be mistaken
    // for it. With nothing to replace, showingLyricPart returns the slide unchanged.
    MadeSlide withoutLyricBox = lyric;
    withoutLyricBox.boxes->erase(withoutLyricBox.boxes->begin());
    EXPECT_EQ(withoutLyricBox.lyricBox(), std::nullopt);
    EXPECT_EQ(withoutLyricBox.showingLyricPart("x"), withoutLyricBox);
    EXPECT_TRUE(Song::lyricLines(withoutLyricBox).empty());

    MadeSlide solid = plain;
    // A solid layout has no boxes, so the title it still carries is not offered as lyrics.
    solid.layout = MadeSlide::Layout::solid;
    EXPECT_EQ(solid.lyricBox(), std::nullopt);
    EXPECT_EQ(solid.showingLyricPart("x"), solid);
}

// Layout boxes get new identifiers on every reading, so the lyric box found in one reading was
// missing from the next and the part replaced nothing.
TEST(LyricSlides, ShowingAPartOnLayoutBoxesReplacedNothing) {
    const MadeSlide plain(UUID::random(), MadeSlide::Layout::title, "Big", "small", 0, std::nullopt, "",
                          std::nullopt, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    const MadeSlide shown = plain.showingLyricPart("Part");
    // The result stores its boxes instead of leaving them to the layout, which keeps the replaced
    // text from being laid out anew.
    ASSERT_TRUE(shown.boxes);
    EXPECT_EQ(shown.boxes->size(), 2u);
    EXPECT_EQ(shown.boxes->at(0).text, "Part");
    EXPECT_EQ(shown.boxes->at(1).text, "small");
}

TEST(LyricSlides, EachManualEditCountsOnItsOwn) {
    const MadeSlide fresh = fourSlideSong().madeSlides()[0];
    ASSERT_FALSE(fresh.hasManualLyricEdits());
    // Each entry changes a single field of a fresh copy, so a field left out of the comparison
    // fails under its own label. Presence counts, not just content: an empty list of section names
    // is already an edit. So is a move of 1e-9, because positions are compared exactly.
    const std::vector<std::pair<std::string, std::function<void(MadeSlide&)>>> edits = {
        {"no lyric source", [](MadeSlide& s) { s.lyricSource.reset(); }},
        {"colour", [](MadeSlide& s) { s.color = 0x202020; }},
        {"clear flag", [](MadeSlide& s) { s.isClear.reset(); }},
        {"notes", [](MadeSlide& s) { s.notes += " "; }},
        {"section name", [](MadeSlide& s) { s.sectionName.reset(); }},
        {"lyric box moved", [](MadeSlide& s) { (*s.boxes)[0].x += 1e-9; }},
        {"box added", [](MadeSlide& s) { s.boxes->push_back(s.boxes->front()); }},
        {"boxes absent", [](MadeSlide& s) { s.boxes.reset(); }},
        {"picture", [](MadeSlide& s) { s.imageID = UUID::random(); }},
        {"imported page", [](MadeSlide& s) { s.importedPage = "Decks/a.png"; }},
        {"section names", [](MadeSlide& s) { s.sectionNames = std::vector<std::string>{}; }},
        {"title", [](MadeSlide& s) { s.title = "T"; }},
        {"text", [](MadeSlide& s) { s.text = "T"; }},
        {"layout", [](MadeSlide& s) { s.layout = MadeSlide::Layout::statement; }},
    };
    for (const auto& [label, edit] : edits) {
        MadeSlide slide = fresh;
        edit(slide);
        EXPECT_TRUE(slide.hasManualLyricEdits()) << label;
    }

    // Edits are found by comparing values, not by remembering that a change took place.
    MadeSlide unchanged = fresh;
    unchanged.color = 0x202020;
    unchanged.color = 0;
    EXPECT_FALSE(unchanged.hasManualLyricEdits()) << "changed and changed back";
    MadeSlide onBlack = Song::parsing("a", LyricLook::onBlack, 2).madeSlides()[0];
    // Setting the absent flag to false is no edit, since the baseline treats absent and false
    // alike.
    onBlack.isClear = false;
    EXPECT_FALSE(onBlack.hasManualLyricEdits()) << "false where the baseline says false";
}

TEST(LyricSlides, SourceAndBaselineJSON) {
    const MadeSlide slide = fourSlideSong().madeSlides()[1];
    const JSON tree = ShowJSON::toJSON(*slide.lyricSource);
    EXPECT_EQ(ShowJSON::fromJSON<LyricSlideSource>(tree), *slide.lyricSource);
    EXPECT_EQ(ShowJSON::decode<MadeSlide>(ShowJSON::encode(slide)), slide);

    JSON withoutName = tree;
    // The section name is the one baseline key tested here that may be missing, as later slides of
    // a section have none.
    withoutName["baseline"].erase("sectionName");
    EXPECT_EQ(ShowJSON::fromJSON<LyricSlideSource>(withoutName).baseline.sectionName, std::nullopt);
    for (const char* key : {"id", "sectionID", "occurrence", "page", "baseline"}) {
        JSON missing = tree;
        missing.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<LyricSlideSource>(missing), ShowJSONError) << key;
    }
    for (const char* key : {"color", "isClear", "notes", "boxes"}) {
        JSON missing = tree;
        // Unlike on the slide itself, where the clear flag may be absent, the baseline must state
        // it; a missing key is refused, not read as false.
        missing["baseline"].erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<LyricSlideSource>(missing), ShowJSONError) << key;
    }
}
