/*
 * Checks, writes and reads a playback window. The two-bound constructor, later edits and reading
 * go through setBounds, so one comparison guards the stored pair.
 */
#include "QRVNShowCore/Actions/ProviderPlaybackWindow.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Actions/ProviderModelError.hpp"

namespace QRVNShowCore {

ProviderPlaybackWindow::ProviderPlaybackWindow(DurationValue start, std::optional<DurationValue> end) {
    setBounds(start, end);
}

void ProviderPlaybackWindow::setBounds(DurationValue start, std::optional<DurationValue> end) {
    // The negated less-than also refuses equal bounds and a NaN: 5 to 5 throws, 5 to 5.1 passes.
    // It must stay ahead of both assignments.
    if (end && !(start.seconds() < end->seconds())) {
        throw ProviderModelError::invalidPlaybackWindow(start.seconds(), end->seconds());
    }
    start_ = start;
    end_ = end;
}

void ProviderPlaybackWindow::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("start", start_);
    object.encodeIfPresent("end", end_);
}

ProviderPlaybackWindow ProviderPlaybackWindow::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto start = object.decode<DurationValue>("start");
    const auto end = object.decodeIfPresent<DurationValue>("end");
    try {
        return ProviderPlaybackWindow(start, end);
    } catch (const ProviderModelError&) {
        // Turns the plain refusal into a decoding error that knows its path and keeps the original
        // as its cause.
        decoder.dataCorrupted("Provider playback end must be after start", std::current_exception());
    }
}

} // namespace QRVNShowCore
