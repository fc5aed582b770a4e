#pragma once

// The MIDI remote control's actions, triggers and bindings, and their JSON form stored under the
// preferences key "live.midi".

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveModel {

// The four remote actions, in the order the settings page lists them.
enum class MIDIAction { go, stopAll, panic, pauseResume };

struct MIDIActions {
    static constexpr std::array<MIDIAction, 4> allCases{MIDIAction::go, MIDIAction::stopAll, MIDIAction::panic,
                                                        MIDIAction::pauseResume};
    static std::string_view rawValue(MIDIAction action);
    // Exactly the four raw values, case-sensitive.
    static std::optional<MIDIAction> fromRawValue(std::string_view raw);
    static std::string_view name(MIDIAction action);
    static std::string_view explanation(MIDIAction action);
};

// What an action can be bound to. Channels count from 1.
struct MIDITrigger {
    enum class Case { note, controlChange, programChange };

    Case kind = Case::note;
    std::int64_t channel = 1;
    std::int64_t number = 0; // note, controller or program

    static MIDITrigger note(std::int64_t channel, std::int64_t note) { return {Case::note, channel, note}; }
    static MIDITrigger controlChange(std::int64_t channel, std::int64_t controller) {
        return {Case::controlChange, channel, controller};
    }
    static MIDITrigger programChange(std::int64_t channel, std::int64_t program) {
        return {Case::programChange, channel, program};
    }

    // "Note C3 · ch 1", "CC 64 · ch 10", "Program 1 · ch 2" (programs shown from 1).
    std::string description() const;
    // C3 for 60, C-2 for 0, G8 for 127; sharps only.
    static std::string noteName(std::int64_t note);

    friend bool operator==(const MIDITrigger&, const MIDITrigger&) = default;
    friend bool operator<(const MIDITrigger& a, const MIDITrigger& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind;
        if (a.channel != b.channel)
            return a.channel < b.channel;
        return a.number < b.number;
    }
};

struct MIDIBinding {
    MIDIAction action = MIDIAction::go;
    MIDITrigger trigger;

    MIDIAction id() const { return action; }
    friend bool operator==(const MIDIBinding&, const MIDIBinding&) = default;
};

// A "live.midi" document that does not read; the caller falls back to the default settings.
class MIDISettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MIDISettings {
    bool isEnabled = true;
    std::vector<MIDIBinding> bindings;

    MIDISettings() = default;
    MIDISettings(bool isEnabled, std::vector<MIDIBinding> bindings)
        : isEnabled(isEnabled), bindings(std::move(bindings)) {}

    // Enabled, nothing bound: what a machine without stored settings uses.
    static MIDISettings defaults() { return MIDISettings(true, {}); }

    std::optional<MIDITrigger> trigger(MIDIAction action) const;
    // Binds the action to the trigger alone: any other binding of either goes, and the bindings
    // end up ordered by action.
    void bind(MIDIAction action, const MIDITrigger& trigger);
    void unbind(MIDIAction action);

    // Compact UTF-8 JSON.
    std::string toJSON() const;
    // The whole document or a MIDISettingsError; no range applies to the numbers.
    static MIDISettings fromJSON(std::string_view json);
    // What the application uses: the stored document, or the defaults when there is none or it
    // does not read. Nothing is partly applied.
    static MIDISettings fromStoredJSON(const std::optional<std::string>& json);

    friend bool operator==(const MIDISettings&, const MIDISettings&) = default;
};

} // namespace QRVNLiveModel
