#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Media/VisualPlacement.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// A still image put on a destination; it has no default placement.
struct ImagePayload {
    QRVNSupport::UUID assetID;
    VisualPlacement placement;
    std::optional<QRVNSupport::UUID> transitionID;

    friend bool operator==(const ImagePayload&, const ImagePayload&) = default;

    void encode(Encoder& encoder) const;
    static ImagePayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
