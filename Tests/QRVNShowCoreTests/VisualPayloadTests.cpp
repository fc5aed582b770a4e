/*
 * Pins down how the picture, video and text payloads are written to JSON, read back and checked
 * for valid ranges. Reading and range checking are separate steps: decoding fails on wrong types,
 * negative durations and unknown enum names, yet accepts out-of-range sizes, which the payloads'
 * own check methods then report. The tests share two asset and transition IDs, one sample
 * placement and that placement's exact JSON text, so a change to any of these affects several
 * tests. Table-driven tests start each row from a fresh valid value and alter only what the row
 * names.
 */
#include "QRVNShowCore/Actions/ImagePayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Actions/TextPayload.hpp"
#include "QRVNShowCore/Actions/VideoPayload.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// Parsing yields an optional that is dereferenced unchecked, so the literal must stay a
// well-formed UUID. The same text is spelled out in the JSON strings below and has to change with
// it.
const UUID assetID = *UUID::parse("C0000000-0000-4000-8000-000000000001");
const UUID transitionID = *UUID::parse("C0000000-0000-4000-8000-000000000002");
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// Every field differs from the full-frame placement, so a field lost in coding cannot be hidden by
// a default. The four crop insets also differ from each other, which exposes swapped sides.
VisualPlacement corner() {
    return VisualPlacement{0.5,  -0.25, 0.5, 0.5, VisualScalingMode::fill, VisualCrop{0.1, 0.2, 0.3, 0.4},
                           0.75, 90};
}

// Compared character for character with the encoder's output, so key order and number format
// matter: the whole number 90 is written as 90.0. The image and text tests embed this string in
// larger objects.
const std::string placementJSON =
    R"({"x":0.5,"y":-0.25,"width":0.5,"height":0.5,"scaling":"fill",)"
    R"("crop":{"top":0.1,"leading":0.2,"bottom":0.3,"trailing":0.4},"opacity":0.75,)"
    R"("rotationDegrees":90.0})";

// Sets the asset alone and leaves the other fields at their member defaults, which is what
// decoding a bare object must reproduce.
VideoPayload videoOf(const UUID& id) {
    VideoPayload payload;
    payload.assetID = id;
    return payload;
}

} // namespace

TEST(VisualPlacement, RoundTripAndKeys) {
    EXPECT_EQ(encodeJSON(corner()), placementJSON);
    EXPECT_EQ(roundTrip(corner()), corner());
    expectRequiredKeys<VisualPlacement>(placementJSON,
                                        {"x", "y", "width", "height", "scaling", "crop", "opacity"});
    expectOptionalKeys<VisualPlacement>(placementJSON, {"rotationDegrees"});
    expectRequiredKeys<VisualCrop>(R"({"top":0,"leading":0,"bottom":0,"trailing":0})",
                                   {"top", "leading", "bottom", "trailing"});
    // With no rotation set, the key is left out altogether rather than written as null.
    EXPECT_EQ(encodeJSON(VisualPlacement::fullFrame()),
              R"({"x":0.0,"y":0.0,"width":1.0,"height":1.0,"scaling":"fit",)"
              R"("crop":{"top":0.0,"leading":0.0,"bottom":0.0,"trailing":0.0},"opacity":1.0})");
    // No rotation and a rotation of 0 are distinct values, and the absent one must still be absent
    // after a round trip.
    VisualPlacement unrotated = corner();
    unrotated.rotationDegrees.reset();
    VisualPlacement zero = corner();
    zero.rotationDegrees = 0;
    EXPECT_NE(unrotated, zero);
    EXPECT_EQ(unrotated, roundTrip(unrotated));
}

