#pragma once

// Parts of the application the app model tests build as the application does, on the test's
// virtual time: the live engine, the agent over the application's own platform, and a wait for
// work on their real workers.

#include "QRVNLive/App/AppAgentPlatform.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace AppModelTesting {

// The engine the application builds, on `time` and `calendar`, with no output windows.
inline void useTheLiveEngine(QRVNLive::AppModelServices& services, QRVNSupport::VirtualTime& time,
                             const QRVNSupport::Calendar& calendar) {
    services.makeEngine = QRVNLive::makeLiveEngineFactory(
        time, time.wallClock(), calendar, QRVNLive::makeEngineParts(time), QRVNLive::OutputWindows::never);
}

// The agent over the application's own platform, allowed to run the show and to edit it. Mixed
// into a fixture beside its app model.
struct ApplicationAgent {
    void startTheAgent(const std::shared_ptr<QRVNLive::AppModel>& model, QRVNSupport::VirtualTime& time) {
        model->setAgentMayRun(true);
        model->setAgentMayEdit(true);
        platform = std::make_shared<QRVNLive::AppAgentPlatform>(time, model, model->slideDrawing());
        service = QRVNLiveAgent::AgentService::make(model, platform, time);
    }

    std::shared_ptr<QRVNLive::AppAgentPlatform> platform;
    std::shared_ptr<QRVNLiveAgent::AgentService> service;
    std::int64_t lastID = 0;
};

// Runs `time`'s executor until `done`, for at most `limit`: work on real workers comes back through
// it while virtual time stands still.
inline bool settleUntil(QRVNSupport::VirtualTime& time, const std::function<bool()>& done,
                        std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        time.runUntilIdle();
        std::this_thread::yield();
    }
    return true;
}

} // namespace AppModelTesting
