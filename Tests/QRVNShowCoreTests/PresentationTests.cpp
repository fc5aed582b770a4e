/*
 * Fixes the JSON form of presentations, their slides, themes and the payload that points at one
 * slide, along with the ranks that put slides in order. Two sample slides, one drawn from an
 * imported page and one from a native document, feed both the slide tests and the sample deck.
 * Reading is strict about missing required keys, wrong types and unknown enum strings, but lenient
 * about meaning: a slide with two render sources or a theme of negative width still loads.
 */
#include "QRVNShowCore/Actions/PresentationSlidePayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Media/PresentationTheme.hpp"
#include "QRVNShowCore/Media/ShowPresentation.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID deckID = *UUID::parse("F0000000-0000-4000-8000-000000000001");
const UUID sourceID = *UUID::parse("F0000000-0000-4000-8000-000000000002");
const UUID themeID = *UUID::parse("F0000000-0000-4000-8000-000000000003");
const UUID transitionID = *UUID::parse("F0000000-0000-4000-8000-000000000004");
// Ends in letters on purpose for these tests: JSON writes them in upper case, while removedRank
// uses lower case.
const UUID slideID = *UUID::parse("F0000000-0000-4000-8000-0000000000AB");
const UUID pageID = *UUID::parse("F0000000-0000-4000-8000-000000000006");

// Sets each optional key except document, so together with nativeSlide the whole set of optional
// keys is covered.
PresentationSlide importedSlide() {
    PresentationSlide slide;
    slide.id = slideID;
    slide.presentationID = deckID;
    slide.sourcePageIndex = 3;
    slide.fingerprint = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    slide.order = PresentationSlide::pageRank(3);
    slide.isSkipped = true;
    slide.notes = "Pause for applause";
    slide.group = "Intro";
    slide.pageAssetID = pageID;
    slide.transitionID = transitionID;
    return slide;
}

// The counterpart to importedSlide: it has a document but no page index, group, page asset or
// transition. Its fingerprint is empty yet still present, since that key is required.
PresentationSlide nativeSlide() {
    PresentationSlide slide;
    slide.id = *UUID::parse("F0000000-0000-4000-8000-0000000000CD");
    slide.presentationID = deckID;
    slide.fingerprint = "";
    slide.order = "a0";
    slide.document = NativeSlideDocument{"#08090B", std::nullopt, {}, {}, NativeSlideSafeArea::standard()};
    return slide;
}

// Holds both kinds of slide and sets all three optional ids, so the key tests can take them out
// one at a time.
ShowPresentation deck() {
    return ShowPresentation{deckID,
                            sourceID,
                            "Keynote Talk",
                            PresentationImportKind::keynote,
                            PresentationRefreshState::reviewRequired,
                            themeID,
                            transitionID,
                            {importedSlide(), nativeSlide()}};
}

} // namespace

TEST(PresentationSlide, RoundTripRequiredAndOptionalKeys) {
    const std::string json = encodeJSON(importedSlide());
    // The rank is written as an object with a value key, not as a bare string, and the unset
    // document leaves no key.
    EXPECT_EQ(
        json,
        R"({"id":"F0000000-0000-4000-8000-0000000000AB","presentationID":"F0000000-0000-4000-8000-000000000001",)"
        R"("sourcePageIndex":3,"fingerprint":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
        R"("order":{"value":"00000003"},"isSkipped":true,"notes":"Pause for applause","group":"Intro",)"
        R"("pageAssetID":"F0000000-0000-4000-8000-000000000006",)"
        R"("transitionID":"F0000000-0000-4000-8000-000000000004"})");
    EXPECT_EQ(roundTrip(importedSlide()), importedSlide());
    EXPECT_EQ(roundTrip(nativeSlide()), nativeSlide());
    expectRequiredKeys<PresentationSlide>(
        json, {"id", "presentationID", "fingerprint", "order", "isSkipped", "notes"});
    expectOptionalKeys<PresentationSlide>(json, {"sourcePageIndex", "group", "pageAssetID", "transitionID"});
    // Checked on the native slide because the imported slide's JSON has no document key to remove.
    expectOptionalKeys<PresentationSlide>(encodeJSON(nativeSlide()), {"document"});
    // Absent optionals stay absent when written again instead of turning into null. Searching for
    // the bare word works because no value in this sample contains it.
    const auto bare = decodeJSON<PresentationSlide>(withoutKey(withoutKey(json, "group"), "sourcePageIndex"));
    EXPECT_EQ(encodeJSON(bare).find("group"), std::string::npos);
    EXPECT_EQ(encodeJSON(bare).find("sourcePageIndex"), std::string::npos);
    // A page index of 2.5 is refused, not cut down to 2.
    Json fractional = parseJSON(json);
    fractional["sourcePageIndex"] = 2.5;
    expectDecodingFailure<PresentationSlide>(writeJSON(fractional), {dataCorrupted, "", "sourcePageIndex"});
}

