#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers as text, never through the C locale, and the one rounding rule.
namespace QRVNSupport::NumberText {

// Rounds halves away from zero (2.5 → 3, -2.5 → -3).
double roundHalfAwayFromZero(double value);
// The same at a number of decimal places (roundHalfAwayFromZero(1.25, 1) == 1.3).
double roundHalfAwayFromZero(double value, int decimals);

// The shortest text that reads back as the same double ("3", "0.1", "1e+300").
// Not-finite values give "nan", "inf" or "-inf": callers that write files refuse them first.
std::string shortest(double value);
// Fixed decimals, rounded half away from zero ("2.50" for (2.5, 2)).
std::string fixed(double value, int decimals);

// Plain decimal numbers only: an optional sign, digits with an optional fraction, an optional
// exponent. Words such as "inf" or "nan", hexadecimal forms and surrounding space give no value.
std::optional<double> parseDecimal(std::string_view text);
// An optional sign and decimal digits within 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text);

// Below this magnitude (2^53) a double holds every whole number exactly; above it a whole double
// may stand for a rounded text, so it is no proof of an exact integer.
inline constexpr double exactWholeDoubleLimit = 9007199254740992.0;

// A whole number as sign and magnitude: up to 2^63 when negative, up to 2^64 - 1 otherwise.
struct WholeNumber {
    bool negative = false;
    std::uint64_t magnitude = 0;
    friend bool operator==(const WholeNumber&, const WholeNumber&) = default;
};

// The whole number a JSON number text stands for exactly, read from its digits rather than through
// a rounded double: "3.0", "1e3" and "2500e-2" give 3, 1000 and 25. Nothing for a fraction ("2.5"),
// beyond WholeNumber's range ("-9223372036854775809"), for negative zero (a double keeps its sign)
// or for text that is not a JSON number.
std::optional<WholeNumber> exactWholeNumber(std::string_view text);

} // namespace QRVNSupport::NumberText
