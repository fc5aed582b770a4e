/*
 * Turns doubles and whole numbers into text and back with std::to_chars and std::from_chars, and
 * rounds on decimal digits rather than on binary fractions. The parsers walk the text first to
 * settle its form, then convert it, and give no value unless the whole text was used. The
 * fixed-decimal writer rounds through the digit-based rounding before printing and falls back to
 * the shortest form when it cannot print. Nothing is shared between calls.
 */
#include "QRVNSupport/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace QRVNSupport::NumberText {

double roundHalfAwayFromZero(double value) {
    return std::round(value);
}

double roundHalfAwayFromZero(double value, int decimals) {
    // Zero goes back as it came, so its sign survives; infinities and NaN have no digits to round.
    if (!std::isfinite(value) || value == 0)
        return value;
    // Round the shortest decimal text of the value, so 1.005 at two places is judged as written
    // (1.01), not as the binary number just below it.
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
    const std::string text(buffer, written.ptr);
    const std::size_t e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.')
            digits.push_back(text[i]);
    const int exponent = std::stoi(text.substr(e + 1));
    // Counts the leading digits that stay. 1.005 at two places has digits "1005" and exponent 0,
    // so 3 stay; 1234.5 at -2 has exponent 3, so 2 stay and the result is 1200.
    const long keep = static_cast<long>(exponent) + 1 + decimals;
    // No digit lies below the last place asked for, so the value is already rounded.
    if (keep >= static_cast<long>(digits.size()))
        return value;
    // Even the first digit lies more than one place below the last kept one, as in 0.04 at no
    // places, so no carry can reach it. At exactly 0 the first digit still decides: 0.5 becomes 1.
    if (keep < 0)
        return std::copysign(0.0, value);
    // The first dropped digit settles it alone: the digits are the whole text, so a half or more
    // begins with 5 or above.
    const bool up = digits[static_cast<std::size_t>(keep)] >= '5';
    std::string kept = "0" + digits.substr(0, static_cast<std::size_t>(keep));
    if (up) {
        std::size_t i = kept.size();
        // Carries leftwards through nines. 9.99 at one place keeps "099", which becomes "100" and
        // is read as 100e-1, or 10. The guard zero takes the last carry, so the text never has to
        // grow.
        while (i-- > 0) {
            if (kept[i] == '9') {
                kept[i] = '0';
            } else {
                ++kept[i];
                break;
            }
        }
    }
    // kept holds the integer (value × 10^decimals) with one leading guard digit.
    const std::string scaled = kept + "e" + std::to_string(-decimals);
    double result = 0;
    std::from_chars(scaled.data(), scaled.data() + scaled.size(), result);
    return std::copysign(result, value);
}

std::string shortest(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string fixed(double value, int decimals) {
    if (!std::isfinite(value))
        return shortest(value);
    // Rounded first because to_chars alone would judge the exact binary value and print 1.005 at
    // two places as "1.00".
    const double rounded = roundHalfAwayFromZero(value, decimals);
    char buffer[400];
    // A negative value that rounds to zero prints without its sign: -0.04 at one place gives
    // "0.0".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded, std::chars_format::fixed, decimals);
    // The largest doubles have 309 digits before the point, so only a long run of decimals can
    // overfill the buffer.
    if (result.ec != std::errc())
        return shortest(value);
    return std::string(buffer, result.ptr);
}

// Checks the form by hand before converting, because from_chars itself would accept words such as
// "inf" and "nan".
std::optional<double> parseDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t mantissaStart = i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "-" do not.
    // From here on the text is known not to be empty, which the look at text[0] below needs.
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double value = 0;
    // from_chars takes no leading '+'.
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, text.data() + text.size(), value, std::chars_format::general);
    (void)mantissaStart;
    // A number beyond a double's range, such as "1e999", is refused here rather than turned into
    // infinity.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    // from_chars reads a minus itself, so without this check "+-5" would pass as -5.
    if (begin == end || *begin == '+' || (text[0] == '+' && *begin == '-'))
        return std::nullopt;
    std::int64_t value = 0;
    const auto result = std::from_chars(begin, end, value);
    // Refuses both a number outside 64 bits and one with something after it, such as "12a".
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

// Works on the digits and one power of ten. "2500e-2" starts with scale -2, gives up its two zeros
// to reach scale 0, and leaves 25.
std::optional<WholeNumber> exactWholeNumber(std::string_view text) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;
    WholeNumber result;
    if (i < text.size() && text[i] == '-') {
        result.negative = true;
        ++i;
    }
    // The mantissa's digits, without the point: [digitsBegin, digitsEnd) with the point before
    // fractionBegin.
    const std::size_t digitsBegin = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i == digitsBegin)
        return std::nullopt;
    std::size_t fractionDigits = 0;
    std::size_t pointAt = std::string_view::npos;
    if (i < text.size() && text[i] == '.') {
        pointAt = i++;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++fractionDigits;
        }
        if (fractionDigits == 0)
            return std::nullopt;
    }
    const std::size_t digitsEnd = i;
    // Saturated: an exponent this large already leaves the 64-bit range or every digit behind.
    constexpr std::int64_t exponentCap = 1'000'000'000;
    std::int64_t exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            negativeExponent = text[i++] == '-';
        const std::size_t exponentBegin = i;
        while (i < text.size() && isDigit(text[i])) {
            // Growth stops once the cap is reached, so the exponent stays below 10^10 and cannot
            // overflow however many digits follow; those are still read.
            if (exponent < exponentCap)
                exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (i == exponentBegin)
            return std::nullopt;
        if (negativeExponent)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;

    // The digit string, leading zeros skipped; the point and the exponent become one power of ten.
    const auto digitAt = [&](std::size_t k) { return text[k]; };
    std::size_t first = digitsBegin;
    while (first < digitsEnd && (first == pointAt || digitAt(first) == '0'))
        ++first;
    // Only zeros were found, whatever the exponent. A negative zero gives no value, as WholeNumber
    // would compare it unequal to plain zero.
    if (first == digitsEnd)
        return result.negative ? std::nullopt : std::optional<WholeNumber>(result);
    std::size_t last = digitsEnd; // one past the last digit that is kept
    // Each fraction digit lowers the power of ten by one: "1.50e1" is 150 with scale -1, and
    // dropping its last zero gives 15.
    std::int64_t scale = exponent - static_cast<std::int64_t>(fractionDigits);
    // Trailing zeros move into the scale; any other digit left below the point is a fraction.
    while (scale < 0 && last > first) {
        const char c = digitAt(last - 1);
        if (c == '.') {
            --last;
            continue;
        }
        if (c != '0')
            return std::nullopt;
        --last;
        ++scale;
    }
    if (scale < 0)
        return std::nullopt;

    constexpr std::uint64_t maximum = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (std::size_t k = first; k < last; ++k) {
        if (k == pointAt)
            continue;
        const auto digit = static_cast<std::uint64_t>(digitAt(k) - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With
        // 1844674407370955161 so far, a next digit of 5 just fits and 6 is refused.
        if (value > (maximum - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    // The first digit is not zero, so value is at least 1 and a huge scale overflows within twenty
    // rounds instead of looping on.
    for (std::int64_t k = 0; k < scale; ++k) {
        if (value > maximum / 10)
            return std::nullopt;
        value *= 10;
    }
    // The negative side reaches exactly 2^63, the magnitude of the lowest 64-bit integer.
    if (result.negative && value > (std::uint64_t{1} << 63))
        return std::nullopt;
    result.magnitude = value;
    return result;
}

} // namespace QRVNSupport::NumberText
