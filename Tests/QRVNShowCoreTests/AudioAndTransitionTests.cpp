/*
 * Checks how audio buses, ducking rules and show transitions are written to JSON and read back,
 * and how their own range checks answer. Each type has a round-trip test, which pins the exact
 * text and then breaks single keys or values, and a boundary test, which runs a table of values
 * through the type's hasValid method. Reading refuses malformed data such as an unknown role or a
 * negative duration, while a gain, reduction or transition length beyond its limit is left for the
 * hasValid methods to report. The fixed IDs are shared by the tests and repeated literally in the
 * expected JSON.
 */
#include "QRVNShowCore/Outputs/AudioBusDefinition.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Outputs/AudioDuckingRule.hpp"
#include "QRVNShowCore/Outputs/ShowTransition.hpp"

#include "RecordTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// The parse result is dereferenced unchecked, so the text must be a well-formed UUID. The expected
// JSON below spells these IDs out, so a change here has to be made there too.
const UUID busA = *UUID::parse("B0000000-0000-4000-8000-00000000000A");
const UUID busB = *UUID::parse("B0000000-0000-4000-8000-00000000000B");
const UUID ruleID = *UUID::parse("B0000000-0000-4000-8000-0000000000D0");
const UUID transitionID = *UUID::parse("B0000000-0000-4000-8000-0000000000F0");
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

TEST(AudioBus, RoundTripWithAndWithoutOutputDevice) {
    const AudioBusDefinition bus{busA, "Music", AudioBusRole::programMusic, 0.8, true, "alsa_output.usb"};
    const std::string json =
        R"({"id":"B0000000-0000-4000-8000-00000000000A","name":"Music","role":"programMusic",)"
        R"("gain":0.8,"isMuted":true,"outputPersistentIdentity":"alsa_output.usb"})";
    // Comparing whole strings fixes the order of the keys and the form of the numbers as well as
    // the values.
    EXPECT_EQ(encodeJSON(bus), json);
    EXPECT_EQ(roundTrip(bus), bus);
    AudioBusDefinition bare = bus;
    bare.outputPersistentIdentity.reset();
    // An absent device must leave the key out altogether; writing it as null would also fail this
    // check.
    EXPECT_EQ(encodeJSON(bare).find("outputPersistentIdentity"), std::string::npos);
    EXPECT_EQ(roundTrip(bare), bare);
    expectRequiredKeys<AudioBusDefinition>(json, {"id", "name", "role", "gain", "isMuted"});
    expectOptionalKeys<AudioBusDefinition>(json, {"outputPersistentIdentity"});
    // Role names are case-sensitive: "ProgramMusic" differs from "programMusic" only in its first
    // letter and is still refused, with the error placed at the key role.
    expectDecodingFailure<AudioBusDefinition>(R"({"id":"B0000000-0000-4000-8000-00000000000A","name":"M",)"
                                              R"("role":"ProgramMusic","gain":1,"isMuted":false})",
                                              {dataCorrupted, "", "role"});
    // Pins user as the last case listed, so a role added after it fails here.
    EXPECT_EQ(allEnumCases<AudioBusRole>().back(), AudioBusRole::user);
}

