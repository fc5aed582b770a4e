#pragma once

#include <string_view>

// Numerals beyond decimal digits, on ICU: what counts as a number character in names and lyrics.
namespace QRVNSupport::Unicode {

// A code point with a Unicode numeric type: decimal digits of any script, other digits (²),
// and numerals such as ½, Ⅻ or 五.
bool hasNumericType(char32_t codePoint);

// A character (one grapheme cluster, see characters()) whose first code point has a numeric type.
// The empty text is no number character.
bool isNumberCharacter(std::string_view character);

} // namespace QRVNSupport::Unicode
