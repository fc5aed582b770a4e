#pragma once

#include "CNDIBridgeTests/StandInRuntime.hpp"

#include <functional>

namespace QRVNSupport {
class VirtualTime;
}
#include <mutex>

namespace QRVNLiveEngineTests {

// The stand-in NDI runtime, loaded through NDI_RUNTIME_DIR_V6 as the application finds it.
// Its state changes on the NDI objects' own threads, so tests read and change it under its
// lock and wait on its change notices, never on a clock.
class NDIStandIn {
public:
    // Loads the runtime once per process.
    static NDIStandIn& shared();

    void reset();

    template <typename F>
    auto with(F&& f)
    {
        std::lock_guard guard(sync_->mutex);
        return f(*state_);
    }
    template <typename F>
    void change(F&& f)
    {
        {
            std::lock_guard guard(sync_->mutex);
            f(*state_);
        }
        sync_->changed.notify_all();
    }

    // Waits until `done` holds, evaluated under the lock at every change and every few
    // milliseconds (for conditions on the NDI objects, which change right after the runtime
    // calls); false after `limitSeconds` of real time.
    bool waitUntil(const std::function<bool(CNDIBridgeTests::StandInState&)>& done, double limitSeconds = 10);
    // Waits until receiver `index` has taken every scripted capture and finished handling the last.
    bool waitProcessed(std::size_t index);
    // Runs the main executor until every NDI worker has been handed back to it, as it must be
    // before the executor goes away.
    static bool releaseWorkers(QRVNSupport::VirtualTime& time);

private:
    NDIStandIn();
    CNDIBridgeTests::StandInState* state_ = nullptr;
    CNDIBridgeTests::StandInSync* sync_ = nullptr;
};

} // namespace QRVNLiveEngineTests
