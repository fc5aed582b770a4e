#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowURL.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// A sound file played by an action. Stores what it is given: gain, pan and the loop offsets are held
// to their ranges by the document's validation, not here.
struct LocalAudioPayload {
    std::optional<QRVNSupport::UUID> assetID;
    ShowURL sourceURL;
    DurationValue startOffset;
    std::optional<DurationValue> endOffset;
    double gain = 1;                 // linear, 0 silent to 1 full
    double pan = 0;                  // -1 to 1, 0 centred
    std::optional<QRVNSupport::UUID> busID;
    DurationValue fadeIn;
    DurationValue fadeOut;
    bool loops = false;
    std::optional<DurationValue> loopStartOffset;
    std::optional<DurationValue> loopEndOffset;

    explicit LocalAudioPayload(ShowURL url) : sourceURL(std::move(url)) {}

    friend bool operator==(const LocalAudioPayload&, const LocalAudioPayload&) = default;

    void encode(Encoder& encoder) const;
    // Only "sourceURL" is required; a missing or null key takes the default above.
    static LocalAudioPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
