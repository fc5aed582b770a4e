// The presenting rules as tables: which deck shows, what each card and row says, where a moment
// moves, what a drop carries, and what the background controls mark and load.

#include "PresentFixture.hpp"
#include "QRVNLive/Present/PresentLogic.hpp"
#include "QRVNLive/Present/SlidesParts.hpp"

#include "QRVNShowStage/BackdropLoops.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace PresentTesting;
namespace P = QRVNLive::Present;
using QRVNLiveModel::BuiltInBackdrop;
using QRVNLiveModel::EngineState;

namespace {

// Opening: A (deck 10), Video, B (deck 11) with C (deck 12) linked to it; Close: D (deck 13), E.
Show playlistShow() {
    // Cues are numbered 1 to 6 and decks 10 to 13, so the two can't be confused in an expectation.
    // The page counts 1, 12, 0 and 3 give the texts a singular, a plural and an empty deck to work
    // on.
    return show({section(100, "Opening", {deckCue(1, "A", 10), plainCue(2, "Video"), deckCue(3, "B", 11),
                                          deckCue(4, "C", 12, Follow::withPrevious)}),
                 section(200, "Close", {deckCue(5, "D", 13), plainCue(6, "E")})},
                {pagesDeck(10, "A", 1), pagesDeck(11, "B", 12), pagesDeck(12, "C", 0), pagesDeck(13, "D", 3)});
}

// Gives the cues' names, not their identifiers, so that a failed comparison prints readable
// letters.
std::vector<std::string> ids(const std::vector<Cue>& cues) {
    std::vector<std::string> names;
    for (const auto& c : cues) {
        names.push_back(c.name);
    }
    return names;
}

} // namespace

