/*
 * Checks media items, the decks and songs they can carry, and the limits for trimming media. Items
 * are built by small helpers, changed through calls such as updatingSong,
 * applyingPresentationBackground and prepareSongSlidesForEditing, and then compared as whole
 * values or field by field. A song generates the slides of its deck, and each slide is tied to its
 * part of the lyrics by a source that the deck lists as well; the background tests rely on these
 * links. Applying a background returns a changed copy, whereas preparing a song works in place and
 * reports whether it did anything.
 */
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNLiveModel/Show/MediaTrim.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Each call draws a new random id, so two items made here are never equal. Tests that compare
// whole items must start from one item and copy it.
MediaItem item(MediaKind kind, std::optional<DeckInfo> deck = std::nullopt,
               std::optional<Song> song = std::nullopt) {
    return MediaItem(UUID::random(), kind, "Item", "Video/a.mov", std::nullopt, std::nullopt, std::nullopt,
                     std::move(deck), std::move(song), std::nullopt);
}

// Adds one page picture per slide, so the page count and the slide count agree.
DeckInfo madeDeck(std::vector<MadeSlide> slides) {
    std::vector<std::string> pages;
    for (std::size_t i = 0; i < slides.size(); ++i)
        pages.push_back("Slides/" + std::to_string(i) + ".png");
    return DeckInfo(pages, {}, {}, "Quorvane", std::move(slides), std::nullopt, std::nullopt);
}

// Absent boxes and an empty list are different cases: without a list, the text comes from the
// layout fields such as the title. The clear flag starts out unset, which the background test
// tells apart from true.
MadeSlide slideWithBoxes(std::optional<std::vector<TextBox>> boxes,
                         MadeSlide::Layout layout = MadeSlide::Layout::title, std::string title = "") {
    return MadeSlide(UUID::random(), layout, std::move(title), "", 0x123456, std::nullopt, "",
                     std::move(boxes), false, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

// Only the text varies. An empty text gives a box that is present but shows nothing, which must
// not count as a text slide.
TextBox box(const std::string& text) {
    return TextBox(UUID::random(), text, 0.1, 0.1, 0.5, 0.2, std::nullopt, 40, false, std::nullopt,
                   TextBox::Align::left, false);
}

const CountdownLook::Backdrop blue = CountdownLook::Backdrop::color(0x0000FF);

} // namespace

// A machine name is a whole hyphenated UUID in upper, lower or mixed case. Missing hyphens,
// braces, surrounding spaces or a letter beyond F make it an ordinary name.
TEST(MediaItem, MachineNames) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
        {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
        {"6ba7b810-9DAD-11d1-80b4-00C04FD430C8", true},
        {"6BA7B8109DAD11D180B400C04FD430C8", false},
        {" 6BA7B810-9DAD-11D1-80B4-00C04FD430C8", false},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8 ", false},
        {"{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", false},
        {"6BA7B810-9DAD-11D1-80B4-00C04FD430CG", false},
        {"Opening video", false},
        {"", false},
    };
    for (const auto& [name, machine] : cases)
        EXPECT_EQ(MediaItem::isMachineName(name), machine) << name;
    // A UUID tells the user nothing, so the display word of the kind replaces it. Other names pass
    // through unchanged for every kind.
    EXPECT_EQ(MediaItem::readableName("6ba7b810-9dad-11d1-80b4-00c04fd430c8", MediaKind::audio), "Sound");
    EXPECT_EQ(MediaItem::readableName("6ba7b810-9dad-11d1-80b4-00c04fd430c8", MediaKind::deck), "Deck");
    for (MediaKind kind : allCases<MediaKind>())
        EXPECT_EQ(MediaItem::readableName("Walk-in loop", kind), "Walk-in loop");
}

// The raw value is what gets stored and the display name is what gets shown, and they can differ
// in more than case: "audio" is shown as "Sound". The comparison also fixes the order of the
// kinds.
TEST(MediaItem, KindsAndDisplayWords) {
    std::vector<std::pair<std::string, std::string>> words;
    for (MediaKind kind : allCases<MediaKind>())
        words.emplace_back(rawValue(kind), displayName(kind));
    EXPECT_EQ(words, (std::vector<std::pair<std::string, std::string>>{
                         {"video", "Video"}, {"image", "Image"}, {"audio", "Sound"}, {"deck", "Deck"}}));
    EXPECT_EQ(fromRawValue<MediaKind>("Audio"), std::nullopt);
}

