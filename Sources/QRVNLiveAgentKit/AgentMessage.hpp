#pragma once

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace QRVNLiveAgentKit {

// One request line from the bridge to the application.
struct AgentRequest {
    std::int64_t id = 0;
    std::string tool;
    JSONValue arguments;

    friend bool operator==(const AgentRequest&, const AgentRequest&) = default;
};

// One response line from the application to the bridge.
struct AgentResponse {
    std::int64_t id = 0;
    bool ok = false;
    std::optional<JSONValue> result;
    std::optional<std::string> error;

    AgentResponse() = default;
    AgentResponse(std::int64_t id, bool ok) : id(id), ok(ok) {}
    // ok true with a result.
    static AgentResponse success(std::int64_t id, JSONValue result)
    {
        AgentResponse response(id, true);
        response.result.emplace(std::move(result));
        return response;
    }
    // ok false with an error sentence.
    static AgentResponse failure(std::int64_t id, std::string error)
    {
        AgentResponse response(id, false);
        response.error.emplace(std::move(error));
        return response;
    }

    friend bool operator==(const AgentResponse&, const AgentResponse&) = default;
};

// A socket line that could not be read as a message, or a message that could not be written.
class AgentMessageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The wire form: one compact JSON object with the solidus escaped, without its line feed.
namespace AgentMessage {
// Throws AgentMessageError when a number in the arguments is not finite.
std::string encode(const AgentRequest& request);
// Throws AgentMessageError when a number in the result is not finite.
std::string encode(const AgentResponse& response);
// No value when the line is not exactly one request.
std::optional<AgentRequest> decodeRequest(std::string_view line);
// Throws AgentMessageError when the line is not exactly one response.
AgentResponse decodeResponse(std::string_view line);
} // namespace AgentMessage

} // namespace QRVNLiveAgentKit
