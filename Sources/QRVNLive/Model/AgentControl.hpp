#pragma once

// Agent control: the agent service and the control socket server, started once at launch and
// stopped at quit; reports connections and a failed start to the model. Main thread only.

#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNLiveAgent/AgentService.hpp"
#include "QRVNLiveAgentKit/AgentSocketServer.hpp"
#include "QRVNSupport/Executor.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace QRVNLive {

class AppModel;

class AgentControl {
public:
    // The model is held weakly; the executor outlives this object.
    AgentControl(std::weak_ptr<AppModel> model, std::shared_ptr<QRVNLiveAgent::AgentPlatform> platform,
                 QRVNSupport::Executor& executor);
    ~AgentControl();
    AgentControl(const AgentControl&) = delete;
    AgentControl& operator=(const AgentControl&) = delete;

    // Does nothing while running. A failure goes to the model's agentError and keeps nothing, so
    // a later start tries again.
    void start();
    // Closes the socket and every connection; the model's count is 0 when it returns.
    void stop();
    bool isRunning() const { return server_ != nullptr; }

    // The bridge program, quorvane-mcp beside our executable.
    static std::filesystem::path helperPath();

private:
    std::weak_ptr<AppModel> model_;
    std::shared_ptr<QRVNLiveAgent::AgentPlatform> platform_;
    QRVNSupport::Executor& executor_;
    std::shared_ptr<QRVNLiveAgent::AgentService> service_;
    std::unique_ptr<QRVNLiveAgentKit::AgentSocketServer> server_;
    // Counts the server reports after stop() are older than the stop.
    std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

} // namespace QRVNLive
