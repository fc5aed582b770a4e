/*
 * Checks the MIDI input path from raw bytes to fired actions, along with the settings that steer
 * it. Bytes are parsed into messages, a matcher compares each message with the bindings in the
 * settings, and the actions bound to a matching trigger come back as a list. The matcher keeps
 * press state for controllers between calls, so message order matters and a test that needs a
 * clean start builds a new matcher. The rest covers how bindings are replaced and ordered, and how
 * settings are written to and read from JSON, strictly or with a fallback to defaults.
 */
#include "QRVNLiveModel/Control/MIDIMatcher.hpp"
#include "QRVNLiveModel/Control/MIDIMessage.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNLiveModel;

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<MIDIMessage>;

// One row of the parse table. The expected list is in byte order, and an empty list means the
// bytes must produce no message at all.
struct ParseCase {
    const char* label;
    Bytes bytes;
    Messages expected;
};

// A status byte carries the channel in its low four bits, counted from 0, while messages count
// from 1: 0x9F gives channel 16 and 0x85 gives channel 6. Pressure and pitch bend have to be
// consumed without producing a message.
TEST(MIDIMessageTest, ParseTable) {
    // Running status lets data bytes reuse the last channel status: 90 3C 64 3E 5A yields notes 60
    // and 62 from a single 0x90. Sysex and system common bytes end that reuse, so the 3E 5A after
    // F0 F7 is dropped, as is the 3C 64 after F2 01.
    const std::vector<ParseCase> cases = {
        {"note on", {0x90, 0x3C, 0x64}, {MIDIMessage::noteOn(1, 60, 100)}},
        {"note on with velocity 0 is a note off", {0x90, 0x3C, 0x00}, {MIDIMessage::noteOff(1, 60)}},
        {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x5A},
         {MIDIMessage::noteOn(1, 60, 100), MIDIMessage::noteOn(1, 62, 90)}},
        {"channel 16", {0x9F, 0x3C, 0x01}, {MIDIMessage::noteOn(16, 60, 1)}},
        {"note off drops release velocity", {0x85, 0x3C, 0x40}, {MIDIMessage::noteOff(6, 60)}},
        {"control change", {0xB3, 0x07, 0x7F}, {MIDIMessage::controlChange(4, 7, 127)}},
        {"program change", {0xC0, 0x05}, {MIDIMessage::programChange(1, 5)}},
        {"program change running status", {0xC0, 0x05, 0x06},
         {MIDIMessage::programChange(1, 5), MIDIMessage::programChange(1, 6)}},
        {"channel pressure", {0xD0, 0x28}, {}},
        {"pitch bend", {0xE0, 0x00, 0x40}, {}},
        {"poly pressure", {0xA0, 0x3C, 0x0A}, {}},
        {"pressure keeps running status for its own kind", {0xD0, 0x28, 0x29}, {}},
        {"incomplete", {0x90, 0x3C}, {}},
        {"data without status", {0x3C, 0x64}, {}},
        {"empty", {}, {}},
        {"sysex then program change", {0xF0, 0x01, 0x02, 0xF7, 0xC1, 0x03}, {MIDIMessage::programChange(2, 3)}},
        {"unterminated sysex swallows the rest", {0xF0, 0x01, 0x02, 0xC1, 0x03}, {}},
        {"sysex clears running status", {0x90, 0x3C, 0x64, 0xF0, 0xF7, 0x3E, 0x5A}, {MIDIMessage::noteOn(1, 60, 100)}},
        {"real-time before a message", {0xF8, 0x90, 0x3C, 0x64}, {MIDIMessage::noteOn(1, 60, 100)}},
        {"system common clears running status", {0x90, 0xF2, 0x01, 0x3C, 0x64}, {}},
        {"system common then new status", {0xF3, 0x01, 0xB0, 0x40, 0x7F}, {MIDIMessage::controlChange(1, 64, 127)}},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    for (const ParseCase& c : cases)
        EXPECT_EQ(MIDIMessage::parse(c.bytes), c.expected) << c.label;
}