TEST(VisualPlacement, Boundaries) {
    using Change = std::function<void(VisualPlacement&)>;
    struct Case {
        const char* name;
        Change change;
        bool valid;
    };
    // Position runs from -2 to 2 inclusive, size must be above 0 and at most 2, and opacity runs
    // from 0 to 1. Opposite crop insets must sum to less than 1: 0.5 + 0.49 leaves a sliver and
    // passes, 0.5 + 0.5 leaves nothing and fails. The row with 1.5 and -0.6 sums to 0.9, so only a
    // check on each single inset can reject it. Rotation takes no part in the limits, so even NaN
    // passes.
    const Case cases[] = {
        {"full frame", [](VisualPlacement&) {}, true},
        {"x -2", [](VisualPlacement& p) { p.x = -2; }, true},
        {"y 2", [](VisualPlacement& p) { p.y = 2; }, true},
        {"x -2.01", [](VisualPlacement& p) { p.x = -2.01; }, false},
        {"y 2.01", [](VisualPlacement& p) { p.y = 2.01; }, false},
        {"width 0", [](VisualPlacement& p) { p.width = 0; }, false},
        {"width 2", [](VisualPlacement& p) { p.width = 2; }, true},
        {"height 2.5", [](VisualPlacement& p) { p.height = 2.5; }, false},
        {"height tiny", [](VisualPlacement& p) { p.height = 1e-9; }, true},
        {"opacity 0", [](VisualPlacement& p) { p.opacity = 0; }, true},
        {"opacity 2", [](VisualPlacement& p) { p.opacity = 2; }, false},
        {"opacity -0.1", [](VisualPlacement& p) { p.opacity = -0.1; }, false},
        {"crop sides 0.5 + 0.5", [](VisualPlacement& p) { p.crop.leading = 0.5, p.crop.trailing = 0.5; },
         false},
        {"crop sides 0.5 + 0.49", [](VisualPlacement& p) { p.crop.leading = 0.5, p.crop.trailing = 0.49; },
         true},
        {"crop top + bottom 1", [](VisualPlacement& p) { p.crop.top = 1, p.crop.bottom = 0; }, false},
        {"crop inset -0.1", [](VisualPlacement& p) { p.crop.bottom = -0.1; }, false},
        {"crop inset 1.5", [](VisualPlacement& p) { p.crop.trailing = 1.5, p.crop.leading = -0.6; }, false},
        {"x NaN", [](VisualPlacement& p) { p.x = notANumber; }, false},
        {"width infinite", [](VisualPlacement& p) { p.width = infinity; }, false},
        {"crop NaN", [](VisualPlacement& p) { p.crop.top = notANumber; }, false},
        {"rotation NaN", [](VisualPlacement& p) { p.rotationDegrees = notANumber; }, true},
        {"rotation 7200", [](VisualPlacement& p) { p.rotationDegrees = 7200; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new placement for each row keeps one row's change from leaking into the next.
        VisualPlacement placement = VisualPlacement::fullFrame();
        c.change(placement);
        EXPECT_EQ(placement.isWithinLimits(), c.valid);
    }
    // Reading stores out-of-range values unchanged.
    const auto wide = decodeJSON<VisualPlacement>(
        R"({"x":0,"y":0,"width":0,"height":1,"scaling":"fit","crop":{"top":0,"leading":0,"bottom":0,"trailing":0},)"
        R"("opacity":2})");
    EXPECT_EQ(wide.width, 0);
    EXPECT_EQ(wide.opacity, 2);
    EXPECT_FALSE(wide.isWithinLimits());
}

TEST(VideoPayload, OnlyTheAssetIsRequiredAndDefaultsFillTheRest) {
    const auto bare = decodeJSON<VideoPayload>(R"({"assetID":"C0000000-0000-4000-8000-000000000001"})");
    EXPECT_EQ(bare, videoOf(assetID));
    EXPECT_EQ(bare.gain, 1.0);
    EXPECT_EQ(bare.placement, VisualPlacement::fullFrame());
    EXPECT_EQ(
        encodeJSON(bare),
        R"({"assetID":"C0000000-0000-4000-8000-000000000001","startOffset":{"seconds":0.0},"loops":false,)"
        R"("isMuted":false,"gain":1.0,"fadeIn":{"seconds":0.0},"fadeOut":{"seconds":0.0},)"
        R"("placement":{"x":0.0,"y":0.0,"width":1.0,"height":1.0,"scaling":"fit",)"
        R"("crop":{"top":0.0,"leading":0.0,"bottom":0.0,"trailing":0.0},"opacity":1.0},"holdAtEnd":false})");
    // Positional initialisation, so the values must follow the member order: start 1, end 9.5,
    // loops, muted, gain 0.5, fade in 2, fade out 3, then placement, transition and hold.
    const VideoPayload full{assetID,          DurationValue(1), DurationValue(9.5), true,         true, 0.5,
                            DurationValue(2), DurationValue(3), corner(),           transitionID, true};
    const std::string json = encodeJSON(full);
    EXPECT_EQ(roundTrip(full), full);
    expectRequiredKeys<VideoPayload>(json, {"assetID"});
    for (const char* key : {"startOffset", "endOffset", "loops", "isMuted", "gain", "fadeIn", "fadeOut",
                            "placement", "transitionID", "holdAtEnd"}) {
        SCOPED_TRACE(key);
        // A missing key and an explicit null must decode to equal payloads.
        EXPECT_EQ(decodeJSON<VideoPayload>(withoutKey(json, key)),
                  decodeJSON<VideoPayload>(withNull(json, key)));
    }
}

TEST(VideoPayload, HoldAtEndIsReadFirst) {
    // Both gain and holdAtEnd have the wrong type, so the key named in the error reveals which is
    // read first.
    expectDecodingFailure<VideoPayload>(
        R"({"assetID":"C0000000-0000-4000-8000-000000000001","gain":"loud","holdAtEnd":"yes"})",
        {typeMismatch, "", "holdAtEnd"});
    // The required assetID is missing here too, yet holdAtEnd is still the key reported, so it is
    // read even before the asset.
    expectDecodingFailure<VideoPayload>(R"({"gain":"loud","holdAtEnd":"yes"})",
                                        {typeMismatch, "", "holdAtEnd"});
    // The number 1 is not accepted as a boolean, and loops is reported ahead of the equally wrong
    // gain.
    expectDecodingFailure<VideoPayload>(
        R"({"assetID":"C0000000-0000-4000-8000-000000000001","loops":1,"gain":"x"})",
        {typeMismatch, "", "loops"});
    // A negative duration has the right type but a bad value, so it is reported as corrupted data,
    // with a path reaching into the nested object.
    expectDecodingFailure<VideoPayload>(
        R"({"assetID":"C0000000-0000-4000-8000-000000000001","fadeIn":{"seconds":-2}})",
        {dataCorrupted, durationSentence, "fadeIn.seconds"});
}

TEST(VideoPayload, PlaybackBoundaries) {
    using Change = std::function<void(VideoPayload&)>;
    struct Case {
        const char* name;
        Change change;
        bool valid;
    };
    // The end must lie strictly after the start: 4 to 4.001 passes, 4 to 4 fails. A fade of
    // exactly 10 seconds is still allowed.
    const Case cases[] = {
        {"defaults", [](VideoPayload&) {}, true},
        {"gain 0", [](VideoPayload& v) { v.gain = 0; }, true},
        {"gain 1.5", [](VideoPayload& v) { v.gain = 1.5; }, false},
        {"gain NaN", [](VideoPayload& v) { v.gain = notANumber; }, false},
        {"end equal to start",
         [](VideoPayload& v) { v.startOffset = DurationValue(4), v.endOffset = DurationValue(4); }, false},
        {"end after start",
         [](VideoPayload& v) { v.startOffset = DurationValue(4), v.endOffset = DurationValue(4.001); }, true},
        {"end before start",
         [](VideoPayload& v) { v.startOffset = DurationValue(4), v.endOffset = DurationValue(1); }, false},
        {"fade in 10", [](VideoPayload& v) { v.fadeIn = DurationValue(10); }, true},
        {"fade out 10.01", [](VideoPayload& v) { v.fadeOut = DurationValue(10.01); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoPayload payload = videoOf(assetID);
        c.change(payload);
        EXPECT_EQ(payload.hasValidPlayback(), c.valid);
        // Invalid but finite payloads, such as gain 1.5, must still round-trip. NaN needs its own
        // branch because JSON has no way to write it, and it never compares equal to itself.
        if (std::isfinite(payload.gain)) {
            EXPECT_EQ(roundTrip(payload), payload);
        } else {
            // The writer is the backstop: a number that is not finite never reaches a file.
            EXPECT_THROW((void)encodeJSON(payload), EncodingError);
        }
    }
}

TEST(ImagePayload, RoundTripAndKeys) {
    const ImagePayload image{assetID, corner(), transitionID};
    const std::string json = encodeJSON(image);
    EXPECT_EQ(json, R"({"assetID":"C0000000-0000-4000-8000-000000000001","placement":)" + placementJSON +
                        R"(,"transitionID":"C0000000-0000-4000-8000-000000000002"})");
    EXPECT_EQ(roundTrip(image), image);
    // Unlike in a video, the placement is required here and has no default to fall back on.
    expectRequiredKeys<ImagePayload>(json, {"assetID", "placement"});
    expectOptionalKeys<ImagePayload>(json, {"transitionID"});
}

TEST(TextPayload, RoundTripAndKeys) {
    const TextPayload text{"Welcome", "Helvetica Neue",      72,       "#F5F6FA",
                           "#000000", TextAlignment::center, corner(), transitionID};
    const std::string json = encodeJSON(text);
    EXPECT_EQ(roundTrip(text), text);
    expectRequiredKeys<TextPayload>(
        json, {"text", "fontName", "fontSize", "foregroundHex", "alignment", "placement"});
    expectOptionalKeys<TextPayload>(json, {"backgroundHex", "transitionID"});
    Json badAlignment = parseJSON(json);
    // The capital letter makes a string of the right type that matches no alignment name, hence
    // corrupted data rather than a type mismatch.
    badAlignment["alignment"] = "Center";
    expectDecodingFailure<TextPayload>(writeJSON(badAlignment), {dataCorrupted, "", "alignment"});
}

TEST(TextPayload, TextAndFontSizeBoundaries) {
    struct Case {
        const char* text;
        double fontSize;
        bool valid;
    };
    // Font size is valid from 1 to 512 inclusive, so 0.999 and 512.5 both fail. A single space
    // counts as text.
    const Case cases[] = {{"a", 1, true},           {"a", 512, true},       {" ", 40, true},
                          {"", 40, false},          {"a", 0.5, false},      {"a", 512.5, false},
                          {"a", notANumber, false}, {"a", infinity, false}, {"a", 0.999, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' " + std::to_string(c.fontSize));
        TextPayload payload{c.text,
                            "",
                            c.fontSize,
                            "",
                            std::nullopt,
                            TextAlignment::leading,
                            VisualPlacement::fullFrame(),
                            std::nullopt};
        EXPECT_EQ(payload.hasValidContent(), c.valid);
    }
    // Decoding keeps a font size of 0.5, below the valid minimum of 1, and a colour string that is
    // no colour, both unchanged.
    const auto empty = decodeJSON<TextPayload>(
        R"({"text":"","fontName":"","fontSize":0.5,"foregroundHex":"not a colour","alignment":"trailing",)" +
        std::string(R"("placement":)") + placementJSON + "}");
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.fontSize, 0.5);
    EXPECT_EQ(empty.foregroundHex, "not a colour");
}
