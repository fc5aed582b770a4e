/*
 * Turns UTF-8 text into JSONValue trees and back, compares such trees, and converts between
 * numbers and their text. JSONValue::parse hands its text to a recursive-descent Parser, which
 * moves one cursor forward and gives up on the whole document at the first error. Writing recurses
 * through a tree and appends to one string, with number text taken from JSONNumberText. Objects
 * built here get their keys in NFC, so lookup and equality can match keys byte by byte; string
 * values keep the form they came in and are normalized only for comparison. The C locale used for
 * number reading is created once and shared.
 */
#include "QRVNLiveAgentKit/JSONValue.hpp"

#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace QRVNLiveAgentKit {

namespace {

// Normalization leaves ASCII unchanged, so callers use this test to skip the Unicode work. Empty
// text counts as ASCII.
bool isASCII(std::string_view text)
{
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Canonically equivalent keys are one key: non-ASCII keys are kept in NFC.
std::string canonicalKey(std::string key)
{
    if (isASCII(key)) {
        return key;
    }
    return QRVNSupport::Unicode::normalizedNFC(key);
}

// Compares string values, which are stored as given, by canonical equivalence: a precomposed é
// equals e followed by a combining acute accent.
bool textEqual(const std::string& a, const std::string& b)
{
    if (a == b) {
        return true;
    }
    // Both sides must be ASCII before a byte difference settles it. A non-ASCII character can be
    // equivalent to an ASCII one: the Kelvin sign U+212A normalizes to K.
    if (isASCII(a) && isASCII(b)) {
        return false;
    }
    return QRVNSupport::Unicode::canonicallyEquivalent(a, b);
}

// The first double above the int64 range. INT64_MAX itself has no exact double, so range checks
// use this value as an exclusive upper bound.
constexpr double twoTo63 = 9223372036854775808.0;

// True when the value can be cast to a 64-bit integer without loss. The lower bound is inclusive
// because -2^63 fits; the upper is exclusive because 2^63 does not.
bool isWholeInt64(double value)
{
    return std::isfinite(value) && value == std::trunc(value) && value >= -twoTo63 && value < twoTo63;
}

// Without a precision argument, to_chars gives the fewest digits that read back as the same
// double. The conversion's error code is not examined, so callers must pick a format that fits 64
// bytes: fixed notation for a value such as 1e300 would not.
std::string charsText(double value, std::chars_format format)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format);
    return std::string(buffer, result.ptr);
}

// Chooses the notation by size, which also bounds the length for charsText. 0.0001 is written as
// 0.0001, while 0.00005 becomes 5e-05 and 1e19 becomes 1e+19. Zero is kept out of the small-number
// case.
std::string shortestText(double value)
{
    double magnitude = std::fabs(value);
    if (magnitude != 0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        return charsText(value, std::chars_format::scientific);
    }
    return charsText(value, std::chars_format::fixed);
}

// strtod follows the process locale, where the decimal separator may be a comma. Passing this
// locale to strtod_l pins it to a point. It is created on the first call, reused afterwards and
// not freed.
locale_t cLocale()
{
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

void appendEscaped(std::string& out, const std::string& text, bool escapeSolidus)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '/':
            if (escapeSolidus) {
                out += "\\/";
            } else {
                out.push_back('/');
            }
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xF]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

// Returns false and appends nothing for NaN and the infinities, which JSON cannot express.
bool appendNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        return false;
    }
    // Whole numbers below 1e15 fit a long long easily and are written without a fraction: 3.0
    // becomes 3. The cast also turns negative zero into 0.
    if (std::fabs(value) < 1e15 && value == std::round(value)) {
        out += std::to_string(static_cast<long long>(value));
        return true;
    }
    std::string text = JSONNumberText::describe(value);
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) {
        text.resize(text.size() - 2);
    }
    out += text;
    return true;
}

