#include "NDIStandIn.hpp"

#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace QRVNLiveEngineTests {

NDIStandIn& NDIStandIn::shared()
{
    static NDIStandIn instance;
    return instance;
}

NDIStandIn::NDIStandIn()
{
    const std::string folder = std::filesystem::path(QRVN_NDI_STANDIN).parent_path().string();
    ::setenv("NDI_RUNTIME_DIR_V6", folder.c_str(), 1);
    QRVNLiveEngine::NDILibrary::requireAvailable();
    void* library = dlopen(QRVN_NDI_STANDIN, RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        throw std::runtime_error("the stand-in runtime is not the one loaded");
    state_ = reinterpret_cast<CNDIBridgeTests::StandInStateFn>(dlsym(library, "standin_state"))();
    sync_ = reinterpret_cast<CNDIBridgeTests::StandInSyncFn>(dlsym(library, "standin_sync"))();
}

void NDIStandIn::reset()
{
    change([](CNDIBridgeTests::StandInState& state) { state = CNDIBridgeTests::StandInState{}; });
}

bool NDIStandIn::waitUntil(const std::function<bool(CNDIBridgeTests::StandInState&)>& done, double limitSeconds)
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

bool NDIStandIn::waitProcessed(std::size_t index)
{
    return waitUntil([index](CNDIBridgeTests::StandInState& state) {
        if (index >= state.receivers.size())
            return false;
        const auto& record = state.receivers[index];
        return record.captures.empty() && record.captureCount > record.lastScriptedAt;
    });
}

bool NDIStandIn::releaseWorkers(QRVNSupport::VirtualTime& time)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        time.runUntilIdle();
        if (QRVNLiveEngine::NDIFeedSender::liveWorkers() + QRVNLiveEngine::NDIReceiver::liveWorkers() == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

} // namespace QRVNLiveEngineTests