TEST(PresentationSlide, RenderSourceIsCheckedOnlyByTheDocumentRule) {
    // Builds the two broken states: page asset plus document, and neither of them. Both survive
    // the round trip, so code that draws a slide must ask hasSingleRenderSource itself and cannot
    // rely on a successful read.
    PresentationSlide both = importedSlide();
    both.document = nativeSlide().document;
    PresentationSlide neither = importedSlide();
    neither.pageAssetID.reset();
    for (const PresentationSlide& slide : {both, neither}) {
        EXPECT_EQ(roundTrip(slide), slide);
        EXPECT_FALSE(slide.hasSingleRenderSource());
    }
    EXPECT_TRUE(importedSlide().hasSingleRenderSource());
    EXPECT_TRUE(nativeSlide().hasSingleRenderSource());
}

TEST(PresentationSlide, PageRanksSortNumericallyAndRemovedSlidesLast) {
    // Padding to eight digits makes text order agree with page order. Unpadded, "9" would sort
    // after "10"; padded, "00000009" comes before "00000010".
    EXPECT_EQ(PresentationSlide::pageRank(0).value(), "00000000");
    EXPECT_EQ(PresentationSlide::pageRank(10).value(), "00000010");
    EXPECT_LT(PresentationSlide::pageRank(9), PresentationSlide::pageRank(10));
    // The prefix starts with a letter, which sorts after any digit, so even 99999999, the largest
    // eight-digit page, stays ahead of a removed slide. The slide's id keeps the ranks of
    // different removed slides apart.
    const SortRank removed = PresentationSlide::removedRank(slideID);
    EXPECT_EQ(removed.value(), "zz-removed-f0000000-0000-4000-8000-0000000000ab");
    EXPECT_LT(PresentationSlide::pageRank(99'999'999), removed);
    EXPECT_LT(PresentationSlide::pageRank(0), removed);
}

TEST(ShowPresentation, RoundTripRequiredAndOptionalKeys) {
    const std::string json = encodeJSON(deck());
    EXPECT_EQ(roundTrip(deck()), deck());
    expectRequiredKeys<ShowPresentation>(json, {"id", "title", "importKind", "refreshState", "slides"});
    expectOptionalKeys<ShowPresentation>(json, {"sourceAssetID", "themeID", "transitionID"});
    ShowPresentation empty = deck();
    empty.slides.clear();
    EXPECT_EQ(roundTrip(empty), empty);
    // Slide order in the array counts for equality, even though each slide also carries its own
    // rank.
    ShowPresentation reordered = deck();
    std::swap(reordered.slides[0], reordered.slides[1]);
    EXPECT_NE(reordered, deck());
    // Enum strings are case-sensitive: "PowerPoint" fails here while "powerPoint" is accepted
    // below. Wrapping one side in std::string makes the comparison look at the characters instead
    // of the pointers.
    for (const char* key : {"importKind", "refreshState"}) {
        Json wrongCase = parseJSON(json);
        wrongCase[key] = key == std::string("importKind") ? "PowerPoint" : "Current";
        expectDecodingFailure<ShowPresentation>(writeJSON(wrongCase), {dataCorrupted, "", key});
    }
    EXPECT_EQ(enumFromRawValue<PresentationImportKind>("powerPoint"), PresentationImportKind::powerPoint);
    // Fails as soon as a refresh state is added or removed, a reminder that stored shows depend on
    // this set.
    EXPECT_EQ(allEnumCases<PresentationRefreshState>().size(), 4u);
}

TEST(PresentationTheme, EveryKeyRequiredAndNothingChecked) {
    const PresentationTheme theme{themeID, "Demo", 1920, 1080, "#08090B", "#F5F6FA"};
    const std::string json = encodeJSON(theme);
    EXPECT_EQ(json, R"({"id":"F0000000-0000-4000-8000-000000000003","title":"Demo","canvasWidth":1920.0,)"
                    R"("canvasHeight":1080.0,"backgroundHex":"#08090B","foregroundHex":"#F5F6FA"})");
    EXPECT_EQ(roundTrip(theme), theme);
    expectRequiredKeys<PresentationTheme>(
        json, {"id", "title", "canvasWidth", "canvasHeight", "backgroundHex", "foregroundHex"});
    // Negative width, zero height, a colour that is no hex value and empty strings are all read
    // without complaint, so users of a theme must check its values themselves.
    const auto odd = decodeJSON<PresentationTheme>(
        R"({"id":"F0000000-0000-4000-8000-000000000003","title":"","canvasWidth":-1,"canvasHeight":0,)"
        R"("backgroundHex":"blue","foregroundHex":""})");
    EXPECT_EQ(odd.canvasWidth, -1);
}

TEST(PresentationSlidePayload, RoundTripAndRequiredKeys) {
    // Both ids are plain references; nothing here requires the slide to exist in the presentation.
    const PresentationSlidePayload payload{deckID, slideID};
    const std::string json = encodeJSON(payload);
    EXPECT_EQ(json, R"({"presentationID":"F0000000-0000-4000-8000-000000000001",)"
                    R"("slideID":"F0000000-0000-4000-8000-0000000000AB"})");
    EXPECT_EQ(roundTrip(payload), payload);
    expectRequiredKeys<PresentationSlidePayload>(json, {"presentationID", "slideID"});
}
