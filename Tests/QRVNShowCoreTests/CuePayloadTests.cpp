/*
 * Checks how the cue payload records turn into JSON and back. Most tests build or decode a
 * payload, compare exact text or a round trip, then remove or null keys one at a time to learn
 * which are required, optional or defaulted. Bad input must fail with a given kind of error and a
 * coding path that names the offending key. The shared helpers do the encoding, decoding and
 * failure checks. The fixed IDs at the top are constants, so tests do not affect one another.
 */
#include "QRVNShowCore/Actions/CuePayloads.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Actions/LocalAudioPayload.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// These IDs are parsed while the program starts, before any test runs, and dereferenced unchecked,
// so each literal must stay well formed.
const UUID cueID = *UUID::parse("C0C0C0C0-0000-4000-8000-000000000001");
const UUID assetID = *UUID::parse("A55E7000-0000-4000-8000-000000000002");
const UUID busID = *UUID::parse("B0500000-0000-4000-8000-000000000003");

// Sets every field, and gives each defaulted one a value other than its default (gain 0.8 instead
// of 1, start offset 1 instead of 0). A field lost in coding therefore cannot pass a round trip by
// falling back to its default.
LocalAudioPayload fullAudio() {
    LocalAudioPayload payload(*ShowURL::parse("qrvn-managed:/Assets/Managed/" + std::string(64, 'a') + "/walk.wav"));
    payload.assetID = assetID;
    payload.startOffset = DurationValue(1);
    payload.endOffset = DurationValue(30);
    payload.gain = 0.8;
    payload.pan = -0.5;
    payload.busID = busID;
    payload.fadeIn = DurationValue(2);
    payload.fadeOut = DurationValue(3);
    payload.loops = true;
    payload.loopStartOffset = DurationValue(2);
    payload.loopEndOffset = DurationValue(5);
    return payload;
}

} // namespace

