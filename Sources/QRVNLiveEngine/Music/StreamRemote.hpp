#pragma once

#include "QRVNLiveModel/Songs/StreamApp.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace QRVNLiveEngine {

using QRVNLiveModel::StreamApp;

// What a music application last reported.
struct StreamStatus {
    std::string reference;
    std::string title;
    std::string artist;
    double position = 0; // seconds into the song
    double duration = 0;
    std::int64_t volume = 0; // the application's own volume, 0...100
    bool isPlaying = false;

    friend bool operator==(const StreamStatus&, const StreamStatus&) = default;
};

// A music application command that failed, with the operator's sentence.
class StreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the engine needs of the music applications. Every answer arrives on the engine's
// executor; commands run one at a time in the order they were given. A cancelled token ends
// an operation between its steps without an answer. Main thread only.
class StreamRemote {
public:
    using Done = std::function<void(std::optional<StreamError>)>;

    virtual ~StreamRemote() = default;

    virtual void isRunning(StreamApp app, std::function<void(bool)> answer) = 0;
    // Starts a song at `startAt` seconds, fading in to `level`; `confirmed` gets the status that
    // shows the song playing, then `done` the outcome.
    virtual void startTrack(StreamApp app, std::string reference, double startAt, double fadeIn, std::int64_t level,
                            QRVNSupport::CancellationToken token, std::function<void(const StreamStatus&)> confirmed,
                            Done done) = 0;
    virtual void startPlaylist(std::string reference, bool shuffle, double fadeIn, std::int64_t level,
                               QRVNSupport::CancellationToken token, Done done) = 0;
    // Nothing when the application did not answer.
    virtual void status(StreamApp app, std::function<void(std::optional<StreamStatus>)> answer) = 0;
    virtual void setVolume(StreamApp app, std::int64_t level, Done done) = 0;
    // Steps the volume from → to over the seconds; `done` gets the last level sent.
    virtual void ramp(StreamApp app, std::int64_t from, std::int64_t to, double seconds,
                      QRVNSupport::CancellationToken token, std::function<void(std::int64_t lastLevel)> done) = 0;
    virtual void pause(StreamApp app, Done done) = 0;
    virtual void play(StreamApp app, Done done) = 0;
    virtual void nextTrack(StreamApp app, Done done) = 0;
    virtual void seek(StreamApp app, double position, Done done) = 0;
    // Sentences for the operator that do not stop a cue (a playlist playing in the application's
    // own order), called on the executor. A remote that has none ignores the handler.
    virtual void setNoteHandler(std::function<void(std::string)> handler) { (void)handler; }

    // A cue's position in the application's song: the cue's start plus the seconds into the
    // cue, each 0 when negative or not finite, the sum held to the largest finite number.
    static double absolutePosition(double cueSeconds, double startAt) {
        const auto counted = [](double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0; };
        return std::min(counted(startAt) + counted(cueSeconds), std::numeric_limits<double>::max());
    }
};

} // namespace QRVNLiveEngine
