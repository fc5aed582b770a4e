/*
 * Codes a look action as an object with the single required key "lookID", used in both directions,
 * so reading fails without it.
 */
#include "QRVNShowCore/Actions/LookActionPayload.hpp"

#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void LookActionPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("lookID", lookID);
}

LookActionPayload LookActionPayload::decode(const Decoder& decoder) {
    return LookActionPayload{decoder.object().decode<QRVNSupport::UUID>("lookID")};
}

} // namespace QRVNShowCore
