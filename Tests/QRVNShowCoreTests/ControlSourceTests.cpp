/*
 * Checks the descriptors that say where a control input comes from: keyboard, clicker, MIDI, OSC
 * and pad. The make functions and JSON reading are held to the same normalising and validation, so
 * several tests run one input through both. Two kinds of error are kept apart: malformed JSON
 * gives a DecodingError with a path, while well-formed data that breaks a rule of the descriptor
 * gives a ControlModelError, which leaves the read unwrapped. The helpers controlError and
 * controlReadError turn the second kind into an optional that can be compared.
 */
#include "QRVNShowCore/Control/ControlSourceDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "QRVNShowCore/Control/ControlModelError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

const UUID pageID = *UUID::parse("0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6");
const UUID slotID = *UUID::parse("11111111-2222-4333-8444-555555555555");

// Runs the callable and hands back the control error it throws, or nothing when it succeeds. Only
// ControlModelError is caught; any other exception type leaves the helper and fails the test, so
// an empty result really means that no error occurred.
template <class Make> std::optional<ControlModelError> controlError(Make make) {
    try {
        (void)make();
    } catch (const ControlModelError& error) {
        return error;
    }
    return std::nullopt;
}

// Reads JSON that must fail with the control error itself, not a decoding error.
template <class T> std::optional<ControlModelError> controlReadError(const std::string& json) {
    // Since controlError does not catch a DecodingError, a control error wrapped in one would fail
    // the test instead of matching.
    return controlError([&] { return decodeJSON<T>(json); });
}

} // namespace

TEST(ControlSource, KeyboardKeysAreTrimmedAndLowerCased) {
    const auto key = KeyboardControlDescriptor::make("  PageDown\n", {});
    EXPECT_EQ(key.key, "pagedown");
    EXPECT_TRUE(key.modifiers.empty());
    // Lower-casing is not limited to ASCII: a capital E with acute becomes its small form.
    EXPECT_EQ(KeyboardControlDescriptor::make("\u00C9", {ControlModifier::shift}).key, "\u00E9");
    // Blank is judged by Unicode white space, so a no-break space followed by a line separator is
    // as empty as "". Trimming has to come before the emptiness check, or these keys would pass.
    for (const char* blank : {"", "   ", "\t\t", "\n", "\u00A0\u2028"}) {
        EXPECT_EQ(controlError([&] { return KeyboardControlDescriptor::make(blank, {}); }),
                  ControlModelError::emptyKeyboardKey())
            << blank;
    }
}

TEST(ControlSource, KeyboardModifiersReadAsASetOfExactNames) {
    // Reading normalises the key just as make does, and a repeated modifier collapses into one set
    // entry instead of being an error.
    const auto read = decodeJSON<KeyboardControlDescriptor>(R"({"key":" A ","modifiers":["shift","shift"]})");
    EXPECT_EQ(read.key, "a");
    EXPECT_EQ(read.modifiers, std::set<ControlModifier>{ControlModifier::shift});
    // The path gives the index of the faulty list element.
    expectDecodingFailure<KeyboardControlDescriptor>(R"({"key":"a","modifiers":["Shift"]})",
                                                     {dataCorrupted, "", "modifiers[0]"});
    // The modifiers list is required even when there are none; it has to be written as an empty
    // list.
    expectDecodingFailure<KeyboardControlDescriptor>(R"({"key":"a"})", {keyNotFound, "", ""});
    EXPECT_EQ(controlReadError<KeyboardControlDescriptor>(R"({"key":" \t","modifiers":[]})"),
              ControlModelError::emptyKeyboardKey());
    // Pins the number of modifiers, so adding one fails here until the test is updated.
    EXPECT_EQ(allEnumCases<ControlModifier>().size(), 5u);
    EXPECT_EQ(rawValue(ControlModifier::function), "function");
}

