/*
 * Codes a look as a keyed object with a list of rules, each an object of its own. Rules name
 * destinations and layers by id alone, and nothing here tests that those ids exist or that a
 * destination has only one rule.
 */
#include "QRVNShowCore/Outputs/ShowLook.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void DestinationLookRule::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("destinationID", destinationID);
    object.encode("backgroundHex", backgroundHex);
    // Written without a condition even when nothing is hidden, because decode asks for the key
    // with no fallback.
    object.encode("hiddenLayerIDs", hiddenLayerIDs);
}

DestinationLookRule DestinationLookRule::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    DestinationLookRule rule;
    rule.id = object.decode<QRVNSupport::UUID>("id");
    rule.destinationID = object.decode<QRVNSupport::UUID>("destinationID");
    rule.backgroundHex = object.decode<std::string>("backgroundHex");
    rule.hiddenLayerIDs = object.decode<std::vector<QRVNSupport::UUID>>("hiddenLayerIDs");
    return rule;
}

void ShowLook::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("rules", rules);
}

ShowLook ShowLook::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowLook look;
    look.id = object.decode<QRVNSupport::UUID>("id");
    look.name = object.decode<std::string>("name");
    look.rules = object.decode<std::vector<DestinationLookRule>>("rules");
    return look;
}

} // namespace QRVNShowCore
