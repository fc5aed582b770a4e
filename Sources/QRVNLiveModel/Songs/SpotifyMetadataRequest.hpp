#pragma once

// Filling a Spotify song cue's title and artist from a lookup that finishes later: the request
// remembers the cue as it was, so a result that no longer fits the cue changes nothing.

#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>

namespace QRVNLiveModel {

struct SpotifyMetadataRequest {
    QRVNSupport::UUID cueID;
    std::string reference;
    std::string originalName;
    bool mayNameCue = false; // the looked-up title may become the cue's name

    // Absent unless the cue is a Spotify song cue whose reference starts "spotify:track:".
    static std::optional<SpotifyMetadataRequest> make(const Cue& cue);

    // The cue with the looked-up title (trimmed) and artist; absent when the title is blank or the
    // cue is no longer the same Spotify song.
    std::optional<Cue> applying(const std::string& title, const std::optional<std::string>& artist,
                                const Cue& cue) const;

    friend bool operator==(const SpotifyMetadataRequest&, const SpotifyMetadataRequest&) = default;
};

} // namespace QRVNLiveModel
