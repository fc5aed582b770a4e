/*
 * Works out a timer's value from clock readings kept as its start, its pause and its target. The
 * constructor and reset() set the start and aim at a clock time, while pause() and resume() gather
 * the time to leave out. value() combines these with the operator's adjustment, and snapshot()
 * turns the result into the state handed out.
 */
#include "QRVNLiveEngine/Engine/TimerRun.hpp"

#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::TimerMode;

TimerRun::TimerRun(QRVNSupport::UUID runID, QRVNLiveModel::Cue cue, QRVNLiveModel::TimerCue timer, Clocks clocks)
    : runID(runID), cue(std::move(cue)), timer(std::move(timer)), clocks_(clocks), started_(clocks.monotonic.now()) {
    aim();
}

void TimerRun::aim() {
    if (const auto* countTo = timer.mode.asCountTo()) {
        countToTarget_ = TimerMode::target(countTo->minuteOfDay, clocks_.wall.now(), clocks_.calendar);
    }
}

double TimerRun::activeElapsed() const {
    const QRVNSupport::MonotonicTime reference = pausedAt_.value_or(clocks_.monotonic.now());
    const double elapsed = QRVNSupport::seconds(reference - started_) - pausedTotal_;
    return elapsed > 0 ? elapsed : 0;
}

double TimerRun::value() const {
    switch (timer.mode.kind()) {
    case TimerMode::Case::countdown:
        // A 300 s countdown with 30 s added reads 230 after 100 active seconds, and goes below 0
        // once it overruns.
        return timer.mode.asCountdown()->seconds + adjust - activeElapsed();
    case TimerMode::Case::countTo: {
        const QRVNSupport::WallTime now = clocks_.wall.now();
        const QRVNSupport::WallTime reference = pausedAtWall_.value_or(now);
        // A pause holds the reading at its wall-clock moment but doesn't move the target: after a
        // 20 s pause the value drops by 20 at resume.
        return QRVNSupport::seconds(countToTarget_.value_or(now) - reference) + adjust;
    }
    case TimerMode::Case::countUp:
        break;
    }
    return activeElapsed() + adjust;
}

void TimerRun::pause() {
    if (!pausedAt_) {
        pausedAt_ = clocks_.monotonic.now();
        pausedAtWall_ = clocks_.wall.now();
    }
}

void TimerRun::resume() {
    if (pausedAt_) {
        pausedTotal_ += QRVNSupport::seconds(clocks_.monotonic.now() - *pausedAt_);
        pausedAt_.reset();
        pausedAtWall_.reset();
    }
}

void TimerRun::togglePause() {
    if (pausedAt_) {
        resume();
    } else {
        pause();
    }
}

void TimerRun::reset() {
    started_ = clocks_.monotonic.now();
    pausedTotal_ = 0;
    adjust = 0;
    if (pausedAt_) {
        // The pause moves to the new start; an older moment would make resume() take off time from
        // before it.
        pausedAt_ = started_;
        pausedAtWall_ = clocks_.wall.now();
    }
    wasFinished = false;
    aim();
}

QRVNLiveModel::TimerState TimerRun::snapshot() const {
    QRVNLiveModel::TimerState state;
    state.cueID = cue.id;
    state.name = cue.name;
    state.value = value();
    if (const auto* countdown = timer.mode.asCountdown()) {
        state.total = countdown->seconds + adjust;
    }
    state.isCountUp = timer.mode.kind() == TimerMode::Case::countUp;
    state.isPaused = isPaused();
    if (!state.isCountUp) {
        state.isOverrun = state.value <= 0;
        state.isWarning = state.value > 0 && state.value <= timer.warnAt;
        // Only a finite value of moderate size is turned into a clock duration, which can't hold
        // every double.
        if (std::isfinite(state.value) && std::abs(state.value) < 1e9) {
            state.endsAt = clocks_.wall.now() + QRVNSupport::duration(state.value);
        }
    }
    state.showOnAudience = timer.showOnAudience;
    return state;
}

} // namespace QRVNLiveEngine