TEST(ControlSource, ClickerTrimsBothAndLowerCasesOnlyTheKey) {
    // The device identity keeps its capitals, because only the key is compared without regard to
    // case; both lose their outer spaces.
    const auto clicker = ClickerControlDescriptor::make(" REMOTE-7 ", " NEXT ");
    EXPECT_EQ(clicker.persistentDeviceIdentity, "REMOTE-7");
    EXPECT_EQ(clicker.key, "next");
    // Both fields are blank, so the error shows that the identity is checked before the key.
    EXPECT_EQ(controlError([] { return ClickerControlDescriptor::make(" ", " "); }),
              ControlModelError::emptyPersistentDeviceIdentity());
    EXPECT_EQ(controlError([] { return ClickerControlDescriptor::make("REMOTE-7", "\t"); }),
              ControlModelError::emptyKeyboardKey());
    EXPECT_EQ(controlReadError<ClickerControlDescriptor>(R"({"persistentDeviceIdentity":"r","key":""})"),
              ControlModelError::emptyKeyboardKey());
}

TEST(ControlSource, MIDIChecksRunInOrderAndTheFirstFailureWins) {
    // Channel and number are plain ints so that they print as digits in the trace and in the JSON;
    // a std::uint8_t would usually be streamed as a character.
    struct Case {
        const char* identity;
        int channel;
        int number;
        std::optional<ControlModelError> error;
    };
    // The limits are 15 for the channel and 127 for the number. The last two rows break more than
    // one rule to fix the order: a blank identity hides channel 16, and channel 16 hides number
    // 200.
    const Case cases[] = {
        {"Pads", 15, 127, std::nullopt},
        {"Pads", 0, 0, std::nullopt},
        {"Pads", 16, 0, ControlModelError::invalidMIDIChannel(16)},
        {"Pads", 0, 128, ControlModelError::invalidMIDIData(128)},
        {" ", 16, 0, ControlModelError::emptyPersistentDeviceIdentity()},
        {"Pads", 16, 200, ControlModelError::invalidMIDIChannel(16)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + "/" + std::to_string(c.number));
        // The casts keep the values only up to 255. A row with channel 300 would reach make as 44
        // but stand in the JSON as 300, so larger values belong in the next test.
        const auto make = [&] {
            return MIDIControlDescriptor::make(c.identity, static_cast<std::uint8_t>(c.channel),
                                               MIDIControlMessageType::controlChange,
                                               static_cast<std::uint8_t>(c.number));
        };
        EXPECT_EQ(controlError(make), c.error);
        const std::string json = std::string(R"({"persistentDeviceIdentity":")") + c.identity +
                                 R"(","channel":)" + std::to_string(c.channel) +
                                 R"(,"messageType":"controlChange","number":)" + std::to_string(c.number) +
                                 "}";
        // For the rows without an error this also proves that the JSON is read successfully.
        EXPECT_EQ(controlReadError<MIDIControlDescriptor>(json), c.error);
    }
    EXPECT_EQ(
        MIDIControlDescriptor::make(" Pads ", 1, MIDIControlMessageType::noteOn, 2).persistentDeviceIdentity,
        "Pads");
}

TEST(ControlSource, MIDIBytesOutOfRangeOrMissingAreDecodingErrors) {
    // The prefix leaves the object open; each case adds the remaining keys and the closing brace.
    const char* prefix = R"({"persistentDeviceIdentity":"Pads","messageType":"noteOn",)";
    // 300 and -1 do not fit in a byte and so fail while the JSON is read, at the path channel. A
    // channel of 16 does fit and is only refused later, by the descriptor's own check, as
    // invalidMIDIChannel.
    expectDecodingFailure<MIDIControlDescriptor>(std::string(prefix) + R"("channel":300,"number":1})",
                                                 {dataCorrupted, "", "channel"});
    expectDecodingFailure<MIDIControlDescriptor>(std::string(prefix) + R"("channel":-1,"number":1})",
                                                 {dataCorrupted, "", "channel"});
    // The missing key is reported, not the channel that is out of range.
    expectDecodingFailure<MIDIControlDescriptor>(std::string(prefix) + R"("channel":16})",
                                                 {keyNotFound, "", ""});
    expectDecodingFailure<MIDIControlDescriptor>(
        R"({"persistentDeviceIdentity":"Pads","messageType":"noteon","channel":1,"number":1})",
        {dataCorrupted, "", "messageType"});
}

