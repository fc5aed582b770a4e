#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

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

    DurationValue start() const { return start_; }
    const std::optional<DurationValue>& end() const { return end_; }
    // Both ends change together under the constructor's check, so a window the show reader would
    // refuse is never stored. Throws as the constructor does and then leaves the window as it was.
    void setBounds(DurationValue start, std::optional<DurationValue> end);

    friend bool operator==(const ProviderPlaybackWindow&, const ProviderPlaybackWindow&) = default;

    void encode(Encoder& encoder) const;
    // Fails with "Provider playback end must be after start" at the window's path.
    static ProviderPlaybackWindow decode(const Decoder& decoder);

private:
    DurationValue start_;
    std::optional<DurationValue> end_;
};

} // namespace QRVNShowCore
