#include "QRVNLiveModel/Music/MusicConfiguration.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNLiveModel {

bool validMusicLibraryID(std::string_view reference) {
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(reference);
    // ASCII only: a full-width digit is no digit the Music library writes.
    return trimmed.size() == 16 && std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::optional<std::string> musicConfigurationIssue(const CueKind& kind) {
    switch (kind.kind()) {
    case CueKind::Case::spotifyTrack:
        if (!validSpotifyReference(kind.get<CueKind::Case::spotifyTrack>()->reference, false)) {
            return std::string(invalidSpotifyTrackSentence);
        }
        return std::nullopt;
    case CueKind::Case::spotifyPlaylist:
        if (!validSpotifyReference(kind.get<CueKind::Case::spotifyPlaylist>()->reference, true)) {
            return std::string(invalidSpotifyPlaylistSentence);
        }
        return std::nullopt;
    case CueKind::Case::musicTrack:
        if (!validMusicLibraryID(kind.get<CueKind::Case::musicTrack>()->reference)) {
            return std::string(invalidMusicTrackSentence);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace QRVNLiveModel
