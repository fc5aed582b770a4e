#pragma once

// What an MCP client writes to the built quorvane-mcp bridge, and reads back from it.

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace BridgeCalls {

// A tools/call request line.
inline std::string callLine(int id, const std::string& tool, const std::string& arguments = "{}") {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool + "\",\"arguments\":" + arguments +
           "}}";
}

// The id, text and error flag of a tools/call reply.
struct ToolReply {
    std::string id;
    std::string text;
    bool isError = false;
};

inline ToolReply toolReply(const std::optional<std::string>& line) {
    const auto reply = QRVNLiveAgentKit::JSONValue::parse(line.value_or(""));
    if (!reply) {
        ADD_FAILURE() << "no reply: " << line.value_or("(nothing within the wait)");
        return {};
    }
    const auto* result = reply->member("result");
    const auto* id = reply->member("id");
    if (!result || !id) {
        ADD_FAILURE() << reply->text();
        return {};
    }
    const auto& content = *result->member("content")->arrayValue();
    return {id->text(), *content.at(0).member("text")->stringValue(),
            *result->member("isError")->boolValue()};
}

} // namespace BridgeCalls
