/*
 * Holds the texts for the remote actions, the rules for editing bindings, and the conversion of
 * the settings to and from JSON. Reading descends from the document through each binding to its
 * trigger, and every helper reports a problem through fail, so the first one abandons the whole
 * document. fromStoredJSON turns that exception into the default settings. The enum values of
 * MIDIAction and MIDITrigger::Case serve as indexes into the tables below, which ties the order of
 * the enums to the order of the tables.
 */
#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace QRVNLiveModel {

namespace {

using Json = nlohmann::json;

// These three tables follow the order of MIDIAction. The raw values are also what toJSON writes,
// so changing one makes documents that use the old text unreadable.
constexpr std::array<std::string_view, 4> rawValues{"go", "stopAll", "panic", "pauseResume"};
constexpr std::array<std::string_view, 4> names{"GO", "Stop all", "Panic", "Pause all / Resume all"};
constexpr std::array<std::string_view, 4> explanations{
    "Plays the next cue, exactly like Space.",
    "Fades everything out over a second, like Clear Everything.",
    "Like Esc: fades everything; press again during the fade to stop at once.",
    "Pauses everything playing; press again to resume.",
};
// Both tables follow the order of MIDITrigger::Case: the first gives the key that names the kind
// of trigger, the second the key of the number inside its payload.
constexpr std::array<std::string_view, 3> triggerKeys{"note", "controlChange", "programChange"};
constexpr std::array<std::string_view, 3> numberKeys{"note", "controller", "program"};

std::size_t indexOf(MIDIAction action) { return static_cast<std::size_t>(action); }

[[noreturn]] void fail(const std::string& sentence) { throw MIDISettingsError(sentence); }

const Json& member(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end())
        fail(std::string("The MIDI settings lack \"") + key + "\".");
    return *found;
}

// Accepts only JSON integers, so 60.0 is refused. The unsigned case comes first because
// is_number_integer is also true for unsigned values, and one above the signed maximum would not
// fit the result.
std::int64_t integer(const Json& object, const char* key) {
    const Json& value = member(object, key);
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(std::string("The MIDI setting \"") + key + "\" is out of range.");
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    fail(std::string("The MIDI setting \"") + key + "\" is not a whole number.");
}

MIDITrigger readTrigger(const Json& object) {
    if (!object.is_object())
        fail("A MIDI trigger is not an object.");
    // Counts the known trigger keys only. None or several of them is an error, while an unknown
    // extra key is ignored.
    std::size_t found = 0;
    std::size_t which = 0;
    for (std::size_t i = 0; i < triggerKeys.size(); ++i) {
        if (object.contains(std::string(triggerKeys[i]))) {
            ++found;
            which = i;
        }
    }
    if (found != 1)
        fail("Invalid number of keys found, expected one.");
    const Json& payload = object.at(std::string(triggerKeys[which]));
    if (!payload.is_object())
        fail("A MIDI trigger's payload is not an object.");
    const std::int64_t channel = integer(payload, "channel");
    const std::int64_t number = integer(payload, std::string(numberKeys[which]).c_str());
    return MIDITrigger{static_cast<MIDITrigger::Case>(which), channel, number};
}

} // namespace

std::string_view MIDIActions::rawValue(MIDIAction action) { return rawValues[indexOf(action)]; }
std::string_view MIDIActions::name(MIDIAction action) { return names[indexOf(action)]; }
std::string_view MIDIActions::explanation(MIDIAction action) { return explanations[indexOf(action)]; }

std::optional<MIDIAction> MIDIActions::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i)
        if (rawValues[i] == raw)
            return static_cast<MIDIAction>(i);
    return std::nullopt;
}

// Note 61 gives index 1 and octave 61 / 12 - 2 = 3, so "C#3". The second modulo keeps the index
// within the table for negative notes too, which can occur because stored numbers have no range
// check.
std::string MIDITrigger::noteName(std::int64_t note) {
    static constexpr std::array<std::string_view, 12> letters{"C",  "C#", "D",  "D#", "E",  "F",
                                                              "F#", "G",  "G#", "A",  "A#", "B"};
    const std::int64_t index = ((note % 12) + 12) % 12;
    const std::int64_t octave = note / 12 - 2; // C++ division truncates toward zero
    return std::string(letters[static_cast<std::size_t>(index)]) + std::to_string(octave);
}

