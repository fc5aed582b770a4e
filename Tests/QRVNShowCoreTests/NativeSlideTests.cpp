/*
 * Pins down how the records of a native slide are written to and read from JSON, and which values
 * their validity checks accept. Reading and checking are separate steps here: a text box or safe
 * area with out-of-range numbers still decodes, and it is hasValidValues or isWithinLimits that
 * turns it down. The tests start from known good samples, change a value or a key and compare the
 * outcome, so a failure points at one rule. The exact JSON strings fix key order and number format
 * as well as content.
 */
#include "QRVNShowCore/Media/NativeSlideDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID textID = *UUID::parse("E0000000-0000-4000-8000-000000000001");
const UUID imageID = *UUID::parse("E0000000-0000-4000-8000-000000000002");
const UUID assetID = *UUID::parse("E0000000-0000-4000-8000-000000000003");
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Holds the nine required keys and none of the style keys, so whatever the decoder fills in for
// those comes from its defaults. The \n stays a JSON escape because the literal is raw.
const std::string minimalTextJSON =
    R"({"id":"E0000000-0000-4000-8000-000000000001","text":"Welcome\nfriends",)"
    R"("x":96,"y":80,"width":1728,"height":300,"fontName":"Helvetica Neue",)"
    R"("fontSize":72,"foregroundHex":"#F5F6FA"})";

// Goes through the decoder instead of filling the struct, so the style fields carry the decoder's
// defaults. Callers get a fresh copy they can change freely.
NativeSlideText title() {
    return decodeJSON<NativeSlideText>(minimalTextJSON);
}

// Positional initialisation: after the two ids come x, y, width, height, scaling and opacity, so
// reordering the fields of the struct would silently change this sample.
NativeSlideImage logo() {
    return NativeSlideImage{imageID, assetID, 1500, 900, 320, 120, VisualScalingMode::fit, 0.8};
}

} // namespace

