#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// The look that a look action puts into force.
struct LookActionPayload {
    QRVNSupport::UUID lookID;

    friend bool operator==(const LookActionPayload&, const LookActionPayload&) = default;

    void encode(Encoder& encoder) const;
    static LookActionPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
