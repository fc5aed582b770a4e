/*
 * Checks text rules that depend on Unicode properties: control and format categories, canonical
 * equivalence with its hash, and cutting text to a byte limit. The cutting tests share one rule:
 * the result is the longest run of whole characters from the start that fits, so it may be shorter
 * than the limit.
 */
#include "QRVNSupport/UnicodeText.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Unicode = QRVNSupport::Unicode;

TEST(UnicodeText, ControlAndFormatCategories) {
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\t'));
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\u0085'));
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\u200B')); // zero-width space
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\u00AD')); // soft hyphen
    EXPECT_TRUE(Unicode::isControlOrFormat(U'\uFEFF'));
    EXPECT_FALSE(Unicode::isControlOrFormat(U'\u00A0')); // a space separator, not a format character
    EXPECT_FALSE(Unicode::isControlOrFormat(U'a'));
    EXPECT_FALSE(Unicode::isControlOrFormat(U'\u0301'));
}

TEST(UnicodeText, CanonicalEquivalenceAndItsHash) {
    EXPECT_TRUE(Unicode::canonicallyEquivalent("caf\u00E9", "cafe\u0301"));
    // Texts that compare equal must hash equal, or a hash container keyed on this equivalence
    // would miss entries.
    EXPECT_EQ(Unicode::canonicalHash("caf\u00E9"), Unicode::canonicalHash("cafe\u0301"));
    EXPECT_FALSE(Unicode::canonicallyEquivalent("cafe", "caf\u00E9"));
    // Compatibility forms are not canonical: the ligature stays apart from "fi".
    EXPECT_FALSE(Unicode::canonicallyEquivalent("\uFB01", "fi"));
}

TEST(UnicodeText, LeadingCharactersEndBetweenCharacters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character of 18 bytes
    const std::string flags = "\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7";     // two flags of 8 bytes each
    // The limit counts bytes, not characters. In "cafe" with a combining accent, the e is byte 3
    // and the accent bytes 4 and 5, so a limit of 4 would split the pair and gives "caf", while 6
    // keeps both.
    const std::vector<std::tuple<std::string, std::string, std::size_t, std::string>> cases = {
        {"fits", "Gala", 4, "Gala"},
        {"plain letters", "Gala night", 4, "Gala"},
        {"nothing asked", "Gala", 0, ""},
        {"inside a two-byte letter", "Ca\u00F1on", 3, "Ca"},
        {"inside a four-byte code point", "a\U0001F600b", 3, "a"},
        {"before a combining accent", "cafe\u0301s", 4, "caf"},
        {"after the accent", "cafe\u0301s", 6, "cafe\u0301"},
        {"inside a joined family", "A" + family + "B", 10, "A"},
        {"after the family", "A" + family + "B", 19, "A" + family},
        {"between two flags", flags + "x", 12, flags.substr(0, 8)},
        {"a carriage return and line feed", "ab\r\ncd", 3, "ab"},
    };
    for (const auto& [title, text, maxBytes, expected] : cases) {
        EXPECT_EQ(Unicode::leadingCharacters(text, maxBytes), expected) << title;
    }
}

TEST(UnicodeText, LeadingCharactersOfALongRunOfFlagsCutBetweenTwoFlags) {
    // Regional indicators pair up counting from the text's start, however far back that is.
    std::string indicators;
    for (int i = 0; i < 100000; ++i) {
        indicators += "\U0001F1E9";
    }
    // Each flag takes 8 bytes, so 1001 bytes hold 125 flags with one byte left over. The three
    // checks together allow only 1000, the one multiple of 8 from 993 to 1001.
    const auto start = Unicode::leadingCharacters(indicators, 1001);
    EXPECT_EQ(start.size() % 8, 0u);
    EXPECT_LE(start.size(), 1001u);
    EXPECT_GE(start.size(), 1001u - 8);
}