// A clock byte between the data bytes of a message is skipped, never taken as the velocity, and a
// status byte arriving mid-message abandons the message rather than being taken as data.
TEST(MIDIMessageTest, RealTimeByteInsideMessageIsSkippedAndStatusByteAbandonsIt) {
    // The clock byte 0xF8 stands where the velocity is due. The parser must keep waiting, so the
    // velocity is 0x64, which is 100.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0x90, 0x3C, 0xF8, 0x64}), (Messages{MIDIMessage::noteOn(1, 60, 100)}));
    // Real-time bytes may fall right after the status, between the data bytes and after the last
    // one. None of them may end the message or add another.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0x90, 0xFE, 0x3C, 0xFF, 0x64, 0xFA}),
              (Messages{MIDIMessage::noteOn(1, 60, 100)}));
    // Same rule for a message with a single data byte: the program number is still awaited after
    // 0xF8.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0xC0, 0xF8, 0x05}), (Messages{MIDIMessage::programChange(1, 5)}));
    // The first 3C has no velocity when 0x80 arrives, so that note on is lost and the following 3C
    // 00 belongs to the note off.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0x90, 0x3C, 0x80, 0x3C, 0x00}), (Messages{MIDIMessage::noteOff(1, 60)}));
    // If the parser kept the half-read note, 0x07 could pass for its velocity. It has to count as
    // the controller number instead.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0x90, 0x3C, 0xB0, 0x07, 0x7F}),
              (Messages{MIDIMessage::controlChange(1, 7, 127)}));
    // The trailing 0x64 must neither complete the note begun before the sysex nor start a new one,
    // because sysex also cleared the running status.
    EXPECT_EQ(MIDIMessage::parse(Bytes{0x90, 0x3C, 0xF0, 0x7F, 0xF7, 0x64}), Messages{});
}

// The octave is the note divided by 12, minus 2: 60 / 12 - 2 = 3 gives C3, and 127 is 10 * 12 + 7,
// which gives G8. Numbers outside the MIDI range still get a name instead of failing.
TEST(MIDITriggerTest, NoteNamesAndDescriptions) {
    EXPECT_EQ(MIDITrigger::noteName(60), "C3");
    EXPECT_EQ(MIDITrigger::noteName(61), "C#3");
    EXPECT_EQ(MIDITrigger::noteName(0), "C-2");
    EXPECT_EQ(MIDITrigger::noteName(127), "G8");
    EXPECT_EQ(MIDITrigger::noteName(-1), "B-2"); // quotient truncates toward zero
    EXPECT_EQ(MIDITrigger::note(1, 60).description(), "Note C3 \u00B7 ch 1");
    EXPECT_EQ(MIDITrigger::controlChange(10, 64).description(), "CC 64 \u00B7 ch 10");
    // Programs are stored from 0 but shown from 1, so 0 reads "Program 1". Controller numbers are
    // shown as stored.
    EXPECT_EQ(MIDITrigger::programChange(2, 0).description(), "Program 1 \u00B7 ch 2");
}

// Raw values are the identifiers written to the settings JSON, so they must match exactly,
// including letter case. Names and explanations are display text and are pinned word for word.
TEST(MIDIActionTest, RawValuesNamesAndExplanations) {
    EXPECT_EQ(MIDIActions::fromRawValue("stopAll"), MIDIAction::stopAll);
    EXPECT_EQ(MIDIActions::fromRawValue("Go"), std::nullopt);
    EXPECT_EQ(MIDIActions::fromRawValue(""), std::nullopt);
    EXPECT_EQ(MIDIActions::name(MIDIAction::pauseResume), "Pause all / Resume all");
    EXPECT_EQ(MIDIActions::explanation(MIDIAction::go), "Plays the next cue, exactly like Space.");
    EXPECT_EQ(MIDIActions::explanation(MIDIAction::panic),
              "Like Esc: fades everything; press again during the fade to stop at once.");
    // Goes through the full list of actions, so a new one whose two conversions disagree fails
    // here without a test of its own.
    for (MIDIAction action : MIDIActions::allCases)
        EXPECT_EQ(MIDIActions::fromRawValue(MIDIActions::rawValue(action)), action);
}

// Sends the messages in order through one matcher, which carries its press state along. The result
// has one list per message, empty where nothing fired, so a test can tell which message caused an
// action.
std::vector<std::vector<MIDIAction>> feed(MIDIMatcher& matcher, const MIDISettings& settings,
                                          const std::vector<MIDIMessage>& messages) {
    std::vector<std::vector<MIDIAction>> fired;
    for (const MIDIMessage& message : messages)
        fired.push_back(matcher.actions(message, settings));
    return fired;
}

// A controller counts as pressed from value 64 upwards. It fires when it goes from released to
// pressed, not while it stays there, so a pedal or button that repeats its value triggers once.
TEST(MIDIMatcherTest, ControllerFiresOnPressOnly) {
    MIDISettings settings;
    settings.bind(MIDIAction::go, MIDITrigger::controlChange(1, 20));
    const std::vector<MIDIAction> go{MIDIAction::go};
    const std::vector<MIDIAction> none;

    MIDIMatcher matcher;
    // Trace: 127 presses and fires, the second 127 is still held, 0 releases, and the last 127 is
    // a new press.
    EXPECT_EQ(feed(matcher, settings,
                   {MIDIMessage::controlChange(1, 20, 127), MIDIMessage::controlChange(1, 20, 127),
                    MIDIMessage::controlChange(1, 20, 0), MIDIMessage::controlChange(1, 20, 127)}),
              (std::vector<std::vector<MIDIAction>>{go, none, none, go}));

    // A new matcher, so nothing is held from the sequence above. 63 is the highest value that
    // still counts as released.
    MIDIMatcher low;
    EXPECT_EQ(feed(low, settings, {MIDIMessage::controlChange(1, 20, 63), MIDIMessage::controlChange(1, 20, 63)}),
              (std::vector<std::vector<MIDIAction>>{none, none}));
    MIDIMatcher threshold;
    EXPECT_EQ(threshold.actions(MIDIMessage::controlChange(1, 20, 64), settings), go);
    // Another channel is another controller.
    EXPECT_EQ(threshold.actions(MIDIMessage::controlChange(2, 20, 127), settings), none);
}

