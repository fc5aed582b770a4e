#pragma once

#include "QRVNShowCore/Timing/MonotonicClock.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace QRVNShowCore {

// Races work against a declared play duration, for a cue's actions and for one action. The first
// entrant to end cancels the other; when the duration wins, `onDurationReached` settles the value
// (it may wait). The race completes only once both entrants have ended, so nothing of it outlives
// it. Cancelling the parent token cancels both entrants.
template <class T> class PlayDurationRace : public std::enable_shared_from_this<PlayDurationRace<T>> {
public:
    using Completion = std::function<void(T value, std::exception_ptr error)>;
    using Work = std::function<void(QRVNSupport::CancellationToken token, Completion done)>;
    using Settle = std::function<void(std::function<void(T)> settled)>;

    static void start(QRVNSupport::CancellationToken parent, Work work, std::shared_ptr<MonotonicClock> clock,
                      MonotonicInstant deadline, Settle onDurationReached, Completion done) {
        auto race = std::shared_ptr<PlayDurationRace>(new PlayDurationRace());
        race->parent_ = parent;
        race->onDurationReached_ = std::move(onDurationReached);
        race->done_ = std::move(done);
        race->workHook_ = parent.onCancel([work = race->work_] { work.cancel(); });
        race->timerHook_ = parent.onCancel([timer = race->timer_] { timer.cancel(); });
        work(race->work_.token(), [race](T value, std::exception_ptr error) {
            race->entrantEnded(true, std::move(value), std::move(error));
        });
        if (race->decided_) {
            // The work ended before the timer was started: no timer to race.
            ++race->ended_;
            race->finishIfReady();
            return;
        }
        clock->sleep(deadline, race->timer_.token(),
                     [race](std::exception_ptr error) { race->entrantEnded(false, T{}, std::move(error)); });
    }

private:
    PlayDurationRace() = default;

    void entrantEnded(bool isWork, T value, std::exception_ptr error) {
        ++ended_;
        if (decided_) {
            finishIfReady();
            return;
        }
        decided_ = true;
        // The loser may end at once; it finds the race decided but not yet settled.
        (isWork ? timer_ : work_).cancel();
        if (error) {
            error_ = std::move(error);
        } else if (isWork) {
            value_ = std::move(value);
        } else {
            auto self = this->shared_from_this();
            onDurationReached_([self](T settled) {
                self->value_ = std::move(settled);
                self->settled_ = true;
                self->finishIfReady();
            });
            return;
        }
        settled_ = true;
        finishIfReady();
    }

    void finishIfReady() {
        if (!settled_ || ended_ < 2 || completed_) {
            return;
        }
        completed_ = true;
        parent_.removeHook(workHook_);
        parent_.removeHook(timerHook_);
        auto done = std::move(done_);
        done(std::move(value_), std::move(error_));
    }

    QRVNSupport::CancellationToken parent_;
    QRVNSupport::CancellationSource work_;
    QRVNSupport::CancellationSource timer_;
    QRVNSupport::CancellationToken::HookID workHook_ = 0;
    QRVNSupport::CancellationToken::HookID timerHook_ = 0;
    Settle onDurationReached_;
    Completion done_;
    T value_{};
    std::exception_ptr error_;
    int ended_ = 0;
    bool decided_ = false;
    bool settled_ = false;
    bool completed_ = false;
};

} // namespace QRVNShowCore
