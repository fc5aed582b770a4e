/*
 * Holds a presentation id and a slide id as a plain value: two payloads are equal when both ids
 * match, and coding keeps both.
 */
#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// The slide that a presentation-slide action shows.
struct PresentationSlidePayload {
    QRVNSupport::UUID presentationID;
    QRVNSupport::UUID slideID;

    friend bool operator==(const PresentationSlidePayload&, const PresentationSlidePayload&) = default;

    void encode(Encoder& encoder) const;
    static PresentationSlidePayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
