/*
 * Adjusts proposed trim points without storing anything: inPoint() always yields a number, while
 * outPoint() may yield nothing.
 */
#include "QRVNLiveModel/Show/MediaTrim.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QRVNLiveModel {

double MediaTrim::inPoint(double proposed, std::optional<double> outPoint, std::optional<double> duration) {
    const double value = std::isfinite(proposed) && proposed >= 0 ? proposed : 0;
    const double end = outPoint ? *outPoint : duration ? *duration : std::numeric_limits<double>::max();
    // With an end of 10, a proposed 9.95 becomes 9.9.
    double limit = end - 0.1;
    // An end below 0.1 leaves no room, so the in point becomes 0. NaN needs its own test, as
    // std::min would otherwise let the proposed value through.
    if (std::isnan(limit) || limit < 0) {
        limit = 0;
    }
    return std::min(value, limit);
}

std::optional<double> MediaTrim::outPoint(std::optional<double> proposed, double inPoint,
                                          std::optional<double> duration) {
    if (!proposed || !std::isfinite(*proposed)) {
        return std::nullopt;
    }
    double value = *proposed;
    if (value < inPoint + 0.1) {
        value = inPoint + 0.1;
    }
    // Capping must follow the raise above: in 9.95, proposed 9.97 and duration 10 give 10.05, then
    // 10, then nothing.
    if (duration && *duration < value) {
        value = *duration;
    }
    if (duration && value >= *duration - 0.001) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) {
        return std::nullopt; // an in point that is not finite never makes an out point
    }
    return value;
}

} // namespace QRVNLiveModel
