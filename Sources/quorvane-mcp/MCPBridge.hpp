#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/MCPSession.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace quorvane_mcp {

// Carries out the tool calls of the MCP session: launch_app itself, every other tool through the
// application's control socket, all calls on one connection. Blocking, and called from as many
// threads as calls are in flight; while a call waits for its answer it passes the application's
// progress on and watches for the client's cancel of that call.
class MCPBridge {
public:
    static constexpr int forwardTimeoutSeconds = 300;
    static constexpr int probeTimeoutSeconds = 5;
    static constexpr std::chrono::seconds launchWait{30};
    static constexpr std::chrono::seconds restartWait{45};

    // application: the sibling executable that launch_app starts.
    MCPBridge(std::string socketPath, std::filesystem::path application);

    // No response when the client cancelled the call: the application heard the cancel and its
    // answer is dropped, as no reply is due.
    std::optional<QRVNLiveAgentKit::AgentResponse> call(QRVNLiveAgentKit::MCPSession::Call& call);

private:
    QRVNLiveAgentKit::AgentResponse launchApp();
    bool probe();
    bool waitForApp(std::chrono::seconds limit);
    // Starts the application detached: a new session, standard streams on /dev/null, no shell and
    // no search path. A failure to start is not reported; the wait that follows tells.
    void spawnApplication() const;

    std::string socketPath_;
    QRVNLiveAgentKit::AgentSocketClient client_;
    std::filesystem::path application_;
};

} // namespace quorvane_mcp
