/*
 * Answers questions about a cue's kind and maps it to and from show.json. The variant's index is
 * the kind, so Case, caseNames, the Payload alternatives and the labels must keep one common
 * order; a new kind has to take the same place in each.
 */
#include "QRVNLiveModel/Show/CueKind.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

namespace QRVNLiveModel {

using QRVNSupport::UUID;

// The pointer leads into this object's own payload and is null for the other kinds.
const StreamTrackCue* CueKind::streamTrack() const {
    if (const auto* track = get<Case::spotifyTrack>())
        return track;
    return get<Case::musicTrack>();
}

// Looked up by variant index: graphic is index 10, which gives "Lower third".
std::string_view CueKind::label() const {
    static constexpr std::array<std::string_view, 12> labels{
        "Slides",           "Video", "Image",   "Audio",       "Playlist", "Spotify song", "Spotify playlist",
        "Apple Music song", "Timer", "Message", "Lower third", "Clear"};
    return labels[payload_.index()];
}

std::optional<UUID> CueKind::mediaID() const {
    switch (kind()) {
    case Case::slides:
        return get<Case::slides>()->deckID;
    case Case::video:
        return get<Case::video>()->mediaID;
    case Case::image:
        return get<Case::image>()->mediaID;
    case Case::audio:
        return get<Case::audio>()->mediaID;
    default:
        return std::nullopt;
    }
}

// The playlist is tested first because mediaID gives nothing for it.
std::vector<UUID> CueKind::mediaIDs() const {
    if (const auto* playlist = get<Case::playlist>())
        return playlist->mediaIDs;
    if (const auto id = mediaID())
        return {*id};
    return {};
}

bool CueKind::isPicture() const {
    const Case c = kind();
    return c == Case::slides || c == Case::video || c == Case::image;
}

bool CueKind::isMusic() const {
    switch (kind()) {
    case Case::audio:
    case Case::playlist:
    case Case::spotifyTrack:
    case Case::spotifyPlaylist:
    case Case::musicTrack:
        return true;
    default:
        return false;
    }
}

bool CueKind::isPlaylist() const {
    return kind() == Case::spotifyPlaylist;
}

namespace {

// Emplaces by index, not by type, because StreamTrackCue occurs twice in the variant and a type
// alone would be ambiguous.
template <std::size_t I> void readPayload(CueKind::Payload& payload, const ShowJSONReader& box) {
    using T = std::variant_alternative_t<I, CueKind::Payload>;
    payload.template emplace<I>(box.required<T>("_0"));
}

template <std::size_t... I>
void readPayloadAt(std::size_t index, CueKind::Payload& payload, const ShowJSONReader& box,
                   std::index_sequence<I...>) {
    ((index == I ? readPayload<I>(payload, box) : void()), ...);
}

} // namespace

CueKind CueKind::readJSON(const ShowJSONReader& in) {
    // The names are passed in caseNames order, so the index that comes back can select the payload
    // type.
    const auto [index, box] = in.readCase(
        "CueKind", {caseNames[0], caseNames[1], caseNames[2], caseNames[3], caseNames[4], caseNames[5],
                    caseNames[6], caseNames[7], caseNames[8], caseNames[9], caseNames[10], caseNames[11]});
    CueKind kind;
    readPayloadAt(index, kind.payload_, box, std::make_index_sequence<std::variant_size_v<Payload>>());
    return kind;
}

void CueKind::writeJSON(ShowJSONWriter& out) const {
    // The name has to come from the index: inside the visitor, a spotifyTrack and a musicTrack
    // payload have the same type.
    const std::string_view name = caseName();
    std::visit([&](const auto& payload) { out.putCase(name, payload); }, payload_);
}

} // namespace QRVNLiveModel
