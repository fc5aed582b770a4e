#pragma once

#include "QRVNLiveModel/Control/MIDIMessage.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"

#include <optional>
#include <set>
#include <vector>

namespace QRVNLiveModel {

// Turns messages into the actions to fire. A controller counts as pressed when its value rises to
// the threshold or above from below, so a held controller fires once.
struct MIDIMatcher {
    static constexpr std::int64_t pressThreshold = 64;

    // Controllers whose last value was at or above the threshold.
    std::set<MIDITrigger> controllerHigh;

    // The trigger a learning action binds to; absent for note-offs and released controllers.
    static std::optional<MIDITrigger> learnableTrigger(const MIDIMessage& message);
    // Keeps the press state up to date even while the settings are disabled.
    std::vector<MIDIAction> actions(const MIDIMessage& message, const MIDISettings& settings);

    friend bool operator==(const MIDIMatcher&, const MIDIMatcher&) = default;
};

} // namespace QRVNLiveModel
