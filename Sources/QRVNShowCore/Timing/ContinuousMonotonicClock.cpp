/*
 * Measures seconds since the clock was built and turns a sleep into a chain of executor timers.
 * sleep() settles the immediate outcomes itself; otherwise the timer chain and the cancellation
 * hook work on one shared SleepState. Whichever gets there first calls finish(), which reports the
 * outcome, and the other then finds the state finished or gone.
 */
#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace QRVNShowCore {

namespace {

// One wait in progress. The pending timer callback holds the shared pointer that keeps it alive
// between steps.
struct SleepState {
    QRVNSupport::Executor& executor;
    const ContinuousMonotonicClock& clock;
    MonotonicInstant target;
    QRVNSupport::CancellationToken token;
    MonotonicClock::SleepCompletion done;
    std::optional<QRVNSupport::Executor::TimerID> timer;
    QRVNSupport::CancellationToken::HookID hook = 0;
    bool finished = false;

    void finish(std::exception_ptr error) {
        if (finished) {
            return;
        }
        // Set before the completion runs, so a second finish() cannot call it again.
        finished = true;
        if (timer) {
            executor.cancel(*timer);
            timer.reset();
        }
        token.removeHook(hook);
        auto completion = std::move(done);
        completion(std::move(error));
    }
};

void armTimer(const std::shared_ptr<SleepState>& state) {
    const double delta = state->target.seconds() - state->clock.now().seconds();
    if (!(delta > 0)) {
        state->finish(nullptr);
        return;
    }
    // Waits in steps and measures again after each: a target 2.5 s away takes timers of about 1, 1
    // and 0.5 s.
    const double longest = ContinuousMonotonicClock::longestTimerStepSeconds;
    const double step = delta < longest ? delta : longest;
    // Rounded up, so the timer never wakes before the target and spins.
    const auto delay = std::chrono::ceil<QRVNSupport::Duration>(std::chrono::duration<double>(step));
    state->timer = state->executor.schedule(delay, [state] {
        // This timer has fired, so finish() must not cancel its id.
        state->timer.reset();
        if (!state->finished) {
            armTimer(state);
        }
    });
}

} // namespace

ContinuousMonotonicClock::ContinuousMonotonicClock(QRVNSupport::Executor& executor,
                                                   const QRVNSupport::MonotonicClock& source)
    : executor_(executor), source_(source), origin_(source.now()) {}

MonotonicInstant ContinuousMonotonicClock::now() const {
    const double seconds = QRVNSupport::seconds(source_.now() - origin_);
    // A reading before the origin or not finite becomes zero, as MonotonicInstant would stop the
    // program on it.
    if (!(seconds >= 0) || !std::isfinite(seconds)) {
        return MonotonicInstant::zero();
    }
    return MonotonicInstant(seconds);
}

void ContinuousMonotonicClock::sleep(MonotonicInstant target, QRVNSupport::CancellationToken token,
                                     SleepCompletion done) {
    const double delta = target.seconds() - now().seconds();
    // A reached target returns at once, even for a cancelled caller.
    if (!(delta > 0)) {
        done(nullptr);
        return;
    }
    if (delta > MonotonicInstant::maximumSupportedSeconds) {
        done(std::make_exception_ptr(MonotonicTimelineError::sleepDurationOutOfRange()));
        return;
    }
    if (token.isCancelled()) {
        done(std::make_exception_ptr(QRVNSupport::CancellationError()));
        return;
    }
    auto state = std::make_shared<SleepState>(SleepState{executor_, *this, target, token, std::move(done), {}, 0, false});
    armTimer(state);
    // The hook may fire on any thread; the executor's thread finishes the wait.
    std::weak_ptr<SleepState> weak = state;
    // The weak pointer keeps the token's hook from prolonging the state's life after the wait
    // ends.
    state->hook = token.onCancel([weak, &executor = executor_] {
        executor.post([weak] {
            if (auto strong = weak.lock()) {
                strong->finish(std::make_exception_ptr(QRVNSupport::CancellationError()));
            }
        });
    });
}

} // namespace QRVNShowCore
