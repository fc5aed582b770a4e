/*
 * Turns a player's raw reading into the status the rest of the engine uses. streamStatus rejects
 * unusable readings first, then converts units and has streamReference normalise the track's name.
 */
#include "QRVNLiveEngine/Music/MusicPlayer.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

std::string streamReference(const std::string& trackID) {
    static const std::string prefix = "/com/spotify/track/";
    // A bare prefix with no id after it is returned unchanged.
    if (trackID.size() > prefix.size() && trackID.compare(0, prefix.size(), prefix) == 0) {
        return "spotify:track:" + trackID.substr(prefix.size());
    }
    return trackID;
}

std::optional<StreamStatus> streamStatus(const MusicPlayerState& state) {
    if (state.playbackStatus == "Stopped" || !state.trackID || state.trackID->empty()) {
        return std::nullopt;
    }
    // A missing position or length counts as 0 and does not reject the reading.
    const double position = state.positionMicroseconds.value_or(0);
    const double length = state.lengthMicroseconds.value_or(0);
    if (!std::isfinite(position) || position < 0 || !std::isfinite(length) || length < 0) {
        return std::nullopt;
    }
    if (state.volume && !std::isfinite(*state.volume)) {
        return std::nullopt;
    }
    StreamStatus status;
    status.reference = streamReference(*state.trackID);
    status.title = state.title;
    for (const auto& artist : state.artists) {
        status.artist += (status.artist.empty() ? "" : ", ") + artist;
    }
    status.position = position / 1e6;
    status.duration = length / 1e6;
    status.isPlaying = state.playbackStatus == "Playing";
    // A level sent as 0.29 reads back as 28.999…: whole percent within a millionth count as whole.
    status.volume = static_cast<std::int64_t>(std::clamp(state.volume.value_or(0) * 100 + 1e-6, 0.0, 100.0));
    return status;
}

} // namespace QRVNLiveEngine
