// The JSON reader on any bytes: no crash, and whatever it reads writes back to text that reads as
// the same value.
#include "QRVNLiveAgentKit/AgentMessage.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using QRVNLiveAgentKit::JSONValue;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = JSONValue::parse(text);
    QRVNLiveAgentKit::AgentMessage::decodeRequest(text);
    if (!value) {
        return 0;
    }
    auto again = JSONValue::parse(value->text());
    if (!again || !(*again == *value)) {
        __builtin_trap();
    }
    auto pretty = JSONValue::parse(value->prettyText());
    if (!pretty || !(*pretty == *value)) {
        __builtin_trap();
    }
    (void)value->stringValue();
    (void)value->intValue();
    (void)value->boolValue();
    (void)value->doubleValue();
    return 0;
}
