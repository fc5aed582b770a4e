#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <cmath>

namespace QRVNLiveAgentKit::AgentMessage {

namespace {

constexpr JSONValue::WriteOptions lineOptions{.escapeSolidus = true, .pretty = false};

void appendKey(std::string& out, const char* key)
{
    out.push_back('"');
    out += key;
    out += "\":";
}

// A JSON number that is a whole value in the 64-bit range, as the id must be.
std::optional<std::int64_t> exactInteger(const JSONValue* value)
{
    if (value == nullptr) {
        return std::nullopt;
    }
    const double* number = value->ifNumber();
    if (number == nullptr || *number != std::trunc(*number) || *number < -9223372036854775808.0
        || *number >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*number);
}

} // namespace

std::string encode(const AgentRequest& request)
{
    std::string out = "{";
    appendKey(out, "id");
    out += std::to_string(request.id);
    out.push_back(',');
    appendKey(out, "tool");
    if (!JSONValue(request.tool).writeTo(out, lineOptions)) {
        throw AgentMessageError("The request couldn't be written as JSON.");
    }
    out.push_back(',');
    appendKey(out, "arguments");
    if (!request.arguments.writeTo(out, lineOptions)) {
        throw AgentMessageError("The request's arguments hold a number that isn't finite.");
    }
    out.push_back('}');
    return out;
}

std::string encode(const AgentResponse& response)
{
    std::string out = "{";
    appendKey(out, "id");
    out += std::to_string(response.id);
    out.push_back(',');
    appendKey(out, "ok");
    out += response.ok ? "true" : "false";
    if (response.result) {
        out.push_back(',');
        appendKey(out, "result");
        if (!response.result->writeTo(out, lineOptions)) {
            throw AgentMessageError("The result holds a number that isn't finite.");
        }
    }
    if (response.error) {
        out.push_back(',');
        appendKey(out, "error");
        JSONValue(*response.error).writeTo(out, lineOptions);
    }
    out.push_back('}');
    return out;
}

std::optional<AgentRequest> decodeRequest(std::string_view line)
{
    auto value = JSONValue::parse(line);
    if (!value || value->objectValue() == nullptr) {
        return std::nullopt;
    }
    auto id = exactInteger(value->member("id"));
    const JSONValue* tool = value->member("tool");
    const JSONValue* arguments = value->member("arguments");
    if (!id || tool == nullptr || tool->ifString() == nullptr || arguments == nullptr) {
        return std::nullopt;
    }
    return AgentRequest{*id, *tool->ifString(), *arguments};
}

AgentResponse decodeResponse(std::string_view line)
{
    auto value = JSONValue::parse(line);
    if (!value || value->objectValue() == nullptr) {
        throw AgentMessageError("Quorvane's answer couldn't be read.");
    }
    auto id = exactInteger(value->member("id"));
    const JSONValue* ok = value->member("ok");
    if (!id || ok == nullptr || ok->ifBool() == nullptr) {
        throw AgentMessageError("Quorvane's answer couldn't be read.");
    }
    AgentResponse response(*id, *ok->ifBool());
    if (const JSONValue* result = value->member("result"); result != nullptr && !result->isNull()) {
        response.result = *result;
    }
    if (const JSONValue* error = value->member("error"); error != nullptr && !error->isNull()) {
        if (error->ifString() == nullptr) {
            throw AgentMessageError("Quorvane's answer couldn't be read.");
        }
        response.error = *error->ifString();
    }
    return response;
}

} // namespace QRVNLiveAgentKit::AgentMessage