// Three kinds of key are told apart: sourceURL must be present, five keys may be absent and stay
// absent, and six take a default that is written out again on encoding.
TEST(LocalAudioPayload, OnlyTheSourceIsRequiredAndDefaultsAreWrittenBack) {
    const auto bare = decodeJSON<LocalAudioPayload>(R"({"sourceURL":"file:///show/a.wav"})");
    EXPECT_EQ(bare, LocalAudioPayload(*ShowURL::parse("file:///show/a.wav")));
    EXPECT_EQ(bare.gain, 1);
    EXPECT_EQ(bare.pan, 0);
    EXPECT_FALSE(bare.loops);
    // Compares the text itself, so key order and number form count as well: 1 is written as 1.0,
    // and unset optionals leave no key behind.
    EXPECT_EQ(encodeJSON(bare),
              R"({"sourceURL":"file:///show/a.wav","startOffset":{"seconds":0.0},"gain":1.0,"pan":0.0,)"
              R"("fadeIn":{"seconds":0.0},"fadeOut":{"seconds":0.0},"loops":false})");

    const Json full = encodeValue(fullAudio());
    EXPECT_EQ(roundTrip(fullAudio()), fullAudio());
    expectRequiredKeys<LocalAudioPayload>(full, {"sourceURL"});
    expectOptionalKeys<LocalAudioPayload>(full, {"assetID", "endOffset", "busID", "loopStartOffset", "loopEndOffset"});
    // Keys with a default read it when missing or null.
    for (const char* key : {"startOffset", "gain", "pan", "fadeIn", "fadeOut", "loops"}) {
        // Starts from the full record for each key, so a single change is tested at a time. Gain,
        // for example, must come back as 1 and not as the stored 0.8.
        Json missing = full;
        missing.erase(key);
        Json null = full;
        null[key] = nullptr;
        const auto fromMissing = decodeValue<LocalAudioPayload>(missing);
        EXPECT_EQ(decodeValue<LocalAudioPayload>(null), fromMissing) << key;
        // The bare record supplies the expected default, so the defaults are not listed a second
        // time here.
        EXPECT_EQ(encodeValue(fromMissing)[key], encodeValue(bare)[key]) << key;
    }
}

TEST(LocalAudioPayload, ReadsNumbersAsWrittenAndRefusesBadValues) {
    // Range rules belong to the document's validation: the record keeps 1.5 as read.
    const auto loud = decodeJSON<LocalAudioPayload>(R"({"sourceURL":"file:///a.wav","gain":1.5,"pan":-3})");
    EXPECT_EQ(loud.gain, 1.5);
    EXPECT_EQ(loud.pan, -3);
    // Only the gain differs from loud, which shows that equality looks at it.
    LocalAudioPayload unity = loud;
    unity.gain = 1;
    EXPECT_FALSE(loud == unity);

    // The reported path reaches into the nested duration, so the message points at fadeIn.seconds
    // and not just at fadeIn.
    expectDecodingFailure<LocalAudioPayload>(R"({"sourceURL":"file:///a.wav","fadeIn":{"seconds":-1}})",
                                             {dataCorrupted, durationSentence, "fadeIn.seconds"});
    expectDecodingFailure<LocalAudioPayload>(R"({"sourceURL":"file:///a.wav","loops":"yes"})",
                                             {typeMismatch, "", "loops"});
    expectDecodingFailure<LocalAudioPayload>(R"({"sourceURL":""})", {dataCorrupted, "Invalid URL string.", "sourceURL"});
    expectDecodingFailure<LocalAudioPayload>(R"({"sourceURL":"file:///a.wav","busID":"B05"})",
                                             {dataCorrupted, "", "busID"});
}

// Covers both records that name a target cue, then the fade level, whose limits apply on
// construction but not on reading.
TEST(StopAndFadePayloads, KeysAndLevels) {
    const StopCuePayload stop{cueID, DurationValue(2)};
    EXPECT_EQ(encodeJSON(stop), R"({"targetCueID":"C0C0C0C0-0000-4000-8000-000000000001","fade":{"seconds":2.0}})");
    EXPECT_EQ(roundTrip(stop), stop);
    expectRequiredKeys<StopCuePayload>(encodeValue(stop), {"targetCueID", "fade"});
    expectDecodingFailure<StopCuePayload>(
        R"({"targetCueID":"C0C0C0C0-0000-4000-8000-000000000001","fade":{"seconds":-1}})",
        {dataCorrupted, durationSentence, "fade.seconds"});

    const FadeCuePayload fade(cueID, 0.5, DurationValue(4), FadeCurve::sCurve);
    EXPECT_EQ(roundTrip(fade), fade);
    expectRequiredKeys<FadeCuePayload>(encodeValue(fade), {"targetCueID", "level", "duration"});
    expectOptionalKeys<FadeCuePayload>(encodeValue(fade), {"curve"});
    // Curve names are case-sensitive: "SCurve" is refused and does not fall back to a default,
    // although the key itself may be left out.
    expectDecodingFailure<FadeCuePayload>(
        R"({"targetCueID":"C0C0C0C0-0000-4000-8000-000000000001","level":1,"duration":{"seconds":1},"curve":"SCurve"})",
        {dataCorrupted, "", "curve"});

    // The initialiser clamps; the reader keeps the stored level.
    const std::pair<double, double> clamps[] = {{-0.2, 0}, {1.7, 1}, {std::nan(""), 0}, {0.3, 0.3}, {1, 1}};
    // -0.2 becomes 0 and 1.7 becomes 1. NaN needs its own rule because it compares false with both
    // limits; here it must become 0.
    for (const auto& [given, stored] : clamps) {
        EXPECT_EQ(FadeCuePayload(cueID, given, DurationValue(1)).level, stored) << given;
    }
    const auto loud = decodeJSON<FadeCuePayload>(
        R"({"targetCueID":"C0C0C0C0-0000-4000-8000-000000000001","level":1.7,"duration":{"seconds":1}})");
    EXPECT_EQ(loud.level, 1.7);

    // Pins the order of the list as well as its contents.
    EXPECT_EQ(allEnumCases<FadeCurve>(),
              (std::vector<FadeCurve>{FadeCurve::linear, FadeCurve::easeIn, FadeCurve::easeOut, FadeCurve::sCurve}));
    for (const FadeCurve curve : allEnumCases<FadeCurve>()) {
        EXPECT_EQ(enumFromRawValue<FadeCurve>(rawValue(curve)), curve);
    }
}

TEST(OSCOutPayload, PortRangeAndOptionalValue) {
    const OSCOutPayload withValue{"10.0.0.5", 53000, "/cue/1/go", 0.0};
    // The original value is 0.0, so this also shows that a zero is kept distinct from no value at
    // all.
    OSCOutPayload withoutValue = withValue;
    withoutValue.value.reset();
    EXPECT_FALSE(withValue == withoutValue);
    EXPECT_EQ(encodeJSON(withoutValue), R"({"host":"10.0.0.5","port":53000,"path":"/cue/1/go"})");
    EXPECT_EQ(roundTrip(withValue), withValue);
    expectRequiredKeys<OSCOutPayload>(encodeValue(withValue), {"host", "port", "path"});
    expectOptionalKeys<OSCOutPayload>(encodeValue(withValue), {"value"});

    // The port is held as JSON text and spliced in, because an integer field could not express
    // 53000.5 or the quoted "53000".
    struct Case {
        const char* port;
        bool accepted;
    };
    // The accepted range is 0 to 65535 with both ends included. 65536 sits just outside it, and a
    // reader that cut the number to 16 bits would wrongly take it as 0.
    for (const Case& c : {Case{"0", true}, Case{"65535", true}, Case{"70000", false}, Case{"65536", false},
                          Case{"-1", false}, Case{"53000.5", false}, Case{"\"53000\"", false}}) {
        const std::string json = std::string(R"({"host":"h","port":)") + c.port + R"(,"path":"/x"})";
        if (c.accepted) {
            EXPECT_NO_THROW((void)decodeJSON<OSCOutPayload>(json)) << c.port;
        } else {
            // Out-of-range, fractional and quoted ports must all name the port key in their error
            // path. The assertion comes first because the error is dereferenced next.
            const auto error = decodingError<OSCOutPayload>(json);
            ASSERT_TRUE(error) << c.port;
            EXPECT_EQ(codingPathText(error->codingPath()), "port");
        }
    }
}
