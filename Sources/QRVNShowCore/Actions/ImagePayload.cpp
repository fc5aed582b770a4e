/*
 * Codes an image payload as a flat object. The asset and the placement must be present when
 * reading, while a missing transition stays empty and is left out again on writing, so a round
 * trip adds no key.
 */
#include "QRVNShowCore/Actions/ImagePayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ImagePayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("assetID", assetID);
    object.encode("placement", placement);
    object.encodeIfPresent("transitionID", transitionID);
}

ImagePayload ImagePayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ImagePayload payload;
    payload.assetID = object.decode<QRVNSupport::UUID>("assetID");
    payload.placement = object.decode<VisualPlacement>("placement");
    payload.transitionID = object.decodeIfPresent<QRVNSupport::UUID>("transitionID");
    return payload;
}

} // namespace QRVNShowCore
