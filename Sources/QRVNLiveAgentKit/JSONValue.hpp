#pragma once

#include "QRVNSupport/JSONNesting.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace QRVNLiveAgentKit {

// The one dynamic JSON tree of the agent path: tool arguments, results, schemas and protocol lines.
// A plain value; copies are independent. Every number is a double.
class JSONValue {
public:
    enum class Kind { boolean, number, string, array, object, null };

    using Array = std::vector<JSONValue>;
    // Keys are kept in code-point order, which is also the order the text forms write them in.
    using Object = std::map<std::string, JSONValue>;

    // Nesting deeper than this is refused by parse, so that no input can exhaust the stack.
    static constexpr std::size_t maxParseDepth = QRVNSupport::JSONNesting::maximumDepth;

    JSONValue() noexcept : storage_(std::monostate{}) {}
    JSONValue(std::nullptr_t) noexcept : storage_(std::monostate{}) {}
    JSONValue(bool value) noexcept : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    JSONValue(T value) noexcept : storage_(static_cast<double>(value)) {}
    JSONValue(double value) noexcept : storage_(value) {}
    JSONValue(float value) noexcept : storage_(static_cast<double>(value)) {}
    JSONValue(const char* text) : storage_(std::string(text)) {}
    JSONValue(std::string text) : storage_(std::move(text)) {}
    JSONValue(std::string_view text) : storage_(std::string(text)) {}
    JSONValue(Array elements) : storage_(std::move(elements)) {}
    JSONValue(Object members);

    // [a, b, c]
    static JSONValue array(std::initializer_list<JSONValue> elements);
    // {k: v, ...}; when a key repeats, the later pair wins.
    static JSONValue object(std::initializer_list<std::pair<std::string, JSONValue>> members);

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // Exact-case accessors: no value (nullptr) when the value is of another kind.
    const Object* objectValue() const { return std::get_if<Object>(&storage_); }
    const Array* arrayValue() const { return std::get_if<Array>(&storage_); }
    Object* objectValue() { return std::get_if<Object>(&storage_); }
    Array* arrayValue() { return std::get_if<Array>(&storage_); }
    // The member under key when this is an object that holds it (a null member is returned).
    const JSONValue* member(std::string_view key) const;
    const std::string* ifString() const { return std::get_if<std::string>(&storage_); }
    const double* ifNumber() const { return std::get_if<double>(&storage_); }
    const bool* ifBool() const { return std::get_if<bool>(&storage_); }

    // Forgiving accessors with the coercions the argument readers rely on.
    std::optional<std::string> stringValue() const;
    std::optional<double> doubleValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<bool> boolValue() const;

    // Compact JSON text with sorted keys and an unescaped solidus; "null" when a number is not finite.
    std::string text() const;
    // The same, indented two spaces per level.
    std::string prettyText() const;
    // Exactly one JSON value (RFC 8259, surrounding white space allowed), else no value.
    static std::optional<JSONValue> parse(std::string_view text);

    friend bool operator==(const JSONValue& a, const JSONValue& b);

    // Writer used by the text forms and the socket lines. No value when a number is not finite.
    struct WriteOptions {
        bool escapeSolidus = false;
        bool pretty = false;
    };
    std::optional<std::string> write(WriteOptions options) const;
    // Appends to out; false (with out partly written) when a number is not finite.
    bool writeTo(std::string& out, WriteOptions options) const;

private:
    // The order of the alternatives is the order of Kind.
    std::variant<bool, double, std::string, Array, Object, std::monostate> storage_;
};

// Number texts shared by the coercions, the writer and the validator's sentences.
namespace JSONNumberText {
// A whole number in the signed 64-bit range as its digits; anything else as the shortest text that
// reads back as the same double (positional for ordinary magnitudes, else exponent form); nan, inf, -inf.
std::string describe(double value);
// The shortest text that reads back, with a whole number keeping ".0" (1.0, 16.0, 0.3).
std::string describeKeepingFraction(double value);
// The whole text read as one C-locale floating-point number; no value for anything else.
std::optional<double> read(std::string_view text);
} // namespace JSONNumberText

} // namespace QRVNLiveAgentKit
