#pragma once

#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// JSON-RPC 2.0 for MCP, one line in, at most one line out: initialize, ping, tools/list and
// tools/call. Keeps nothing between lines and does no input or output of its own. A tool call may be
// carried out at once (handle) or taken to be carried out elsewhere and answered later (accept, then
// reply), so that many calls can be in flight.
class MCPServer {
public:
    // Carries out a validated tool call; every outcome is a response.
    using CallFunction = std::function<AgentResponse(const std::string& tool, const JSONValue& arguments)>;
    // What a call knows of its request besides the tool.
    struct CallInfo {
        JSONValue id;
        // The client's params._meta.progressToken: it wants notifications/progress for this call.
        std::optional<JSONValue> progressToken;
        // The same token as the client wrote it, to be echoed exactly: a number read as a double
        // would change past 2^53. Empty when there is none.
        std::string progressTokenText;
    };
    // The same, with no response when the client cancelled the call: then no reply is due.
    using WatchedCallFunction = std::function<std::optional<AgentResponse>(
        const std::string& tool, const JSONValue& arguments, const CallInfo& info)>;

    // A tools/call that passed validation, to be carried out and answered with reply().
    struct ToolCall {
        std::string tool;
        JSONValue arguments;
        CallInfo info;
        // The id as the reply echoes it: a number exactly as the client wrote it.
        std::string replyID;
    };
    // What a line asks for: a reply now (none for a notification), or a tool call to carry out.
    struct Accepted {
        std::optional<std::string> reply;
        std::optional<ToolCall> call;
    };

    static constexpr const char* version = "2.0-alpha.9";
    static constexpr const char* preferredProtocolVersion = "2025-06-18";

    // The longest reply line sent. The official TypeScript SDK's stdio client drops the connection
    // once its read buffer passes 10 MiB, and a pipe read may bring up to 64 KiB of the next line
    // along; a longer tool answer becomes a tool error that says how large it would have been.
    static constexpr std::size_t maxReplyBytes = 10 * 1024 * 1024 - 64 * 1024;

    explicit MCPServer(CallFunction call)
        : call_([call = std::move(call)](const std::string& tool, const JSONValue& arguments, const CallInfo&) {
              return std::optional<AgentResponse>(call(tool, arguments));
          })
    {
    }
    explicit MCPServer(WatchedCallFunction call) : call_(std::move(call)) {}
    // A server whose tool calls are only accepted, never carried out by handle().
    MCPServer() = default;

    // The reply line without its line end, or no value for a notification or a cancelled call.
    // Never throws for any input. Runs on the caller's thread and waits for the call function.
    std::optional<std::string> handle(std::string_view line) const;
    // The same line read without carrying out a tool call. Never throws for any input.
    Accepted accept(std::string_view line) const;
    // The reply line to an accepted tool call once it is answered.
    static std::string reply(const ToolCall& call, const AgentResponse& response);

    // A notifications/progress line for the call whose client gave `token`.
    static std::string progressNotification(const JSONValue& token, double progress, std::optional<double> total,
        const std::optional<std::string>& message);
    // The same for a token given as its JSON text, which goes out exactly as it is.
    static std::string progressNotification(std::string_view tokenText, double progress, std::optional<double> total,
        const std::optional<std::string>& message);
    // The request id a notifications/cancelled line names; no value for any other line.
    static std::optional<JSONValue> cancelledRequest(std::string_view line);

private:
    WatchedCallFunction call_;
};

} // namespace QRVNLiveAgentKit
