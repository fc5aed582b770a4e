#pragma once

#include "QRVNLiveEngine/Media/PlaybackClock.hpp"
#include "QRVNLiveEngine/Playback/SoundPlayer.hpp"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace QRVNSupport {
class WorkerRelease;
}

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
        // Runs on the decode thread before each read of the file (tests hold a read with it).
        std::function<void()> beforeReadForTesting;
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
        // Stopped, decoding the first buffers from playStart into `primed`.
        bool primes = false;
        // Goes on from the primed buffers: the first `primedWritten` frames of `primed` are in
        // the source already and playStart stands after them.
        bool continuesPrimed = false;
        std::size_t primedWritten = 0;
    };

    // What the decode thread uses, owned jointly with it: a thread stuck in a read of a file
    // that stopped answering is left to end on its own, after the player has gone.
    struct Shared {
        explicit Shared(PlaybackClock::HostSeconds hostSeconds) : clock(std::move(hostSeconds)) {}
        PlaybackClock clock;
        mutable std::mutex lock;
        std::condition_variable wake;
        Command command;
        std::atomic<bool> quit{false}; // written under `lock`
        bool ended = false;            // the decode loop has returned and the file is closed
        std::condition_variable endedSignal;
        // Decoded by a prime command, for the generation in primedGeneration.
        std::vector<float> primed;
        std::uint64_t primedGeneration = 0;
        // The source play() wrote primed buffers into, until the decode thread takes the command.
        std::shared_ptr<AudioMixerSource> mainWroteTo;
        // Mean square of what was written last, per channel (decode thread writes).
        std::atomic<float> meanSquare[2] = {0.0f, 0.0f};
    };

    Timeline timeline() const;
    void sendCommand(bool running);
    // Caller holds the shared lock.
    void pushCommand(Command command);
    // Hands the primed buffers to the mixer and the rest of the sound to the decode thread;
    // false when nothing primed matches a start from `start`.
    bool playPrimed(double start);
    void ensureSource();
    // Decode thread: touches nothing of the player's but `shared`.
    static void prime(Shared& shared, SoundDecoder& decoder, const Command& command, std::vector<float>& scratch);
    static void decodeLoop(Shared& shared, SoundDecoder& decoder);

    std::shared_ptr<AudioOutputMixer> mixer_;
    double duration_ = 0;
    double inSeconds_ = 0;
    std::optional<double> outSeconds_;
    int loops_ = 0;
    double volume_ = 1;
    std::optional<std::string> device_;
    bool metering_ = false;
    double meters_[2] = {silenceDb, silenceDb};
    std::shared_ptr<AudioMixerSource> source_;
    std::shared_ptr<Shared> shared_;
    PlaybackClock& clock_ = shared_->clock;
    // Held by the decode thread too: counts it as running once it is left to end on its own.
    std::shared_ptr<QRVNSupport::WorkerRelease> release_;
    std::thread thread_;
};

} // namespace QRVNLiveEngine
