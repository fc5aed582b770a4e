#include "NDIStandIn.hpp"

#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace QRVNLiveEngineTests {

// Built at the first call and kept for the rest of the process, as the loaded library is.
NDIStandIn& NDIStandIn::shared()
{
    static NDIStandIn instance;
    return instance;
}

namespace {

// Loads the runtime as the application finds it, before the access looks it up.
std::string loadedStandIn()
{
    // The variable has to be set before requireAvailable(), which searches the folder it names and
    // throws if nothing loads.
    const std::string folder = std::filesystem::path(QRVN_NDI_STANDIN).parent_path().string();
    ::setenv("NDI_RUNTIME_DIR_V6", folder.c_str(), 1);
    QRVNLiveEngine::NDILibrary::requireAvailable();
    return QRVN_NDI_STANDIN;
}

} // namespace

NDIStandIn::NDIStandIn() : access_(loadedStandIn()) {}

void NDIStandIn::reset()
{
    change([](CNDIBridgeTests::StandInState& state) { state = CNDIBridgeTests::StandInState{}; });
}

bool NDIStandIn::waitUntil(const std::function<bool(CNDIBridgeTests::StandInState&)>& done, double limitSeconds)
{
    return access_.waitUntil(done, limitSeconds);
}

bool NDIStandIn::waitProcessed(std::size_t index)
{
    return waitUntil([index](CNDIBridgeTests::StandInState& state) {
        if (index >= state.receivers.size())
            return false;
        const auto& record = state.receivers[index];
        // An empty queue only says that the last frame was handed out. A capture after it shows
        // that the worker has finished with that frame and come back for more.
        return record.captures.empty() && record.captureCount > record.lastScriptedAt;
    });
}

bool NDIStandIn::releaseWorkers(QRVNSupport::VirtualTime& time)
{
    // Real time, because the virtual clock does not advance while this waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // Run again on every round, since a worker may hand over more work before it ends.
        time.runUntilIdle();
        if (QRVNLiveEngine::NDIFeedSender::liveWorkers() + QRVNLiveEngine::NDIReceiver::liveWorkers() == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
}

} // namespace QRVNLiveEngineTests
