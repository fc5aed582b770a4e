#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace QRVNSupport {

// The error that work ends with when it was cancelled: our stand-in for a task's cancellation.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "CancellationError"; }
};

namespace detail {
struct CancellationState {
    std::mutex mutex;
    bool cancelled = false;
    std::uint64_t nextHook = 1;
    std::map<std::uint64_t, std::function<void()>> hooks;
};
} // namespace detail

// The read side of a cancellation: work asks whether it was cancelled and registers hooks that
// end its waits early. A default token is never cancelled.
class CancellationToken {
public:
    using HookID = std::uint64_t;

    CancellationToken() = default;

    bool isCancelled() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->cancelled;
    }

    // Runs `hook` once when the token is cancelled, on the cancelling thread; at once (and
    // returns 0) when it already is. Hooks run outside the lock, so they may touch the token.
    HookID onCancel(std::function<void()> hook) const {
        if (!state_) {
            return 0;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->cancelled) {
                const HookID id = state_->nextHook++;
                state_->hooks.emplace(id, std::move(hook));
                return id;
            }
        }
        hook();
        return 0;
    }

    // Harmless for a hook that already ran or for 0.
    void removeHook(HookID id) const {
        if (!state_ || id == 0) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->hooks.erase(id);
    }

    // Throws CancellationError when cancelled.
    void throwIfCancelled() const {
        if (isCancelled()) {
            throw CancellationError();
        }
    }

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::CancellationState> state_;
};

// The write side: whoever owns a piece of work cancels it through its source.
class CancellationSource {
public:
    CancellationSource() : state_(std::make_shared<detail::CancellationState>()) {}

    CancellationToken token() const { return CancellationToken(state_); }
    bool isCancelled() const { return token().isCancelled(); }

    // Marks the token cancelled and runs its hooks in registration order; a second call does nothing.
    void cancel() const {
        std::vector<std::function<void()>> hooks;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->cancelled) {
                return;
            }
            state_->cancelled = true;
            for (auto& entry : state_->hooks) {
                hooks.push_back(std::move(entry.second));
            }
            state_->hooks.clear();
        }
        for (auto& hook : hooks) {
            hook();
        }
    }

private:
    std::shared_ptr<detail::CancellationState> state_;
};

} // namespace QRVNSupport