void newline(std::string& out, std::size_t depth)
{
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

// Appends one value and recurses into containers, with depth counting the enclosing levels for
// indentation. A false result means a non-finite number was met somewhere inside; out then still
// holds the part written before it, so the caller must discard or cut back the text.
bool writeValue(std::string& out, const JSONValue& value, const JSONValue::WriteOptions& options, std::size_t depth)
{
    switch (value.kind()) {
    case JSONValue::Kind::null: out += "null"; return true;
    case JSONValue::Kind::boolean: out += *value.ifBool() ? "true" : "false"; return true;
    case JSONValue::Kind::number: return appendNumber(out, *value.ifNumber());
    case JSONValue::Kind::string: appendEscaped(out, *value.ifString(), options.escapeSolidus); return true;
    case JSONValue::Kind::array: {
        const auto& elements = *value.arrayValue();
        out.push_back('[');
        bool first = true;
        for (const auto& element : elements) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (options.pretty) {
                newline(out, depth + 1);
            }
            if (!writeValue(out, element, options, depth + 1)) {
                return false;
            }
        }
        // The closing bracket gets its own line only if there were elements, so an empty array
        // stays [] in pretty output too.
        if (options.pretty && !elements.empty()) {
            newline(out, depth);
        }
        out.push_back(']');
        return true;
    }
    case JSONValue::Kind::object: {
        const auto& members = *value.objectValue();
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (options.pretty) {
                newline(out, depth + 1);
            }
            appendEscaped(out, key, options.escapeSolidus);
            out += options.pretty ? " : " : ":";
            if (!writeValue(out, member, options, depth + 1)) {
                return false;
            }
        }
        if (options.pretty && !members.empty()) {
            newline(out, depth);
        }
        out.push_back('}');
        return true;
    }
    }
    return false;
}

// Strict RFC 8259 reader over UTF-8 bytes.
class Parser {
public:
    // Keeps a view, not a copy, so the text must outlive the parser. Parsed strings are built as
    // separate std::string objects.
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JSONValue> parseDocument()
    {
        // Whitespace is allowed on both sides of the one top-level value. Anything else left over,
        // as in "1 2", fails the parse.
        skipWhitespace();
        auto value = parseValue(0);
        if (!value) {
            return std::nullopt;
        }
        skipWhitespace();
        if (pos_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    std::string_view text_;
    // Index of the next unread byte. It does not pass the end of the text, which substr and the
    // unsigned subtractions of the form size minus pos_ depend on.
    std::size_t pos_ = 0;

    bool atEnd() const { return pos_ >= text_.size(); }
    // Reads without a bounds check, so atEnd must be tested first.
    char peek() const { return text_[pos_]; }

    void skipWhitespace()
    {
        while (!atEnd()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++pos_;
            } else {
                break;
            }
        }
    }

    // Moves the cursor only on a match. Near the end substr returns a shorter view, which simply
    // fails to match.
    bool consumeLiteral(std::string_view literal)
    {
        if (text_.substr(pos_, literal.size()) == literal) {
            pos_ += literal.size();
            return true;
        }
        return false;
    }

    // The first byte decides the kind of value. Depth is the number of containers already open, so
    // a top-level array is parsed at depth 1. On failure the cursor is not restored, because the
    // error ends the whole parse.
    std::optional<JSONValue> parseValue(std::size_t depth)
    {
        if (atEnd()) {
            return std::nullopt;
        }
        switch (peek()) {
        case 'n': return consumeLiteral("null") ? std::optional<JSONValue>(JSONValue()) : std::nullopt;
        case 't': return consumeLiteral("true") ? std::optional<JSONValue>(JSONValue(true)) : std::nullopt;
        case 'f': return consumeLiteral("false") ? std::optional<JSONValue>(JSONValue(false)) : std::nullopt;
        case '"': {
            auto text = parseString();
            if (!text) {
                return std::nullopt;
            }
            return JSONValue(std::move(*text));
        }
        case '[': return parseArray(depth + 1);
        case '{': return parseObject(depth + 1);
        // Any other byte goes here, stray punctuation included, and parseNumber refuses what does
        // not start like a number.
        default: return parseNumber();
        }
    }

    std::optional<JSONValue> parseArray(std::size_t depth)
    {
        // Each nested container adds several stack frames, so this limit bounds the recursion.
        // Exactly maxParseDepth levels are accepted.
        if (depth > JSONValue::maxParseDepth) {
            return std::nullopt;
        }
        ++pos_; // [
        JSONValue::Array elements;
        skipWhitespace();
        // The empty array is handled before the loop because the loop demands a value. That same
        // demand refuses a trailing comma: in [1,] the value parser meets the closing bracket and
        // fails.
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return JSONValue(std::move(elements));
        }
        while (true) {
            skipWhitespace();
            auto element = parseValue(depth);
            if (!element) {
                return std::nullopt;
            }
            elements.push_back(std::move(*element));
            skipWhitespace();
            if (atEnd()) {
                return std::nullopt;
            }
            char c = text_[pos_++];
            if (c == ']') {
                return JSONValue(std::move(elements));
            }
            if (c != ',') {
                return std::nullopt;
            }
        }
    }

