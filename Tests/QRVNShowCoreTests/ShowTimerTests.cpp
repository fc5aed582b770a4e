/*
 * Fixes the JSON form of show timers, their kinds, completion policies and styles, and of the
 * operations that a timer action carries. Tables pair a value with its exact text and run it both
 * ways, so a change of form that would make stored shows unreadable fails here. Further tables
 * give malformed text with the kind of error and the path at which it must be reported.
 */
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Actions/TimerActionPayload.hpp"

#include <gtest/gtest.h>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID timerID = *UUID::parse("71000000-0000-4000-8000-000000000001");
const UUID styleID = *UUID::parse("57000000-0000-4000-8000-000000000002");
// The upper-case digit matters: the tables below expect this id in the JSON with a capital C, so
// ids are written in upper case.
const UUID cueID = *UUID::parse("C0000000-0000-4000-8000-000000000003");
const UUID screenID = *UUID::parse("DE000000-0000-4000-8000-000000000004");

// Every field set here differs from the default that the plain timer below is written with, so a
// field lost in writing or reading would show up as an inequality.
ShowTimer fullTimer() {
    ShowTimer timer;
    timer.id = timerID;
    timer.title = "Sermon";
    timer.kind = ShowTimerKind::countdown(DurationValue(1500));
    timer.completionPolicy = ShowTimerCompletionPolicy::changeStyle(styleID);
    timer.styleID = styleID;
    timer.destinationIDs = {screenID};
    timer.isOperatorOnly = true;
    return timer;
}

} // namespace

TEST(ShowTimer, RoundTripsWithAndWithoutAStyle) {
    const ShowTimer full = fullTimer();
    EXPECT_EQ(roundTrip(full), full);
    const Json json = encodeValue(full);
    // "styleID" is the one key that may be lacking. The lists and the flag must be present even
    // when empty or false, which is how the default timer is written below.
    expectRequiredKeys<ShowTimer>(json, {"id", "title", "kind", "completionPolicy", "destinationIDs", "isOperatorOnly"});
    expectOptionalKeys<ShowTimer>(json, {"styleID"});

    ShowTimer plain;
    plain.id = timerID;
    // Shows the defaults of a new timer: it counts up, holds at zero, and has no title, style or
    // destinations. The absent style leaves no key behind.
    EXPECT_EQ(encodeJSON(plain), R"({"id":"71000000-0000-4000-8000-000000000001","title":"","kind":{"countUp":{}},)"
                                 R"("completionPolicy":{"holdAtZero":{}},"destinationIDs":[],"isOperatorOnly":false})");
    EXPECT_EQ(roundTrip(plain), plain);

    const ShowTimerStyle style{styleID, "Late", "#FFFFFF", "#000000", "#FF3B30"};
    EXPECT_EQ(roundTrip(style), style);
    expectRequiredKeys<ShowTimerStyle>(encodeValue(style),
                                       {"id", "name", "foregroundHex", "backgroundHex", "completionForegroundHex"});
    // Colours are not checked.
    EXPECT_EQ(roundTrip(ShowTimerStyle{styleID, "", "", "red", ""}).backgroundHex, "red");
}

TEST(ShowTimer, KindsAndCompletionPoliciesInTheirTableForms) {
    // A choice is written as an object with one key, the name of the case. The value under it is
    // an object too, empty when the case carries nothing. A named value keeps its name, as
    // "duration" does, and an unnamed one is stored under "_0".
    const std::pair<ShowTimerKind, std::string> kinds[] = {
        {ShowTimerKind::countdown(DurationValue(0)), R"({"countdown":{"duration":{"seconds":0.0}}})"},
        {ShowTimerKind::countUp(), R"({"countUp":{}})"},
        {ShowTimerKind::stopwatch(), R"({"stopwatch":{}})"},
        {ShowTimerKind::timeOfDay(), R"({"timeOfDay":{}})"},
        {ShowTimerKind::targetTime(ShowDate{789000000.5}), R"({"targetTime":{"_0":789000000.5}})"},
    };
    for (const auto& [kind, json] : kinds) {
        EXPECT_EQ(encodeJSON(kind), json);
        EXPECT_EQ(decodeJSON<ShowTimerKind>(json), kind);
    }
    // Both cases carry nothing, so equality has to compare the case itself and not just the
    // contents.
    EXPECT_FALSE(ShowTimerKind::countUp() == ShowTimerKind::stopwatch());

    // The same form applies at each level. In the first sendControl row the policy holds a target
    // under "_0", and that target is again a one-key object whose command sits under its own "_0".
    const std::pair<ShowTimerCompletionPolicy, std::string> policies[] = {
        {ShowTimerCompletionPolicy::holdAtZero(), R"({"holdAtZero":{}})"},
        {ShowTimerCompletionPolicy::continueNegative(), R"({"continueNegative":{}})"},
        {ShowTimerCompletionPolicy::changeStyle(styleID),
         R"({"changeStyle":{"styleID":"57000000-0000-4000-8000-000000000002"}})"},
        {ShowTimerCompletionPolicy::fireCue(cueID), R"({"fireCue":{"cueID":"C0000000-0000-4000-8000-000000000003"}})"},
        {ShowTimerCompletionPolicy::sendControl(ControlTarget::command(ControlCommandKind::go)),
         R"({"sendControl":{"_0":{"command":{"_0":"go"}}}})"},
        {ShowTimerCompletionPolicy::sendControl(ControlTarget::cue(cueID)),
         R"({"sendControl":{"_0":{"cue":{"_0":"C0000000-0000-4000-8000-000000000003"}}}})"},
    };
    for (const auto& [policy, json] : policies) {
        EXPECT_EQ(encodeJSON(policy), json);
        EXPECT_EQ(decodeJSON<ShowTimerCompletionPolicy>(json), policy);
    }
    // The two hold the same id and differ only in their case, so they mustn't be equal.
    EXPECT_FALSE(ShowTimerCompletionPolicy::changeStyle(cueID) == ShowTimerCompletionPolicy::fireCue(cueID));
}

