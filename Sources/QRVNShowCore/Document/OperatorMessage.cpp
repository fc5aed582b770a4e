/*
 * Writes an operator message as a keyed object and reads it back under the same key strings, so a
 * key renamed on one side has to be renamed on the other.
 */
#include "QRVNShowCore/Document/OperatorMessage.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void OperatorMessage::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("text", text);
    object.encode("destinationIDs", destinationIDs);
    object.encode("createdAt", createdAt);
    // A message with no expiry leaves this key out, and the reader turns that absence back into an
    // empty optional.
    object.encodeIfPresent("expiresAt", expiresAt);
}

OperatorMessage OperatorMessage::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    OperatorMessage message;
    message.id = object.decode<QRVNSupport::UUID>("id");
    message.text = object.decode<std::string>("text");
    message.destinationIDs = object.decode<std::vector<QRVNSupport::UUID>>("destinationIDs");
    message.createdAt = object.decode<ShowDate>("createdAt");
    message.expiresAt = object.decodeIfPresent<ShowDate>("expiresAt");
    return message;
}

} // namespace QRVNShowCore