// The matcher must follow controllers even while the settings are disabled. Otherwise a button
// held down as MIDI is switched on would look like a new press and fire, here with panic.
TEST(MIDIMatcherTest, DisabledSettingsKeepPressState) {
    MIDISettings settings;
    settings.bind(MIDIAction::panic, MIDITrigger::controlChange(3, 7));
    MIDIMatcher matcher;
    settings.isEnabled = false;
    EXPECT_TRUE(matcher.actions(MIDIMessage::controlChange(3, 7, 100), settings).empty());
    settings.isEnabled = true;
    EXPECT_TRUE(matcher.actions(MIDIMessage::controlChange(3, 7, 100), settings).empty()); // still held
    // The release itself fires nothing, but it clears the held state so that the next 100 counts
    // as a press.
    EXPECT_TRUE(matcher.actions(MIDIMessage::controlChange(3, 7, 0), settings).empty());
    EXPECT_EQ(matcher.actions(MIDIMessage::controlChange(3, 7, 100), settings),
              std::vector<MIDIAction>{MIDIAction::panic});
}

TEST(MIDIMatcherTest, NotesProgramsAndDuplicateBindings) {
    // Passing the bindings to the constructor keeps two actions on the same note. Calling bind
    // would have taken the note away from the first one.
    MIDISettings settings(true, {{MIDIAction::go, MIDITrigger::note(1, 60)},
                                 {MIDIAction::panic, MIDITrigger::programChange(1, 4)},
                                 {MIDIAction::stopAll, MIDITrigger::note(1, 60)}});
    MIDIMatcher matcher;
    const std::vector<MIDIAction> both{MIDIAction::go, MIDIAction::stopAll};
    // Every binding that matches fires, in the order of the list. Velocity 1 is enough, as notes
    // have no threshold like the one at 64 for controllers.
    EXPECT_EQ(matcher.actions(MIDIMessage::noteOn(1, 60, 1), settings), both);
    // There was no note off in between, yet the note fires again: unlike controllers, notes have
    // no held state.
    EXPECT_EQ(matcher.actions(MIDIMessage::noteOn(1, 60, 127), settings), both);
    EXPECT_TRUE(matcher.actions(MIDIMessage::noteOff(1, 60), settings).empty());
    EXPECT_TRUE(matcher.actions(MIDIMessage::noteOn(2, 60, 100), settings).empty());
    EXPECT_EQ(matcher.actions(MIDIMessage::programChange(1, 4), settings), std::vector<MIDIAction>{MIDIAction::panic});
}

// Learning takes a trigger from what the user plays, so only messages that count as a press
// qualify. Note offs and controller values below 64 give nothing, which keeps a release from being
// learned. Velocity and controller value are not part of the trigger.
TEST(MIDIMatcherTest, LearnableTriggers) {
    EXPECT_EQ(MIDIMatcher::learnableTrigger(MIDIMessage::noteOn(2, 61, 5)), MIDITrigger::note(2, 61));
    EXPECT_EQ(MIDIMatcher::learnableTrigger(MIDIMessage::noteOff(2, 61)), std::nullopt);
    EXPECT_EQ(MIDIMatcher::learnableTrigger(MIDIMessage::controlChange(1, 7, 64)), MIDITrigger::controlChange(1, 7));
    EXPECT_EQ(MIDIMatcher::learnableTrigger(MIDIMessage::controlChange(1, 7, 63)), std::nullopt);
    EXPECT_EQ(MIDIMatcher::learnableTrigger(MIDIMessage::programChange(9, 0)), MIDITrigger::programChange(9, 0));
}

