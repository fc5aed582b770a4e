/*
 * Checks how cues, scenes and acts are read from and written to JSON: which keys may be absent,
 * what fills them, the order of the written keys and the path a failure reports. Minimal JSON
 * builders supply a cue and a scene without their optional keys, and the decoding tests change a
 * copy before reading it. Equality is checked too, because the order of tags and of stored cues
 * has to count.
 */
#include "QRVNShowCore/Document/ShowAct.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;

namespace {

// Leaves out tags, timing and failurePolicy so that decoding shows their defaults. Its sceneID is
// the id used by sceneObject, so the cue can be nested there with a matching parent.
Json cueObject() {
    return Json::parse(R"({"id": ")" + fixtureID(3).string() + R"(", "sceneID": ")" + fixtureID(2).string() +
                       R"(", "type": "appleMusicAudio", "title": "Walk-in", "order": {"value": "a0"},
                       "isEnabled": true, "notes": "", "actions": []})");
}

Json sceneObject() {
    return Json::parse(R"({"id": ")" + fixtureID(2).string() + R"(", "actID": ")" + fixtureID(1).string() +
                       R"(", "title": "Scene", "order": {"value": "a0"}, "isEnabled": true, "notes": "",
                       "cues": []})");
}

// Returns the keys in iteration order. The expected lists are not alphabetical, so comparing them
// checks the order of writing as well as the set of keys.
std::vector<std::string> keysOf(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

} // namespace

TEST(Cue, WithoutTimingReadsTheOldProgressionIntoAZeroTiming) {
    const Cue plain = decodeValue<Cue>(cueObject());
    EXPECT_EQ(plain.timing, CueTiming::standard());
    EXPECT_TRUE(plain.tags.empty());
    EXPECT_EQ(plain.failurePolicy, ShowFailurePolicy::holdOnRequiredFailure());
    const Json written = encodeValue(plain);
    // Tags, timing and failurePolicy are written even though the input lacked them, and no
    // separate progression key appears.
    EXPECT_EQ(keysOf(written), (std::vector<std::string>{"id", "sceneID", "type", "title", "order", "isEnabled",
                                                         "notes", "tags", "timing", "failurePolicy", "actions"}));

    Json withProgression = cueObject();
    // The 2 second delay must land in the progression inside timing, while the wait before the cue
    // stays zero.
    withProgression["progression"] = Json::parse(R"({"startWithNext": {"delay": {"seconds": 2}}})");
    const Cue progressed = decodeValue<Cue>(withProgression);
    EXPECT_EQ(progressed.progression(), CueProgression::startWithNext(DurationValue(2)));
    EXPECT_EQ(progressed.timing.preWait, DurationValue::zero());
    EXPECT_EQ(progressed.timing.timebase, CueTimebase::monotonic);

    // A timing wins over a progression, which is then not read at all (even when malformed).
    Json both = withProgression;
    // Uses a different case and delay from the progression key, 3 seconds after instead of 2
    // seconds with, so the result shows which key was read.
    both["timing"] = encodeValue(CueTiming{.preWait = DurationValue(1),
                                           .playDuration = std::nullopt,
                                           .postWait = DurationValue::zero(),
                                           .progression = CueProgression::startAfterThis(DurationValue(3)),
                                           .timebase = CueTimebase::wallClock});
    both["progression"] = Json::parse(R"({})");
    const Cue timed = decodeValue<Cue>(both);
    EXPECT_EQ(timed.progression(), CueProgression::startAfterThis(DurationValue(3)));
    EXPECT_EQ(timed.timing.timebase, CueTimebase::wallClock);
}

TEST(Cue, RequiredKeysAndExactCaseNames) {
    for (const std::string key : {"id", "sceneID", "type", "title", "order", "isEnabled", "notes", "actions"}) {
        SCOPED_TRACE(key);
        Json missing = cueObject();
        missing.erase(key);
        // A missing key is reported at the object that lacks it, here the root, so the path is
        // empty. A bad value is reported at its own key, as with type below.
        expectDecodingFailure<Cue>(missing.dump(), {keyNotFound, "", ""});
    }
    Json wrongCase = cueObject();
    wrongCase["type"] = "AppleMusicAudio";
    expectDecodingFailure<Cue>(wrongCase.dump(), {dataCorrupted, "", "type"});
    for (const CueType type : allEnumCases<CueType>()) {
        Json json = cueObject();
        json["type"] = std::string(rawValue(type));
        EXPECT_EQ(decodeValue<Cue>(json).type, type);
    }
    // The loop above passes for whatever cases exist, so this count is what makes an added or
    // removed cue type show up.
    EXPECT_EQ(allEnumCases<CueType>().size(), 12u);
}

