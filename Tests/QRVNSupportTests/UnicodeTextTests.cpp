#include "QRVNSupport/UnicodeText.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(Unicode::canonicalHash("caf\u00E9"), Unicode::canonicalHash("cafe\u0301"));
    EXPECT_FALSE(Unicode::canonicallyEquivalent("cafe", "caf\u00E9"));
    // Compatibility forms are not canonical: the ligature stays apart from "fi".
    EXPECT_FALSE(Unicode::canonicallyEquivalent("\uFB01", "fi"));
}
