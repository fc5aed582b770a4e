#pragma once

// The readers every tool handler takes its arguments through, so that all tools accept the same
// forms and refuse with the same sentences.

#include "QRVNLiveAgent/AgentFailure.hpp"
#include "QRVNLiveAgentKit/JSONValue.hpp"
#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveAgent::AgentReaders {

using QRVNLiveAgentKit::JSONValue;

// The member under key of an arguments object; nullptr when missing or not an object.
const JSONValue* member(const JSONValue& arguments, std::string_view key);

// Required text: a string, or a number as its digits, trimmed of white space and line breaks;
// "Give <key>." when missing, of another kind or blank.
std::string text(const JSONValue* value, std::string_view key);

// The case whose raw value equals the value's text exactly; "<key> isn't one of the allowed values."
template <QRVNLiveModel::RawEnumeration E> E choice(const JSONValue* value, std::string_view key)
{
    if (value) {
        if (auto raw = value->stringValue()) {
            if (auto found = QRVNLiveModel::fromRawValue<E>(*raw)) {
                return *found;
            }
        }
    }
    throw AgentFailure(std::string(key) + " isn't one of the allowed values.");
}

// A 24-hour time as minutes after midnight; nothing for a missing, non-text or empty value.
std::optional<std::int64_t> clock(const JSONValue* value);
inline constexpr const char* clockSentence = "Times are 24-hour \"HH:MM\".";

// A show package's path: "~" is the home folder, and the package extension is added unless the
// path already ends in it (case counts). Nothing for a missing, non-text or empty value. A path
// that starts with neither "/" nor "~" is refused, since the application's current folder means
// nothing to the agent.
std::optional<std::filesystem::path> url(const JSONValue* value);
inline constexpr const char* fullPathSentence = "Give the full path, starting with / or ~.";

// "~" and "~/…" expanded to the home folder; other paths as given. Refuses, like url(), a path
// that starts with neither "/" nor "~".
std::filesystem::path filePath(std::string_view text);

// n − 1 for a position counted from 1, clamped before subtracting so no value can overflow.
std::int64_t zeroBased(std::int64_t fromOne);

} // namespace QRVNLiveAgent::AgentReaders
