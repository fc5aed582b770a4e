/*
 * Writes and reads a picture's placement and its crop as keyed objects, and tests a placement's
 * numbers against the stored-document limits. Neither encode nor decode applies those limits, so a
 * placement that was read without an error can still be out of range until isWithinLimits is
 * asked. The crop is an object of its own inside the placement. A key has to be spelled the same
 * in encode and decode, or the value is lost between them.
 */
#include "QRVNShowCore/Media/VisualPlacement.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

void VisualCrop::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("top", top);
    object.encode("leading", leading);
    object.encode("bottom", bottom);
    object.encode("trailing", trailing);
}

VisualCrop VisualCrop::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    VisualCrop crop;
    crop.top = object.decode<double>("top");
    crop.leading = object.decode<double>("leading");
    crop.bottom = object.decode<double>("bottom");
    crop.trailing = object.decode<double>("trailing");
    return crop;
}

bool VisualPlacement::isWithinLimits() const {
    // Nine numbers are tested; rotationDegrees is left out because it has no range.
    for (const double value :
         {x, y, width, height, crop.top, crop.leading, crop.bottom, crop.trailing, opacity}) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    const auto within = [](double value, double low, double high) { return value >= low && value <= high; };
    if (!within(x, -positionLimit, positionLimit) || !within(y, -positionLimit, positionLimit)) {
        return false;
    }
    // Zero is refused, unlike for x and y: a width of 2 passes, 0 and 2.5 do not.
    if (!(width > 0 && width <= sizeLimit) || !(height > 0 && height <= sizeLimit)) {
        return false;
    }
    for (const double inset : {crop.top, crop.leading, crop.bottom, crop.trailing}) {
        if (!within(inset, 0, 1)) {
            return false;
        }
    }
    // Strictly below 1, so some of the picture remains: top 0.5 with bottom 0.5 is refused
    // although each passes alone.
    if (!(crop.top + crop.bottom < 1) || !(crop.leading + crop.trailing < 1)) {
        return false;
    }
    return within(opacity, 0, 1);
}

void VisualPlacement::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("x", x);
    object.encode("y", y);
    object.encode("width", width);
    object.encode("height", height);
    object.encode("scaling", scaling);
    object.encode("crop", crop);
    object.encode("opacity", opacity);
    // No rotation and a rotation of 0 compare unequal, so absence is kept as absence.
    object.encodeIfPresent("rotationDegrees", rotationDegrees);
}

VisualPlacement VisualPlacement::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    VisualPlacement placement;
    placement.x = object.decode<double>("x");
    placement.y = object.decode<double>("y");
    placement.width = object.decode<double>("width");
    placement.height = object.decode<double>("height");
    placement.scaling = object.decode<VisualScalingMode>("scaling");
    placement.crop = object.decode<VisualCrop>("crop");
    placement.opacity = object.decode<double>("opacity");
    placement.rotationDegrees = object.decodeIfPresent<double>("rotationDegrees");
    return placement;
}

} // namespace QRVNShowCore