TEST(PresentDecks, DeckCuesKeepRunOrderAndCountDisabledOnes) {
    auto s = playlistShow();
    // This is D, the first cue of Close. It stays in the list below: a disabled deck cue still
    // counts as a row.
    s.sections.edit(1).cues.edit(0).isEnabled = false;
    EXPECT_EQ(ids(P::deckCues(s)), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(P::deckCues(std::nullopt).empty());
}

// Each case removes or spoils the stronger candidates to let the next one through. The pin 77
// names no cue and the pin 2 names the video, so neither is found among the deck cues and the
// choice goes on to the live or selected one.
TEST(PresentDecks, TheShownDeckIsPinThenLiveThenSelectedThenFirst) {
    const auto decks = P::deckCues(playlistShow());
    const auto none = std::optional<UUID>();
    struct Case {
        const char* what;
        std::optional<UUID> pinned, live, selected;
        const char* expected;
    } cases[] = {
        {"pin wins", id(3), id(5), id(4), "B"},
        {"live next", none, id(5), id(4), "D"},
        {"selection next", none, none, id(4), "C"},
        {"first deck", none, none, none, "A"},
        {"a stale pin falls through", id(77), id(5), none, "D"},
        {"a pinned cue of another kind falls through", id(2), none, id(3), "B"},
        {"a selected video leaves the first deck", none, none, id(2), "A"},
    };
    for (const auto& c : cases) {
        const auto shown = P::deckCue(decks, c.pinned, c.live, c.selected);
        ASSERT_TRUE(shown) << c.what;
        EXPECT_EQ(shown->name, c.expected) << c.what;
    }
    // With no deck cues there is no first deck to end on, so even a pin gives nothing.
    EXPECT_FALSE(P::deckCue({}, id(1), none, none));
}

// The deck under test is B, cue 3. The index 3 counts only while the engine's active deck is B and
// a slide is up. A missing state, the background shown alone, or A being active each take the
// index away, although activeSlide itself still holds 3.
TEST(PresentDecks, TheLiveSlideNeedsTheSameDeckAndNotBackgroundOnly) {
    const auto deck = P::deckCues(playlistShow())[1];
    EngineState state;
    state.activeDeckCueID = deck.id;
    state.activeSlide = 3;
    EXPECT_EQ(P::activeIndex(deck, &state), 3);
    EXPECT_EQ(P::activeIndex(deck, nullptr), std::nullopt);
    state.isDeckBackgroundOnly = true;
    EXPECT_EQ(P::activeIndex(deck, &state), std::nullopt);
    state.isDeckBackgroundOnly = false;
    state.activeDeckCueID = id(1);
    EXPECT_EQ(P::activeIndex(deck, &state), std::nullopt);
}

TEST(PresentDecks, ADeckWithoutItOrItsDeckInfoGivesTheEmptyState) {
    auto s = playlistShow();
    EXPECT_TRUE(P::resolve(s, P::deckCues(s)[0]));
    // The library item stays and only its deck info goes, so the cue still points at an existing
    // item. The two checks after it cover a cue that isn't a slides cue and a show that isn't
    // there.
    s.library.edit(0).deck.reset();
    EXPECT_FALSE(P::resolve(s, P::deckCues(s)[0]));
    EXPECT_FALSE(P::resolve(s, plainCue(2, "Video")));
    EXPECT_FALSE(P::resolve(std::nullopt, P::deckCues(s)[1]));
}

TEST(SlideCards, BackgroundOnlyUnderClearMadeSlidesOfADeckWithOne) {
    using QRVNLiveModel::MadeSlide;
    auto slide = [](bool clear) {
        return MadeSlide(UUID::random(), MadeSlide::Layout::solid, "", "", 0, std::nullopt, "", std::nullopt, clear,
                         std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    };
    // Three pages but only two made slides: index 0 is clear, index 1 is not, and index 2 lies
    // past the end of the made slides. That gives the three answers checked below from one deck.
    DeckInfo deck({"a.png", "b.png", "c.png"}, {}, {}, "Quorvane", std::vector<MadeSlide>{slide(true), slide(false)},
                  std::nullopt, Backdrop::color(0x141416));
    EXPECT_EQ(P::cardBackground(deck, 0), Backdrop::color(0x141416));
    EXPECT_EQ(P::cardBackground(deck, 1), std::nullopt); // not clear
    EXPECT_EQ(P::cardBackground(deck, 2), std::nullopt); // beyond the made slides
    deck.background.reset();
    EXPECT_EQ(P::cardBackground(deck, 0), std::nullopt); // no background of its own
}

// cardLabel and cardTooltip take the slide's number as people count it, from 1, so 3 reads "Slide
// 3". noteSlideLabel, checked further down, takes an index from 0 instead. The value joins its two
// parts with a full stop only when there is a note to follow "Live".
TEST(SlideCards, TextsForAccessibilityAndHelp) {
    EXPECT_EQ(P::cardLabel(3), "Slide 3");
    EXPECT_EQ(P::cardValue(true, "Welcome everyone"), "Live. Welcome everyone");
    EXPECT_EQ(P::cardValue(true, ""), "Live");
    EXPECT_EQ(P::cardValue(false, "Welcome"), "Welcome");
    EXPECT_EQ(P::cardValue(false, ""), "");
    EXPECT_EQ(P::cardTooltip(12, true), "Live · Slide 12 · click to show this slide");
    EXPECT_EQ(P::cardTooltip(12, false), "Slide 12 · click to show this slide");
}

TEST(SlideCards, CellsPutTheTileFirstAndMarkOnlyTheLiveSlide) {
    // Two pages but one note, so the second page has to come out with an empty note instead of
    // reading past the list.
    auto deck = *pagesDeck(10, "A", 2, {"Hello"}, Backdrop::builtIn(BuiltInBackdrop::ember)).deck;
    EngineState state;
    state.activeDeckCueID = id(1);
    state.isDeckBackgroundOnly = true;
    const auto cells = P::slideCells(deck, id(1), std::nullopt, &state);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_TRUE(cells[0].isTile);
    EXPECT_TRUE(cells[0].isLive);
    EXPECT_EQ(cells[1].note, "Hello");
    EXPECT_FALSE(cells[1].isLive);
    EXPECT_EQ(cells[2].note, "");

    state.isDeckBackgroundOnly = false;
    // The tile takes cell 0 and pushes the slides down by one, so live slide 1 is marked in cell
    // 2. Without a background, as checked last, there is no tile and slide 0 is in cell 0.
    const auto slide = P::slideCells(deck, id(1), 1, &state);
    EXPECT_FALSE(slide[0].isLive);
    EXPECT_TRUE(slide[2].isLive);
    deck.background.reset();
    EXPECT_FALSE(P::slideCells(deck, id(1), 0, &state)[0].isTile);
}

// The page count comes from deck.pages, which is cut from 12 to 1 to 0 to reach both word forms.
// Zero takes the plural.
TEST(SlidesHeader, HelpFactsAndCoverageCountSingularAndPlural) {
    auto deck = *pagesDeck(10, "A", 12).deck;
    deck.source = "Sermon.pdf";
    EXPECT_EQ(P::titleHelp("Easter Sunday", deck), "Easter Sunday · 12 slides · Sermon.pdf");
    EXPECT_EQ(P::deckFacts(deck), "12 slides · from Sermon.pdf");
    deck.pages.resize(1);
    EXPECT_EQ(P::deckFacts(deck), "1 slide · from Sermon.pdf");
    deck.pages.clear();
    EXPECT_EQ(P::titleHelp("Empty", deck), "Empty · 0 slides · Sermon.pdf");
    deck.source.clear(); // a stored deck may name no source: no separator then leads to nothing
    EXPECT_EQ(P::titleHelp("Empty", deck), "Empty · 0 slides");
    EXPECT_EQ(P::deckFacts(deck), "0 slides");

    // The colour 0 is black and still counts as a background, so the coverage line appears. It
    // goes only when the background itself is reset.
    auto covered = *pagesDeck(10, "A", 3, {}, Backdrop::color(0)).deck;
    covered.prepareForEditing(); // three imported pages keep their own picture
    EXPECT_EQ(P::coverageLine(covered), "3 slides keep their own picture");
    // made and pages are cut together because they describe the same slides, one entry each.
    covered.made->resize(1);
    covered.pages.resize(1);
    EXPECT_EQ(P::coverageLine(covered), "1 slides keep their own picture");
    covered.background.reset();
    EXPECT_EQ(P::coverageLine(covered), std::nullopt);
}

TEST(SlidesNotes, TextsWithAndWithoutANoteOrLiveSlide) {
    EXPECT_EQ(P::notePreview(""), "No notes");
    EXPECT_EQ(P::notePreview("Pause here"), "Pause here");
    EXPECT_EQ(P::notePanelText(""), "No notes on this slide.");
    EXPECT_EQ(P::noteSlideLabel(2), "Slide 3");
    EXPECT_EQ(P::noteSlideLabel(std::nullopt), "");
}

TEST(SlidesTile, LiveOnlyForThisCueShowingItsBackgroundAlone) {
    EngineState state;
    state.activeDeckCueID = id(1);
    state.isDeckBackgroundOnly = true;
    EXPECT_TRUE(P::tileIsLive(id(1), &state));
    EXPECT_FALSE(P::tileIsLive(id(3), &state)); // another deck's background
    EXPECT_FALSE(P::tileIsLive(id(1), nullptr));
    state.isDeckBackgroundOnly = false;
    EXPECT_FALSE(P::tileIsLive(id(1), &state));
}

// Unlike deckCue, shownID hands the pin back without looking for it in the list. A stale pin 77
// therefore comes back as 77 and matches no row, even while cue 5 is live; the fall-through
// happens only when there is no pin at all.
TEST(PresentPlaylist, ShownRowIsPinThenLiveThenFirstAndAStalePinMarksNothing) {
    const auto items = P::deckCues(playlistShow());
    EXPECT_EQ(P::shownID(items, id(3), id(5)), id(3));
    EXPECT_EQ(P::shownID(items, std::nullopt, id(5)), id(5));
    EXPECT_EQ(P::shownID(items, std::nullopt, std::nullopt), id(1));
    EXPECT_EQ(P::shownID(items, id(77), id(5)), id(77)); // names no row: no row is shown
    EXPECT_EQ(P::shownID({}, std::nullopt, std::nullopt), std::nullopt);
}

TEST(PresentPlaylist, DetailsCountSlidesAndSayDeckOrSong) {
    auto s = playlistShow();
    // Item 2 of the library is deck 12, built without pages. Giving it a song and three pages
    // turns C's line from a deck into "Song · 3 slides".
    s.library.edit(2).song = QRVNLiveModel::Song::parsing("[Verse]\nOne\n", QRVNLiveModel::LyricLook::overBackground, 2);
    s.library.edit(2).deck->pages = {"1.png", "2.png", "3.png"};
    const auto items = P::deckCues(s);
    EXPECT_EQ(P::detailText(s, items[0]), "Deck · 1 slide");
    EXPECT_EQ(P::detailText(s, items[1]), "Deck · 12 slides");
    EXPECT_EQ(P::detailText(s, items[2]), "Song · 3 slides");
    // Two kinds of loss read differently: D's item without deck info still says "Deck · 0 slides",
    // while A's item taken out of the library gives an empty line.
    s.library.edit(3).deck.reset();
    EXPECT_EQ(P::detailText(s, items[3]), "Deck · 0 slides");
    s.library.erase(0);
    EXPECT_EQ(P::detailText(s, items[0]), ""); // the deck item is gone
}

// The column takes 21 percent of the width, held to its limits: 400 gives 84 and becomes 170, 900
// gives 189 and stays, 3000 gives 630 and becomes 215.
TEST(PresentPlaylist, ColumnWidthHoldsBetween170And215) {
    EXPECT_EQ(P::columnWidth(400), 170);
    EXPECT_EQ(P::columnWidth(900), 0.21 * 900);
    EXPECT_EQ(P::columnWidth(3000), 215);
    EXPECT_EQ(P::rowTooltip(true), "Choose the slides to browse");
}

TEST(PresentMoments, EarlierAndLaterSkipOwnMomentAndOtherCues) {
    const auto s = playlistShow();
    const auto items = P::deckCues(s);
    const auto& a = items[0];
    const auto& b = items[1];
    const auto& c = items[2];
    const auto& d = items[3];
    // C follows B with withPrevious, so B's moment is both cues. Without a show the links can't be
    // looked up and only the cue itself is left; a cue the show doesn't hold has no moment.
    EXPECT_EQ(P::momentIDs(s, b), (std::set<UUID>{id(3), id(4)}));
    EXPECT_EQ(P::momentIDs(std::nullopt, b), (std::set<UUID>{id(3)}));
    EXPECT_EQ(P::momentIDs(s, plainCue(77, "Gone")), std::set<UUID>{});

    EXPECT_FALSE(P::previousItem(s, items, a)); // the first row
    EXPECT_EQ(P::previousItem(s, items, b)->name, "A"); // the video between is passed over
    EXPECT_EQ(P::previousItem(s, items, c)->name, "A"); // B is its own moment
    EXPECT_EQ(P::previousItem(s, items, d)->name, "C");

    // The destination is a pair: whether the cue can move, and the cue to land before, where none
    // means the end of the show. A's next deck moment is B with C, so A lands before D, the deck
    // row after them.
    EXPECT_EQ(P::laterDestination(s, items, a), (P::LaterDestination{true, id(5)}));  // over B and C
    // The second-to-last moment goes to the very end, after E.
    EXPECT_EQ(P::laterDestination(s, items, b), (P::LaterDestination{true, std::nullopt}));
    // Both of these refuse, for different reasons: D is already the last deck moment, and the
    // video is no row of the list.
    EXPECT_EQ(P::laterDestination(s, items, d), (P::LaterDestination{false, std::nullopt}));
    EXPECT_EQ(P::laterDestination(s, items, plainCue(2, "Video")), (P::LaterDestination{false, std::nullopt}));
}

// The function answers the moved cue's identifier, or nothing when the drop must be declined. The
// cases vary one thing at a time from the first, which is good: the string, the row it lands
// before, or the lock. For "lower-case id", id(10) ends in 10, so no cue here carries the one
// ending in 0a.
TEST(PresentMoments, DropsReadOnlyTheFirstStringAndDeclineWhatCannotMove) {
    const auto s = playlistShow();
    const auto items = P::deckCues(s);
    const auto payload = P::momentPayload(id(1));
    EXPECT_EQ(payload, "qrvn-moment:00000000-0000-4000-8000-000000000001");
    struct Case {
        const char* what;
        std::vector<std::string> dropped;
        std::optional<UUID> before;
        bool locked;
        std::optional<UUID> expected;
    } cases[] = {
        {"onto another row", {payload}, id(5), false, id(1)},
        {"onto the end", {payload}, std::nullopt, false, id(1)},
        {"lower-case id", {"qrvn-moment:00000000-0000-4000-8000-00000000000a"}, std::nullopt, false, std::nullopt},
        {"only the first string is read", {P::momentPayload(id(3)), payload}, id(5), false, id(3)},
        {"a second good string doesn't help", {"garbage", payload}, id(5), false, std::nullopt},
        {"no strings", {}, id(5), false, std::nullopt},
        {"bare cue id from the run of show", {id(1).string()}, id(5), false, std::nullopt},
        {"library payload", {"media:" + id(10).string()}, id(5), false, std::nullopt},
        {"bad UUID", {"qrvn-moment:not-a-uuid"}, id(5), false, std::nullopt},
        {"not a row (a video)", {P::momentPayload(id(2))}, id(5), false, std::nullopt},
        {"onto itself", {payload}, id(1), false, std::nullopt},
        {"onto its own moment", {P::momentPayload(id(3))}, id(4), false, std::nullopt},
        {"Show Mode", {payload}, id(5), true, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(P::droppedMoment(c.dropped, c.before, s, items, c.locked), c.expected) << c.what;
    }
}

TEST(BackgroundPicker, MarksCompareWithTheOpeningBackground) {
    EXPECT_TRUE(P::isMarked(std::nullopt, std::nullopt));
    EXPECT_FALSE(P::isMarked(std::nullopt, Backdrop::color(0)));
    EXPECT_TRUE(P::isMarked(Backdrop::media(id(5)), Backdrop::media(id(5))));
    EXPECT_FALSE(P::isMarked(Backdrop::media(id(5)), std::nullopt));
    EXPECT_FALSE(P::isMarked(Backdrop::color(0x141416), Backdrop::color(0x0E1230)));
}

TEST(BackgroundPicker, SwatchLabelsAndHelp) {
    // One label for each picker colour, in the picker's order. The loop indexes this list by the
    // picker's size, so a colour added there needs a label added here.
    const std::vector<std::string> labels{"Black background", "Color 141416", "Color 0E1230",
                                          "Color 10231A",     "Color 30201A", "Color 25182E"};
    for (std::size_t i = 0; i < P::pickerColors.size(); ++i) {
        EXPECT_EQ(P::swatchLabel(P::pickerColors[i]), labels[i]);
        EXPECT_EQ(P::swatchHelp(P::pickerColors[i]), i == 0 ? "Black background" : "Solid background");
    }
    EXPECT_EQ(P::choiceHelp("Ember"), "Use Ember behind this entire presentation");
    EXPECT_EQ(P::backdropName(BuiltInBackdrop::forest), "Forest");
}

TEST(BackgroundPicker, LibraryGridHoldsOnlyVideosAndImagesWithoutNDI) {
    auto item = [](int n, MediaKind kind) {
        return MediaItem(id(n), kind, "Item", "f", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt);
    };
    // An NDI source is stored as a video item, so its kind alone would let it into the grid. Only
    // ndiSource sets it apart from item 1.
    auto ndi = item(5, MediaKind::video);
    ndi.ndiSource = QRVNLiveModel::NDISourceReference{"Camera", std::nullopt};
    const auto s = show({}, {item(1, MediaKind::video), item(2, MediaKind::audio), item(3, MediaKind::image),
                             pagesDeck(4, "Deck", 1), ndi});
    std::vector<UUID> found;
    for (const auto& m : P::pickerMedia(s)) {
        found.push_back(m.id);
    }
    EXPECT_EQ(found, (std::vector<UUID>{id(1), id(3)}));
    EXPECT_TRUE(P::pickerMedia(std::nullopt).empty());
}

TEST(BackgroundPicture, BaseColoursAndRequestKeys) {
    const auto loops = std::filesystem::path(::testing::TempDir()) / "present-loops";
    // A loop file left by an earlier run would make the first ember key end in true, so the folder
    // starts empty.
    std::filesystem::remove_all(loops);
    std::filesystem::create_directories(loops);
    EXPECT_EQ(P::baseColor(Backdrop::color(0x141416)), 0x141416u);
    EXPECT_EQ(P::baseColor(Backdrop::color(0x7F123456)), 0x123456u); // only the low 24 bits
    EXPECT_EQ(P::baseColor(Backdrop::builtIn(BuiltInBackdrop::ember)), 0x2A0E08u);
    EXPECT_EQ(P::baseColor(Backdrop::media(id(1))), 0u);
    EXPECT_EQ(P::baseColor(Backdrop::none()), 0u);

    // The key carries the colour as a decimal number: 0x141416 is 1315862.
    EXPECT_EQ(P::requestKey(Backdrop::color(0x141416), std::nullopt, std::nullopt, loops), "color-1315862");
    EXPECT_EQ(P::requestKey(Backdrop::none(), std::nullopt, std::nullopt, loops), "none");
    const auto ember = Backdrop::builtIn(BuiltInBackdrop::ember);
    EXPECT_EQ(P::requestKey(ember, std::nullopt, std::nullopt, loops), "ember-false");
    // The stream is a temporary, closed at the end of this statement, so the file is on disk
    // before the next key is asked for. Its presence alone turns the key from false to true, which
    // is how a loop rendered later leads to a new load.
    std::ofstream(QRVNShowStage::BackdropLoops::url(BuiltInBackdrop::ember, loops)) << "movie";
    EXPECT_EQ(P::requestKey(ember, std::nullopt, std::nullopt, loops), "ember-true");

    auto video = MediaItem(id(7), MediaKind::video, "Loop", "loop.mp4", 10.0, 2.5, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt);
    const auto s = show({}, {video});
    const QRVNLiveModel::ShowPackage first("/shows/First.quorvane");
    const QRVNLiveModel::ShowPackage second("/shows/Second.quorvane");
    const auto media = Backdrop::media(id(7));
    // The key joins package path, item, file name and poster time, so a change in any of them
    // makes it a new request. With no show and no package the path and file name are empty and the
    // time is 0, which leaves the bare hyphens in the last check.
    EXPECT_EQ(P::requestKey(media, s, first, loops), "/shows/First.quorvane-" + id(7).string() + "-loop.mp4-2.5");
    EXPECT_NE(P::requestKey(media, s, first, loops), P::requestKey(media, s, second, loops)); // another package
    EXPECT_EQ(P::requestKey(media, std::nullopt, std::nullopt, loops), "-" + id(7).string() + "--0");
}
