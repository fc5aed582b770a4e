#pragma once

// What an MCP client writes to the built quorvane-mcp bridge, and reads back from it.

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <optional>
#include <string>

namespace BridgeCalls {

// A tools/call request line, asking for progress under `progressToken` when given.
inline std::string
callLine(int id, const std::string& tool,
         const QRVNLiveAgentKit::JSONValue& arguments = QRVNLiveAgentKit::JSONValue::object({}),
         const std::optional<std::string>& progressToken = std::nullopt) {
    using QRVNLiveAgentKit::JSONValue;
    JSONValue params = JSONValue::object({{"name", tool}, {"arguments", arguments}});
    if (progressToken) {
        (*params.objectValue())["_meta"] = JSONValue::object({{"progressToken", *progressToken}});
    }
    return JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}})
        .text();
}

// A tools/call reply: not answered when no line came; an error reply (no result) is answered as an
// error whose text is the whole reply.
struct ToolReply {
    bool answered = false;
    std::string id;
    std::string text;
    bool isError = false;
};

inline ToolReply toolReply(const std::optional<std::string>& line) {
    const auto reply = line ? QRVNLiveAgentKit::JSONValue::parse(*line) : std::nullopt;
    if (!reply) {
        return {};
    }
    const auto* id = reply->member("id");
    const std::string idText = id ? id->text() : std::string();
    const auto* result = reply->member("result");
    if (!result) {
        return {true, idText, reply->text(), true};
    }
    const auto& content = *result->member("content")->arrayValue();
    return {true, idText, *content.at(0).member("text")->stringValue(),
            *result->member("isError")->boolValue()};
}

} // namespace BridgeCalls
