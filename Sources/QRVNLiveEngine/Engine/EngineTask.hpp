#pragma once

#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace QRVNLiveEngine {

// Seconds that may reach a sleep: not finite counts as 0, and every delay stays within
// 0 … 10⁷ seconds, so no input can make a timer overflow or never end.
inline double clampedDelay(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) {
        return 0;
    }
    return std::min(seconds, 1e7);
}

// A fade or dissolve time: not finite or negative counts as 0.
inline double finiteFade(double seconds) {
    return std::isfinite(seconds) && seconds > 0 ? std::min(seconds, 1e7) : 0;
}

// One piece of timed work of the engine: a wait on the executor that can be cancelled. The
// work checks its token after the wait, so a cancelled task never acts. Main thread only.
class EngineTask {
public:
    EngineTask() = default;

    // Runs `body` after the seconds (clamped) unless cancelled first.
    static EngineTask after(QRVNSupport::Executor& executor, double seconds, std::function<void()> body) {
        EngineTask task;
        task.state_ = std::make_shared<State>();
        task.state_->executor = &executor;
        const QRVNSupport::CancellationToken token = task.state_->source.token();
        task.state_->timer = executor.schedule(QRVNSupport::duration(clampedDelay(seconds)),
                                               [token, body = std::move(body)] {
                                                   if (!token.isCancelled()) {
                                                       body();
                                                   }
                                               });
        return task;
    }
    // A task that is cancelled by hand only: work that waits on someone else's callback.
    static EngineTask pending() {
        EngineTask task;
        task.state_ = std::make_shared<State>();
        return task;
    }

    QRVNSupport::CancellationToken token() const { return state_ ? state_->source.token() : QRVNSupport::CancellationToken(); }
    bool isCancelled() const { return state_ && state_->source.isCancelled(); }
    bool isValid() const { return state_ != nullptr; }

    void cancel() const {
        if (!state_) {
            return;
        }
        state_->source.cancel();
        if (state_->executor && state_->timer) {
            state_->executor->cancel(state_->timer);
            state_->timer = 0;
        }
    }

private:
    struct State {
        QRVNSupport::CancellationSource source;
        QRVNSupport::Executor* executor = nullptr;
        QRVNSupport::Executor::TimerID timer = 0;
    };
    std::shared_ptr<State> state_;
};

} // namespace QRVNLiveEngine
