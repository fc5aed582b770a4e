#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// A Spotify identifier in its "spotify:" form, read from what an operator pasted.
struct SpotifyURI {
    std::string uri;
    bool isPlaylist = false; // albums count as playlists

    friend bool operator==(const SpotifyURI&, const SpotifyURI&) = default;
};

// "spotify:track:…", "spotify:playlist:…" and "spotify:album:…" as they stand, or a Spotify web
// link to a track, playlist or album turned into that form; white space around is ignored.
std::optional<SpotifyURI> spotifyURI(std::string_view text);

bool isSpotifyAlbum(std::string_view reference);

// The one rule for a reference a cue may send to Spotify: a track (or, with `playlist`, a
// playlist or album) whose identifier is one piece of ASCII letters and digits.
bool validSpotifyReference(std::string_view text, bool playlist);

inline constexpr std::string_view invalidSpotifyTrackSentence =
    "Choose a Spotify song or paste a valid Spotify track link.";
inline constexpr std::string_view invalidSpotifyPlaylistSentence =
    "Choose a Spotify playlist or album, or paste its Spotify link.";

} // namespace QRVNLiveModel
