#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace QRVNLiveModel {

// One song played by a music application (Spotify or Music: the cue kind decides which).
struct StreamTrackCue {
    std::string reference; // "spotify:track:…" or a Music persistent ID; stored unchecked
    std::string title;
    std::string artist;
    double startAt = 0;            // seconds into the song
    double fadeIn = 0;             // seconds
    std::optional<double> playFor; // seconds after startAt; absent plays to the end
    double fadeOut = 0;            // seconds
    std::int64_t level = 100;      // the application's own volume, 0...100

    StreamTrackCue() = default;
    // Times below 0 or not finite give 0; level is clamped into 0...100; a playFor that is not
    // finite is left absent.
    StreamTrackCue(std::string reference, std::string title, std::string artist, double startAt,
                   double fadeIn, std::optional<double> playFor, double fadeOut, std::int64_t level);

    static StreamTrackCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const StreamTrackCue&, const StreamTrackCue&) = default;
};

// A Spotify playlist or album.
struct StreamPlaylistCue {
    std::string reference; // "spotify:playlist:…" or "spotify:album:…"
    std::string title;
    bool shuffle = false;
    double fadeIn = 0;
    std::int64_t level = 100;

    StreamPlaylistCue() = default;
    StreamPlaylistCue(std::string reference, std::string title, bool shuffle, double fadeIn,
                      std::int64_t level);

    static StreamPlaylistCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const StreamPlaylistCue&, const StreamPlaylistCue&) = default;
};

} // namespace QRVNLiveModel