// Reads an item with only the required keys plus an unknown one, then uses what was written back
// as the base for the broken variants below.
TEST(MediaItem, OptionalKeysStayAbsent) {
    const std::string text = R"({"id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8","kind":"audio","name":"Hit",
        "fileName":"Audio/hit.wav","future":{"x":1}})";
    const MediaItem read = ShowJSON::decode<MediaItem>(text);
    EXPECT_FALSE(read.duration || read.posterSeconds || read.bin || read.deck || read.song || read.ndiSource);
    const JSON written = ShowJSON::toJSON(read);
    // Four keys means that the absent fields are left out instead of written as null, and that the
    // unknown "future" key is not carried over.
    EXPECT_EQ(written.size(), 4u) << written.dump();
    // The id was read in lower case, and writing settles on upper case.
    EXPECT_EQ(written["id"], "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

    // Each pass copies the complete document and removes one key, so a failure can only come from
    // that key.
    for (const char* key : {"id", "kind", "name", "fileName"}) {
        JSON missing = written;
        missing.erase(key);
        EXPECT_THROW(ShowJSON::fromJSON<MediaItem>(missing), ShowJSONError) << key;
    }
    JSON badKind = written;
    // A song is stored on an item of kind deck, so "song" is no kind of its own and must be
    // refused.
    badKind["kind"] = "song";
    EXPECT_THROW(ShowJSON::fromJSON<MediaItem>(badKind), ShowJSONError);
    // The source as a whole is optional, but once it is present it needs a name; a url alone is
    // not enough.
    JSON ndiWithoutName = written;
    ndiWithoutName["ndiSource"] = {{"url", "10.0.0.2:5961"}};
    EXPECT_THROW(ShowJSON::fromJSON<MediaItem>(ndiWithoutName), ShowJSONError);
}

// Two items share the work: the song fills bin, deck, background and song, and the video fills
// duration, poster time and NDI source.
TEST(MediaItem, EveryFieldRoundTrips) {
    MediaItem song =
        item(MediaKind::deck).updatingSong(Song::parsing("[Verse 1]\na\n[Chorus]\nb", LyricLook::onBlack, 2));
    song.bin = "Worship";
    song.deck->background = CountdownLook::Backdrop::media(UUID::random());
    MediaItem video(UUID::random(), MediaKind::video, "Camera 2", "ndi", 12.5, 3.25, std::nullopt,
                    std::nullopt, std::nullopt, NDISourceReference("STUDIO (Cam 2)", "10.0.0.2:5961"));
    for (const MediaItem& original : {song, video})
        EXPECT_EQ(ShowJSON::decode<MediaItem>(ShowJSON::encode(original)), original);
}

