#pragma once

// A test's hold on the stand-in runtime's state, looked up on the already-loaded library. The
// runtime's threads change the state under the sync's mutex, so tests read and change it under
// that lock and wait on its change notices, never on a clock alone.

#include "StandInRuntime.hpp"

#include <dlfcn.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace CNDIBridgeTests {

class StandInAccess {
public:
    // `path` must already be loaded (by the bridge, as the application loads it).
    explicit StandInAccess(const std::string& path)
    {
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            throw std::runtime_error("the stand-in runtime is not the one loaded");
        state_ = reinterpret_cast<StandInStateFn>(dlsym(library, "standin_state"))();
        sync_ = reinterpret_cast<StandInSyncFn>(dlsym(library, "standin_sync"))();
    }

    template <typename F>
    auto with(F&& f)
    {
        std::lock_guard guard(sync_->mutex);
        return f(*state_);
    }
    template <typename F>
    void change(F&& f)
    {
        with(std::forward<F>(f));
        sync_->changed.notify_all();
    }
    // Waits until `done` holds, evaluated under the lock at every change and every few
    // milliseconds (for conditions outside the stand-in); false after `limitSeconds`.
    bool waitUntil(const std::function<bool(StandInState&)>& done, double limitSeconds)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
        std::unique_lock lock(sync_->mutex);
        while (!done(*state_)) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            sync_->changed.wait_for(lock, std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    StandInState* state_ = nullptr;
    StandInSync* sync_ = nullptr;
};

} // namespace CNDIBridgeTests