// bind keeps the relation one to one: it removes an earlier binding of the same action and one of
// the same trigger. The list is then ordered by action, not by the order of the calls.
TEST(MIDISettingsTest, BindKeepsOneBindingPerActionAndTriggerInActionOrder) {
    MIDISettings settings;
    settings.bind(MIDIAction::go, MIDITrigger::note(1, 60));
    // Note 60 moves from go to panic, leaving go without a trigger.
    settings.bind(MIDIAction::panic, MIDITrigger::note(1, 60));
    EXPECT_EQ(settings.bindings, (std::vector<MIDIBinding>{{MIDIAction::panic, MIDITrigger::note(1, 60)}}));

    settings = MIDISettings();
    settings.bind(MIDIAction::go, MIDITrigger::note(1, 60));
    settings.bind(MIDIAction::go, MIDITrigger::note(1, 62));
    EXPECT_EQ(settings.bindings, (std::vector<MIDIBinding>{{MIDIAction::go, MIDITrigger::note(1, 62)}}));

    settings = MIDISettings();
    // Bound first, yet listed second below, because go comes before pauseResume in action order.
    settings.bind(MIDIAction::pauseResume, MIDITrigger::controlChange(1, 1));
    settings.bind(MIDIAction::go, MIDITrigger::note(1, 60));
    EXPECT_EQ(settings.bindings, (std::vector<MIDIBinding>{{MIDIAction::go, MIDITrigger::note(1, 60)},
                                                          {MIDIAction::pauseResume, MIDITrigger::controlChange(1, 1)}}));
    EXPECT_EQ(settings.trigger(MIDIAction::pauseResume), MIDITrigger::controlChange(1, 1));
    EXPECT_EQ(settings.trigger(MIDIAction::panic), std::nullopt);
    settings.unbind(MIDIAction::go);
    EXPECT_EQ(settings.trigger(MIDIAction::go), std::nullopt);
    EXPECT_EQ(settings.bindings.size(), 1u);
}

TEST(MIDISettingsTest, JSONRoundTripAndExactForm) {
    // Starts disabled, so the round trip also shows that a false flag survives.
    MIDISettings settings(false, {});
    settings.bind(MIDIAction::go, MIDITrigger::note(1, 60));
    settings.bind(MIDIAction::stopAll, MIDITrigger::controlChange(10, 64));
    settings.bind(MIDIAction::panic, MIDITrigger::programChange(2, 0));
    const std::string json = settings.toJSON();
    EXPECT_EQ(MIDISettings::fromJSON(json), settings);
    EXPECT_EQ(MIDISettings::fromStoredJSON(json), settings);
    // Pins the exact text: keys in alphabetical order, no spaces, and a trigger written as an
    // object whose single key names its kind.
    EXPECT_EQ(MIDISettings(true, {{MIDIAction::go, MIDITrigger::note(1, 60)}}).toJSON(),
              R"({"bindings":[{"action":"go","trigger":{"note":{"channel":1,"note":60}}}],"isEnabled":true})");
    // Members in any order, extra members ignored, numbers taken without a range.
    EXPECT_EQ(MIDISettings::fromJSON(R"({"extra":1,"bindings":[{"trigger":{"programChange":{"program":300,
              "channel":-4}},"action":"pauseResume","x":null}],"isEnabled":true})"),
              MIDISettings(true, {{MIDIAction::pauseResume, MIDITrigger::programChange(-4, 300)}}));
}

// The same text goes to both readers. fromJSON is strict and throws, while fromStoredJSON replaces
// the whole document with the defaults and keeps none of its readable parts.
TEST(MIDISettingsTest, MalformedDocumentsFallBackToDefaults) {
    // Covers a wrong top-level type, a missing or mistyped member, an action in the wrong case, a
    // trigger with no kind or with two, and numbers that are absent, fractional or quoted. In the
    // last document a single bad entry after a valid one rejects everything.
    const std::vector<std::string> documents = {
        "",
        "not json",
        "[]",
        R"({"bindings":[]})",
        R"({"isEnabled":false})",
        R"({"isEnabled":"yes","bindings":[]})",
        R"({"isEnabled":false,"bindings":{}})",
        R"({"isEnabled":false,"bindings":[{"action":"GO","trigger":{"note":{"channel":1,"note":60}}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{"note":{"channel":1,"note":60},
            "programChange":{"channel":1,"program":1}}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{"note":{"channel":1}}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{"note":{"channel":1,"note":6.5}}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{"note":{"channel":"1","note":6}}}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go"}]})",
        R"({"isEnabled":false,"bindings":[{"action":"go","trigger":{"note":{"channel":1,"note":60}}},7]})",
    };
    for (const std::string& document : documents) {
        EXPECT_THROW(MIDISettings::fromJSON(document), MIDISettingsError) << document;
        EXPECT_EQ(MIDISettings::fromStoredJSON(document), MIDISettings::defaults()) << document;
    }
    // Having nothing stored is not an error: it gives enabled settings without bindings.
    EXPECT_EQ(MIDISettings::fromStoredJSON(std::nullopt), MIDISettings(true, {}));
    // EXPECT_THROW above checks only the type of the error, so the message text is read here.
    try {
        MIDISettings::fromJSON(R"({"isEnabled":true,"bindings":[{"action":"go","trigger":{}}]})");
    } catch (const MIDISettingsError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
}

} // namespace
