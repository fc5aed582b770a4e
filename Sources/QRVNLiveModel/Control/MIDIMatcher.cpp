/*
 * Turns one MIDI message at a time into the actions bound to it. Messages become a MIDITrigger,
 * which is compared with the bindings in the settings. Controllers first pass through
 * controllerHigh, which lasts between calls, so messages have to arrive in order for a press to be
 * told from a hold.
 */
#include "QRVNLiveModel/Control/MIDIMatcher.hpp"

namespace QRVNLiveModel {

std::optional<MIDITrigger> MIDIMatcher::learnableTrigger(const MIDIMessage& message) {
    switch (message.kind) {
    case MIDIMessage::Case::noteOn:
        return MIDITrigger::note(message.channel, message.number);
    case MIDIMessage::Case::controlChange:
        if (message.value >= pressThreshold)
            return MIDITrigger::controlChange(message.channel, message.number);
        return std::nullopt;
    case MIDIMessage::Case::programChange:
        return MIDITrigger::programChange(message.channel, message.number);
    case MIDIMessage::Case::noteOff:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<MIDIAction> MIDIMatcher::actions(const MIDIMessage& message, const MIDISettings& settings) {
    MIDITrigger sought;
    switch (message.kind) {
    case MIDIMessage::Case::noteOff:
        return {};
    case MIDIMessage::Case::controlChange: {
        const MIDITrigger controller = MIDITrigger::controlChange(message.channel, message.number);
        if (message.value < pressThreshold) {
            controllerHigh.erase(controller);
            return {};
        }
        // Insertion fails when the controller is already in the set. Values 10, 70, 90, 30, 64
        // therefore fire at 70 and again at 64.
        if (!controllerHigh.insert(controller).second)
            return {}; // still held
        sought = controller;
        break;
    }
    case MIDIMessage::Case::noteOn:
        sought = MIDITrigger::note(message.channel, message.number);
        break;
    case MIDIMessage::Case::programChange:
        sought = MIDITrigger::programChange(message.channel, message.number);
        break;
    }
    // Checked only after controllerHigh is updated, so a controller pressed while disabled doesn't
    // fire on its next high value once enabled.
    if (!settings.isEnabled)
        return {};
    std::vector<MIDIAction> fired;
    for (const MIDIBinding& binding : settings.bindings)
        if (binding.trigger == sought)
            fired.push_back(binding.action);
    return fired;
}

} // namespace QRVNLiveModel
