/*
 * Codes a local sound's settings as a flat object. Writing puts out the plain fields even at their
 * default values and leaves out empty optionals; reading accepts shorter objects and fills the
 * gaps.
 */
#include "QRVNShowCore/Actions/LocalAudioPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void LocalAudioPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encodeIfPresent("assetID", assetID);
    object.encode("sourceURL", sourceURL);
    object.encode("startOffset", startOffset);
    object.encodeIfPresent("endOffset", endOffset);
    object.encode("gain", gain);
    object.encode("pan", pan);
    object.encodeIfPresent("busID", busID);
    object.encode("fadeIn", fadeIn);
    object.encode("fadeOut", fadeOut);
    object.encode("loops", loops);
    object.encodeIfPresent("loopStartOffset", loopStartOffset);
    object.encodeIfPresent("loopEndOffset", loopEndOffset);
}

LocalAudioPayload LocalAudioPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto assetID = object.decodeIfPresent<QRVNSupport::UUID>("assetID");
    // The payload can't be built without a URL, so this is decoded before the other fields can be
    // assigned. The asset id is read ahead of it into a local, which keeps the order in which
    // encode writes the keys.
    LocalAudioPayload payload(object.decode<ShowURL>("sourceURL"));
    payload.assetID = assetID;
    payload.startOffset = object.decode("startOffset", DurationValue::zero());
    payload.endOffset = object.decodeIfPresent<DurationValue>("endOffset");
    // The fallbacks here and below repeat the member initializers of the struct; change both
    // together, or a payload read without the key will differ from one built in code.
    payload.gain = object.decode("gain", 1.0);
    payload.pan = object.decode("pan", 0.0);
    payload.busID = object.decodeIfPresent<QRVNSupport::UUID>("busID");
    payload.fadeIn = object.decode("fadeIn", DurationValue::zero());
    payload.fadeOut = object.decode("fadeOut", DurationValue::zero());
    payload.loops = object.decode("loops", false);
    payload.loopStartOffset = object.decodeIfPresent<DurationValue>("loopStartOffset");
    payload.loopEndOffset = object.decodeIfPresent<DurationValue>("loopEndOffset");
    return payload;
}

} // namespace QRVNShowCore
