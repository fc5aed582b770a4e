// The lyrics sheet's derivation as tables: sections, counts, the order field following the lyrics
// until it is edited, unknown order words, the credit line, lines per slide and the reasons Save
// can't apply.

#include "PresentFixture.hpp"
#include "QRVNLive/Present/LyricsDerivation.hpp"

#include <gtest/gtest.h>

using namespace PresentTesting;
namespace P = QRVNLive::Present;
using QRVNLiveModel::LyricLook;

namespace {

// Goes through setText rather than assigning the text member, because setText also refreshes the
// order field from the headings; the order tests depend on that.
P::LyricsInputs typed(std::string text) {
    P::LyricsInputs inputs;
    inputs.setText(std::move(text));
    return inputs;
}

// Ends in a newline, so appending "\nChorus\n" leaves a blank line before the bare word, which is
// then read as a repeat of the chorus.
const std::string fourSections = "[Verse 1]\nOne\n\n[Chorus]\nSing\n\n[Verse 2]\nTwo\n\n[Bridge]\nOver\n";

} // namespace

// A line with no heading above it still forms a section, so one plain line is enough to allow
// saving.
TEST(LyricsDerivation, EmptyTextGivesNothingToSave) {
    const auto derived = P::derive(P::LyricsInputs{});
    EXPECT_TRUE(derived.rows.empty());
    EXPECT_EQ(derived.summary, "Paste lyrics to begin");
    EXPECT_EQ(derived.listHeightPoints, 0);
    EXPECT_FALSE(derived.canSave());
    EXPECT_TRUE(P::derive(typed("Just one line")).canSave());
}

// Title, Author and CCLI lines feed the credit line and are not sung, so text made only of them
// can't be saved. The check looks for the author's name and leaves the rest of the wording open.
TEST(LyricsDerivation, HeaderLinesAloneGiveNoSectionButACreditLine) {
    const auto derived = P::derive(typed("Title: Morning\nAuthor: A. Writer\nCCLI: 12345\n"));
    EXPECT_TRUE(derived.rows.empty());
    EXPECT_FALSE(derived.canSave());
    EXPECT_FALSE(derived.creditLine.empty());
    EXPECT_NE(derived.creditLine.find("A. Writer"), std::string::npos);
}

TEST(LyricsDerivation, RowsCountSlidesSingularAndTheSummaryStaysPlural) {
    auto one = P::derive(typed("[Verse 1]\nOnly line\n"));
    ASSERT_EQ(one.rows.size(), 1u);
    EXPECT_EQ(one.rows[0].slides, "1 slide");
    EXPECT_EQ(one.rows[0].code, "V1");
    EXPECT_EQ(one.summary, "1 sections · 1 slides");

    // At two lines a slide, five verse lines need three slides and the chorus needs one. The
    // chorus is sung twice, so the total is 3 + 1 + 1 = 5. At eight lines a slide each singing
    // fits on one slide, giving 3.
    auto inputs = typed("[Verse 1]\na\nb\nc\nd\ne\n\n[Chorus]\nx\n\nChorus\n");
    inputs.linesPerSlide = 2;
    auto derived = P::derive(inputs);
    ASSERT_EQ(derived.rows.size(), 2u); // the repeated chorus is listed once
    EXPECT_EQ(derived.rows[0].slides, "3 slides");
    EXPECT_EQ(derived.summary, "2 sections · 5 slides"); // the chorus counts each time it is sung
    inputs.linesPerSlide = 8;
    EXPECT_EQ(P::derive(inputs).summary, "2 sections · 3 slides");
}