TEST(NativeSlideText, DefaultsForTheFiveStyleKeys) {
    const NativeSlideText box = title();
    EXPECT_EQ(box.weight, NativeTextWeight::regular);
    EXPECT_EQ(box.alignment, NativeTextAlignment::leading);
    EXPECT_EQ(box.lineSpacing, 1);
    EXPECT_EQ(box.listStyle, NativeTextListStyle::none);
    EXPECT_EQ(box.overflowBehavior, NativeTextOverflowBehavior::warn);
    // Defaults are written out even though the input lacked them, and whole numbers gain a
    // decimal: 96 is read and 96.0 is written.
    EXPECT_EQ(encodeJSON(box),
              R"({"id":"E0000000-0000-4000-8000-000000000001","text":"Welcome\nfriends",)"
              R"("x":96.0,"y":80.0,"width":1728.0,"height":300.0,"fontName":"Helvetica Neue",)"
              R"("fontSize":72.0,"foregroundHex":"#F5F6FA","weight":"regular","alignment":"leading",)"
              R"("lineSpacing":1.0,"listStyle":"none","overflowBehavior":"warn"})");
    // Moves all five style fields off their defaults. A field lost on the way through JSON would
    // come back as its default and break the comparison.
    NativeSlideText styled = box;
    styled.weight = NativeTextWeight::semibold;
    styled.alignment = NativeTextAlignment::trailing;
    styled.lineSpacing = 1.4;
    styled.listStyle = NativeTextListStyle::numbered;
    styled.overflowBehavior = NativeTextOverflowBehavior::autoFit;
    EXPECT_EQ(roundTrip(styled), styled);
    const std::string json = encodeJSON(styled);
    expectRequiredKeys<NativeSlideText>(
        json, {"id", "text", "x", "y", "width", "height", "fontName", "fontSize", "foregroundHex"});
    // A missing key and an explicit null must read alike. The two results are compared with each
    // other; the default values themselves are checked at the top of the test.
    for (const char* key : {"weight", "alignment", "lineSpacing", "listStyle", "overflowBehavior"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(decodeJSON<NativeSlideText>(withoutKey(json, key)),
                  decodeJSON<NativeSlideText>(withNull(json, key)));
    }
    // Falling back to a default covers a missing or null key, not an unknown string: "Bold" is an
    // error reported at the key weight.
    Json weight = parseJSON(json);
    weight["weight"] = "Bold";
    expectDecodingFailure<NativeSlideText>(writeJSON(weight), {dataCorrupted, "", "weight"});
}

TEST(NativeSlideText, FontSizeLineSpacingAndFrameBoundaries) {
    using Change = std::function<void(NativeSlideText&)>;
    struct Case {
        const char* name;
        Change change;
        bool valid;
    };
    // Limits are inclusive: 1 to 512 for the font size and 0.5 to 4 for line spacing. Width and
    // height must be above zero, while x may lie far off the canvas. Text is tested for emptiness
    // without trimming, so two spaces pass. NaN has rows of its own because it compares false with
    // everything, and a check that only asks "too small or too large?" would let it through.
    const Case cases[] = {
        {"as read", [](NativeSlideText&) {}, true},
        {"font size 1", [](NativeSlideText& t) { t.fontSize = 1; }, true},
        {"font size 512", [](NativeSlideText& t) { t.fontSize = 512; }, true},
        {"font size 0.5", [](NativeSlideText& t) { t.fontSize = 0.5; }, false},
        {"font size 512.5", [](NativeSlideText& t) { t.fontSize = 512.5; }, false},
        {"font size NaN", [](NativeSlideText& t) { t.fontSize = notANumber; }, false},
        {"line spacing 0.5", [](NativeSlideText& t) { t.lineSpacing = 0.5; }, true},
        {"line spacing 4", [](NativeSlideText& t) { t.lineSpacing = 4; }, true},
        {"line spacing 0.49", [](NativeSlideText& t) { t.lineSpacing = 0.49; }, false},
        {"line spacing 4.5", [](NativeSlideText& t) { t.lineSpacing = 4.5; }, false},
        {"line spacing infinite", [](NativeSlideText& t) { t.lineSpacing = infinity; }, false},
        {"empty text", [](NativeSlideText& t) { t.text.clear(); }, false},
        {"spaces as text", [](NativeSlideText& t) { t.text = "  "; }, true},
        {"empty font name", [](NativeSlideText& t) { t.fontName.clear(); }, false},
        {"width 0", [](NativeSlideText& t) { t.width = 0; }, false},
        {"height -1", [](NativeSlideText& t) { t.height = -1; }, false},
        {"x off canvas", [](NativeSlideText& t) { t.x = -5000; }, true},
        {"y NaN", [](NativeSlideText& t) { t.y = notANumber; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new box for each row keeps one row's change from leaking into the next.
        NativeSlideText box = title();
        c.change(box);
        EXPECT_EQ(box.hasValidValues(), c.valid);
    }
    // Three bad values at once still decode, and the numbers come back as written: line spacing 9
    // is not clamped to 4. Whoever reads a slide has to call hasValidValues separately.
    Json unchecked = parseJSON(minimalTextJSON);
    unchecked["fontName"] = "";
    unchecked["fontSize"] = 0.5;
    unchecked["lineSpacing"] = 9;
    const auto read = decodeValue<NativeSlideText>(unchecked);
    EXPECT_EQ(read.fontSize, 0.5);
    EXPECT_EQ(read.lineSpacing, 9);
    EXPECT_FALSE(read.hasValidValues());
}

TEST(NativeSlideImage, EveryKeyRequiredAndOpacityBoundaries) {
    // Unlike the text box, an image has no defaults to fall back on, so all eight keys are in the
    // required list below.
    const std::string json = encodeJSON(logo());
    EXPECT_EQ(
        json,
        R"({"id":"E0000000-0000-4000-8000-000000000002","assetID":"E0000000-0000-4000-8000-000000000003",)"
        R"("x":1500.0,"y":900.0,"width":320.0,"height":120.0,"scaling":"fit","opacity":0.8})");
    EXPECT_EQ(roundTrip(logo()), logo());
    expectRequiredKeys<NativeSlideImage>(
        json, {"id", "assetID", "x", "y", "width", "height", "scaling", "opacity"});
    struct Case {
        double opacity;
        double width;
        bool valid;
    };
    // Opacity runs from 0 to 1 with both ends allowed. The two rows with opacity 0.5 fail because
    // of their width, 0 or infinite, which shows that either field alone can spoil the box.
    const Case cases[] = {{1, 10, true},   {0, 10, true},           {1.2, 10, false},      {-0.1, 10, false},
                          {0.5, 0, false}, {notANumber, 10, false}, {0.5, infinity, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.opacity) + " " + std::to_string(c.width));
        NativeSlideImage box = logo();
        box.opacity = c.opacity;
        box.width = c.width;
        EXPECT_EQ(box.hasValidValues(), c.valid);
    }
}

TEST(NativeSlideDocument, DefaultsRequiredKeysAndOrder) {
    // The smallest readable document. Written back, it gains an empty image list and the standard
    // safe area, but an absent background asset leaves no key behind.
    const auto bare = decodeJSON<NativeSlideDocument>(R"({"backgroundHex":"#08090B","textElements":[]})");
    EXPECT_TRUE(bare.imageElements.empty());
    EXPECT_EQ(bare.safeArea, NativeSlideSafeArea::standard());
    EXPECT_FALSE(bare.backgroundAssetID);
    EXPECT_EQ(encodeJSON(bare), R"({"backgroundHex":"#08090B","textElements":[],"imageElements":[],)"
                                R"("safeArea":{"top":0.05,"leading":0.05,"bottom":0.05,"trailing":0.05}})");
    // An empty textElements array is fine, yet leaving the key out is an error.
    expectDecodingFailure<NativeSlideDocument>(R"({"backgroundHex":"#08090B"})", {keyNotFound, "", ""});

    // The new id makes the two boxes differ. With equal boxes the swap at the end would change
    // nothing and the order check could not pass.
    NativeSlideText second = title();
    second.id = UUID::random();
    // Four different insets, so a mix-up between sides would show in the round trip.
    const NativeSlideDocument full{
        "#08090B", assetID, {title(), second}, {logo()}, NativeSlideSafeArea{0, 0.1, 0.2, 0.5}};
    const std::string json = encodeJSON(full);
    EXPECT_EQ(roundTrip(full), full);
    expectRequiredKeys<NativeSlideDocument>(json, {"backgroundHex", "textElements"});
    expectOptionalKeys<NativeSlideDocument>(json, {"backgroundAssetID", "imageElements", "safeArea"});
    expectRequiredKeys<NativeSlideSafeArea>(encodeJSON(full.safeArea),
                                            {"top", "leading", "bottom", "trailing"});
    NativeSlideDocument swapped = full;
    std::swap(swapped.textElements[0], swapped.textElements[1]);
    EXPECT_NE(swapped, full);
}

TEST(NativeSlideSafeArea, InsetBoundaries) {
    struct Case {
        double inset;
        bool valid;
    };
    // An inset may be 0 to 0.5 inclusive; 0.51 is already too much.
    const Case cases[] = {{0, true},    {0.05, true},   {0.5, true},         {0.51, false},
                          {0.6, false}, {-0.01, false}, {notANumber, false}, {infinity, false}};
    for (const Case& c : cases) {
        for (int side = 0; side < 4; ++side) {
            SCOPED_TRACE(std::to_string(c.inset) + " on side " + std::to_string(side));
            NativeSlideSafeArea area = NativeSlideSafeArea::standard();
            // These pointers refer to the area made in this pass, so one side gets the tested
            // value and the other three keep the standard 0.05. A limit missing on a single side
            // is therefore caught.
            double* insets[] = {&area.top, &area.leading, &area.bottom, &area.trailing};
            *insets[side] = c.inset;
            EXPECT_EQ(area.isWithinLimits(), c.valid);
        }
    }
    // An inset of 0.6 fails the check above but is still read unchanged.
    const auto wide = decodeJSON<NativeSlideSafeArea>(R"({"top":0.6,"leading":0,"bottom":0,"trailing":0})");
    EXPECT_EQ(wide.top, 0.6);
}
