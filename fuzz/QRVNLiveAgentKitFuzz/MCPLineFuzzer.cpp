// The MCP server's line handler on any bytes: no crash, and every reply is one JSON object.
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveAgentKit/MCPServer.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace QRVNLiveAgentKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const MCPServer server([](const std::string& tool, const JSONValue& arguments) {
        return AgentResponse::success(1, JSONValue::object({{"tool", tool}, {"arguments", arguments}}));
    });
    auto reply = server.handle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (reply) {
        auto parsed = JSONValue::parse(*reply);
        if (!parsed || parsed->objectValue() == nullptr || parsed->member("jsonrpc") == nullptr) {
            __builtin_trap();
        }
    }
    return 0;
}