    std::optional<JSONValue> parseObject(std::size_t depth)
    {
        // Arrays and objects share one depth count, so alternating them does not get around the
        // limit.
        if (depth > JSONValue::maxParseDepth) {
            return std::nullopt;
        }
        ++pos_; // {
        JSONValue::Object members;
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return JSONValue(std::move(members));
        }
        while (true) {
            skipWhitespace();
            // Also refuses a trailing comma, since a closing brace after a comma is not a quote.
            if (atEnd() || peek() != '"') {
                return std::nullopt;
            }
            auto key = parseString();
            if (!key) {
                return std::nullopt;
            }
            skipWhitespace();
            if (atEnd() || text_[pos_++] != ':') {
                return std::nullopt;
            }
            skipWhitespace();
            auto member = parseValue(depth);
            if (!member) {
                return std::nullopt;
            }
            // A repeated key: the later member wins.
            members.insert_or_assign(canonicalKey(std::move(*key)), std::move(*member));
            skipWhitespace();
            if (atEnd()) {
                return std::nullopt;
            }
            char c = text_[pos_++];
            if (c == '}') {
                return JSONValue(std::move(members));
            }
            if (c != ',') {
                return std::nullopt;
            }
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Reads exactly four hex digits, with no sign or prefix, and advances past them only when all
    // four are valid. "00e9" gives 0xE9.
    std::optional<char32_t> parseHex4()
    {
        if (text_.size() - pos_ < 4) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = hexDigit(text_[pos_ + static_cast<std::size_t>(i)]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + static_cast<char32_t>(digit);
        }
        pos_ += 4;
        return value;
    }

    // Encodes one code point in one to four bytes: 0xE9 becomes C3 A9. The caller has already
    // refused lone surrogates and joined pairs, so no surrogate arrives here.
    static void appendUTF8(std::string& out, char32_t cp)
    {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    // Length of the well-formed UTF-8 sequence at pos_, or 0.
    std::size_t utf8SequenceLength() const
    {
        // Reads the byte at pos_ at once, so the parser must not be at the end. The cont helper
        // checks the remaining length before it reads, which makes a truncated sequence return 0.
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[pos_ + i]); };
        std::size_t left = text_.size() - pos_;
        unsigned char b0 = byte(0);
        auto cont = [&](std::size_t i) { return i < left && (byte(i) & 0xC0) == 0x80; };
        // C0 and C1 are left out because they could only begin overlong forms of ASCII.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            return cont(1) ? 2 : 0;
        }
        if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (!cont(1) || !cont(2)) {
                return 0;
            }
            unsigned char b1 = byte(1);
            if (b0 == 0xE0 && b1 < 0xA0) {
                return 0; // overlong
            }
            if (b0 == 0xED && b1 >= 0xA0) {
                return 0; // surrogate
            }
            return 3;
        }
        if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (!cont(1) || !cont(2) || !cont(3)) {
                return 0;
            }
            unsigned char b1 = byte(1);
            // A second byte below 0x90 after F0 would encode something under U+10000, which
            // belongs in a shorter form. After F4, a second byte from 0x90 up would exceed
            // U+10FFFF.
            if (b0 == 0xF0 && b1 < 0x90) {
                return 0;
            }
            if (b0 == 0xF4 && b1 >= 0x90) {
                return 0;
            }
            return 4;
        }
        return 0;
    }

    // Expects the cursor on the opening quote and leaves it after the closing one. Escapes are
    // decoded and raw UTF-8 is checked and copied; nothing is normalized here, so parseObject
    // canonicalizes keys itself.
    std::optional<std::string> parseString()
    {
        ++pos_; // opening quote
        std::string out;
        while (true) {
            if (atEnd()) {
                return std::nullopt;
            }
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++pos_;
                return out;
            }
            // JSON requires control characters to be escaped, so a raw newline or tab inside a
            // string is an error.
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c == '\\') {
                ++pos_;
                if (atEnd()) {
                    return std::nullopt;
                }
                char e = text_[pos_++];
                switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    auto unit = parseHex4();
                    if (!unit) {
                        return std::nullopt;
                    }
                    char32_t cp = *unit;
                    if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return std::nullopt; // lone low surrogate
                    }
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (!consumeLiteral("\\u")) {
                            return std::nullopt;
                        }
                        auto low = parseHex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            return std::nullopt;
                        }
                        // Each half carries 10 bits above the 0x10000 base. For D83D DE00 that is
                        // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    }
                    appendUTF8(out, cp);
                    break;
                }
                default: return std::nullopt;
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            std::size_t length = utf8SequenceLength();
            if (length == 0) {
                return std::nullopt;
            }
            out.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Walks the JSON number grammar first and converts only the token it accepts, because
    // from_chars on its own would also take forms such as "inf" or "1.".
    std::optional<JSONValue> parseNumber()
    {
        std::size_t start = pos_;
        if (!atEnd() && peek() == '-') {
            ++pos_;
        }
        if (atEnd() || !isDigit(peek())) {
            return std::nullopt;
        }
        // A leading zero must stand alone. For "01" the token ends after 0, and the leftover 1
        // makes the caller fail.
        if (peek() == '0') {
            ++pos_;
        } else {
            while (!atEnd() && isDigit(peek())) {
                ++pos_;
            }
        }
        if (!atEnd() && peek() == '.') {
            ++pos_;
            if (atEnd() || !isDigit(peek())) {
                return std::nullopt;
            }
            while (!atEnd() && isDigit(peek())) {
                ++pos_;
            }
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                ++pos_;
            }
            if (atEnd() || !isDigit(peek())) {
                return std::nullopt;
            }
            while (!atEnd() && isDigit(peek())) {
                ++pos_;
            }
        }
        std::string_view token = text_.substr(start, pos_ - start);
        double value = 0;
        auto result = std::from_chars(token.data(), token.data() + token.size(), value);
        if (result.ec == std::errc::result_out_of_range) {
            // Underflow reads as zero or a subnormal; a number too large for a double is refused.
            std::string copy(token);
            // from_chars reports overflow and underflow with the same error and leaves value
            // untouched, so strtod_l tells them apart: 1e-400 comes back as 0 and is kept, 1e400
            // as infinity and is refused. It needs the terminated copy because the token is a
            // view.
            value = strtod_l(copy.c_str(), nullptr, cLocale());
            if (!std::isfinite(value)) {
                return std::nullopt;
            }
        } else if (result.ec != std::errc() || result.ptr != token.data() + token.size()) {
            return std::nullopt;
        }
        return JSONValue(value);
    }
};

} // namespace

