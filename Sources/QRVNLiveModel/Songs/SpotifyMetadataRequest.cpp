/*
 * Takes a snapshot of a Spotify cue's id, reference and name, and later checks a cue against it
 * before returning an updated copy; the cue passed in is not modified.
 */
#include "QRVNLiveModel/Songs/SpotifyMetadataRequest.hpp"

#include "QRVNSupport/Unicode.hpp"

namespace QRVNLiveModel {

std::optional<SpotifyMetadataRequest> SpotifyMetadataRequest::make(const Cue& cue) {
    const StreamTrackCue* track = cue.kind.get<CueKind::Case::spotifyTrack>();
    if (track == nullptr || !track->reference.starts_with("spotify:track:"))
        return std::nullopt;
    SpotifyMetadataRequest request;
    request.cueID = cue.id;
    request.reference = track->reference;
    request.originalName = cue.name;
    // Only a placeholder name, or one equal to the track's title, may be replaced. The check for
    // an empty name keeps an unnamed cue with an untitled track from counting as a match.
    request.mayNameCue = cue.name == "Song" || cue.name == "Spotify song" || cue.name == "Choose a song" ||
                         (!cue.name.empty() && cue.name == track->title);
    return request;
}

std::optional<Cue> SpotifyMetadataRequest::applying(const std::string& title, const std::optional<std::string>& artist,
                                                    const Cue& cue) const {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(title);
    if (trimmed.empty())
        return std::nullopt;
    const StreamTrackCue* track = cue.kind.get<CueKind::Case::spotifyTrack>();
    if (cue.id != cueID || track == nullptr || track->reference != reference)
        return std::nullopt;
    Cue updated = cue;
    StreamTrackCue* updatedTrack = updated.kind.get<CueKind::Case::spotifyTrack>();
    updatedTrack->title = trimmed;
    // An absent artist leaves the present one in place.
    if (artist)
        updatedTrack->artist = *artist;
    // A cue renamed since the request was made keeps its new name but still gets the title.
    if (mayNameCue && cue.name == originalName)
        updated.name = trimmed;
    return updated;
}

} // namespace QRVNLiveModel
