/*
 * Checks how cue timing is built, written as JSON and read back. The helper fullTiming() supplies
 * a value with all five fields set, which the tests encode, round-trip or strip of keys, while the
 * reading table feeds in hand-written JSON and checks the kind, sentence and key path of each
 * refusal. Exact strings pin the spelling and order of the keys, so renaming or reordering a coded
 * field breaks these tests.
 */
#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;

namespace {

// The play duration is present but zero, so a coder that took zero for absent would lose it and
// fail the tests that use this value.
CueTiming fullTiming() {
    CueTiming timing;
    timing.preWait = DurationValue(1.5);
    timing.playDuration = DurationValue(0);
    timing.postWait = DurationValue(0.25);
    timing.progression = CueProgression::startAfterThis(DurationValue(1.5));
    timing.timebase = CueTimebase::wallClock;
    return timing;
}

} // namespace

TEST(CueTiming, StandardTimingAndRoundTrips) {
    const CueTiming standard = CueTiming::standard();
    EXPECT_EQ(standard.preWait, DurationValue::zero());
    EXPECT_FALSE(standard.playDuration);
    EXPECT_EQ(standard.progression, CueProgression::manual());
    EXPECT_EQ(standard.timebase, CueTimebase::monotonic);
    EXPECT_EQ(encodeJSON(standard),
              R"({"preWait":{"seconds":0.0},"postWait":{"seconds":0.0},"progression":{"manual":{}},)"
              R"("timebase":"monotonic"})");

    // A play duration of zero is present and written.
    EXPECT_EQ(encodeJSON(fullTiming()),
              R"({"preWait":{"seconds":1.5},"playDuration":{"seconds":0.0},"postWait":{"seconds":0.25},)"
              R"("progression":{"startAfterThis":{"delay":{"seconds":1.5}}},"timebase":"wallClock"})");
    for (const CueProgression& progression :
         {CueProgression::manual(), CueProgression::startWithNext(DurationValue(0)),
          CueProgression::startAfterThis(DurationValue(2))}) {
        // Each progression is tried with the play duration present and then reset, because the key
        // is written in the first case and left out in the second.
        CueTiming timing = fullTiming();
        timing.progression = progression;
        EXPECT_EQ(roundTrip(timing), timing);
        timing.playDuration.reset();
        EXPECT_EQ(roundTrip(timing), timing);
    }
}

TEST(CueTiming, KeysAreRequiredButThePlayDuration) {
    // Starts from a value whose playDuration is set, so the optional key is there to be taken
    // away.
    const Json valid = encodeValue(fullTiming());
    expectRequiredKeys<CueTiming>(valid, {"preWait", "postWait", "progression", "timebase"});
    expectOptionalKeys<CueTiming>(valid, {"playDuration"});
}

TEST(CueTiming, ProgressionAndTimebaseReadingTable) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        std::string description;
        const char* path;
    };
    // Ends after a comma with the object still open: each row adds the progression and the closing
    // brace. The other required keys are valid, so a refusal comes from the progression alone.
    const std::string prefix = R"({"preWait":{"seconds":0},"postWait":{"seconds":0},"timebase":"monotonic",)";
    const Case failures[] = {
        {R"("progression":{"manual":1}})", typeMismatch, "", "progression.manual"},
        {R"("progression":{}})", typeMismatch, oneKeySentence, "progression"},
        {R"("progression":{"manual":{},"startAfterThis":{"delay":{"seconds":0}}}})", typeMismatch, oneKeySentence,
         "progression"},
        {R"("progression":{"startWithNext":{}}})", keyNotFound, "No value associated with key \"delay\".",
         "progression.startWithNext"},
        {R"("progression":{"startWithNext":{"delay":{"seconds":-1}}}})", dataCorrupted, durationSentence,
         "progression.startWithNext.delay.seconds"},
        {R"("progression":"manual"})", typeMismatch, "", "progression"},
    };
    for (const Case& c : failures) {
        expectDecodingFailure<CueTiming>(prefix + c.json, {c.kind, c.description, c.path});
    }
    // An unknown key beside the case key is passed over, whereas two known case keys, as in the
    // third row, are refused.
    EXPECT_EQ(decodeJSON<CueTiming>(prefix + R"("progression":{"manual":{},"note":"x"}})").progression,
              CueProgression::manual());
    EXPECT_EQ(decodeJSON<CueProgression>(R"({"startWithNext":{"delay":{"seconds":3}}})"),
              CueProgression::startWithNext(DurationValue(3)));
    // Equality needs both the case and the delay: 3 seconds under another case differs, and so
    // does the same case with 2 seconds.
    EXPECT_FALSE(CueProgression::startWithNext(DurationValue(3)) == CueProgression::startAfterThis(DurationValue(3)));
    EXPECT_FALSE(CueProgression::startWithNext(DurationValue(3)) == CueProgression::startWithNext(DurationValue(2)));

    // Raw texts match by exact letter case, and the path is empty because the refused value is the
    // root itself.
    expectDecodingFailure<CueTimebase>(
        R"("WallClock")", {dataCorrupted, "Cannot initialize CueTimebase from invalid String value \"WallClock\".", ""});
    EXPECT_EQ(decodeJSON<CueTimebase>(R"("wallClock")"), CueTimebase::wallClock);
    EXPECT_EQ(allEnumCases<CueTimebase>(), (std::vector<CueTimebase>{CueTimebase::monotonic, CueTimebase::wallClock}));
}
