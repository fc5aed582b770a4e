/*
 * Checks the range of instants and adds durations to them within the timeline's limit.
 */
#include "QRVNShowCore/Timing/MonotonicInstant.hpp"

#include "QRVNSupport/Assert.hpp"

#include <cmath>

namespace QRVNShowCore {

const char* MonotonicTimelineError::what() const noexcept {
    return case_ == Case::deadlineOverflow ? "deadlineOverflow" : "sleepDurationOutOfRange";
}

// Negative zero is stored as plain zero.
MonotonicInstant::MonotonicInstant(double seconds) : seconds_(seconds == 0 ? 0.0 : seconds) {
    QRVN_ASSERT(std::isfinite(seconds) && seconds >= 0);
}

MonotonicInstant MonotonicInstant::advanced(DurationValue duration) const {
    if (duration.seconds() == 0) {
        return *this;
    }
    // Doubles just above 2^62 lie 1024 apart, so 2^62 plus 100 rounds back to 2^62 and passes the
    // limit.
    const double sum = seconds_ + duration.seconds();
    if (!std::isfinite(sum) || sum > maximumSupportedSeconds) {
        throw MonotonicTimelineError::deadlineOverflow();
    }
    return MonotonicInstant(sum);
}

} // namespace QRVNShowCore
