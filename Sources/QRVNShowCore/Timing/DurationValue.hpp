#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <exception>

namespace QRVNShowCore {

// The error of the show core's value checks. It carries no sentence: a JSON reader that meets it
// wraps it in a decoding error that does.
class ShowModelError : public std::exception {
public:
    enum class Case { invalidDuration };

    static ShowModelError invalidDuration(double seconds) { return ShowModelError(Case::invalidDuration, seconds); }

    Case errorCase() const { return case_; }
    // The refused number.
    double value() const { return value_; }

    // Same case and equal numbers (as doubles, so two NaN payloads differ).
    friend bool operator==(const ShowModelError& a, const ShowModelError& b) {
        return a.case_ == b.case_ && a.value_ == b.value_;
    }
    const char* what() const noexcept override { return "ShowModelError.invalidDuration"; }

private:
    ShowModelError(Case errorCase, double value) : case_(errorCase), value_(value) {}

    Case case_;
    double value_;
};

// A length of time in seconds: always finite and never below zero (negative zero passes).
class DurationValue {
public:
    // Zero seconds.
    constexpr DurationValue() = default;
    // Throws ShowModelError::invalidDuration for a negative, infinite or not-a-number value.
    explicit DurationValue(double seconds);

    static constexpr DurationValue zero() { return DurationValue(); }

    double seconds() const { return seconds_; }

    friend bool operator==(const DurationValue& a, const DurationValue& b) { return a.seconds_ == b.seconds_; }

    void encode(Encoder& encoder) const;
    // Fails with "Duration must be finite and nonnegative" at the "seconds" key.
    static DurationValue decode(const Decoder& decoder);

private:
    double seconds_ = 0;
};

} // namespace QRVNShowCore
