/*
 * Ticks on a fixed time grid by scheduling one executor call at a time, each of which arms the
 * next.
 */
#include "QRVNLiveEngine/Outputs/RepeatingTimer.hpp"

#include <algorithm>

namespace QRVNLiveEngine {

struct RepeatingTimer::State {
    QRVNSupport::Executor& executor;
    QRVNSupport::MonotonicTime origin;
    QRVNSupport::Duration interval;
    std::function<void()> tick;
    std::int64_t next = 0; // the number of the next tick; tick k falls on origin + k · interval
    QRVNSupport::Executor::TimerID timer = 0;
    bool stopped = false;
};

// The interval is raised to at least one Duration unit because schedule() divides by it.
RepeatingTimer::RepeatingTimer(QRVNSupport::Executor& executor, QRVNSupport::Duration first,
                               QRVNSupport::Duration interval, std::function<void()> tick)
    : state_(std::make_shared<State>(State{executor, executor.clock().now() + first,
                                           std::max(interval, QRVNSupport::Duration(1)), std::move(tick)})) {
    schedule(state_);
}

RepeatingTimer::~RepeatingTimer() {
    state_->stopped = true;
    state_->executor.cancel(state_->timer);
}

QRVNSupport::Duration RepeatingTimer::interval() const {
    return state_->interval;
}

void RepeatingTimer::schedule(const std::shared_ptr<State>& state) {
    const auto due = state->origin + state->next * state->interval;
    // The pending call holds the state weakly, and its lock keeps the state alive through a tick
    // that destroys the timer.
    std::weak_ptr<State> weak = state;
    state->timer = state->executor.schedule(due - state->executor.clock().now(), [weak] {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || state->stopped)
            return;
        state->tick(); // may stop the timer
        if (state->stopped)
            return;
        const auto elapsed = state->executor.clock().now() - state->origin;
        // With an interval of 10, if tick 2 ends at 47, the next is tick 5 at 50, and 30 and 40
        // are skipped. Taking at least next + 1 keeps a call that ran early from repeating its own
        // tick.
        state->next = std::max(state->next + 1, elapsed / state->interval + 1);
        schedule(state);
    });
}

} // namespace QRVNLiveEngine
