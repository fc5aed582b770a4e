#pragma once

#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNLiveModel/Live/TimerState.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNLiveEngine {

// The engine's one running timer. Elapsed time and pauses read the monotonic clock; only a
// count to a clock time aims at a wall-clock moment. Nothing ticks inside: every value is
// computed when asked. Main thread only.
class TimerRun {
public:
    struct Clocks {
        const QRVNSupport::MonotonicClock& monotonic;
        const QRVNSupport::WallClock& wall;
        const QRVNSupport::Calendar& calendar;
    };

    TimerRun(QRVNSupport::UUID runID, QRVNLiveModel::Cue cue, QRVNLiveModel::TimerCue timer, Clocks clocks);

    const QRVNSupport::UUID runID;
    const QRVNLiveModel::Cue cue;
    const QRVNLiveModel::TimerCue timer;
    double adjust = 0; // the operator's seconds, added to the value
    bool finishedJustNow = false;
    bool wasFinished = false;

    bool isPaused() const { return pausedAt_.has_value(); }
    double pausedTotal() const { return pausedTotal_; }
    std::optional<QRVNSupport::WallTime> countToTarget() const { return countToTarget_; }

    void aim();
    double activeElapsed() const;
    double value() const;
    void pause();
    void resume();
    void togglePause();
    // Counts again from now; a paused timer stays paused at its starting value.
    void reset();
    QRVNLiveModel::TimerState snapshot() const;

private:
    Clocks clocks_;
    QRVNSupport::MonotonicTime started_;
    std::optional<QRVNSupport::MonotonicTime> pausedAt_;
    std::optional<QRVNSupport::WallTime> pausedAtWall_; // the same pause for a clock-time target
    double pausedTotal_ = 0;
    std::optional<QRVNSupport::WallTime> countToTarget_;
};

} // namespace QRVNLiveEngine
