#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// A slot on one of the profile's pad pages; whether it exists is the document validation's concern.
struct PadControlDescriptor {
    QRVNSupport::UUID pageID;
    QRVNSupport::UUID slotID;

    friend bool operator==(const PadControlDescriptor&, const PadControlDescriptor&) = default;

    void encode(Encoder& encoder) const;
    static PadControlDescriptor decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
