/*
 * Turns the outcome of each save into a state, a hold, a failure and at most one pending retry,
 * and tells the listener as they change. State and hold pass through set, which is silent when
 * neither differs. A refusal schedules the retry; a landing, a hold, a discard or a reset cancels
 * it and restarts the back-off.
 */
#include "QRVNLive/Model/Saving/ShowSaves.hpp"

#include <utility>

namespace QRVNLive {

ShowSaves::ShowSaves(QRVNSupport::Executor& executor, Listener listener)
    : executor_(executor), listener_(std::move(listener)) {}

ShowSaves::~ShowSaves() {
    if (retry_) {
        executor_.cancel(*retry_);
    }
}

void ShowSaves::tell(Event::Kind kind, bool everyEdit, std::string sentence, bool diskGone) {
    if (listener_) {
        listener_(Event{kind, everyEdit, std::move(sentence), diskGone});
    }
}

void ShowSaves::set(State state, bool held) {
    if (state == state_ && held == held_) {
        return;
    }
    // Read before state_ is overwritten, as changes() derives from it: clean to dirty tells both
    // events, dirty to refused only the state.
    const bool had = changes();
    state_ = state;
    held_ = held;
    tell(Event::Kind::state);
    if (had != changes()) {
        tell(Event::Kind::changes);
    }
}

void ShowSaves::setLastSaved(std::optional<QRVNSupport::WallTime> when) {
    if (lastSaved_ == when) {
        return;
    }
    lastSaved_ = when;
    tell(Event::Kind::lastSaved);
}

void ShowSaves::edited() {
    if (state_ == State::clean) {
        set(State::dirty, held_);
    }
}

void ShowSaves::folderGone() {
    set(State::folderGone, held_);
    tell(Event::Kind::folderGone);
}

void ShowSaves::landed(bool everyEdit, QRVNSupport::WallTime when) {
    cancelRetry();
    // The file there is this application's own now.
    set(everyEdit ? State::clean : State::dirty, false);
    // A listener called here sees the new state() but still the earlier lastSaved() and failure(),
    // which follow.
    tell(Event::Kind::landed, everyEdit);
    setLastSaved(when);
    setFailure(std::nullopt);
}

QRVNSupport::Duration ShowSaves::refused(const std::string& sentence, bool diskGone,
                                         std::function<void()> retry) {
    // Not cancelRetry, which would also reset the back-off and start every refusal from its first
    // wait.
    if (retry_) {
        executor_.cancel(*retry_);
        retry_.reset();
    }
    const auto delay = backoff_.next();
    retryFrom_ = executor_.clock().now();
    retry_ = executor_.schedule(delay, [weak = weak_from_this(), line = line_, retry = std::move(retry)] {
        const auto saves = weak.lock();
        if (!saves || saves->line_ != line) {
            return;
        }
        // Cleared before the call: retry may itself end in refused, whose new timer id must not be
        // wiped afterwards.
        saves->retry_.reset();
        retry();
    });
    // A clean show stays clean though its save was refused; the retry and the event still go
    // ahead.
    if (state_ != State::clean) {
        set(State::refused, held_);
    }
    tell(Event::Kind::refused, false, sentence, diskGone);
    return delay;
}

void ShowSaves::hold(const std::string& sentence) {
    // With no retry left, refused falls back to dirty; the other states stay under the hold.
    cancelRetry();
    set(state_ == State::refused ? State::dirty : state_, true);
    tell(Event::Kind::held, false, sentence);
}

void ShowSaves::slow() {
    if (changes()) {
        tell(Event::Kind::slow);
    }
}

void ShowSaves::discard() {
    cancelRetry();
    set(State::clean, false);
    tell(Event::Kind::discarded);
}

void ShowSaves::setFailure(std::optional<std::string> sentence) {
    if (failure_ == sentence) {
        return;
    }
    failure_ = std::move(sentence);
    tell(Event::Kind::failure);
}

void ShowSaves::cancelRetry() {
    backoff_.reset();
    if (retry_) {
        executor_.cancel(*retry_);
        retry_.reset();
    }
}

QRVNSupport::Duration ShowSaves::retriedFor() const {
    return retry_ ? executor_.clock().now() - retryFrom_ : QRVNSupport::Duration::zero();
}

void ShowSaves::reset(std::optional<QRVNSupport::WallTime> lastSaved) {
    ++line_;
    cancelRetry();
    set(State::clean, false);
    setLastSaved(lastSaved);
    setFailure(std::nullopt);
}

} // namespace QRVNLive
