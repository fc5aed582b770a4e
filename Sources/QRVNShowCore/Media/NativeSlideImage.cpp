/*
 * Stores and restores an image box and tests its numbers; reading takes the values as stored, and
 * hasValidValues is a separate call.
 */
#include "QRVNShowCore/Media/NativeSlideImage.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool NativeSlideImage::hasValidValues() const {
    // Infinity has to be caught here, since an infinite width would pass the test for being above
    // 0, and x and y have no other test. A negative position is allowed: x -100 with width 400,
    // height 300 and opacity 1 is valid, but the same box with width 0 is not.
    for (const double value : {x, y, width, height, opacity}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return width > 0 && height > 0 && opacity >= 0 && opacity <= 1;
}

void NativeSlideImage::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("assetID", assetID);
    object.encode("x", x);
    object.encode("y", y);
    object.encode("width", width);
    object.encode("height", height);
    object.encode("scaling", scaling);
    object.encode("opacity", opacity);
}

NativeSlideImage NativeSlideImage::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    NativeSlideImage box;
    box.id = object.decode<QRVNSupport::UUID>("id");
    box.assetID = object.decode<QRVNSupport::UUID>("assetID");
    box.x = object.decode<double>("x");
    box.y = object.decode<double>("y");
    box.width = object.decode<double>("width");
    box.height = object.decode<double>("height");
    box.scaling = object.decode<VisualScalingMode>("scaling");
    box.opacity = object.decode<double>("opacity");
    return box;
}

} // namespace QRVNShowCore
