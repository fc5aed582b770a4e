#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <optional>

namespace QRVNShowCore {

// The stretch of a catalogue item to play, in seconds from the item's start.
class ProviderPlaybackWindow {
public:
    // The whole item: from 0 seconds, no end.
    ProviderPlaybackWindow() = default;
    // Throws ProviderModelError::invalidPlaybackWindow unless an end lies strictly after the start.
    ProviderPlaybackWindow(DurationValue start, std::optional<DurationValue> end);

    static ProviderPlaybackWindow fullItem() { return ProviderPlaybackWindow(); }

    // Fields may be changed in place without a check; the caller keeps the rule.
    DurationValue start;
    std::optional<DurationValue> end;

    friend bool operator==(const ProviderPlaybackWindow&, const ProviderPlaybackWindow&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "Provider playback end must be after start" at the window's path.
    static ProviderPlaybackWindow decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