TEST(ShowTimer, EnumerationReadingTable) {
    struct Case {
        std::string json;
        DecodingError::Kind kind;
        std::string description;
        const char* path;
    };
    // The path shows how far reading got. Two known cases or none fail on the object itself, with
    // an empty path; a fault in a carried value is reported at that value, so a negative duration
    // names "countdown.duration.seconds".
    const Case kindFailures[] = {
        {R"({"countUp":{},"stopwatch":{}})", typeMismatch, oneKeySentence, ""},
        {"{}", typeMismatch, oneKeySentence, ""},
        {R"({"countUp":true})", typeMismatch, "", "countUp"},
        {R"({"countdown":{"duration":{"seconds":-5}}})", dataCorrupted, durationSentence, "countdown.duration.seconds"},
        {R"({"countdown":{"duration":5}})", typeMismatch, "", "countdown.duration"},
        {R"({"targetTime":{"_0":"2026-01-01"}})", typeMismatch, "", "targetTime._0"},
    };
    for (const Case& c : kindFailures) {
        expectDecodingFailure<ShowTimerKind>(c.json, {c.kind, c.description, c.path});
    }
    // Only known case names count towards the rule of exactly one key, so the stray "label" is
    // ignored.
    EXPECT_EQ(decodeJSON<ShowTimerKind>(R"({"countUp":{},"label":"x"})"), ShowTimerKind::countUp());

    // These faults lie deeper or depend on spelling. Two targets inside sendControl are reported
    // at "sendControl._0", not at the top, and "Go" is a string as required but not a known
    // command, so it counts as corrupt data and not as a type mismatch.
    const Case policyFailures[] = {
        {R"({"changeStyle":{}})", keyNotFound, "", "changeStyle"},
        {R"({"sendControl":{"_0":{"cue":{},"slot":{}}}})", typeMismatch, oneKeySentence, "sendControl._0"},
        {R"({"sendControl":{"_0":{"command":{"_0":"Go"}}}})", dataCorrupted, "", "sendControl._0.command._0"},
        {R"({"holdAtZero":{},"fireCue":{"cueID":"C0000000-0000-4000-8000-000000000003"}})", typeMismatch,
         oneKeySentence, ""},
    };
    for (const Case& c : policyFailures) {
        expectDecodingFailure<ShowTimerCompletionPolicy>(c.json, {c.kind, c.description, c.path});
    }
}

TEST(TimerActionPayload, OperationsAndTheDeeperSetSeconds) {
    // adjust carries a plain number, which may be negative to take time away. set carries a
    // duration, which is an object with its own "seconds", and so the key appears twice, one
    // inside the other.
    const std::pair<ShowTimerOperation, std::string> operations[] = {
        {ShowTimerOperation::start(), R"({"start":{}})"},
        {ShowTimerOperation::pause(), R"({"pause":{}})"},
        {ShowTimerOperation::resume(), R"({"resume":{}})"},
        {ShowTimerOperation::reset(), R"({"reset":{}})"},
        {ShowTimerOperation::adjust(-30), R"({"adjust":{"seconds":-30.0}})"},
        {ShowTimerOperation::set(DurationValue(90)), R"({"set":{"seconds":{"seconds":90.0}}})"},
        {ShowTimerOperation::complete(), R"({"complete":{}})"},
    };
    for (const auto& [operation, json] : operations) {
        EXPECT_EQ(encodeJSON(operation), json);
        EXPECT_EQ(decodeJSON<ShowTimerOperation>(json), operation);
        const TimerActionPayload payload{timerID, operation};
        EXPECT_EQ(roundTrip(payload), payload);
    }
    // Equal numbers don't make equal operations: adding 90 seconds isn't the same as setting the
    // timer to 90.
    EXPECT_FALSE(ShowTimerOperation::adjust(90) == ShowTimerOperation::set(DurationValue(90)));
    EXPECT_EQ(ShowTimerOperation::adjust(-2).adjustSeconds(), -2);
    EXPECT_EQ(ShowTimerOperation::set(DurationValue(4)).setSeconds(), DurationValue(4));

    // The two forms can't stand in for each other. A bare number is refused for set, an object is
    // refused for adjust two lines on, and a duration, unlike an adjustment, can't be below zero.
    expectDecodingFailure<ShowTimerOperation>(R"({"set":{"seconds":90}})", {typeMismatch, "", "set.seconds"});
    expectDecodingFailure<ShowTimerOperation>(R"({"set":{"seconds":{"seconds":-1}}})",
                                              {dataCorrupted, durationSentence, "set.seconds.seconds"});
    expectDecodingFailure<ShowTimerOperation>(R"({"adjust":{"seconds":{"seconds":1}}})",
                                              {typeMismatch, "", "adjust.seconds"});
    expectDecodingFailure<ShowTimerOperation>(R"({"start":{},"pause":{}})", {typeMismatch, oneKeySentence, ""});
    expectRequiredKeys<TimerActionPayload>(encodeValue(TimerActionPayload{timerID, ShowTimerOperation::reset()}),
                                           {"timerID", "operation"});
}
