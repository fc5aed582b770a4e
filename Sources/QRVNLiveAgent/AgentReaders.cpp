/*
 * Turns the JSON arguments of a tool call into trimmed text, minutes after midnight, package paths
 * and zero-based positions. The optional readers answer nothing for a missing, non-text or empty
 * value, and what a reader refuses is thrown as an AgentFailure whose sentence says what to give.
 * Package paths pass through the plain path reader first, so both share one rule on what counts as
 * a full path. No look at the disk tells whether a path exists.
 */
#include "QRVNLiveAgent/AgentReaders.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace QRVNLiveAgent::AgentReaders {

namespace {

// Swift's Int(text): an optional sign and ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    // A negative number may reach 2^63, one more than a positive one, because the 64-bit range is
    // lopsided.
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        std::uint64_t digit = std::uint64_t(c - '0');
        // Tested before multiplying, so the sum below can't pass the limit: after
        // 922337203685477580 a positive number may still take the digit 7, but 8 is refused.
        if (magnitude > (limit - digit) / 10) {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (negative) {
        // 2^63 has no positive signed form to negate, so the smallest value is returned directly.
        return magnitude == (std::uint64_t(1) << 63) ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
    }
    return static_cast<std::int64_t>(magnitude);
}

std::filesystem::path homeFolder()
{
    // An unset or empty HOME falls back to the user's entry in the password database, then to the
    // root folder.
    if (const char* home = std::getenv("HOME"); home && *home) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) {
        return entry->pw_dir;
    }
    return "/";
}

} // namespace

const JSONValue* member(const JSONValue& arguments, std::string_view key)
{
    return arguments.member(key);
}

std::string text(const JSONValue* value, std::string_view key)
{
    if (value) {
        if (auto raw = value->stringValue()) {
            std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(*raw);
            if (!trimmed.empty()) {
                return trimmed;
            }
        }
    }
    throw AgentFailure("Give " + std::string(key) + ".");
}

std::optional<std::int64_t> clock(const JSONValue* value)
{
    if (!value) {
        return std::nullopt;
    }
    auto raw = value->stringValue();
    if (!raw || raw->empty()) {
        return std::nullopt;
    }
    std::vector<std::int64_t> numbers;
    std::string_view rest = *raw;
    while (true) {
        auto colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        if (!piece.empty()) {
            if (auto number = wholeNumber(piece)) {
                numbers.push_back(*number);
            }
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    if (numbers.size() != 2 || numbers[0] < 0 || numbers[0] > 23 || numbers[1] < 0 || numbers[1] > 59) {
        throw AgentFailure(clockSentence);
    }
    // "19:30" gives 19 * 60 + 30 = 1170; the range check above keeps the result within 0 to 1439.
    return numbers[0] * 60 + numbers[1];
}

std::filesystem::path filePath(std::string_view text)
{
    if (text.starts_with('/')) {
        return std::filesystem::path(text);
    }
    if (text == "~") {
        return homeFolder();
    }
    if (text.starts_with("~/")) {
        return homeFolder() / std::filesystem::path(text.substr(2));
    }
    // "~name" names another user's folder, and a relative path the application's own folder.
    throw AgentFailure(fullPathSentence);
}

std::optional<std::filesystem::path> url(const JSONValue* value)
{
    if (!value) {
        return std::nullopt;
    }
    auto raw = value->stringValue();
    if (!raw || raw->empty()) {
        return std::nullopt;
    }
    std::string path = filePath(*raw).string();
    // A path ending in a slash has no file name and so no extension, and the suffix would be added
    // after the slash. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    std::filesystem::path result(path);
    const std::string wanted = "." + std::string(QRVNLiveModel::ShowPackage::fileExtension);
    // The suffix is appended, not swapped in, so a dot in the title survives: "Mix.v2" keeps its
    // ".v2" in front of the package extension.
    if (result.extension().string() != wanted) {
        result += wanted;
    }
    return result;
}

std::int64_t zeroBased(std::int64_t fromOne)
{
    return fromOne < 1 ? 0 : fromOne - 1;
}

} // namespace QRVNLiveAgent::AgentReaders
