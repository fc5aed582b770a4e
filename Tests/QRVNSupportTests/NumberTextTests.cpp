/*
 * Checks how numbers are rounded, written as text and read back, mostly with tables of inputs and
 * expected results. Rounding and writing are held to decimal results whatever the process's
 * locale, and reading is held to whole strings: stray characters or a value out of range give an
 * empty optional instead of a partial result. The tests stand alone, except that the locale is
 * shared by the process and has to be put back.
 */
#include "QRVNSupport/NumberText.hpp"

#include <clocale>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <optional>

namespace NumberText = QRVNSupport::NumberText;

TEST(NumberText, RoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        double expected;
    };
    // The double nearest 1.005 lies just below it, and times 100 it gives 100.49999999999999, so
    // plain scaling and rounding would end at 1.00. The expected 1.01 goes by the decimal digits
    // instead. Negative decimals round left of the point: 123.4 at -1 becomes 120.
    for (const Case& c : {Case{2.5, 0, 3}, Case{-2.5, 0, -3}, Case{0.5, 0, 1}, Case{1.25, 1, 1.3},
                          Case{-1.25, 1, -1.3}, Case{1.005, 2, 1.01}, Case{2.675, 2, 2.68}, Case{9.995, 2, 10}, Case{0.0004, 2, 0},
                          Case{123.4, -1, 120}, Case{1e300, 2, 1e300}})
        EXPECT_DOUBLE_EQ(NumberText::roundHalfAwayFromZero(c.value, c.decimals), c.expected)
            << c.value << " at " << c.decimals;
}

TEST(NumberText, WritesTheSameInEveryLocale) {
    // Null where this locale isn't installed: the checks then run in the current locale, and there
    // is nothing to put back. German writes a decimal comma, which would show in the text.
    const char* german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(NumberText::shortest(0.1), "0.1");
    EXPECT_EQ(NumberText::shortest(3), "3");
    EXPECT_EQ(NumberText::fixed(2.5, 2), "2.50");
    // A negative value that rounds to zero loses its minus sign.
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
    // One past the largest 64-bit value is refused, not wrapped or clamped.
    EXPECT_FALSE(NumberText::parseInteger("9223372036854775808"));
    EXPECT_EQ(NumberText::parseInteger("-42"), -42);
    EXPECT_FALSE(NumberText::parseInteger("4.0"));
    EXPECT_FALSE(NumberText::parseInteger("+-4"));
}

TEST(NumberText, ReadsExactWholeNumbersFromTheirDigits) {
    using Whole = NumberText::WholeNumber;
    // Sign and magnitude are kept apart, as the accepted range, -2^63 to 2^64 - 1, fits no single
    // 64-bit type.
    constexpr std::uint64_t twoTo63 = std::uint64_t{1} << 63;
    constexpr std::uint64_t allOnes = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* text;
        std::optional<Whole> expected;
    };
    // The exponent moves the point through the digits: 2500e-2 drops two zeros and leaves 25. Zero
    // digits stay zero under an exponent too long for any integer type, while a 1 with such an
    // exponent is refused.
    const Case cases[] = {
        {"3.0", Whole{false, 3}},
        {"-3.00", Whole{true, 3}},
        {"1e3", Whole{false, 1000}},
        {"1E+3", Whole{false, 1000}},
        {"2500e-2", Whole{false, 25}},
        {"3.10e1", Whole{false, 31}},
        {"0.0", Whole{false, 0}},
        {"0e5", Whole{false, 0}},
        {"0.000e-99999999999999999999", Whole{false, 0}},
        {"9223372036854775807.0", Whole{false, twoTo63 - 1}},
        {"-9223372036854775808.0", Whole{true, twoTo63}},
        {"-9.223372036854775808e18", Whole{true, twoTo63}},
        {"18446744073709551615.0", Whole{false, allOnes}},
        {"9007199254740993.0", Whole{false, 9007199254740993}}, // 2^53 + 1: a double would round it
        // A fraction, however small or far out, is no whole number.
        {"2.5", std::nullopt},
        {"1e-1", std::nullopt},
        {"4503599627370495.6", std::nullopt},
        {"1.0000000000000000000001", std::nullopt},
        {"1e-99999999999999999999", std::nullopt},
        // Beyond the range, on either side.
        {"-9223372036854775809", std::nullopt},
        {"-9223372036854775808.5", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"1e20", std::nullopt},
        {"1e99999999999999999999", std::nullopt},
        // A double keeps the sign of zero.
        {"-0.0", std::nullopt},
        {"-0e3", std::nullopt},
        // Not a JSON number.
        {"", std::nullopt},
        {"-", std::nullopt},
        {"3.", std::nullopt},
        {".5", std::nullopt},
        {"1e", std::nullopt},
        {"+1", std::nullopt},
        {"1 ", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberText::exactWholeNumber(c.text), c.expected) << c.text;
}
