#pragma once

#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNSupport/UUID.hpp"

namespace QRVNShowCore {

// The look that a look action puts into force.
struct LookActionPayload {
    QRVNSupport::UUID lookID;

    friend bool operator==(const LookActionPayload&, const LookActionPayload&) = default;

    void encode(Encoder& encoder) const {
        KeyedEncoder object = encoder.object();
        object.encode("lookID", lookID);
    }
    static LookActionPayload decode(const Decoder& decoder) {
        return LookActionPayload{decoder.object().decode<QRVNSupport::UUID>("lookID")};
    }
};

} // namespace QRVNShowCore
