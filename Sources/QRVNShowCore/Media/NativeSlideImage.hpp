#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Media/VisualPlacement.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// An image box of a native slide, in canvas units; every key is required when read.
struct NativeSlideImage {
    QRVNSupport::UUID id;
    QRVNSupport::UUID assetID;
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    VisualScalingMode scaling = VisualScalingMode::fit;
    double opacity = 1;

    // The stored-document rule: the frame and opacity finite, width and height above 0, opacity
    // within 0...1.
    bool hasValidValues() const;

    friend bool operator==(const NativeSlideImage&, const NativeSlideImage&) = default;

    void encode(Encoder& encoder) const;
    static NativeSlideImage decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
