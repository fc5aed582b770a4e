#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

// The constructor limits of the show records. A number that is not finite never enters a record:
// each rule below turns NaN and infinities into the field's default or bound.
namespace QRVNLiveModel::NumberLimits {

// "0 or more": negative, NaN and infinite values give 0.
inline double atLeastZero(double value) {
    return std::isfinite(value) && value >= 0 ? value : 0;
}

// Clamped into 0...upper: NaN and below 0 give 0, above upper (+infinity included) gives upper.
inline double zeroTo(double value, double upper) {
    if (std::isnan(value) || value < 0)
        return 0;
    return std::min(value, upper);
}

// A real stored as passed, except that a value that is not finite gives `fallback`.
inline double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

// An optional real stored as passed, except that a value that is not finite becomes absent.
inline std::optional<double> finiteOrAbsent(std::optional<double> value) {
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

inline std::int64_t clampInteger(std::int64_t value, std::int64_t lower, std::int64_t upper) {
    return std::clamp(value, lower, upper);
}

// A lyric line limit: a whole number from 1 to 8 wherever it is set or resolved.
inline std::int64_t lyricLines(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 1, 8);
}

inline std::optional<std::int64_t> lyricLines(std::optional<std::int64_t> value) {
    if (value)
        return lyricLines(*value);
    return std::nullopt;
}

} // namespace QRVNLiveModel::NumberLimits