std::string MIDITrigger::description() const {
    const std::string channelText = " \u00B7 ch " + std::to_string(channel);
    switch (kind) {
    case Case::note:
        return "Note " + noteName(number) + channelText;
    case Case::controlChange:
        return "CC " + std::to_string(number) + channelText;
    case Case::programChange:
        // Shown counting from 1; computed without overflow for any stored number.
        return "Program " +
               (number == std::numeric_limits<std::int64_t>::max()
                    ? std::string("9223372036854775808")
                    : std::to_string(number + 1)) +
               channelText;
    }
    return {};
}

// Answers with the first match, which matters if a stored document binds an action twice.
std::optional<MIDITrigger> MIDISettings::trigger(MIDIAction action) const {
    for (const MIDIBinding& binding : bindings)
        if (binding.action == action)
            return binding.trigger;
    return std::nullopt;
}

// Removing by action and by trigger keeps both unique. With GO on note 60 and Panic on CC 64,
// binding GO to CC 64 leaves a single binding and Panic unbound.
void MIDISettings::bind(MIDIAction action, const MIDITrigger& trigger) {
    std::erase_if(bindings, [&](const MIDIBinding& binding) {
        return binding.action == action || binding.trigger == trigger;
    });
    bindings.push_back(MIDIBinding{action, trigger});
    std::stable_sort(bindings.begin(), bindings.end(),
                     [](const MIDIBinding& a, const MIDIBinding& b) { return a.action < b.action; });
}

void MIDISettings::unbind(MIDIAction action) {
    std::erase_if(bindings, [&](const MIDIBinding& binding) { return binding.action == action; });
}

// One binding of GO to note 60 on channel 1 is written as
// {"bindings":[{"action":"go","trigger":{"note":{"channel":1,"note":60}}}],"isEnabled":true}. Any
// change to this shape has to be matched in fromJSON and readTrigger.
std::string MIDISettings::toJSON() const {
    Json list = Json::array();
    for (const MIDIBinding& binding : bindings) {
        const auto which = static_cast<std::size_t>(binding.trigger.kind);
        Json payload = Json::object();
        payload["channel"] = binding.trigger.channel;
        payload[std::string(numberKeys[which])] = binding.trigger.number;
        Json trigger = Json::object();
        trigger[std::string(triggerKeys[which])] = std::move(payload);
        Json entry = Json::object();
        entry["action"] = std::string(MIDIActions::rawValue(binding.action));
        entry["trigger"] = std::move(trigger);
        list.push_back(std::move(entry));
    }
    Json document = Json::object();
    document["isEnabled"] = isEnabled;
    document["bindings"] = std::move(list);
    return document.dump();
}

MIDISettings MIDISettings::fromJSON(std::string_view json) {
    // The last argument turns off the library's parse exceptions; malformed text comes back as a
    // discarded value instead, so it can be reported as a MIDISettingsError like the other
    // problems.
    const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded())
        fail("The MIDI settings are not JSON.");
    if (!document.is_object())
        fail("The MIDI settings are not an object.");
    const Json& enabled = member(document, "isEnabled");
    if (!enabled.is_boolean())
        fail("The MIDI setting \"isEnabled\" is not a Boolean.");
    const Json& list = member(document, "bindings");
    if (!list.is_array())
        fail("The MIDI setting \"bindings\" is not a list.");

    MIDISettings settings(enabled.get<bool>(), {});
    for (const Json& entry : list) {
        if (!entry.is_object())
            fail("A MIDI binding is not an object.");
        const Json& action = member(entry, "action");
        if (!action.is_string())
            fail("A MIDI binding's action is not text.");
        const auto parsed = MIDIActions::fromRawValue(action.get_ref<const std::string&>());
        if (!parsed)
            fail("A MIDI binding names an unknown action.");
        // Appended directly rather than through bind, so the bindings keep the document's order
        // and any duplicates.
        settings.bindings.push_back(MIDIBinding{*parsed, readTrigger(member(entry, "trigger"))});
    }
    return settings;
}

MIDISettings MIDISettings::fromStoredJSON(const std::optional<std::string>& json) {
    if (!json)
        return defaults();
    try {
        return fromJSON(*json);
    } catch (const MIDISettingsError&) {
        return defaults();
    }
}

} // namespace QRVNLiveModel
