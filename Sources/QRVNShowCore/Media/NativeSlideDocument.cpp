/*
 * Stores and restores the content of a native slide, and tests whether its safe area is within
 * limits. A document hands its text boxes, image boxes and safe area to their own encode and
 * decode methods. Reading does not apply the limits; isWithinLimits is a separate call.
 */
#include "QRVNShowCore/Media/NativeSlideDocument.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool NativeSlideSafeArea::isWithinLimits() const {
    for (const double inset : {top, leading, bottom, trailing}) {
        // The finite test is needed for NaN, which is neither below 0 nor above the maximum and
        // would pass the other two. Each inset is judged alone, so top and bottom may both be 0.5,
        // which leaves no height between them.
        if (!std::isfinite(inset) || inset < 0 || inset > maximumInset) {
            return false;
        }
    }
    return true;
}

void NativeSlideSafeArea::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("top", top);
    object.encode("leading", leading);
    object.encode("bottom", bottom);
    object.encode("trailing", trailing);
}

NativeSlideSafeArea NativeSlideSafeArea::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    NativeSlideSafeArea area;
    area.top = object.decode<double>("top");
    area.leading = object.decode<double>("leading");
    area.bottom = object.decode<double>("bottom");
    area.trailing = object.decode<double>("trailing");
    return area;
}

void NativeSlideDocument::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("backgroundHex", backgroundHex);
    object.encodeIfPresent("backgroundAssetID", backgroundAssetID);
    object.encode("textElements", textElements);
    object.encode("imageElements", imageElements);
    object.encode("safeArea", safeArea);
}

NativeSlideDocument NativeSlideDocument::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    NativeSlideDocument document;
    document.backgroundHex = object.decode<std::string>("backgroundHex");
    document.backgroundAssetID = object.decodeIfPresent<QRVNSupport::UUID>("backgroundAssetID");
    document.textElements = object.decode<std::vector<NativeSlideText>>("textElements");
    // Image boxes and the safe area may be missing: they then read as an empty list and insets of
    // 0.05. The colour and the text boxes have no such fallback.
    document.imageElements = object.decode("imageElements", std::vector<NativeSlideImage>());
    document.safeArea = object.decode("safeArea", NativeSlideSafeArea::standard());
    return document;
}

} // namespace QRVNShowCore
