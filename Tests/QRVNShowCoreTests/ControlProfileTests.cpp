/*
 * Checks the JSON form, strictness and equality of control profiles, from the whole profile down
 * to single bindings, pads, targets and behaviours. Most tests start from sampleProfile or
 * bindingJSON, change one thing, and compare the outcome or the exact decoding error. Targets and
 * behaviours are written as an object whose single key names the case, with any payload inside it,
 * and much of the file pins that rule. In the expected failures an empty description accepts any
 * sentence, while an empty path means the root of the value.
 */
#include "QRVNShowCore/Control/ControlProfile.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

// Fixed IDs are used where a test repeats the text or refers to the same item twice. The parse
// result is dereferenced unchecked, so each text must be a valid UUID.
const UUID profileID = *UUID::parse("A0000000-0000-4000-8000-000000000001");
const UUID bindingID = *UUID::parse("A0000000-0000-4000-8000-000000000002");
const UUID pageID = *UUID::parse("A0000000-0000-4000-8000-000000000003");
const UUID slotID = *UUID::parse("A0000000-0000-4000-8000-000000000004");
const UUID cueID = *UUID::parse("A0000000-0000-4000-8000-000000000005");
const UUID deckID = *UUID::parse("A0000000-0000-4000-8000-000000000006");

// Builds a fresh profile on every call, with random IDs for the parts no test names. Two calls
// therefore never compare equal, and a test that compares profiles must copy one result. The tests
// reach bindings and pages by index, so new entries belong at the end of their lists.
ControlProfile sampleProfile() {
    ControlPadSlot cueSlot{slotID, "Walk-in", "a0", ControlTarget::cue(cueID)};
    // Despite its name, this slot targets slotID, which is the ID of the first slot and not its
    // own random one.
    ControlPadSlot selfSlot{UUID::random(), "Loop", "b0", ControlTarget::slot(slotID)};
    ControlPadPage page{pageID, "Favourites", "a0", true, {cueSlot, selfSlot}};
    ControlPadPage emptyPage{UUID::random(), "Spare", "b0", false, {}};
    // The five bindings each use a different kind of source, and together they cover the cue,
    // slot, command and focus targets and the momentary, toggle, continuous and velocity
    // behaviours.
    return ControlProfile{
        profileID,
        "Default Operator",
        {
            ControlBinding{bindingID, "GO", KeyboardControlDescriptor::make("space", {}),
                           ControlTarget::command(ControlCommandKind::go),
                           ControlBindingBehavior::momentary(), true},
            ControlBinding{UUID::random(), "", PadControlDescriptor{pageID, slotID},
                           ControlTarget::slot(slotID), ControlBindingBehavior::toggle(), false},
            ControlBinding{UUID::random(), "Fader",
                           MIDIControlDescriptor::make("Pads", 0, MIDIControlMessageType::controlChange, 7),
                           ControlTarget::focus(ControlFocusTarget::presentation(deckID)),
                           ControlBindingBehavior::continuous(), true},
            ControlBinding{UUID::random(), "Hit", OSCControlDescriptor::make("/hit"),
                           ControlTarget::cue(cueID), ControlBindingBehavior::velocity(255), true},
            ControlBinding{UUID::random(), "Release", ClickerControlDescriptor::make("R", "b"),
                           ControlTarget::cue(cueID),
                           ControlBindingBehavior::momentary(ControlTriggerPhase::ended), true},
        },
        {page, emptyPage},
    };
}

// Must stay the exact encoding of the first binding in sampleProfile, because the round-trip test
// compares the two as text. The required-key test also uses it as the valid input from which keys
// are taken away.
const std::string bindingJSON =
    R"({"id":"A0000000-0000-4000-8000-000000000002","title":"GO",)"
    R"("source":{"keyboard":{"_0":{"key":"space","modifiers":[]}}},)"
    R"("target":{"command":{"_0":"go"}},"behavior":{"momentary":{"trigger":"began"}},)"
    R"("isEnabled":true})";

// The JSON with one top-level key removed or set to null.
std::string without(const std::string& json, const std::string& key, bool asNull) {
    // Works on a parsed copy, so the same source text can be used again for the next key.
    Json object = parseJSON(json);
    if (asNull) {
        object[key] = nullptr;
    } else {
        object.erase(key);
    }
    return writeJSON(object);
}

} // namespace

