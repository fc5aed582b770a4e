#pragma once

#include <QString>

namespace QRVNShowStage {

// The running timer as the outputs draw it. The live engine publishes it; it lives here, below
// the engine, because the stage picture draws it.
struct TimerState {
    QString name;
    double value = 0; // seconds
    bool isCountUp = false;
    bool isPaused = false;
    bool isWarning = false;
    bool isOverrun = false;

    friend bool operator==(const TimerState&, const TimerState&) = default;
};

} // namespace QRVNShowStage
