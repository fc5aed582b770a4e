#pragma once

#include "QRVNLiveEngine/Music/StreamRemote.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveEngine {

inline constexpr std::string_view volumeUnavailableSentence = "Spotify's volume can't be set on this computer.";

// What a player reports in one reading, before it is judged.
struct MusicPlayerState {
    std::string playbackStatus;            // "Playing", "Paused", "Stopped"
    std::optional<std::string> trackID;    // as the player names the track
    std::string title;
    std::vector<std::string> artists;
    std::optional<double> lengthMicroseconds;
    std::optional<double> positionMicroseconds;
    std::optional<double> volume; // 0...1 where the player has its own
};

// One music application as the remote drives it. Called only on the music command queue, one
// call at a time; each call is one round trip bounded by the player's own time limit. Failures
// throw StreamError with the player's reason.
class MusicPlayer {
public:
    virtual ~MusicPlayer() = default;

    virtual bool isRunning() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void nextTrack() = 0;
    // `uri` is already checked and in its "spotify:" form.
    virtual void openURI(const std::string& uri) = 0;
    // False when the player did not take the setting (it reads back otherwise).
    virtual bool setShuffle(bool on) = 0;
    // `seconds` is finite and not negative.
    virtual void seek(double seconds) = 0;
    // `level` is 0...100. Throws the volume sentence when the player's volume can't be set.
    virtual void setVolume(std::int64_t level) = 0;
    virtual MusicPlayerState state() = 0;
};

// The status a reading gives: nothing when the player is stopped, has no track or reports a
// number that can't be right.
std::optional<StreamStatus> streamStatus(const MusicPlayerState& state);

// "spotify:track:<id>" from a track object path "/com/spotify/track/<id>"; other ids unchanged.
std::string streamReference(const std::string& trackID);

} // namespace QRVNLiveEngine
