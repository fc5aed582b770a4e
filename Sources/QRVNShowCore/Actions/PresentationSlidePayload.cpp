/*
 * Codes the presentation and slide ids as a flat object. Both keys are required when reading, so a
 * slide id never arrives without its presentation, and whether the two belong together isn't
 * checked here.
 */
#include "QRVNShowCore/Actions/PresentationSlidePayload.hpp"

#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void PresentationSlidePayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("presentationID", presentationID);
    object.encode("slideID", slideID);
}

PresentationSlidePayload PresentationSlidePayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    PresentationSlidePayload payload;
    payload.presentationID = object.decode<QRVNSupport::UUID>("presentationID");
    payload.slideID = object.decode<QRVNSupport::UUID>("slideID");
    return payload;
}

} // namespace QRVNShowCore
