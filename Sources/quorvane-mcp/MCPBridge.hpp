#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace quorvane_mcp {

// Carries out the tool calls of the MCP server: launch_app itself, every other tool through the
// application's control socket. Single-threaded and blocking.
class MCPBridge {
public:
    static constexpr int forwardTimeoutSeconds = 300;
    static constexpr int probeTimeoutSeconds = 5;
    static constexpr std::chrono::seconds launchWait{30};
    static constexpr std::chrono::seconds restartWait{45};

    // application: the sibling executable that launch_app starts.
    MCPBridge(std::string socketPath, std::filesystem::path application);

    QRVNLiveAgentKit::AgentResponse call(const std::string& tool, const QRVNLiveAgentKit::JSONValue& arguments);

private:
    QRVNLiveAgentKit::AgentResponse launchApp();
    bool probe();
    bool waitForApp(std::chrono::seconds limit);
    // Starts the application detached: a new session, standard streams on /dev/null, no shell and
    // no search path. A failure to start is not reported; the wait that follows tells.
    void spawnApplication() const;

    QRVNLiveAgentKit::AgentSocketClient client_;
    std::filesystem::path application_;
};

} // namespace quorvane_mcp
