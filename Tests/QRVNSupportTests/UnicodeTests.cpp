/*
 * Checks the basic text operations on UTF-8 strings: case mapping, trimming, counting characters,
 * reading digits, and handling invalid or decomposed input.
 */
#include "QRVNSupport/Unicode.hpp"

#include <gtest/gtest.h>

namespace Unicode = QRVNSupport::Unicode;

TEST(Unicode, CaseMappingIsLocaleFree) {
    EXPECT_EQ(Unicode::lowercased("ÉCOLE Istanbul"), "école istanbul");
    // Upper-casing can change the number of letters: the single ß becomes SS.
    EXPECT_EQ(Unicode::uppercased("straße"), "STRASSE");
    EXPECT_EQ(Unicode::caseFolded("Straße"), Unicode::caseFolded("STRASSE"));
}

TEST(Unicode, TrimsSpacesAndNewlinesSeparately) {
    EXPECT_EQ(Unicode::trimmingWhitespaceAndNewlines("\u00A0\t Verse 1\r\n\u2028"), "Verse 1");
    // The newline is not trimmed here, so it also shields the space before it; only the leading
    // space goes.
    EXPECT_EQ(Unicode::trimmingWhitespace(" a \n"), "a \n");
    EXPECT_FALSE(Unicode::isWhitespace(U'\u200B'));
    EXPECT_TRUE(Unicode::isInvisible(U'\u200B'));
}

TEST(Unicode, CountsWhatAPersonSeesAsCharacters) {
    // Five code points make three characters, since each accent joins the e before it.
    EXPECT_EQ(Unicode::characterCount("e\u0301te\u0301"), 3u);
    EXPECT_EQ(Unicode::characterCount("👨‍👩‍👧"), 1u);
    EXPECT_EQ(Unicode::characters("añ").size(), 2u);
}

TEST(Unicode, DigitsOfEveryScript) {
    EXPECT_EQ(Unicode::decimalDigitValue(U'7'), 7);
    EXPECT_EQ(Unicode::decimalDigitValue(U'\u0663'), 3); // Arabic-Indic three
    EXPECT_EQ(Unicode::decimalDigitValue(U'\uFF15'), 5); // full-width five
    // One half has a numeric value but is no decimal digit, so there is no result.
    EXPECT_FALSE(Unicode::decimalDigitValue(U'\u00BD'));
    EXPECT_FALSE(Unicode::decimalDigitValue(U'x'));
}

TEST(Unicode, InvalidBytesBecomeReplacementCharacters) {
    EXPECT_FALSE(Unicode::isValidUTF8("a\xFF"));
    EXPECT_EQ(Unicode::fromUTF32(Unicode::toUTF32("a\xFF")), "a\uFFFD");
    EXPECT_EQ(Unicode::normalizedNFC("e\u0301"), "\u00E9");
}