// Makes sure the stored keys are in NFC whoever built the map. With ASCII keys alone the map is
// moved in whole. Otherwise it is rebuilt, and keys that become equal merge, the one later in
// iteration order winning.
JSONValue::JSONValue(Object members)
{
    bool allASCII = true;
    for (const auto& entry : members) {
        if (!isASCII(entry.first)) {
            allASCII = false;
            break;
        }
    }
    if (allASCII) {
        storage_ = std::move(members);
        return;
    }
    Object canonical;
    for (auto& entry : members) {
        canonical.insert_or_assign(canonicalKey(entry.first), std::move(entry.second));
    }
    storage_ = std::move(canonical);
}

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements)
{
    return JSONValue(Array(elements));
}

// With a repeated or canonically equivalent key, the later pair wins, as in the parser.
JSONValue JSONValue::object(std::initializer_list<std::pair<std::string, JSONValue>> members)
{
    Object map;
    for (const auto& [key, value] : members) {
        map.insert_or_assign(canonicalKey(key), value);
    }
    JSONValue result;
    // Stored directly, since the keys are canonical already and the constructor's scan would be
    // wasted.
    result.storage_ = std::move(map);
    return result;
}

// Returns nullptr both for a value that is not an object and for an absent key; a key holding JSON
// null gives a non-null pointer. The pointer refers into this value's own storage, so it must not
// be used after the value is changed or destroyed.
const JSONValue* JSONValue::member(std::string_view key) const
{
    const Object* members = objectValue();
    if (members == nullptr) {
        return nullptr;
    }
    auto found = isASCII(key) ? members->find(std::string(key)) : members->find(canonicalKey(std::string(key)));
    return found == members->end() ? nullptr : &found->second;
}

// Numbers are converted to text, so 3.0 gives "3". Booleans, null and containers give no value.
std::optional<std::string> JSONValue::stringValue() const
{
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        return *text;
    }
    if (const auto* number = std::get_if<double>(&storage_)) {
        return JSONNumberText::describe(*number);
    }
    return std::nullopt;
}

// Strings are accepted if the whole text reads as a number. Through read that includes "inf" and
// "nan", so the result may be non-finite even though parsed JSON numbers are finite.
std::optional<double> JSONValue::doubleValue() const
{
    if (const auto* number = std::get_if<double>(&storage_)) {
        return *number;
    }
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        return JSONNumberText::read(*text);
    }
    return std::nullopt;
}