// JSON has no way to write NaN or infinity, so such times are dropped when the item is built, and
// encoding it later does not fail.
TEST(MediaItem, TimesThatAreNotFiniteCountAsNotMeasured) {
    const MediaItem video(UUID::random(), MediaKind::video, "V", "Video/v.mov",
                          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(video.duration, std::nullopt);
    EXPECT_EQ(video.posterSeconds, std::nullopt);
    EXPECT_NO_THROW(ShowJSON::encode(video));
}

// The kind alone does not decide: an item of kind deck without deck data is left alone too, both
// when setting and when removing a background.
TEST(PresentationBackground, ItemsWithoutADeckComeBackUnchanged) {
    for (MediaKind kind : {MediaKind::video, MediaKind::image, MediaKind::audio, MediaKind::deck}) {
        const MediaItem plain = item(kind);
        EXPECT_EQ(plain.applyingPresentationBackground(blue), plain);
        EXPECT_EQ(plain.applyingPresentationBackground(std::nullopt), plain);
    }
}

TEST(PresentationBackground, AnImportedDeckOnlyGetsTheBackground) {
    // Twelve pages share one path, so the covered count below has to count pages and not different
    // pictures.
    std::vector<std::string> pages(12, "Decks/talk/p.png");
    const MediaItem deck =
        item(MediaKind::deck, DeckInfo(pages, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt));
    const MediaItem covered = deck.applyingPresentationBackground(blue);
    EXPECT_EQ(covered.deck->background, blue);
    // An imported deck has no made slides, and applying a background must not create them.
    EXPECT_EQ(covered.deck->made, std::nullopt);
    // The page pictures are not clear, so all 12 hide the background. Without a background there
    // is nothing to cover and the count is 0, as the untouched original shows.
    EXPECT_EQ(covered.deck->backgroundCoveringPageCount(), 12);
    EXPECT_EQ(deck.deck->backgroundCoveringPageCount(), 0);
}

// A slide turns clear only if it has text to show, from a box or from its layout. Slides without
// text and imported pages would lose their content, so their flag stays unset.
TEST(PresentationBackground, TextSlidesBecomeClearAndOthersKeepTheirPicture) {
    // Its box list is empty and its content is the page picture, so it must not be made clear.
    MadeSlide importedPage = slideWithBoxes(std::vector<TextBox>{}, MadeSlide::Layout::solid);
    importedPage.importedPage = "Decks/a/0.png";
    const MediaItem deck =
        item(MediaKind::deck,
             madeDeck({slideWithBoxes(std::vector<TextBox>{box("Hello")}),
                       slideWithBoxes(std::nullopt, MadeSlide::Layout::solid),
                       slideWithBoxes(std::vector<TextBox>{box("")}),
                       slideWithBoxes(std::nullopt, MadeSlide::Layout::title, "From layout"), importedPage}));
    const MediaItem covered = deck.applyingPresentationBackground(blue);
    std::vector<std::optional<bool>> clear;
    for (const MadeSlide& slide : *covered.deck->made)
        clear.push_back(slide.isClear);
    EXPECT_EQ(clear,
              (std::vector<std::optional<bool>>{true, std::nullopt, std::nullopt, true, std::nullopt}));
    // Of five slides, the first and the fourth became clear, which leaves three that hide the
    // background.
    EXPECT_EQ(covered.deck->backgroundCoveringPageCount(), 3);
    EXPECT_EQ(covered.applyingPresentationBackground(blue), covered) << "applying twice is applying once";

    // Removing the background does not undo the earlier change, because the flag does not record
    // whether a slide was clear before.
    const MediaItem removed = covered.applyingPresentationBackground(std::nullopt);
    EXPECT_EQ(removed.deck->background, std::nullopt);
    EXPECT_EQ(removed.deck->made, covered.deck->made) << "slides made clear stay clear";
    EXPECT_EQ(removed.deck->backgroundCoveringPageCount(), 0);
}

// A song on black would hide the background, so its look changes to overBackground and its slides
// are generated again. A lower third keeps its look.
TEST(PresentationBackground, ASongOnBlackMovesOverTheBackground) {
    const MediaItem onBlack =
        item(MediaKind::deck).updatingSong(Song::parsing("[Verse 1]\na\n[Chorus]\nb", LyricLook::onBlack, 2));
    const MediaItem covered = onBlack.applyingPresentationBackground(blue);
    EXPECT_EQ(covered.song->look, LyricLook::overBackground);
    for (const MadeSlide& slide : *covered.deck->made) {
        EXPECT_EQ(slide.isClear, true);
        // The baseline has to change together with the slide, since it is what the slide is
        // compared with to find manual edits.
        EXPECT_EQ(slide.lyricSource->baseline.isClear, true);
        EXPECT_EQ(slide.id, slide.lyricSource->id) << "the same slides, regenerated";
    }
    // All slides are clear now, so none covers the background.
    EXPECT_EQ(covered.deck->backgroundCoveringPageCount(), 0);
    EXPECT_EQ(covered.applyingPresentationBackground(blue), covered);

    const MediaItem lower =
        item(MediaKind::deck).updatingSong(Song::parsing("[Verse 1]\na", LyricLook::lowerThird, 2));
    EXPECT_EQ(lower.applyingPresentationBackground(blue).song->look, LyricLook::lowerThird);
}

TEST(PresentationBackground, AnUnpreparedSongDeckIsPreparedFirst) {
    // Builds a song deck and then strips the links from the slides and the list from the deck,
    // which leaves it as it would be before preparation.
    MediaItem old = item(MediaKind::deck)
                        .updatingSong(Song::parsing("[Verse 1]\na\n[Chorus]\nb", LyricLook::lowerThird, 2));
    for (MadeSlide& slide : *old.deck->made)
        slide.lyricSource.reset();
    old.deck->lyricSources.reset();
    const MediaItem covered = old.applyingPresentationBackground(blue);
    ASSERT_TRUE(covered.deck->lyricSources);
    // Two sections give two sources. The lower third look stays as it is here, so they come from
    // preparing the deck and not from a change of look.
    EXPECT_EQ(covered.deck->lyricSources->size(), 2u);
    for (const MadeSlide& slide : *covered.deck->made)
        EXPECT_TRUE(slide.lyricSource);
}

// prepareSongSlidesForEditing returns true only when it changed something. It does nothing when
// the deck already has a source list or when the item has no song.
TEST(SongPreparation, PreparingLinksSlidesOnce) {
    const Song song = Song::parsing("[Verse 1]\na\n[Chorus]\nb\n[Bridge]\nc", LyricLook::overBackground, 2);
    MediaItem prepared = item(MediaKind::deck).updatingSong(song);
    // An empty list differs from an absent one: it marks the deck as prepared, so the call must
    // leave the item untouched.
    prepared.deck->lyricSources = std::vector<LyricSlideSource>{};
    const MediaItem before = prepared;
    EXPECT_FALSE(prepared.prepareSongSlidesForEditing()) << "an empty source list counts as prepared";
    EXPECT_EQ(prepared, before);

    // With a song but no slides, preparing generates one slide for each of the three sections, and
    // the entries of the source list follow the slide order.
    MediaItem noSlides =
        item(MediaKind::deck, DeckInfo({}, {}, {}, "Lyrics", std::nullopt, std::nullopt, std::nullopt), song);
    ASSERT_TRUE(noSlides.prepareSongSlidesForEditing());
    ASSERT_EQ(noSlides.deck->made->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(*(*noSlides.deck->made)[i].lyricSource, (*noSlides.deck->lyricSources)[i]);
    EXPECT_FALSE(noSlides.prepareSongSlidesForEditing());

    MediaItem noSong =
        item(MediaKind::deck, DeckInfo({}, {}, {}, "Lyrics", std::nullopt, std::nullopt, std::nullopt));
    EXPECT_FALSE(noSong.prepareSongSlidesForEditing());
}

TEST(SongPreparation, OlderSlidesAreLinkedByPositionOrFirstText) {
    const Song song = Song::parsing("[Verse 1]\na\n[Chorus]\nb\n[Bridge]\nc", LyricLook::overBackground, 2);
    // Makes a song deck with the given slides but without a source list, so that preparing has
    // work to do.
    const auto olderDeck = [&](std::vector<MadeSlide> slides) {
        return item(MediaKind::deck,
                    DeckInfo({}, {}, {}, "Lyrics", std::move(slides), std::nullopt, std::nullopt), song);
    };
    // The ids are random, so such a slide can only be linked by its position or by its first text.
    const auto lyricSlide = [](const std::string& text) {
        return slideWithBoxes(std::vector<TextBox>{box(text)});
    };

    // As many slides as generated: linked by position whatever their text.
    MediaItem same = olderDeck({lyricSlide("a"), lyricSlide("retyped"), lyricSlide("c")});
    ASSERT_TRUE(same.prepareSongSlidesForEditing());
    // Linking adapts the source to the existing slide: it takes over the ids of the slide and its
    // first box, so later edits are compared with the right one. The list of the deck must hold
    // the same adapted source, not the one first generated.
    for (std::size_t i = 0; i < 3; ++i) {
        const MadeSlide& slide = (*same.deck->made)[i];
        ASSERT_TRUE(slide.lyricSource) << i;
        EXPECT_EQ(slide.lyricSource->id, slide.id);
        EXPECT_EQ(slide.lyricSource->baseline.boxes[0].id, (*slide.boxes)[0].id);
        EXPECT_EQ(slide.lyricSource->page, 0);
        EXPECT_EQ((*same.deck->lyricSources)[i], *slide.lyricSource);
    }
    EXPECT_EQ((*same.deck->made)[0].lyricSource->baseline.boxes[0].text, "a");
    // The text equals the baseline, so the edit reported here comes from the styling of the slide,
    // which differs from what the song would generate.
    EXPECT_TRUE((*same.deck->made)[0].hasManualLyricEdits()) << "it keeps its own look";

    // Another count: only slides whose first text agrees are linked; the rest stay plain.
    MediaItem fewer = olderDeck({lyricSlide("a"), lyricSlide("other")});
    // Two slides meet three generated ones, so position says nothing. "a" agrees with the verse
    // and is linked, while "other" agrees with no section.
    ASSERT_TRUE(fewer.prepareSongSlidesForEditing());
    EXPECT_TRUE((*fewer.deck->made)[0].lyricSource);
    EXPECT_FALSE((*fewer.deck->made)[1].lyricSource);
    EXPECT_EQ(fewer.deck->lyricSources->size(), 3u) << "sources without a slide stay listed";

    // A slide that already carries a source is found by identity and never linked by position.
    MediaItem linked = olderDeck({lyricSlide("x"), lyricSlide("y"), lyricSlide("z")});
    // Index 2 is the bridge, but its source goes onto the first slide, so identity and position
    // disagree on purpose.
    const LyricSlideSource bridgeSource = *song.madeSlides()[2].lyricSource;
    (*linked.deck->made)[0].lyricSource = bridgeSource;
    // Three slides for three sections, so position applies to slides without a source. The second
    // slide gets the chorus, while the third would get the bridge, which is already taken.
    ASSERT_TRUE(linked.prepareSongSlidesForEditing());
    EXPECT_EQ(*(*linked.deck->made)[0].lyricSource, bridgeSource);
    EXPECT_EQ((*linked.deck->lyricSources)[2], bridgeSource);
    // The verse source stays listed without a slide, because the slide at its position already
    // belongs to the bridge.
    EXPECT_FALSE((*linked.deck->lyricSources)[0].id == (*linked.deck->made)[0].id);
    EXPECT_TRUE((*linked.deck->made)[1].lyricSource);
    EXPECT_FALSE((*linked.deck->made)[2].lyricSource) << "its position belongs to the already linked bridge";
}

namespace {

// Inside the unnamed namespace this name hides the global nan function that the math headers may
// declare.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The in point stays at least 0.1 before the out point or the end, and never goes below 0. A
// proposal of 6 with out point 5 becomes 5 - 0.1 = 4.9, and with out point 0.05 the limit would be
// negative, so the result is 0.
TEST(MediaTrim, InPointsKeepRoomBeforeTheEnd) {
    struct Case {
        double proposed;
        std::optional<double> out, duration;
        double expected;
    };
    // Values that are not finite give 0. Infinity is not pulled back to the latest allowed point,
    // and a NaN out point is not skipped in favour of the duration.
    for (const Case& c : std::vector<Case>{{6, 5, 10, 4.9},
                                           {-1, std::nullopt, 10, 0},
                                           {3, 0.05, std::nullopt, 0},
                                           {3, std::nullopt, std::nullopt, 3},
                                           {nan, std::nullopt, 10, 0},
                                           {infinity, std::nullopt, 10, 0},
                                           {3, nan, 10, 0},
                                           {2, std::nullopt, 10, 2}}) {
        SCOPED_TRACE(c.proposed);
        EXPECT_NEAR(MediaTrim::inPoint(c.proposed, c.out, c.duration), c.expected, 1e-12);
    }
}

TEST(MediaTrim, OutPointsKeepRoomAfterTheInPointAndDropNearTheEnd) {
    struct Case {
        std::optional<double> proposed;
        double in;
        std::optional<double> duration;
        std::optional<double> expected;
    };
    for (const Case& c : std::vector<Case>{{2, 1.95, 10, 1.95 + 0.1},
                                           {9.9995, 0, 10, std::nullopt},
                                           {12, 0, 10, std::nullopt},
                                           {std::nullopt, 0, 10, std::nullopt},
                                           {50, 0, std::nullopt, 50},
                                           {nan, 0, 10, std::nullopt},
                                           {-infinity, 0, 10, std::nullopt},
                                           {5, 0, 10, 5}}) {
        // The trace needs a number to print, so an absent proposal shows up as -1.
        SCOPED_TRACE(c.proposed.value_or(-1));
        const auto out = MediaTrim::outPoint(c.proposed, c.in, c.duration);
        // ASSERT stops the test on a mismatch, so when out has a value below, the expected one has
        // a value too and can be read.
        ASSERT_EQ(out.has_value(), c.expected.has_value());
        if (out) {
            EXPECT_NEAR(*out, *c.expected, 1e-12);
        }
    }
}

} // namespace
