/*
 * Turns a timer's fractional seconds into the whole number to display, choosing the rounding
 * direction by timer kind and sign.
 */
#include "QRVNLiveModel/Live/TimeText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveModel::TimeText {

std::int64_t timerSeconds(double seconds, bool isCountUp)
{
    constexpr double twoToThe62 = 4611686018427387904.0;
    if (!std::isfinite(seconds)) {
        return 0;
    }
    // 2^62 fits in int64_t, so the cast below stays defined even for 1e300.
    const double limited = std::clamp(seconds, -twoToThe62, twoToThe62);
    const double whole = (isCountUp || limited < 0) ? std::floor(limited) : std::ceil(limited);
    return static_cast<std::int64_t>(whole);
}

} // namespace QRVNLiveModel::TimeText
