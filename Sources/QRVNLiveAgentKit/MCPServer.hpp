#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// JSON-RPC 2.0 for MCP, one line in, at most one line out: initialize, ping, tools/list and
// tools/call. Keeps nothing between lines and does no input or output of its own.
class MCPServer {
public:
    // Carries out a validated tool call; every outcome is a response.
    using CallFunction = std::function<AgentResponse(const std::string& tool, const JSONValue& arguments)>;

    static constexpr const char* version = "2.0-alpha.9";
    static constexpr const char* preferredProtocolVersion = "2025-06-18";

    explicit MCPServer(CallFunction call) : call_(std::move(call)) {}

    // The reply line without its line end, or no value for a notification. Never throws for any
    // input. Runs on the caller's thread and waits for the call function.
    std::optional<std::string> handle(std::string_view line) const;

private:

    CallFunction call_;
};

} // namespace QRVNLiveAgentKit
