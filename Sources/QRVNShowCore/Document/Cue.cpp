/*
 * Builds cues and converts them to and from their keyed form. Timing can arrive as a full
 * CueTiming or as a bare progression; make and decode both settle it into the one timing member,
 * with the full timing taking precedence, and encode writes only that member.
 */
#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <utility>

namespace QRVNShowCore {

Cue Cue::make(QRVNSupport::UUID id, QRVNSupport::UUID sceneID, CueType type, std::string title, SortRank order,
              bool isEnabled, std::string notes, std::vector<std::string> tags, CueProgression progression,
              std::optional<CueTiming> timing, ShowFailurePolicy failurePolicy, std::vector<ShowAction> actions) {
    CueTiming resolved;
    if (timing) {
        resolved = std::move(*timing);
    } else {
        resolved.progression = std::move(progression);
    }
    // Values are given by position, so they must stay in the order in which Cue declares its
    // members.
    return Cue{id,
               sceneID,
               type,
               std::move(title),
               std::move(order),
               isEnabled,
               std::move(notes),
               std::move(tags),
               std::move(resolved),
               std::move(failurePolicy),
               std::move(actions)};
}

void Cue::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("sceneID", sceneID);
    object.encode("type", type);
    object.encode("title", title);
    object.encode("order", order);
    object.encode("isEnabled", isEnabled);
    object.encode("notes", notes);
    object.encode("tags", tags);
    object.encode("timing", timing);
    object.encode("failurePolicy", failurePolicy);
    object.encode("actions", actions);
}

Cue Cue::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    // Among these keys only "tags" has a fallback, an empty list. The three empty members are
    // placeholders that are filled below.
    Cue cue{.id = object.decode<QRVNSupport::UUID>("id"),
            .sceneID = object.decode<QRVNSupport::UUID>("sceneID"),
            .type = object.decode<CueType>("type"),
            .title = object.decode<std::string>("title"),
            .order = object.decode<SortRank>("order"),
            .isEnabled = object.decode<bool>("isEnabled"),
            .notes = object.decode<std::string>("notes"),
            .tags = object.decode<std::vector<std::string>>("tags", {}),
            .timing = {},
            .failurePolicy = {},
            .actions = {}};
    // When "timing" is present, the "progression" key is not read at all. With neither key, the
    // cue gets default timing with manual progression.
    if (auto timing = object.decodeIfPresent<CueTiming>("timing")) {
        cue.timing = std::move(*timing);
    } else {
        cue.timing.progression = object.decode<CueProgression>("progression", CueProgression::manual());
    }
    cue.failurePolicy = object.decode<ShowFailurePolicy>("failurePolicy", ShowFailurePolicy::holdOnRequiredFailure());
    cue.actions = object.decode<std::vector<ShowAction>>("actions");
    return cue;
}

} // namespace QRVNShowCore