TEST(ControlProfile, RoundTripsEveryTargetAndBehaviourWithEveryKey) {
    const ControlProfile profile = sampleProfile();
    EXPECT_EQ(roundTrip(profile), profile);
    EXPECT_EQ(encodeJSON(profile.bindings[0]), bindingJSON);
    EXPECT_EQ(encodeJSON(profile.bindings[2].target),
              R"({"focus":{"_0":{"presentation":{"_0":"A0000000-0000-4000-8000-000000000006"}}}})");
    // 255 is the largest value the minimum can hold, and it has to come out as a plain number.
    EXPECT_EQ(encodeJSON(profile.bindings[3].behavior), R"({"velocity":{"minimum":255}})");
    // A case without payload still writes an empty object as its value, so the case name is always
    // a key.
    EXPECT_EQ(encodeJSON(profile.bindings[1].behavior), R"({"toggle":{}})");
    // This page got a random ID, so the expected text takes it from the profile itself.
    EXPECT_EQ(encodeJSON(profile.padPages[1]),
              R"({"id":")" + profile.padPages[1].id.string() +
                  R"(","title":"Spare","order":{"value":"b0"},"isFavoritesEmergency":false,"slots":[]})");
}

TEST(ControlProfile, EveryKeyIsRequired) {
    // Each text comes from a separate call and so holds different random IDs. That does no harm
    // here, because no two of them are compared.
    const std::string slotJSON = encodeJSON(sampleProfile().padPages[0].slots[0]);
    const std::string pageJSON = encodeJSON(sampleProfile().padPages[0]);
    const std::string profileJSON = encodeJSON(sampleProfile());
    for (const bool asNull : {false, true}) {
        // The two faults differ in kind and in place. A removed title gives keyNotFound with an
        // empty path, since the error belongs to the enclosing object; a null title gives
        // valueNotFound at the path title.
        const auto kind = asNull ? valueNotFound : keyNotFound;
        for (const char* key : {"id", "title", "source", "target", "behavior", "isEnabled"}) {
            SCOPED_TRACE(key);
            expectDecodingFailure<ControlBinding>(without(bindingJSON, key, asNull),
                                                  {kind, "", asNull ? key : ""});
        }
        for (const char* key : {"id", "title", "order", "target"}) {
            expectDecodingFailure<ControlPadSlot>(without(slotJSON, key, asNull),
                                                  {kind, "", asNull ? key : ""});
        }
        for (const char* key : {"id", "title", "order", "isFavoritesEmergency", "slots"}) {
            expectDecodingFailure<ControlPadPage>(without(pageJSON, key, asNull),
                                                  {kind, "", asNull ? key : ""});
        }
        for (const char* key : {"id", "name", "bindings", "padPages"}) {
            expectDecodingFailure<ControlProfile>(without(profileJSON, key, asNull),
                                                  {kind, "", asNull ? key : ""});
        }
    }
}

TEST(ControlProfile, PayloadEnumerationsTakeExactlyOneCaseKey) {
    // Unknown keys inside the payload are ignored.
    EXPECT_EQ(decodeJSON<ControlBindingBehavior>(R"({"toggle":{"extra":1}})"),
              ControlBindingBehavior::toggle());
    // Only known case names count towards the one-key rule, so the extra key note does no harm.
    // The lower-case ID also reads as equal to cueID, which was parsed from upper case.
    EXPECT_EQ(
        decodeJSON<ControlTarget>(R"({"cue":{"_0":"a0000000-0000-4000-8000-000000000005"},"note":"x"})"),
        ControlTarget::cue(cueID));
    // No case key and two case keys give the same error, reported at the object that breaks the
    // rule.
    expectDecodingFailure<ControlBindingBehavior>("{}", {typeMismatch, oneKeySentence, ""});
    expectDecodingFailure<ControlBindingBehavior>(R"({"toggle":{},"continuous":{}})",
                                                  {typeMismatch, oneKeySentence, ""});
    expectDecodingFailure<ControlTarget>(
        R"({"cue":{"_0":"A0000000-0000-4000-8000-000000000005"},"slot":{"_0":"A0000000-0000-4000-8000-000000000005"}})",
        {typeMismatch, oneKeySentence, ""});
    // The focus payload is itself such an object and follows the same rule, so its empty value is
    // reported at focus._0 and not at the root.
    expectDecodingFailure<ControlTarget>(R"({"focus":{"_0":{}}})",
                                         {typeMismatch, oneKeySentence, "focus._0"});
    // The inner value of a case without payload must still be an object.
    expectDecodingFailure<ControlBindingBehavior>(R"({"toggle":true})", {typeMismatch, "", "toggle"});
}

