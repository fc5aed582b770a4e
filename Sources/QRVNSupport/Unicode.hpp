#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one place for Unicode rules (characters, case, white space, numerals), on ICU.
// Text is UTF-8; invalid sequences are read as U+FFFD.
namespace QRVNSupport::Unicode {

bool isValidUTF8(std::string_view text);

std::u32string toUTF32(std::string_view text);
std::string fromUTF32(std::u32string_view text);
std::string fromCodePoint(char32_t codePoint);

// Case mapping with the root locale (no Turkish dotless i surprises).
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
std::string caseFolded(std::string_view text);

// Space separators (general category Zs) and tab.
bool isWhitespace(char32_t codePoint);
// U+000A–U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t codePoint);
bool isWhitespaceOrNewline(char32_t codePoint);
// Any code point with the White_Space property, and the format characters that show as nothing
// (zero-width space, joiners, byte-order mark).
bool isInvisible(char32_t codePoint);

std::string trimmingWhitespace(std::string_view text);
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Extended grapheme clusters: what a person counts as characters.
std::vector<std::string> characters(std::string_view text);
std::size_t characterCount(std::string_view text);

// The value of a decimal digit of any script (general category Nd), else no value.
std::optional<int> decimalDigitValue(char32_t codePoint);
bool isLetter(char32_t codePoint);

std::string normalizedNFC(std::string_view text);
std::string normalizedNFD(std::string_view text);
std::string normalizedNFKC(std::string_view text);

} // namespace QRVNSupport::Unicode
