#pragma once

#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"
#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace QRVNLiveEngine {

class AudioMixerSource;
class AudioOutputMixer;

// Plays the sound of an NDI input on a chosen output (absent or "system": the default
// output) through the output mixer, keeping at most a quarter second queued. Problems become
// a sentence in lastError(); the next frame tries again. Main thread only; own it through
// make(), since the device watch and the fade hold it weakly.
class NDIAudioPlayback : public std::enable_shared_from_this<NDIAudioPlayback> {
public:
    static constexpr double maxQueuedSeconds = 0.25;
    static constexpr double fadeStepSeconds = 0.016;
    // How often a running output is checked for having gone away.
    static constexpr double outputWatchSeconds = 0.25;

    // `main` runs the fades and gives the time; the mixer is the application's when null.
    static std::shared_ptr<NDIAudioPlayback> make(std::optional<QString> deviceUID, double volume,
                                                  QRVNSupport::Executor& main,
                                                  std::shared_ptr<AudioOutputMixer> mixer = nullptr);
    NDIAudioPlayback(std::optional<QString> deviceUID, double volume, QRVNSupport::Executor& main,
                     std::shared_ptr<AudioOutputMixer> mixer);
    ~NDIAudioPlayback();
    NDIAudioPlayback(const NDIAudioPlayback&) = delete;
    NDIAudioPlayback& operator=(const NDIAudioPlayback&) = delete;

    // The cue's level; what plays is the level clamped to 0...1 (anything not finite counts
    // as 0) times the fade level.
    double volume() const { return volume_; }
    void setVolume(double volume);
    double effectiveVolume() const { return nodeVolume_; }

    bool paused() const { return paused_; }
    // Pausing drops what is queued; either way a fade is cancelled and its level reset.
    void setPaused(bool paused);

    // True when the frame was queued to play.
    bool append(const NDIAudioFrame& frame);
    // A positive finite time fades from the level reached, then stops; anything else stops now.
    void fadeOutAndStop(double seconds);
    void stop();
    // The next frame plays on the new output.
    void setDevice(std::optional<QString> deviceUID);
    const std::optional<QString>& deviceUID() const { return deviceUID_; }

    const std::optional<QString>& lastError() const { return lastError_; }
    std::uint64_t acceptedFrames() const { return acceptedFrames_; }
    std::uint64_t droppedFrames() const { return droppedFrames_; }
    bool isFadingOut() const { return isFadingOut_; }
    bool isStopped() const { return isStopped_; }
    // Seconds of sound queued and not yet taken by the output.
    double queuedDuration() const;
    bool isPlaying() const;

private:
    struct Converter;

    void watchDevices();
    void watchOutput();
    void configurationChanged();
    void resetBudget();
    void stopNode();
    void stopOutput();
    // Throws NDIError.
    void prepareOutput(int sampleRate, int channels);
    bool deviceIsListed() const;
    void applyNodeVolume();
    void cancelFade(bool resetLevel);
    void fadeStep(double startLevel, QRVNSupport::MonotonicTime start, double seconds);
    double clampedVolume() const;

    QRVNSupport::Executor& main_;
    std::shared_ptr<AudioOutputMixer> mixer_;
    std::shared_ptr<AudioMixerSource> source_; // the player: present while the output runs
    std::unique_ptr<Converter> converter_;
    std::optional<std::pair<int, int>> format_; // sample rate and channels the output is set up for
    std::optional<QString> deviceUID_;
    bool isStopped_ = false;
    bool nodePlaying_ = false;
    std::unique_ptr<SoundServerConnection::Watch> devices_;
    std::optional<QRVNSupport::Executor::TimerID> fadeTimer_;
    std::optional<QRVNSupport::Executor::TimerID> outputWatch_;
    double fadeLevel_ = 1;
    double volume_ = 1;
    double nodeVolume_ = 1;
    bool paused_ = false;
    std::optional<QString> lastError_;
    std::uint64_t acceptedFrames_ = 0;
    std::uint64_t droppedFrames_ = 0;
    bool isFadingOut_ = false;
};

} // namespace QRVNLiveEngine