// Accepts what doubleValue accepts and drops the fraction toward zero: "-2.7" gives -2.
std::optional<std::int64_t> JSONValue::intValue() const
{
    auto number = doubleValue();
    if (!number) {
        return std::nullopt;
    }
    double truncated = std::trunc(*number);
    // Checked before the cast, which is undefined outside the int64 range. The bounds catch the
    // infinities, but NaN fails every ordering comparison and needs its own test.
    if (std::isnan(truncated) || truncated < -twoTo63 || truncated >= twoTo63) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(truncated);
}

// A string always gives an answer: the four accepted words are true in any letter case and other
// text is false, not missing. So the number 2 is true but the string "2" is false.
std::optional<bool> JSONValue::boolValue() const
{
    if (const auto* flag = std::get_if<bool>(&storage_)) {
        return *flag;
    }
    if (const auto* number = std::get_if<double>(&storage_)) {
        return *number != 0 || std::isnan(*number);
    }
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        // No character outside ASCII lower-cases to one of these words, so ASCII folding is exact.
        std::string lower = *text;
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lower == "true" || lower == "yes" || lower == "on" || lower == "1";
    }
    return std::nullopt;
}

bool JSONValue::writeTo(std::string& out, WriteOptions options) const
{
    return writeValue(out, *this, options, 0);
}

// Drops the partial text if writing fails, so callers get a complete document or no value.
std::optional<std::string> JSONValue::write(WriteOptions options) const
{
    std::string out;
    if (!writeTo(out, options)) {
        return std::nullopt;
    }
    return out;
}

// One non-finite number anywhere inside makes the whole result null, not just that element.
std::string JSONValue::text() const
{
    auto out = write({});
    return out ? std::move(*out) : std::string("null");
}

std::string JSONValue::prettyText() const
{
    auto out = write({.escapeSolidus = false, .pretty = true});
    return out ? std::move(*out) : std::string("null");
}

std::optional<JSONValue> JSONValue::parse(std::string_view text)
{
    return Parser(text).parseDocument();
}

// Kinds must match, so the number 1 differs from the string "1" and from true. Numbers compare as
// doubles: 0 equals -0, and a value containing NaN does not equal itself.
bool operator==(const JSONValue& a, const JSONValue& b)
{
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case JSONValue::Kind::null: return true;
    case JSONValue::Kind::boolean: return std::get<bool>(a.storage_) == std::get<bool>(b.storage_);
    case JSONValue::Kind::number: return std::get<double>(a.storage_) == std::get<double>(b.storage_);
    case JSONValue::Kind::string: return textEqual(std::get<std::string>(a.storage_), std::get<std::string>(b.storage_));
    case JSONValue::Kind::array: return std::get<JSONValue::Array>(a.storage_) == std::get<JSONValue::Array>(b.storage_);
    case JSONValue::Kind::object: {
        const auto& x = std::get<JSONValue::Object>(a.storage_);
        const auto& y = std::get<JSONValue::Object>(b.storage_);
        if (x.size() != y.size()) {
            return false;
        }
        // Walks both maps in step, relying on equal key sets iterating in the same order. Keys
        // need only a byte comparison because they are stored in NFC.
        for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
            if (i->first != j->first || !(i->second == j->second)) {
                return false;
            }
        }
        return true;
    }
    }
    return false;
}

namespace JSONNumberText {

// NaN and the infinities are handled first, with spellings that read accepts back. Whole numbers
// in int64 range print all their digits, so 1e16 gives 10000000000000000; the rest go to
// shortestText.
std::string describe(double value)
{
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    if (isWholeInt64(value)) {
        return std::to_string(static_cast<long long>(value));
    }
    return shortestText(value);
}

// Keeps a whole number recognizable as floating point: 3 gives "3.0". This applies below 2^53 in
// magnitude; from there on the text is the same as from describe.
std::string describeKeepingFraction(double value)
{
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        return std::to_string(static_cast<long long>(value)) + ".0";
    }
    return describe(value);
}

std::optional<double> read(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    // strtod_l skips leading whitespace by itself, so it has to be refused beforehand.
    switch (text.front()) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return std::nullopt;
    default: break;
    }
    std::string copy(text);
    char* end = nullptr;
    double value = strtod_l(copy.c_str(), &end, cLocale());
    // The whole text must be consumed. This refuses trailing characters, as in "12px", and also an
    // embedded NUL, where conversion stops before the real end. The second test catches text with
    // no number at all.
    if (end != copy.c_str() + copy.size() || end == copy.c_str()) {
        return std::nullopt;
    }
    return value;
}

} // namespace JSONNumberText

} // namespace QRVNLiveAgentKit
