/*
 * Guards the range of a duration in its constructor and routes decoding through that constructor,
 * so a number read from JSON meets the same check as one made in code.
 */
#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

DurationValue::DurationValue(double seconds) {
    // Negative zero is not below zero, so it passes and is kept.
    if (!std::isfinite(seconds) || seconds < 0) {
        // NaN needs the isfinite test, as NaN < 0 is false.
        throw ShowModelError::invalidDuration(seconds);
    }
    seconds_ = seconds;
}

void DurationValue::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("seconds", seconds_);
}

DurationValue DurationValue::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const Decoder seconds = object.decoder("seconds");
    const double value = seconds.decode<double>();
    try {
        return DurationValue(value);
    } catch (const ShowModelError&) {
        // The original ShowModelError is passed along with the message.
        seconds.dataCorrupted("Duration must be finite and nonnegative", std::current_exception());
    }
}

} // namespace QRVNShowCore
