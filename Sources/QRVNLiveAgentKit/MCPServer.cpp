#include "QRVNLiveAgentKit/MCPServer.hpp"

#include "QRVNLiveAgentKit/AgentArguments.hpp"
#include "QRVNLiveAgentKit/AgentTools.hpp"

namespace QRVNLiveAgentKit {

namespace {

constexpr const char* protocolVersions[] = {"2025-06-18", "2025-03-26", "2024-11-05"};

constexpr const char* instructions =
    "Quorvane runs live events: slides, video, music, lyrics, and timers, cued in a run of show. Start with get_show. "
    "Cues are referred to by id, number, or name. To build a show: new_show, import_media for files, add_section, "
    "add_cue and add_song, set_screens, then save_show. Edits are refused in Show Mode, and tiers the operator hasn't "
    "allowed are refused with a message saying so. Everything is live: changes reach the screens at once, so avoid run "
    "tools (go, fire_cue, panic) unless asked.";

std::string errorReply(const JSONValue& id, int code, const std::string& message)
{
    return JSONValue::object({
                                 {"jsonrpc", "2.0"},
                                 {"id", id},
                                 {"error", JSONValue::object({{"code", code}, {"message", message}})},
                             })
        .text();
}

std::string successReply(const JSONValue& id, JSONValue result)
{
    return JSONValue::object({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}}).text();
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
    auto request = JSONValue::parse(line);
    if (!request) {
        return errorReply(nullptr, -32700, "Parse error");
    }
    std::optional<std::string> method;
    if (const JSONValue* member = request->member("method")) {
        method = member->stringValue();
    }
    if (!method) {
        return errorReply(nullptr, -32700, "Parse error");
    }
    const JSONValue* idMember = request->member("id");
    if (idMember == nullptr || idMember->isNull()) {
        return std::nullopt;
    }
    const JSONValue id = *idMember;
    const JSONValue* paramsMember = request->member("params");
    const JSONValue params = paramsMember != nullptr ? *paramsMember : JSONValue(JSONValue::Object{});

    if (*method == "initialize") {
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
        return successReply(id,
            JSONValue::object({
                {"protocolVersion", answered},
                {"capabilities", JSONValue::object({{"tools", JSONValue::object({{"listChanged", false}})}})},
                {"serverInfo", JSONValue::object({{"name", "quorvane"}, {"version", version}})},
                {"instructions", instructions},
            }));
    }
    if (*method == "ping") {
        return successReply(id, JSONValue(JSONValue::Object{}));
    }
    if (*method == "tools/list") {
        return successReply(id, toolList());
    }
    if (*method == "tools/call") {
        std::optional<std::string> name;
        if (const JSONValue* member = params.member("name")) {
            name = member->stringValue();
        }
        std::optional<AgentTool> tool = name ? AgentTools::tool(*name) : std::nullopt;
        if (!tool) {
            return errorReply(id, -32602, "Unknown tool");
        }
        const JSONValue* argumentsMember = params.member("arguments");
        const JSONValue arguments = argumentsMember != nullptr ? *argumentsMember : JSONValue(JSONValue::Object{});
        try {
            AgentArguments::validate(arguments, tool->inputSchema, "arguments", tool->name);
        } catch (const InvalidArguments& error) {
            return errorReply(id, -32602, error.what());
        }
        AgentResponse response;
        try {
            response = call_(tool->name, arguments);
        } catch (const std::exception& error) {
            // The call function answers every outcome itself; this only keeps a surprise from
            // ending the line without a reply.
            response = AgentResponse::failure(0, error.what());
        }
        std::string text;
        if (response.ok) {
            text = response.result ? response.result->prettyText() : std::string("null");
        } else {
            text = response.error ? *response.error : std::string("Failed");
        }
        return successReply(id,
            JSONValue::object({
                {"content", JSONValue::array({JSONValue::object({{"type", "text"}, {"text", text}})})},
                {"isError", !response.ok},
            }));
    }
    return errorReply(id, -32601, "Method not found");
}

} // namespace QRVNLiveAgentKit
