#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/AgentSocketClient.hpp"
#include "QRVNLiveAgentKit/MCPServer.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace quorvane_mcp {

// Carries out the tool calls of the MCP server: launch_app itself, every other tool through the
// application's control socket. Single-threaded and blocking; while a call waits for its answer it
// passes the application's progress on and watches the MCP client for a cancel.
class MCPBridge {
public:
    // The MCP client's side, as the program's main loop holds it.
    struct ClientChannel {
        // Writes one line (without its line end) to the client.
        std::function<void(const std::string&)> send;
        // Readable when the client sent more (-1: not watched).
        int inputFD = -1;
        // Reads what the client sent and says whether it cancelled the request with this id.
        std::function<QRVNLiveAgentKit::AgentSocketClient::Watch::Wake(const QRVNLiveAgentKit::JSONValue& id)> read;
    };

    static constexpr int forwardTimeoutSeconds = 300;
    static constexpr int probeTimeoutSeconds = 5;
    static constexpr std::chrono::seconds launchWait{30};
    static constexpr std::chrono::seconds restartWait{45};

    // application: the sibling executable that launch_app starts.
    MCPBridge(std::string socketPath, std::filesystem::path application);

    void setClientChannel(ClientChannel channel) { channel_ = std::move(channel); }

    // No response when the client cancelled the call: the application heard the cancel and its
    // answer is dropped, as no reply is due.
    std::optional<QRVNLiveAgentKit::AgentResponse> call(const std::string& tool,
        const QRVNLiveAgentKit::JSONValue& arguments, const QRVNLiveAgentKit::MCPServer::CallInfo& info);
    QRVNLiveAgentKit::AgentResponse call(const std::string& tool, const QRVNLiveAgentKit::JSONValue& arguments)
    {
        return *call(tool, arguments, {});
    }

private:
    QRVNLiveAgentKit::AgentResponse launchApp();
    bool probe();
    bool waitForApp(std::chrono::seconds limit);
    // Starts the application detached: a new session, standard streams on /dev/null, no shell and
    // no search path. A failure to start is not reported; the wait that follows tells.
    void spawnApplication() const;

    QRVNLiveAgentKit::AgentSocketClient client_;
    std::filesystem::path application_;
    ClientChannel channel_;
};

} // namespace quorvane_mcp
