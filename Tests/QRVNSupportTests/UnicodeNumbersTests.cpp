/*
 * Checks which code points count as numeric, and that a whole character is judged by its first
 * code point alone.
 */
#include "QRVNSupport/UnicodeNumbers.hpp"

#include <gtest/gtest.h>

namespace Unicode = QRVNSupport::Unicode;

TEST(UnicodeNumbers, NumericTypeCoversDigitsAndNumeralsOfEveryScript) {
    // Beyond plain digits, this takes in superscript two, one half, Roman numeral twelve and the
    // Chinese numeral five.
    for (char32_t numeric : {U'0', U'9', U'\u0662', U'\uFF15', U'\u00B2', U'\u00BD', U'\u216B', U'\u4E94'})
        EXPECT_TRUE(Unicode::hasNumericType(numeric)) << static_cast<unsigned>(numeric);
    for (char32_t other : {U'a', U'+', U'.', U' ', U'\u00A0', U'\u00E9'})
        EXPECT_FALSE(Unicode::hasNumericType(other)) << static_cast<unsigned>(other);
}

TEST(UnicodeNumbers, ACharacterCountsByItsFirstCodePoint) {
    EXPECT_TRUE(Unicode::isNumberCharacter("7"));
    EXPECT_TRUE(Unicode::isNumberCharacter("1\u20E3")); // keycap one
    EXPECT_TRUE(Unicode::isNumberCharacter("\u00B2"));
    EXPECT_FALSE(Unicode::isNumberCharacter("x"));
    EXPECT_FALSE(Unicode::isNumberCharacter(""));
    // The byte 0xFF never occurs in valid UTF-8, so no numeric code point can be read here.
    EXPECT_FALSE(Unicode::isNumberCharacter("\xFF"));
}