// Five rows take 5 × 33 = 165 points; six would take 198, so the height stops at 170.
TEST(LyricsDerivation, ListHeightIs33ARowUpTo170) {
    struct Case {
        int sections;
        int height;
    } cases[] = {{0, 0}, {3, 99}, {5, 165}, {6, 170}, {9, 170}};
    for (const auto& c : cases) {
        std::string text;
        for (int i = 1; i <= c.sections; ++i) {
            // Each verse gets its own number and words, so no two count as a repeat and the row
            // count equals the section count. Zero sections leaves the text empty.
            text += "[Verse " + std::to_string(i) + "]\nline " + std::to_string(i) + "\n\n";
        }
        EXPECT_EQ(P::derive(typed(text)).listHeightPoints, c.height) << c.sections << " sections";
    }
}

TEST(LyricsDerivation, OrderFieldFollowsTheHeadingsUntilEdited) {
    auto inputs = typed("[Verse 1]\nOne\n\n[Chorus]\nSing\n\n[Verse 2]\nTwo\n\nChorus\n");
    EXPECT_EQ(inputs.orderText, "V1 C V2 C");
    // From this edit on, setText leaves the order field alone, even when the headings change.
    inputs.setOrderText("C V1");
    inputs.setText(fourSections);
    EXPECT_EQ(inputs.orderText, "C V1"); // typed words stay
    // With the chorus gone from the lyrics, the C still in the typed order matches nothing. It is
    // reported instead of being dropped from the field.
    inputs.setText("[Verse 1]\nOne\n");
    EXPECT_EQ(P::derive(inputs).notASection, "Not a section: C");

    // Emptying it keeps it empty; the song then sings the headings' order.
    inputs.setText(fourSections);
    // Clearing the field counts as an edit too, so the next setText must not fill it again. The
    // four headings plus the repeated chorus then give five sung sections.
    inputs.setOrderText("");
    inputs.setText(fourSections + "\nChorus\n");
    EXPECT_EQ(inputs.orderText, "");
    const auto derived = P::derive(inputs);
    EXPECT_EQ(derived.notASection, "");
    EXPECT_EQ(derived.song.sungSections().size(), 5u);
}

// Words are split at spaces, commas and line breaks, and a name matches without its space, as in
// Verse1. Unknown words are skipped while at least one other word matches, and are reported as
// typed, repeats included.
TEST(LyricsDerivation, OrderWordsMatchCodesAndNamesInAnyCase) {
    struct Case {
        const char* order;
        std::vector<std::string> sung;
        const char* unknown;
    } cases[] = {
        {"c v1 C", {"Chorus", "Verse 1", "Chorus"}, ""},
        {"v1,c\nV1", {"Verse 1", "Chorus", "Verse 1"}, ""},
        {"Verse1 chorus", {"Verse 1", "Chorus"}, ""},
        {"V1 X Y", {"Verse 1"}, "Not a section: X, Y"},
        {"X x", {"Verse 1", "Chorus"}, "Not a section: X, x"}, // none match: the headings' order
    };
    for (const auto& c : cases) {
        auto inputs = typed("[Verse 1]\nOne\n\n[Chorus]\nSing\n");
        inputs.setOrderText(c.order);
        const auto derived = P::derive(inputs);
        std::vector<std::string> sung;
        for (const auto& section : derived.song.sungSections()) {
            sung.push_back(section.name);
        }
        EXPECT_EQ(sung, c.sung) << c.order;
        EXPECT_EQ(derived.notASection, c.unknown) << c.order;
    }
}

// The look, line count and credits switch are set straight on the inputs, and derive has to carry
// each into the song that gets saved.
TEST(LyricsDerivation, LookLinesAndCreditsReachTheSong) {
    auto inputs = typed("Title: Hymn\nAuthor: Someone\n[Verse 1]\nOne\n");
    inputs.look = LyricLook::onBlack;
    inputs.linesPerSlide = 6;
    inputs.showsCredits = false;
    const auto song = P::derive(inputs).song;
    EXPECT_EQ(song.look, LyricLook::onBlack);
    EXPECT_EQ(song.linesPerSlide, 6);
    EXPECT_FALSE(song.showsCredits);
    EXPECT_TRUE(P::lookHelpWarns(LyricLook::onBlack));
    EXPECT_FALSE(P::lookHelpWarns(LyricLook::lowerThird));
    EXPECT_EQ(P::lookHelp(LyricLook::overBackground), P::lookHelp(LyricLook::lowerThird));
}

