/*
 * Keeps the state of one import at a time, with `id_` as the flag that work is running. `start` or
 * `take` sets the flag, `beginAttempt` hands out the token that cancels that attempt, `hold` and
 * `retry` bridge the time between attempts, and `reset` clears the run and tells the listener. The
 * run must be owned by a `shared_ptr`, since a waiting retry finds it through a weak one.
 */
#include "QRVNLive/Model/Import/ImportRun.hpp"

#include <utility>

namespace QRVNLive {

ImportRun::ImportRun(QRVNSupport::Executor& executor, Listener listener,
                     const QRVNSupport::MonotonicClock& realClock)
    : executor_(executor), listener_(std::move(listener)), realClock_(realClock) {}

// Taking a flag already held replaces the ID without another `importingChanged`; `owns` then turns
// false for the earlier holder.
QRVNSupport::UUID ImportRun::take() {
    const bool was = importing();
    id_ = QRVNSupport::UUID::random();
    if (!was && listener_.importingChanged) {
        listener_.importingChanged();
    }
    return *id_;
}

QRVNSupport::UUID ImportRun::start(Request request) {
    const auto id = take();
    request_ = std::move(request);
    return id;
}

QRVNSupport::CancellationToken ImportRun::beginAttempt(std::optional<std::uint64_t> steps) {
    cancel_.emplace();
    if (listener_.progressChanged) {
        listener_.progressChanged();
    }
    silence_.reset();
    // Asked only to start the count: otherwise it would begin at the first later question.
    silence(steps);
    return cancel_->token();
}

void ImportRun::hold() {
    cancel_.emplace();
    progress_.reset();
    if (listener_.progressChanged) {
        listener_.progressChanged();
    }
}

void ImportRun::setProgress(std::optional<QRVNLiveModel::ImportProgress> progress) {
    if (progress_ == progress) {
        return;
    }
    progress_ = std::move(progress);
    if (listener_.progressChanged) {
        listener_.progressChanged();
    }
}

void ImportRun::cancel() {
    if (cancel_) {
        cancel_->cancel();
    }
}

QRVNSupport::Duration ImportRun::silence(std::optional<std::uint64_t> steps) {
    if (!steps) {
        return QRVNSupport::Duration::zero();
    }
    if (!silence_) {
        silence_.emplace(executor_.clock(), realClock_, *steps);
    }
    return silence_->after(*steps);
}

// One retry waits at a time. `retry_` is cleared before `again` runs, so `again` may ask for
// another; the back-off goes on growing until `reset`.
QRVNSupport::Duration ImportRun::retry(std::function<void()> again) {
    cancelRetry();
    const auto delay = backoff_.next();
    retry_ = executor_.schedule(delay, [weak = weak_from_this(), again = std::move(again)] {
        const auto run = weak.lock();
        if (!run) {
            return;
        }
        run->retry_.reset();
        again();
    });
    return delay;
}

void ImportRun::cancelRetry() {
    if (retry_) {
        executor_.cancel(*retry_);
        retry_.reset();
    }
}

void ImportRun::reset(End end) {
    if (end == End::abandoned) {
        cancel();
        // A worker still in its call answers its caller that the show changed as it lands; an
        // import held for a Save As, or waiting for its disk to answer, has no worker left to, so
        // its caller hears it now.
        if (request_ && (waitsForSaveAs_ || retry_) && !std::exchange(*request_->answered, true) &&
            request_->dropped) {
            request_->dropped(QRVNLiveAgent::AgentPlatform::showChangedSentence);
        }
    }
    // Read before the flag is cleared. The listener is told last, so it finds the run already
    // empty.
    const bool was = importing();
    id_.reset();
    request_.reset();
    waitsForSaveAs_ = false;
    cancelRetry();
    backoff_.reset();
    letGoAnswer_ = nullptr;
    cancel_.reset();
    progress_.reset();
    silence_.reset();
    if (listener_.progressChanged) {
        listener_.progressChanged();
    }
    if (was && listener_.importingChanged) {
        listener_.importingChanged();
    }
}

} // namespace QRVNLive
