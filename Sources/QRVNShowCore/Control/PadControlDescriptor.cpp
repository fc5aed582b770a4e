/*
 * Codes a pad source as two identifiers, its page and its slot. Neither is looked up on reading,
 * so a decoded descriptor may name a pad that no page holds.
 */
#include "QRVNShowCore/Control/PadControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void PadControlDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("pageID", pageID);
    object.encode("slotID", slotID);
}

PadControlDescriptor PadControlDescriptor::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    PadControlDescriptor descriptor;
    descriptor.pageID = object.decode<QRVNSupport::UUID>("pageID");
    descriptor.slotID = object.decode<QRVNSupport::UUID>("slotID");
    return descriptor;
}

} // namespace QRVNShowCore
