#include "QRVNLiveAgentKit/MCPServer.hpp"

#include "QRVNLiveAgentKit/AgentArguments.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"

#include <algorithm>

namespace QRVNLiveAgentKit {

namespace {

constexpr const char* protocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

constexpr const char* instructions =
    "Quorvane runs live events: slides, video, music, lyrics, and timers, cued in a run of show. Start with get_show. "
    "Cues are referred to by id, number, or name. To build a show: new_show, import_media for files, add_section, "
    "add_cue and add_song, set_screens, then save_show. Edits are refused in Show Mode, and tiers the operator hasn't "
    "allowed are refused with a message saying so. Everything is live: changes reach the screens at once, so avoid run "
    "tools (go, fire_cue, panic) unless asked.";

// The id as it goes back: a number exactly as the client wrote it, since the double it reads as
// would change an id past 2^53 or with more digits than a double holds.
struct ReplyID {
    std::string text = "null";
};

ReplyID replyID(const JSONValue& id, std::string_view raw)
{
    if (id.ifNumber() != nullptr && !raw.empty()) {
        return {std::string(raw)};
    }
    return {id.text()};
}

// Replies are written by hand around the id's text, with the members in the sorted order of every
// other JSON text: "error", "id", "jsonrpc", "result".
std::string errorReply(const ReplyID& id, int code, const std::string& message)
{
    return "{\"error\":" + JSONValue::object({{"code", code}, {"message", message}}).text() + ",\"id\":" + id.text
        + ",\"jsonrpc\":\"2.0\"}";
}

std::string successReply(const ReplyID& id, const JSONValue& result)
{
    return "{\"id\":" + id.text + ",\"jsonrpc\":\"2.0\",\"result\":" + result.text() + "}";
}

// Skips one JSON value of text that has already been read as valid JSON.
std::size_t skipValue(std::string_view text, std::size_t at)
{
    std::size_t depth = 0;
    bool inString = false;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (inString) {
            if (c == '\\') {
                ++at;
            } else if (c == '"') {
                inString = false;
                if (depth == 0) {
                    return at + 1;
                }
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) {
                return at;
            }
            if (--depth == 0) {
                return at + 1;
            }
        } else if (depth == 0 && (c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            return at;
        }
    }
    return at;
}

std::size_t skipBlanks(std::string_view text, std::size_t at)
{
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
    return at;
}

// The text of the last member called `name` of an object's text that has already been read as
// valid JSON, as the parser keeps the last of repeated members; empty when it has none or the text
// is not an object.
std::string_view rawMember(std::string_view object, std::string_view name)
{
    std::string_view found;
    std::size_t at = skipBlanks(object, 0);
    if (at >= object.size() || object[at] != '{') {
        return found;
    }
    ++at;
    while (true) {
        at = skipBlanks(object, at);
        if (at >= object.size() || object[at] != '"') {
            return found;
        }
        std::size_t keyEnd = skipValue(object, at);
        auto key = JSONValue::parse(object.substr(at, keyEnd - at));
        at = skipBlanks(object, keyEnd) + 1; // the colon
        at = skipBlanks(object, at);
        std::size_t valueEnd = skipValue(object, at);
        if (key && key->ifString() != nullptr && *key->ifString() == name) {
            found = object.substr(at, valueEnd - at);
        }
        at = skipBlanks(object, valueEnd) + 1; // the comma or the closing brace
    }
}

std::string toolReply(const ReplyID& id, const std::string& text, bool isError)
{
    return successReply(id,
        JSONValue::object({
            {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
            {"isError", isError},
        }));
}

// Megabytes of 2^20 bytes with one decimal, never below the 10 MiB the sentence compares them with:
// an answer a little over our limit, which is 64 KiB short of that, would otherwise read 9.9.
std::string mebibytes(std::size_t bytes)
{
    std::size_t tenths = std::max<std::size_t>((bytes * 10 + 512 * 1024) / (1024 * 1024), 100);
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string tooLargeSentence(const std::string& tool, bool ok, std::size_t bytes)
{
    return tool + (ok ? " ran, but its answer" : " failed, and its answer") + " was too large to send: it would have been "
        + mebibytes(bytes) + " MiB, more than the 10 MiB an MCP client takes.";
}

const JSONValue& toolList()
{
    static const JSONValue list = [] {
        JSONValue::Array tools;
        for (const auto& tool : AgentTools::all()) {
            tools.push_back(tool.mcpDescription());
        }
        return JSONValue::object({{"tools", JSONValue(std::move(tools))}});
    }();
    return list;
}

} // namespace

std::optional<std::string> MCPServer::handle(std::string_view line) const
{
    Accepted accepted = accept(line);
    if (!accepted.call) {
        return std::move(accepted.reply);
    }
    const ToolCall& call = *accepted.call;
    AgentResponse response;
    try {
        auto answered = call_ ? call_(call.tool, call.arguments, call.info)
                              : std::optional(AgentResponse::failure(0, call.tool + " isn't available."));
        if (!answered) {
            return std::nullopt;
        }
        response = std::move(*answered);
    } catch (const std::exception& error) {
        // The call function answers every outcome itself; this only keeps a surprise from
        // ending the line without a reply.
        response = AgentResponse::failure(0, error.what());
    }
    return reply(call, response);
}

std::string MCPServer::reply(const ToolCall& call, const AgentResponse& response)
{
    const ReplyID id{call.replyID};
    std::string text;
    if (response.ok) {
        text = response.result ? response.result->prettyText() : std::string("null");
    } else {
        text = response.error ? *response.error : std::string("Failed");
    }
    std::string line = toolReply(id, text, !response.ok);
    if (line.size() > maxReplyBytes) {
        return toolReply(id, tooLargeSentence(call.tool, response.ok, line.size()), true);
    }
    return line;
}

MCPServer::Accepted MCPServer::accept(std::string_view line) const
{
    auto request = JSONValue::parse(line);
    if (!request) {
        return {errorReply({}, -32700, "Parse error"), std::nullopt};
    }
    // A batch, or anything else that is not one object, is not a request; nor is a request whose id
    // is not a string, a number or null.
    if (request->objectValue() == nullptr) {
        return {errorReply({}, -32600, "Invalid Request"), std::nullopt};
    }
    // MCP gives every request a string or number id; a null id is no notification but a fault.
    const JSONValue* idMember = request->member("id");
    if (idMember != nullptr && idMember->ifString() == nullptr && idMember->ifNumber() == nullptr) {
        return {errorReply({}, -32600, "Invalid Request"), std::nullopt};
    }
    const ReplyID id = idMember != nullptr ? replyID(*idMember, rawMember(line, "id")) : ReplyID{};
    const JSONValue* jsonrpc = request->member("jsonrpc");
    if (jsonrpc == nullptr || jsonrpc->ifString() == nullptr || *jsonrpc->ifString() != "2.0") {
        return {errorReply(id, -32600, "Invalid Request"), std::nullopt};
    }
    const JSONValue* methodMember = request->member("method");
    if (methodMember == nullptr || methodMember->ifString() == nullptr) {
        return {errorReply(id, -32600, "Invalid Request"), std::nullopt};
    }
    const std::string method = *methodMember->ifString();
    if (idMember == nullptr) {
        return {};
    }
    const JSONValue* paramsMember = request->member("params");
    const JSONValue params = paramsMember != nullptr ? *paramsMember : JSONValue(JSONValue::Object{});

    if (method == "initialize") {
        std::string requested = preferredProtocolVersion;
        if (const JSONValue* version = params.member("protocolVersion")) {
            if (auto text = version->stringValue()) {
                requested = *text;
            }
        }
        std::string answered = preferredProtocolVersion;
        for (const char* supported : protocolVersions) {
            if (requested == supported) {
                answered = requested;
            }
        }
        return {successReply(id,
            JSONValue::object({
                {"protocolVersion", answered},
                {"capabilities", JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
                {"serverInfo", JSONValue::object({{"name", "quorvane"}, {"version", version}})},
                {"instructions", instructions},
            })), std::nullopt};
    }
    if (method == "ping") {
        return {successReply(id, JSONValue(JSONValue::Object{})), std::nullopt};
    }
    if (method == "tools/list") {
        return {successReply(id, toolList()), std::nullopt};
    }
    if (method == "tools/call") {
        std::optional<std::string> name;
        if (const JSONValue* member = params.member("name")) {
            name = member->stringValue();
        }
        std::optional<AgentTool> tool = name ? AgentTools::tool(*name) : std::nullopt;
        if (!tool) {
            return {errorReply(id, -32602, "Unknown tool"), std::nullopt};
        }
        const JSONValue* argumentsMember = params.member("arguments");
        const JSONValue arguments = argumentsMember != nullptr ? *argumentsMember : JSONValue(JSONValue::Object{});
        try {
            AgentArguments::validate(arguments, tool->inputSchema, "arguments", tool->name);
        } catch (const InvalidArguments& error) {
            return {errorReply(id, -32602, error.what()), std::nullopt};
        }
        CallInfo info{*idMember, std::nullopt, {}};
        if (const JSONValue* meta = params.member("_meta")) {
            if (const JSONValue* token = meta->member("progressToken");
                token != nullptr && (token->ifString() != nullptr || token->ifNumber() != nullptr)) {
                info.progressToken = *token;
                info.progressTokenText = std::string(
                    rawMember(rawMember(rawMember(line, "params"), "_meta"), "progressToken"));
                if (info.progressTokenText.empty()) {
                    info.progressTokenText = token->text();
                }
            }
        }
        return {std::nullopt, ToolCall{tool->name, arguments, std::move(info), id.text}};
    }
    return {errorReply(id, -32601, "Method not found"), std::nullopt};
}

std::string MCPServer::progressNotification(const JSONValue& token, double progress, std::optional<double> total,
    const std::optional<std::string>& message)
{
    return progressNotification(std::string_view(token.text()), progress, total, message);
}

std::string MCPServer::progressNotification(std::string_view tokenText, double progress, std::optional<double> total,
    const std::optional<std::string>& message)
{
    // Written by hand around the token's text, in sorted member order, as replies are around their id.
    std::string line = R"({"jsonrpc":"2.0","method":"notifications/progress","params":{)";
    if (message) {
        line += "\"message\":" + JSONValue(*message).text() + ",";
    }
    line += "\"progress\":" + JSONValue(progress).text() + ",\"progressToken\":";
    line += tokenText;
    if (total) {
        line += ",\"total\":" + JSONValue(*total).text();
    }
    line += "}}";
    return line;
}

std::optional<JSONValue> MCPServer::cancelledRequest(std::string_view line)
{
    auto message = JSONValue::parse(line);
    if (!message || message->member("id") != nullptr) {
        return std::nullopt;
    }
    const JSONValue* method = message->member("method");
    const JSONValue* params = message->member("params");
    const JSONValue* requestID = params != nullptr ? params->member("requestId") : nullptr;
    if (method == nullptr || method->ifString() == nullptr || *method->ifString() != "notifications/cancelled"
        || requestID == nullptr || (requestID->ifString() == nullptr && requestID->ifNumber() == nullptr)) {
        return std::nullopt;
    }
    return *requestID;
}

} // namespace QRVNLiveAgentKit
