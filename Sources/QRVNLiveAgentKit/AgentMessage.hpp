#pragma once

#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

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

// How far a request that takes long has come, sent by the application while it runs; the client's
// wait for the answer starts again with each. `progress` grows from one to the next.
struct AgentProgress {
    std::int64_t id = 0;
    double progress = 0;
    std::optional<double> total;
    std::optional<std::string> message;

    friend bool operator==(const AgentProgress&, const AgentProgress&) = default;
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

// Besides requests and responses: a client that must know whether its connection was taken before
// it sends anything says hello first, and the server answers with the same line once it reads it.
// A client asks for the request with an id to be stopped with a cancel line; progress lines go
// the other way.
inline constexpr std::string_view helloLine = R"({"hello":1})";
// Sent before the hello's answer by a server whose every connection is taken: the client waits
// for a place.
inline constexpr std::string_view queuedLine = R"({"queued":1})";
bool isHello(std::string_view line);
std::string encodeCancel(std::int64_t id);
// The id of a cancel line; no value for any other line.
std::optional<std::int64_t> decodeCancel(std::string_view line);
// Throws AgentMessageError when a number is not finite.
std::string encode(const AgentProgress& progress);

// What the server sends; throws AgentMessageError when the line is none of them.
struct Hello {};
using ServerLine = std::variant<AgentResponse, AgentProgress, Hello>;
ServerLine decodeServerLine(std::string_view line);
} // namespace AgentMessage

} // namespace QRVNLiveAgentKit
