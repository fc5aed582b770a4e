/*
 * Checks whether a cue's stored music reference is well formed and picks the sentence to show when
 * it isn't. Spotify cues go through validSpotifyReference, where the flag separates tracks from
 * playlists and albums; Music library cues get their own digit check here. Nothing is looked up,
 * so a well-formed reference to a song that doesn't exist still passes.
 */
#include "QRVNLiveModel/Music/MusicConfiguration.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNSupport/Unicode.hpp"

namespace QRVNLiveModel {

std::optional<std::string> musicConfigurationIssue(const CueKind& kind)
{
    if (const auto* track = kind.get<CueKind::Case::spotifyTrack>()) {
        if (validSpotifyReference(track->reference, false)) {
            return std::nullopt;
        }
        return std::string(invalidSpotifyTrackSentence);
    }
    if (const auto* playlist = kind.get<CueKind::Case::spotifyPlaylist>()) {
        if (validSpotifyReference(playlist->reference, true)) {
            return std::nullopt;
        }
        return std::string(invalidSpotifyPlaylistSentence);
    }
    if (const auto* song = kind.get<CueKind::Case::musicTrack>()) {
        // A Music library persistent ID: exactly 16 hexadecimal digits.
        const std::string reference = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(song->reference);
        // The length test also rejects an empty reference, which the loop alone would let through.
        bool valid = reference.size() == 16;
        for (char c : reference) {
            valid = valid && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        }
        if (valid) {
            return std::nullopt;
        }
        return std::string(invalidMusicReferenceSentence);
    }
    return std::nullopt;
}

} // namespace QRVNLiveModel
