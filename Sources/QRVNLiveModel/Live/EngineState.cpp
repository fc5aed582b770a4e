/*
 * Derives a run's progress, the output warning and the speaker's layout from the published state,
 * storing nothing.
 */
#include "QRVNLiveModel/Live/EngineState.hpp"

#include <algorithm>

namespace QRVNLiveModel {

std::optional<double> RunningCue::progress() const {
    // Negating the comparison also turns away a NaN duration.
    if (!duration || !(*duration > 0)) {
        return std::nullopt;
    }
    const double share = elapsed / *duration;
    // Negative or NaN shares become 0; 30 of 120 seconds gives 0.25.
    if (!(share > 0)) {
        return 0.0;
    }
    return std::min(share, 1.0);
}

bool EngineState::hasDisconnectedOutput() const {
    return std::ranges::any_of(outputs, [](const OutputHealth& output) {
        return !output.isConnected && !output.isPlaceholder;
    });
}

SpeakerLayout EngineState::speakerLayout() const {
    if (confidence.slideNumber) {
        return SpeakerLayout::slides;
    }
    return timer ? SpeakerLayout::timer : SpeakerLayout::standby;
}

} // namespace QRVNLiveModel
