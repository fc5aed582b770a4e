/*
 * Checks the playback settings of a video clip and codes them as a keyed object. Writing puts out
 * the members, defaults included, while reading fills in what is missing. decode does not apply
 * hasValidPlayback, so a gain of 2 can be read and is refused when the check is called.
 */
#include "QRVNShowCore/Actions/VideoPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool VideoPayload::hasValidPlayback() const {
    // Both ends are allowed: 0 and 1 pass, 1.01 fails. The finite test catches NaN, which would
    // slip through the two comparisons.
    if (!std::isfinite(gain) || gain < 0 || gain > 1) {
        return false;
    }
    // An end equal to the start is refused, so 5 to 5 fails. Without an end there is nothing to
    // compare.
    if (endOffset && !(endOffset->seconds() > startOffset.seconds())) {
        return false;
    }
    return fadeIn.seconds() <= maximumFadeSeconds && fadeOut.seconds() <= maximumFadeSeconds;
}

void VideoPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("assetID", assetID);
    object.encode("startOffset", startOffset);
    object.encodeIfPresent("endOffset", endOffset);
    object.encode("loops", loops);
    object.encode("isMuted", isMuted);
    object.encode("gain", gain);
    object.encode("fadeIn", fadeIn);
    object.encode("fadeOut", fadeOut);
    object.encode("placement", placement);
    object.encodeIfPresent("transitionID", transitionID);
    object.encode("holdAtEnd", holdAtEnd);
}

VideoPayload VideoPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    VideoPayload payload;
    // "holdAtEnd" is read first, so a fault there is the one reported.
    payload.holdAtEnd = object.decode<bool>("holdAtEnd", false);
    payload.assetID = object.decode<QRVNSupport::UUID>("assetID");
    // The fallbacks from here on repeat the struct's own defaults; change them together, or clips
    // built in code and clips read from short documents will differ.
    payload.startOffset = object.decode<DurationValue>("startOffset", DurationValue::zero());
    payload.endOffset = object.decodeIfPresent<DurationValue>("endOffset");
    payload.loops = object.decode<bool>("loops", false);
    payload.isMuted = object.decode<bool>("isMuted", false);
    payload.gain = object.decode<double>("gain", 1.0);
    payload.fadeIn = object.decode<DurationValue>("fadeIn", DurationValue::zero());
    payload.fadeOut = object.decode<DurationValue>("fadeOut", DurationValue::zero());
    payload.placement = object.decode<VisualPlacement>("placement", VisualPlacement::fullFrame());
    payload.transitionID = object.decodeIfPresent<QRVNSupport::UUID>("transitionID");
    return payload;
}

} // namespace QRVNShowCore
