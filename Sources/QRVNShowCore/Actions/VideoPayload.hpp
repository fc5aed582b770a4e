#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Media/VisualPlacement.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// A video clip put on a destination. Only "assetID" is required when read; the rest has defaults.
struct VideoPayload {
    static constexpr double maximumFadeSeconds = 10;

    QRVNSupport::UUID assetID;
    DurationValue startOffset;
    // Absent: the clip's end.
    std::optional<DurationValue> endOffset;
    bool loops = false;
    bool isMuted = false;
    double gain = 1.0;
    DurationValue fadeIn;
    DurationValue fadeOut;
    VisualPlacement placement = VisualPlacement::fullFrame();
    std::optional<QRVNSupport::UUID> transitionID;
    bool holdAtEnd = false;

    // The stored-document rules, in their order: gain finite and within 0...1; an end offset after
    // the start; each fade at most 10 seconds.
    bool hasValidPlayback() const;

    friend bool operator==(const VideoPayload&, const VideoPayload&) = default;

    void encode(Encoder& encoder) const;
    static VideoPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
