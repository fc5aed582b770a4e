/*
 * Converts a scene to and from a keyed object with its cues nested inside, so coding a scene codes
 * its whole cue list.
 */
#include "QRVNShowCore/Document/Scene.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void Scene::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("actID", actID);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("isEnabled", isEnabled);
    object.encode("notes", notes);
    object.encode("triggerMode", triggerMode);
    object.encode("failurePolicy", failurePolicy);
    object.encode("cues", cues);
}

Scene Scene::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // Designated initialisers must follow the field order of the struct, and a braced list is
    // evaluated in that order. When several keys are faulty, the first one in this order therefore
    // decides which error is thrown.
    return Scene{
        .id = object.decode<QRVNSupport::UUID>("id"),
        .actID = object.decode<QRVNSupport::UUID>("actID"),
        .title = object.decode<std::string>("title"),
        .order = object.decode<SortRank>("order"),
        .isEnabled = object.decode<bool>("isEnabled"),
        .notes = object.decode<std::string>("notes"),
        .triggerMode = object.decode<SceneTriggerMode>("triggerMode", SceneTriggerMode::sequential),
        .failurePolicy = object.decode<ShowFailurePolicy>("failurePolicy", ShowFailurePolicy::holdOnRequiredFailure()),
        .cues = object.decode<SharedList<Cue>>("cues"),
    };
}

} // namespace QRVNShowCore
