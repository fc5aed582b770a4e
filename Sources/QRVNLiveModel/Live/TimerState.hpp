#pragma once

#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>

namespace QRVNLiveModel {

// The running timer as the operator views, the stage display and the agent read it.
struct TimerState {
    QRVNSupport::UUID cueID;
    std::string name;
    double value = 0; // seconds: remaining (0 or less once run out), or elapsed when counting up
    std::optional<double> total; // a countdown's seconds plus the operator's adjustment
    bool isCountUp = false;
    bool isPaused = false;
    bool isWarning = false; // not counting up, 0 < value <= the cue's warning threshold
    bool isOverrun = false; // not counting up, value <= 0
    bool showOnAudience = false;
    std::optional<QRVNSupport::WallTime> endsAt; // not counting up: when it reaches zero

    friend bool operator==(const TimerState&, const TimerState&) = default;
};

} // namespace QRVNLiveModel