TEST(Cue, MakeKeepsAGivenTimingAndProgressionWritesOnlyTheProgression) {
    const CueTiming timing{.preWait = DurationValue(2),
                           .playDuration = DurationValue(5),
                           .postWait = DurationValue(1),
                           .progression = CueProgression::manual(),
                           .timebase = CueTimebase::wallClock};
    Cue cue = Cue::make(fixtureID(3), fixtureID(2), CueType::wait, "t", "a0", true, "", {},
                        CueProgression::startAfterThis(DurationValue(1)), timing, {}, {});
    // The given timing is manual, so the startAfterThis argument is dropped.
    EXPECT_EQ(cue.progression(), CueProgression::manual());
    const Cue untimed = Cue::make(fixtureID(3), fixtureID(2), CueType::wait, "t", "a0", true, "", {},
                                  CueProgression::startAfterThis(DurationValue(1)), std::nullopt, {}, {});
    EXPECT_EQ(untimed.timing.progression, CueProgression::startAfterThis(DurationValue(1)));
    EXPECT_EQ(untimed.timing.preWait, DurationValue::zero());

    // Only the progression may change: the waits of 2 and 1, the play duration of 5 and the wall
    // clock must survive.
    cue.setProgression(CueProgression::startWithNext(DurationValue(4)));
    CueTiming expected = timing;
    expected.progression = CueProgression::startWithNext(DurationValue(4));
    EXPECT_EQ(cue.timing, expected);
}

TEST(Cue, TagOrderCountsInEquality) {
    Cue a = decodeValue<Cue>(cueObject());
    a.tags = {"x", "y"};
    Cue b = a;
    b.tags = {"y", "x"};
    EXPECT_NE(a, b);
}

TEST(Scene, DefaultsAndExactTriggerModes) {
    const Scene scene = decodeValue<Scene>(sceneObject());
    EXPECT_EQ(scene.triggerMode, SceneTriggerMode::sequential);
    EXPECT_EQ(scene.failurePolicy, ShowFailurePolicy::holdOnRequiredFailure());
    EXPECT_EQ(keysOf(encodeValue(scene)), (std::vector<std::string>{"id", "actID", "title", "order", "isEnabled",
                                                                    "notes", "triggerMode", "failurePolicy", "cues"}));
    Json capital = sceneObject();
    capital["triggerMode"] = "Together";
    expectDecodingFailure<Scene>(capital.dump(), {dataCorrupted, "", "triggerMode"});
    // An empty cue list is valid, but the key itself has to be there.
    Json noCues = sceneObject();
    noCues.erase("cues");
    expectDecodingFailure<Scene>(noCues.dump(), {keyNotFound, "", ""});
    Json explicitTiming = sceneObject();
    explicitTiming["triggerMode"] = "explicitTiming";
    EXPECT_EQ(decodeValue<Scene>(explicitTiming).triggerMode, SceneTriggerMode::explicitTiming);
}

TEST(Scene, StoredCueOrderCountsInEquality) {
    Json json = sceneObject();
    Json first = cueObject();
    Json second = cueObject();
    second["id"] = fixtureID(9).string();
    // The two cues differ only in id, so swapping them changes nothing but the stored order.
    json["cues"] = Json::array({first, second});
    const Scene forward = decodeValue<Scene>(json);
    json["cues"] = Json::array({second, first});
    EXPECT_NE(forward, decodeValue<Scene>(json));
}

TEST(ShowAct, EveryKeyIsRequiredAndAnActRoundTrips) {
    const ShowAct act = sampleAct();
    EXPECT_EQ(roundTrip(act), act);
    const Json valid = encodeValue(act);
    for (const auto& item : valid.items()) {
        SCOPED_TRACE(item.key());
        Json missing = valid;
        missing.erase(item.key());
        expectDecodingFailure<ShowAct>(missing.dump(), {keyNotFound, "", ""});
    }
    // A fault deep in the tree fails the act with the whole path.
    Json deep = valid;
    // An empty object names no payload case. The expected path carries the list index at each
    // level, from the scene down to the payload.
    deep["scenes"][0]["cues"][0]["actions"][0]["payload"] = Json::object();
    expectDecodingFailure<ShowAct>(deep.dump(), {typeMismatch, oneKeySentence, "scenes[0].cues[0].actions[0].payload"});
}