TEST(ControlSource, OSCPathRule) {
    // The slash and 255 letters make 256 characters, the longest path allowed; one more letter is
    // refused.
    std::string longest = "/" + std::string(255, 'a');
    std::string accented = "/";
    for (int i = 0; i < 255; ++i) {
        // Each step adds one visible character made of two code points, so the loop ends at the
        // same 256 characters as longest. A limit counted in bytes or code points would refuse
        // this path.
        accented += "e\u0301";
    }
    struct Case {
        std::string path;
        bool valid;
    };
    // A path starts with a plain slash and has no empty segment, white space or format character
    // anywhere. A single trailing slash is allowed, and so are characters such as # and *.
    const Case cases[] = {
        {"/", true},
        {"/go", true},
        {"/show/next/", true},
        {"/a#*?{,", true},
        {longest, true},
        {longest + "a", false},
        {accented, true}, // 256 characters, 511 code points
        {accented + "e\u0301", false},
        {"", false},
        {"go", false},
        {" /go", false},
        {"//", false},
        {"/show//next", false},
        {"/show next", false},
        {"/a\t", false},
        {"/a\n", false},
        {"/a\u00A0", false}, // no-break space
        {"/a\u200B", false}, // zero-width space
        {"/a\u00AD", false}, // soft hyphen, a format character
        {"/a\tb", false},
        {"/\u0301go", false}, // the first character is "/" with an accent, not "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto error = controlError([&] { return OSCControlDescriptor::make(c.path); });
        if (c.valid) {
            EXPECT_FALSE(error);
        } else {
            // The error carries the path exactly as given, without trimming, so " /go" is reported
            // with its space.
            EXPECT_EQ(error, ControlModelError::invalidOSCPath(c.path));
            // Building the object directly leaves the escaping of tabs and line feeds to the
            // library.
            Json json = Json::object();
            json["path"] = c.path;
            EXPECT_EQ(controlError([&] { return decodeValue<OSCControlDescriptor>(json); }),
                      ControlModelError::invalidOSCPath(c.path));
        }
    }
}

TEST(ControlSource, OSCAliasIsOptionalAndNeverChanged) {
    // A null alias reads the same as a missing one, and neither is written back.
    const auto none = decodeJSON<OSCControlDescriptor>(R"({"path":"/go","readableAlias":null})");
    EXPECT_FALSE(none.readableAlias);
    EXPECT_EQ(encodeJSON(none), R"({"path":"/go"})");
    EXPECT_EQ(decodeJSON<OSCControlDescriptor>(R"({"path":"/go"})"), none);
    // An empty alias is still an alias: it is written out and makes the descriptor unequal to one
    // without.
    const auto empty = OSCControlDescriptor::make("/go", std::string());
    EXPECT_EQ(encodeJSON(empty), R"({"path":"/go","readableAlias":""})");
    EXPECT_NE(empty, none);
    // Unlike keyboard keys, paths keep their case.
    EXPECT_EQ(OSCControlDescriptor::make("/Show/GO", std::nullopt).path, "/Show/GO");
}

TEST(ControlSource, CanonicalPaths) {
    const auto cue = *UUID::parse("0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6");
    const std::string path = OSCControlDescriptor::cuePath(cue);
    // The path spells the ID in lower case, while RoundTripsEveryCase expects the same ID in upper
    // case in JSON. The length is 13 for the prefix, 36 for the ID and 5 for /fire, which makes
    // 54.
    EXPECT_EQ(path, "/qrvn/v1/cue/0f8e3c1a-9b2d-4c5e-8f70-a1b2c3d4e5f6/fire");
    EXPECT_EQ(path.size(), 54u);
    EXPECT_NO_THROW(OSCControlDescriptor::make(path));
    EXPECT_EQ(OSCControlDescriptor::commandPath(ControlCommandKind::toggleHold),
              "/qrvn/v1/command/toggleHold");
    // Runs through the full list of commands, so a new one whose name would break the OSC path
    // rule is caught here.
    for (const ControlCommandKind kind : allEnumCases<ControlCommandKind>()) {
        EXPECT_NO_THROW(OSCControlDescriptor::make(OSCControlDescriptor::commandPath(kind)));
    }
    EXPECT_EQ(enumFromRawValue<ControlCommandKind>("allStop"), ControlCommandKind::allStop);
    EXPECT_FALSE(enumFromRawValue<ControlCommandKind>("AllStop"));
}