TEST(AudioBus, GainBoundaries) {
    struct Case {
        double gain;
        bool valid;
    };
    // The valid range is 0 to 1 with both ends included. Negative zero compares equal to 0 and
    // passes. NaN fails every ordered comparison, so a check that only looked for gain < 0 or gain
    // > 1 would wrongly accept it.
    const Case cases[] = {{0, true},      {1, true},  {0.5, true},         {-0.0, true},     {1.01, false},
                          {-0.01, false}, {2, false}, {notANumber, false}, {infinity, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        const AudioBusDefinition bus{busA, "", AudioBusRole::user, c.gain, false, std::nullopt};
        EXPECT_EQ(bus.hasValidGain(), c.valid);
    }
    // Reading stores an out-of-range gain unchanged: only the document validation refuses it.
    const auto loud = decodeJSON<AudioBusDefinition>(
        R"({"id":"B0000000-0000-4000-8000-00000000000A","name":"","role":"user","gain":2,"isMuted":false})");
    EXPECT_EQ(loud.gain, 2);
    EXPECT_FALSE(loud.hasValidGain());
}

TEST(AudioDucking, RoundTripAndRequiredKeys) {
    // The two buses differ, and so do the two durations, so swapping either pair while writing or
    // reading would break the expected text.
    const AudioDuckingRule rule{ruleID, busA, busB, 12.5, DurationValue(0.2), DurationValue(1.5), false};
    const std::string json = encodeJSON(rule);
    EXPECT_EQ(
        json,
        R"({"id":"B0000000-0000-4000-8000-0000000000D0","triggerBusID":"B0000000-0000-4000-8000-00000000000A",)"
        R"("affectedBusID":"B0000000-0000-4000-8000-00000000000B","reductionDecibels":12.5,)"
        R"("attack":{"seconds":0.2},"release":{"seconds":1.5},"isEnabled":false})");
    EXPECT_EQ(roundTrip(rule), rule);
    expectRequiredKeys<AudioDuckingRule>(
        json, {"id", "triggerBusID", "affectedBusID", "reductionDecibels", "attack", "release", "isEnabled"});
    // Changes one nested value and leaves the rest valid, so the failure can only come from the
    // duration. The path attack.seconds shows that the error names the inner field, not just the
    // attack object.
    Json negativeAttack = parseJSON(json);
    negativeAttack["attack"]["seconds"] = -1;
    expectDecodingFailure<AudioDuckingRule>(writeJSON(negativeAttack),
                                            {dataCorrupted, durationSentence, "attack.seconds"});
}

TEST(AudioDucking, ReductionAndBusBoundaries) {
    struct Case {
        double decibels;
        bool valid;
    };
    // The reduction runs from 0 to 60 decibels, both ends included, and is given as a positive
    // amount: -0.5 is refused just as 60.5 is.
    const Case cases[] = {{0, true},     {60, true},          {30, true},       {60.5, false},
                          {-0.5, false}, {notANumber, false}, {infinity, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decibels);
        const AudioDuckingRule rule{ruleID, busA, busB, c.decibels, {}, {}, true};
        EXPECT_EQ(rule.hasValidReduction(), c.valid);
    }
    // One bus serves as both trigger and affected bus. The two checks are independent, so the
    // reduction of 6 still counts as valid, and the rule survives a round trip because reading
    // does not compare the buses.
    const AudioDuckingRule sameBus{ruleID, busA, busA, 6, {}, {}, true};
    EXPECT_FALSE(sameBus.hasDistinctBuses());
    EXPECT_TRUE(sameBus.hasValidReduction());
    EXPECT_EQ(roundTrip(sameBus), sameBus);
}

TEST(ShowTransition, RoundTripAndRequiredKeys) {
    const ShowTransition transition{transitionID, "Slow push", TransitionStyle::push, DurationValue(1.25),
                                    TransitionDirection::up};
    const std::string json = encodeJSON(transition);
    EXPECT_EQ(json, R"({"id":"B0000000-0000-4000-8000-0000000000F0","name":"Slow push","style":"push",)"
                    R"("duration":{"seconds":1.25},"direction":"up"})");
    EXPECT_EQ(roundTrip(transition), transition);
    expectRequiredKeys<ShowTransition>(json, {"id", "name", "style", "duration", "direction"});
    // A missing key is reported at the object that should hold it, here the root, hence the empty
    // path. The bad style below exists in the JSON, so that error carries the path style.
    expectDecodingFailure<ShowTransition>(withoutKey(json, "direction"), {keyNotFound, "", ""});
    Json badStyle = parseJSON(json);
    badStyle["style"] = "Push";
    expectDecodingFailure<ShowTransition>(writeJSON(badStyle), {dataCorrupted, "", "style"});
}

TEST(ShowTransition, DurationBoundaries) {
    struct Case {
        TransitionStyle style;
        double seconds;
        bool valid;
    };
    // Styles other than cut accept 0 to 10 seconds inclusive, and nextafter gives the smallest
    // double above 10 to show that the limit has no tolerance. A cut must last exactly 0, so even
    // 0.5 fails although it lies within the general range.
    const Case cases[] = {
        {TransitionStyle::dissolve, 10, true}, {TransitionStyle::dissolve, std::nextafter(10.0, 11.0), false},
        {TransitionStyle::dissolve, 0, true},  {TransitionStyle::wipe, 9.99, true},
        {TransitionStyle::cut, 0, true},       {TransitionStyle::cut, 0.5, false},
        {TransitionStyle::cut, 11, false},     {TransitionStyle::fadeThroughBlack, 10.5, false},
    };
    for (const Case& c : cases) {
        // std::to_string prints six decimals, so 10 and its next larger double both appear as
        // 10.000000 in a failure message.
        SCOPED_TRACE(std::string(rawValue(c.style)) + " " + std::to_string(c.seconds));
        const ShowTransition transition{transitionID, "", c.style, DurationValue(c.seconds),
                                        TransitionDirection::left};
        EXPECT_EQ(transition.hasValidDuration(), c.valid);
        // Reading never refuses a range: the value comes back as written.
        EXPECT_EQ(roundTrip(transition), transition);
    }
}
