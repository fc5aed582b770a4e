/*
 * Turns requests, responses, progress reports and cancel lines into one-line JSON text and back.
 * Requests and responses are written field by field in a fixed order; progress is built as a JSON
 * object first. Each decoder parses the line, insists on an object and then looks at its members.
 * decodeRequest and decodeCancel return no value for a line they can't use, while decodeResponse
 * and decodeServerLine throw AgentMessageError and share responseFrom. No state is kept between
 * calls.
 */
#include "QRVNLiveAgentKit/AgentMessage.hpp"

#include <cmath>

namespace QRVNLiveAgentKit::AgentMessage {

namespace {

// The client splits its input at line feeds, so pretty must stay off: a message spread over lines
// would be read in pieces.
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
    // The range is tested before the cast, which is undefined for values that don't fit. NaN fails
    // the trunc comparison because it never equals itself; infinity passes that and is stopped by
    // the range.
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
    // Result and error are written when set, whatever ok says; with neither, the line is just
    // {"id":7,"ok":true}.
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
    // arguments must be present but may be of any JSON kind, and unknown members are ignored; the
    // tool's schema is not consulted here.
    if (!id || tool == nullptr || tool->ifString() == nullptr || arguments == nullptr) {
        return std::nullopt;
    }
    // tool and arguments point into value, which ends with this function, so the request is given
    // copies.
    return AgentRequest{*id, *tool->ifString(), *arguments};
}

namespace {

constexpr const char* unreadableAnswer = "Quorvane's answer couldn't be read.";

AgentResponse responseFrom(const JSONValue* value)
{
    auto id = exactInteger(value->member("id"));
    const JSONValue* ok = value->member("ok");
    if (!id || ok == nullptr || ok->ifBool() == nullptr) {
        throw AgentMessageError(unreadableAnswer);
    }
    AgentResponse response(*id, *ok->ifBool());
    // A JSON null counts as absent for result and error alike, and neither is checked against ok.
    if (const JSONValue* result = value->member("result"); result != nullptr && !result->isNull()) {
        response.result = *result;
    }
    if (const JSONValue* error = value->member("error"); error != nullptr && !error->isNull()) {
        if (error->ifString() == nullptr) {
            throw AgentMessageError(unreadableAnswer);
        }
        response.error = *error->ifString();
    }
    return response;
}

std::optional<double> finiteNumber(const JSONValue* value)
{
    const double* number = value != nullptr ? value->ifNumber() : nullptr;
    return number != nullptr && std::isfinite(*number) ? std::optional<double>(*number) : std::nullopt;
}

} // namespace

AgentResponse decodeResponse(std::string_view line)
{
    auto value = JSONValue::parse(line);
    if (!value || value->objectValue() == nullptr) {
        throw AgentMessageError(unreadableAnswer);
    }
    return responseFrom(&*value);
}

bool isHello(std::string_view line)
{
    auto value = JSONValue::parse(line);
    // The single-member rule keeps a larger message that happens to contain hello from counting as
    // one; the value of hello is not looked at.
    return value && value->objectValue() != nullptr && value->objectValue()->size() == 1 && value->member("hello") != nullptr;
}

std::string encodeCancel(std::int64_t id)
{
    return "{\"cancel\":" + std::to_string(id) + "}";
}

std::optional<std::int64_t> decodeCancel(std::string_view line)
{
    auto value = JSONValue::parse(line);
    if (!value || value->objectValue() == nullptr || value->objectValue()->size() != 1) {
        return std::nullopt;
    }
    return exactInteger(value->member("cancel"));
}

std::string encode(const AgentProgress& progress)
{
    JSONValue::Object members;
    // The id passes through a double here, which holds whole numbers exactly up to 2^53.
    members.emplace("id", JSONValue(static_cast<double>(progress.id)));
    members.emplace("progress", JSONValue(progress.progress));
    if (progress.total) {
        members.emplace("total", JSONValue(*progress.total));
    }
    if (progress.message) {
        members.emplace("message", JSONValue(*progress.message));
    }
    auto line = JSONValue(std::move(members)).write(lineOptions);
    if (!line) {
        throw AgentMessageError("The progress holds a number that isn't finite.");
    }
    return *line;
}

ServerLine decodeServerLine(std::string_view line)
{
    auto value = JSONValue::parse(line);
    if (!value || value->objectValue() == nullptr) {
        throw AgentMessageError(unreadableAnswer);
    }
    // The order decides mixed lines: anything with ok is a response, even beside progress, and a
    // malformed one throws instead of being tried as something else.
    if (value->member("ok") != nullptr) {
        return responseFrom(&*value);
    }
    if (const JSONValue* progress = value->member("progress")) {
        auto id = exactInteger(value->member("id"));
        auto done = finiteNumber(progress);
        if (!id || !done) {
            throw AgentMessageError(unreadableAnswer);
        }
        // id and progress are required, but a total that isn't a finite number or a message that
        // isn't a string is left out and the report still counts.
        AgentProgress report{*id, *done, finiteNumber(value->member("total")), std::nullopt};
        if (const JSONValue* message = value->member("message"); message != nullptr && message->ifString() != nullptr) {
            report.message = *message->ifString();
        }
        return report;
    }
    if (value->member("hello") != nullptr) {
        return Hello{};
    }
    // A queued line ends up here too, so the client has to pick it out before decoding.
    throw AgentMessageError(unreadableAnswer);
}

} // namespace QRVNLiveAgentKit::AgentMessage
