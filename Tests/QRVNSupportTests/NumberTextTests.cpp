#include "QRVNSupport/NumberText.hpp"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace NumberText = QRVNSupport::NumberText;

TEST(NumberText, RoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    for (const Case& c : {Case{2.5, 0, 3}, Case{-2.5, 0, -3}, Case{0.5, 0, 1}, Case{1.25, 1, 1.3},
                          Case{-1.25, 1, -1.3}, Case{1.005, 2, 1.01}, Case{2.675, 2, 2.68}, Case{9.995, 2, 10}, Case{0.0004, 2, 0},
                          Case{123.4, -1, 120}, Case{1e300, 2, 1e300}})
        EXPECT_DOUBLE_EQ(NumberText::roundHalfAwayFromZero(c.value, c.decimals), c.expected)
            << c.value << " at " << c.decimals;
}

TEST(NumberText, WritesTheSameInEveryLocale) {
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(NumberText::shortest(0.1), "0.1");
    EXPECT_EQ(NumberText::shortest(3), "3");
    EXPECT_EQ(NumberText::fixed(2.5, 2), "2.50");
    EXPECT_EQ(NumberText::fixed(-0.001, 1), "0.0");
    EXPECT_EQ(NumberText::parseDecimal("1.5"), 1.5);
    if (german)
        std::setlocale(LC_ALL, "C");
}

TEST(NumberText, ReadsPlainDecimalsOnly) {
    for (const char* text : {"", "-", ".", "inf", "-inf", "nan", "NaN", "infinity", "0x10", "1e", "1e+",
                             " 1", "1 ", "1,5", "1e400"})
        EXPECT_FALSE(NumberText::parseDecimal(text)) << text;
    EXPECT_EQ(NumberText::parseDecimal("+1.5e2"), 150.0);
    EXPECT_EQ(NumberText::parseDecimal(".5"), 0.5);
    EXPECT_EQ(NumberText::parseDecimal("-3."), -3.0);
}

TEST(NumberText, ReadsIntegersWithin64Bits) {
    EXPECT_EQ(NumberText::parseInteger("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(NumberText::parseInteger("9223372036854775808"));
    EXPECT_EQ(NumberText::parseInteger("-42"), -42);
    EXPECT_FALSE(NumberText::parseInteger("4.0"));
    EXPECT_FALSE(NumberText::parseInteger("+-4"));
}
