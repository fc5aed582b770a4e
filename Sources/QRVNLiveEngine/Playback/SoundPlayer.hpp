#pragma once

#include "QRVNSupport/FileRefusal.hpp"

#include <optional>
#include <stdexcept>
#include <string>

namespace QRVNLiveEngine {

// A sound file that cannot be played, with the operator's sentence.
class SoundPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The file is not to blame: no thread could be had to play it.
    static SoundPlayerError outOfThreads() {
        SoundPlayerError error(QRVNSupport::outOfThreadsSentence);
        error.notLookedAt_ = QRVNSupport::FileRefusal::noThread();
        return error;
    }
    const std::optional<QRVNSupport::FileRefusal>& notLookedAt() const { return notLookedAt_; }

private:
    std::optional<QRVNSupport::FileRefusal> notLookedAt_;
};

// One sound file playing for the engine: a cue's sound, a playlist song or a loop copy.
// Main thread only.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;

    virtual double duration() const = 0; // seconds
    virtual double currentTime() const = 0;
    virtual void setCurrentTime(double seconds) = 0;
    // Negative loops forever, over the cue's in → out points.
    virtual int numberOfLoops() const = 0;
    virtual void setNumberOfLoops(int loops) = 0;
    // The stretch a loop repeats: the cue's in and out points.
    virtual void setLoopRange(double inSeconds, double outSeconds) = 0;
    // A device UID as the audio devices name them; none plays on the system output.
    virtual void setDevice(std::optional<std::string> deviceUID) = 0;
    virtual bool isPlaying() const = 0;
    virtual void prepare() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual double volume() const = 0;
    virtual void setVolume(double level) = 0;
    // Ramps the volume to `level` over the seconds, where the mixer reads.
    virtual void fadeVolume(double level, double seconds) = 0;
    virtual void setMeteringEnabled(bool enabled) = 0;
    virtual void updateMeters() = 0;
    // Average power of a channel in decibels.
    virtual double averagePower(int channel) const = 0;
};

} // namespace QRVNLiveEngine