TEST(ControlProfile, VelocityMinimumAndCommandNamesAreStrict) {
    // 0 and 255 are the ends of what a std::uint8_t holds, and both are legal minimums.
    for (const int minimum : {0, 255}) {
        EXPECT_EQ(
            decodeJSON<ControlBindingBehavior>(R"({"velocity":{"minimum":)" + std::to_string(minimum) + "}}"),
            ControlBindingBehavior::velocity(static_cast<std::uint8_t>(minimum)));
    }
    // Values that do not fit must fail rather than be converted: cast to a byte, 256 would become
    // 0, -1 would become 255 and 1.5 would become 1, and each would pass as a valid minimum.
    for (const char* minimum : {"256", "-1", "1.5"}) {
        expectDecodingFailure<ControlBindingBehavior>(std::string(R"({"velocity":{"minimum":)") + minimum +
                                                          "}}",
                                                      {dataCorrupted, "", "velocity.minimum"});
    }
    EXPECT_EQ(decodeJSON<ControlTarget>(R"({"command":{"_0":"go"}})"),
              ControlTarget::command(ControlCommandKind::go));
    // Command and trigger names are matched exactly, including case, and the path leads through
    // the case key down to the wrong name.
    expectDecodingFailure<ControlTarget>(R"({"command":{"_0":"GO"}})", {dataCorrupted, "", "command._0"});
    expectDecodingFailure<ControlBindingBehavior>(R"({"momentary":{"trigger":"Began"}})",
                                                  {dataCorrupted, "", "momentary.trigger"});
    EXPECT_EQ(enumFromRawValue<ControlTriggerPhase>("ended"), ControlTriggerPhase::ended);
    // A shortened name is no match either, and enumFromRawValue answers with an empty result
    // instead of throwing.
    EXPECT_FALSE(enumFromRawValue<ControlTriggerPhase>("End"));
}

TEST(ControlProfile, EqualityIsByCaseAndPayloadAndListOrder) {
    // Leaving out the trigger means began.
    EXPECT_EQ(ControlBindingBehavior::momentary(),
              ControlBindingBehavior::momentary(ControlTriggerPhase::began));
    EXPECT_NE(ControlBindingBehavior::momentary(ControlTriggerPhase::began),
              ControlBindingBehavior::momentary(ControlTriggerPhase::ended));
    // The case counts before the payload: a velocity of 0 is not a toggle, and a cue and a slot
    // with the same ID stay different targets.
    EXPECT_NE(ControlBindingBehavior::velocity(0), ControlBindingBehavior::toggle());
    EXPECT_NE(ControlTarget::cue(cueID), ControlTarget::slot(cueID));

    const ControlProfile profile = sampleProfile();
    ControlProfile disabled = profile;
    disabled.bindings[0].isEnabled = false;
    EXPECT_NE(disabled, profile);
    ControlProfile reordered = profile;
    // Both slots remain and only their positions change, so list order is part of equality.
    std::swap(reordered.padPages[0].slots[0], reordered.padPages[0].slots[1]);
    EXPECT_NE(reordered.padPages[0], profile.padPages[0]);
    ControlProfile accented = profile;
    // The combining accent attaches to the final s, giving two code points where the other title
    // has the single U+015B. Titles must compare by canonical equivalence; a comparison of the raw
    // bytes would call these profiles different.
    accented.padPages[0].title = "Favourites\u0301";
    ControlProfile precomposed = profile;
    precomposed.padPages[0].title = "Favourite\u015B"; // s with acute, composed
    EXPECT_EQ(accented, precomposed);
}
