/*
 * Converts an act to and from a keyed object. The scenes are nested in it and bring their own
 * cues, so one call reads or writes the whole branch below the act.
 */
#include "QRVNShowCore/Document/ShowAct.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ShowAct::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("showID", showID);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("isEnabled", isEnabled);
    object.encode("notes", notes);
    object.encode("scenes", scenes);
}

ShowAct ShowAct::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // Nothing here catches a decoding error, so a fault in one nested scene or cue ends the read
    // and no partly filled act is returned.
    return ShowAct{
        .id = object.decode<QRVNSupport::UUID>("id"),
        .showID = object.decode<QRVNSupport::UUID>("showID"),
        .title = object.decode<std::string>("title"),
        .order = object.decode<SortRank>("order"),
        .isEnabled = object.decode<bool>("isEnabled"),
        .notes = object.decode<std::string>("notes"),
        .scenes = object.decode<SharedList<Scene>>("scenes"),
    };
}

} // namespace QRVNShowCore