TEST(ControlSource, RoundTripsEveryCase) {
    // Each descriptor converts to the common ControlSourceDescriptor. The checks below pick
    // entries 3 and 6 by position, so new sources go at the end.
    const ControlSourceDescriptor sources[] = {
        KeyboardControlDescriptor::make("Space", {ControlModifier::command, ControlModifier::shift}),
        KeyboardControlDescriptor::make("f1", {}),
        ClickerControlDescriptor::make("Remote", "PageDown"),
        MIDIControlDescriptor::make("Pads", 9, MIDIControlMessageType::programChange, 127),
        OSCControlDescriptor::make("/qrvn/v1/command/go", "GO"),
        OSCControlDescriptor::make("/x"),
        PadControlDescriptor{pageID, slotID},
    };
    for (const auto& source : sources) {
        EXPECT_EQ(roundTrip(source), source) << encodeJSON(source);
    }
    EXPECT_EQ(encodeJSON(sources[6]), R"({"pad":{"_0":{"pageID":"0F8E3C1A-9B2D-4C5E-8F70-A1B2C3D4E5F6",)"
                                      R"("slotID":"11111111-2222-4333-8444-555555555555"}}})");
    EXPECT_EQ(encodeJSON(sources[3]),
              R"({"midi":{"_0":{"persistentDeviceIdentity":"Pads","channel":9,"messageType":"programChange",)"
              R"("number":127}}})");
}

TEST(ControlSource, OneKeyRuleOnTheOuterObject) {
    // As with targets and behaviours, an unknown extra key does not count against the single case
    // key.
    const auto osc = decodeJSON<ControlSourceDescriptor>(R"({"osc":{"_0":{"path":"/go"}},"note":1})");
    EXPECT_EQ(osc, ControlSourceDescriptor(OSCControlDescriptor::make("/go")));
    expectDecodingFailure<ControlSourceDescriptor>("{}", {typeMismatch, oneKeySentence, ""});
    // The midi payload is empty and would fail too, but the keys are counted first, so the error
    // is the count at the root.
    expectDecodingFailure<ControlSourceDescriptor>(R"({"midi":{"_0":{}},"osc":{"_0":{"path":"/go"}}})",
                                                   {typeMismatch, oneKeySentence, ""});
    // Both IDs are malformed, and the error names pageID, the first of the two.
    expectDecodingFailure<ControlSourceDescriptor>(R"({"pad":{"_0":{"pageID":"nope","slotID":"x"}}})",
                                                   {dataCorrupted, "", "pad._0.pageID"});
    // A failed check inside ends the read as the control error itself.
    EXPECT_EQ(controlReadError<ControlSourceDescriptor>(R"({"osc":{"_0":{"path":"//"}}})"),
              ControlModelError::invalidOSCPath("//"));
}

TEST(ControlSource, EqualityAndHashFollowCanonicalTextAndModifierSets) {
    // The two keys are the same letter, composed and decomposed, and the modifiers are given in
    // opposite order. Neither difference may affect equality.
    const ControlSourceDescriptor composed =
        KeyboardControlDescriptor::make("\u00E9", {ControlModifier::shift, ControlModifier::command});
    ControlSourceDescriptor decomposed =
        KeyboardControlDescriptor::make("e\u0301", {ControlModifier::command, ControlModifier::shift});
    EXPECT_EQ(composed, decomposed);
    // Equal sources must also hash alike, or an unordered container could miss an entry that is
    // there.
    EXPECT_EQ(std::hash<ControlSourceDescriptor>{}(composed),
              std::hash<ControlSourceDescriptor>{}(decomposed));
    EXPECT_NE(composed, ControlSourceDescriptor(KeyboardControlDescriptor::make("\u00E9", {})));
    // Both have the key b, but they are different kinds of source and so never equal.
    EXPECT_NE(ControlSourceDescriptor(ClickerControlDescriptor::make("a", "b")),
              ControlSourceDescriptor(KeyboardControlDescriptor::make("b", {})));
    // Assigning a field stores it unchanged: only make() and reading normalise.
    auto key = KeyboardControlDescriptor::make("a", {});
    // Code that sets a field directly therefore has to normalise the text itself, or the
    // descriptor will not match one built by make.
    key.key = "  UPPER ";
    EXPECT_EQ(key.key, "  UPPER ");
}
