#pragma once

#include "QRVNLiveEngine/Media/PlaybackClock.hpp"
#include "QRVNLiveEngine/Playback/SoundPlayer.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace QRVNLiveEngine {

class AudioMixerSource;
class AudioOutputMixer;
class MediaFile;
class SoundDecoder;

// Plays one sound file through the output mixer: a decode thread writes a little ahead of the
// media time, which runs on the injected monotonic clock. Volume and fades act where the mixer
// reads, so they are heard at once rather than after the sound already written ahead.
// Main thread only, except where a method says otherwise.
class SoundFilePlayer final : public SoundPlayer {
public:
    struct Options {
        // The application's shared mixer when null.
        std::shared_ptr<AudioOutputMixer> mixer;
        // Monotonic seconds; the steady clock when empty.
        PlaybackClock::HostSeconds hostSeconds;
    };

    // Throws SoundPlayerError with the operator's sentence when the file can't be played.
    explicit SoundFilePlayer(const std::filesystem::path& file, Options options = {});
    ~SoundFilePlayer() override;
    SoundFilePlayer(const SoundFilePlayer&) = delete;
    SoundFilePlayer& operator=(const SoundFilePlayer&) = delete;

    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    int numberOfLoops() const override { return loops_; }
    void setNumberOfLoops(int loops) override;
    // The stretch a loop repeats: the cue's in and out points (the whole file by default).
    void setLoopRange(double inSeconds, double outSeconds) override;
    void setDevice(std::optional<std::string> deviceUID) override;
    bool isPlaying() const override;
    // Makes the mixer source and, while stopped, decodes the first buffers from the current
    // time on the decode thread, so that play() hands them to the mixer at once.
    void prepare() override;
    void play() override;
    void pause() override;
    void stop() override;
    double volume() const override;
    void setVolume(double level) override;
    void fadeVolume(double level, double seconds) override;
    void setMeteringEnabled(bool enabled) override { metering_ = enabled; }
    void updateMeters() override;
    // Decibels, -160 for silence; includes the volume, as it is heard.
    double averagePower(int channel) const override;

    // Whether the decode thread holds the first buffers for a play() from where the player stands.
    bool isPrimed() const;
    // Frames written to the mixer and not yet read by it (for tests and benchmarks).
    std::size_t queuedFrames() const;

    static constexpr double silenceDb = -160;
    // What prepare() decodes ahead: the mixer's lead and a margin for the decode thread to wake.
    static constexpr double primeSeconds = 0.25;
    // Longest fade; longer or not finite fades are cut to it.
    static constexpr double longestFadeSeconds = 24 * 3600;

private:
    // Where the media time stands for a given play time, looping included.
    struct Timeline {
        double in = 0;
        double out = 0;
        int loops = 0;
        double end() const; // play seconds at which playing stops
        double fileSeconds(double playSeconds) const;
        bool loopsOver() const { return loops != 0 && std::isfinite(out) && out - in >= minimumLoopSeconds; }
        friend bool operator==(const Timeline&, const Timeline&) = default;
    };
    static constexpr double minimumLoopSeconds = 0.01;
    struct Command {
        std::uint64_t generation = 0;
        bool running = false;
        double playStart = 0; // play seconds where the decoder starts
        Timeline timeline;
        std::shared_ptr<AudioMixerSource> source;
        // Stopped, decoding the first buffers from playStart into primed_.
        bool primes = false;
        // Goes on from the primed buffers: the first `primedWritten` frames of primed_ are in
        // the source already and playStart stands after them.
        bool continuesPrimed = false;
        std::size_t primedWritten = 0;
    };

    Timeline timeline() const;
    void sendCommand(bool running);
    // Caller holds lock_.
    void pushCommand(Command command);
    // Hands the primed buffers to the mixer and the rest of the sound to the decode thread;
    // false when nothing primed matches a start from `start`.
    bool playPrimed(double start);
    void prime(SoundDecoder& decoder, const Command& command, std::vector<float>& scratch);
    void ensureSource();
    void decodeLoop(SoundDecoder& decoder);

    std::shared_ptr<AudioOutputMixer> mixer_;
    std::unique_ptr<MediaFile> file_; // the decode thread's once it runs
    double duration_ = 0;
    double inSeconds_ = 0;
    std::optional<double> outSeconds_;
    int loops_ = 0;
    double volume_ = 1;
    std::optional<std::string> device_;
    bool metering_ = false;
    double meters_[2] = {silenceDb, silenceDb};
    std::shared_ptr<AudioMixerSource> source_;
    PlaybackClock clock_;

    // Shared with the decode thread.
    mutable std::mutex lock_;
    std::condition_variable wake_;
    Command command_;
    bool quit_ = false;
    // Decoded by a prime command, for the generation in primedGeneration_.
    std::vector<float> primed_;
    std::uint64_t primedGeneration_ = 0;
    // The source play() wrote primed buffers into, until the decode thread takes the command.
    std::shared_ptr<AudioMixerSource> mainWroteTo_;
    // Mean square of what was written last, per channel (decode thread writes).
    std::atomic<float> meanSquare_[2] = {0.0f, 0.0f};
    std::thread thread_;
};

} // namespace QRVNLiveEngine
