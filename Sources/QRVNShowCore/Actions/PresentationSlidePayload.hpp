#pragma once

#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// The slide that a presentation-slide action shows.
struct PresentationSlidePayload {
    QRVNSupport::UUID presentationID;
    QRVNSupport::UUID slideID;

    friend bool operator==(const PresentationSlidePayload&, const PresentationSlidePayload&) = default;

    void encode(Encoder& encoder) const {
        KeyedEncoder object = encoder.object();
        object.encode("presentationID", presentationID);
        object.encode("slideID", slideID);
    }
    static PresentationSlidePayload decode(const Decoder& decoder) {
        const KeyedDecoder object = decoder.object();
        PresentationSlidePayload payload;
        payload.presentationID = object.decode<QRVNSupport::UUID>("presentationID");
        payload.slideID = object.decode<QRVNSupport::UUID>("slideID");
        return payload;
    }
};

} // namespace QRVNShowCore