TEST(LyricsDerivation, LinesPerSlideTextIsAWholeNumberHeldTo1Through8) {
    struct Case {
        const char* text;
        // No value means the text isn't a whole number. Numbers out of range are held to the
        // nearest limit, even those too long for 64 bits: the long positive one gives 8, the long
        // negative one 1.
        std::optional<std::int64_t> lines;
    } cases[] = {{"4", 4}, {" 8 ", 8}, {"1", 1}, {"0", 1}, {"9", 8}, {"12", 8}, {"", std::nullopt},
                 {"two", std::nullopt}, {"3.5", std::nullopt}, {"-2", 1}, {"+3", 3}, {"-", std::nullopt},
                 {"99999999999999999999999", 8}, {"-99999999999999999999999", 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(P::linesPerSlide(c.text), c.lines) << c.text;
    }
}

TEST(LyricsDerivation, OpeningReadsTheStoredSongOrStartsEmpty) {
    auto song = QRVNLiveModel::Song::parsing("[Verse 1]\nOne\n\n[Chorus]\nSing\n", LyricLook::lowerThird, 3);
    song.showsCredits = false;
    auto item = pagesDeck(10, "Song", 1);
    item.song = song;
    const std::optional<Show> s = show({}, {item, pagesDeck(11, "Deck", 1)});
    const auto opened = P::LyricsInputs::opening(s, id(10));
    // Compared with the song's own text rather than the literal above, so the test doesn't require
    // parsing to keep the typed text unchanged.
    EXPECT_EQ(opened.text, song.text());
    EXPECT_EQ(opened.look, LyricLook::lowerThird);
    EXPECT_EQ(opened.linesPerSlide, 3);
    EXPECT_FALSE(opened.showsCredits);
    EXPECT_EQ(opened.orderText, "V1 C");
    // The order here is the headings' own, so it opens as not typed, although the field is filled.
    EXPECT_FALSE(opened.orderTyped);
    // Four ways to have no stored song: an item without one, an id not in the show, no show, and
    // no id. Each opens the defaults of four lines a slide with credits shown.
    for (const auto& empty : {P::LyricsInputs::opening(s, id(11)), P::LyricsInputs::opening(s, id(77)),
                              P::LyricsInputs::opening(std::nullopt, id(10)), P::LyricsInputs::opening(s, std::nullopt)}) {
        EXPECT_EQ(empty.text, "");
        EXPECT_EQ(empty.linesPerSlide, 4);
        EXPECT_TRUE(empty.showsCredits);
    }
}

TEST(LyricsDerivation, SaveIsBlockedWithTheReason) {
    auto item = pagesDeck(10, "Song", 1);
    item.song = QRVNLiveModel::Song::parsing("One", LyricLook::overBackground, 2);
    const Show s = show({}, {item, pagesDeck(11, "Deck", 1)});
    struct Case {
        const char* what;
        P::LyricsSaveContext context;
        // No value means Save isn't blocked.
        std::optional<std::string> reason;
    } cases[] = {
        {"new song", {false, true, std::nullopt, &s}, std::nullopt},
        {"editing a song", {false, true, id(10), &s}, std::nullopt},
        {"Show Mode", {true, true, id(10), &s}, "Show Mode is on. Return to Edit to make changes."},
        {"no show", {false, false, std::nullopt, nullptr}, "Open a show to add a song."},
        {"item gone", {false, true, id(77), &s}, "This song is no longer in the show."},
        {"item without a song", {false, true, id(11), &s}, "This song is no longer in the show."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::saveBlockedReason(c.context), c.reason) << c.what;
    }
}
