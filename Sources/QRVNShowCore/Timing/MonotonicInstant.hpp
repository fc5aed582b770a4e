#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"

#include <compare>
#include <cstddef>
#include <exception>
#include <functional>
#include <ostream>

namespace QRVNShowCore {

// Failures of deadline arithmetic and of sleeping on the show core's timeline.
class MonotonicTimelineError : public std::exception {
public:
    enum class Case { deadlineOverflow, sleepDurationOutOfRange };

    static MonotonicTimelineError deadlineOverflow() { return MonotonicTimelineError(Case::deadlineOverflow); }
    static MonotonicTimelineError sleepDurationOutOfRange() {
        return MonotonicTimelineError(Case::sleepDurationOutOfRange);
    }

    Case errorCase() const { return case_; }
    friend bool operator==(const MonotonicTimelineError& a, const MonotonicTimelineError& b) {
        return a.case_ == b.case_;
    }
    const char* what() const noexcept override;

private:
    explicit MonotonicTimelineError(Case errorCase) : case_(errorCase) {}
    Case case_;
};

// A point on the show core's one timeline: seconds since the origin of the clock it came from.
// Instants of two different clocks are never compared.
class MonotonicInstant {
public:
    // 2^62 seconds: the largest value that deadline arithmetic and sleeping accept.
    static constexpr double maximumSupportedSeconds = 4611686018427387904.0;

    constexpr MonotonicInstant() = default;
    // `seconds` must be finite and not negative; anything else stops the program.
    explicit MonotonicInstant(double seconds);

    static constexpr MonotonicInstant zero() { return MonotonicInstant(); }

    double seconds() const { return seconds_; }

    // The instant `duration` later. A zero duration returns this instant unchanged, even above the
    // limit; a sum that is not finite or beyond 2^62 throws deadlineOverflow.
    MonotonicInstant advanced(DurationValue duration) const;

    // Compares the numbers, so negative zero equals zero.
    friend bool operator==(const MonotonicInstant& a, const MonotonicInstant& b) { return a.seconds_ == b.seconds_; }
    friend std::partial_ordering operator<=>(const MonotonicInstant& a, const MonotonicInstant& b) {
        return a.seconds_ <=> b.seconds_;
    }

    std::size_t hash() const { return std::hash<double>()(seconds_ == 0 ? 0.0 : seconds_); }

    friend std::ostream& operator<<(std::ostream& stream, const MonotonicInstant& instant) {
        return stream << instant.seconds_ << "s";
    }

private:
    double seconds_ = 0;
};

} // namespace QRVNShowCore

template <> struct std::hash<QRVNShowCore::MonotonicInstant> {
    std::size_t operator()(const QRVNShowCore::MonotonicInstant& instant) const noexcept { return instant.hash(); }
};
