#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QRVNLiveEngine {

// One sound stream into the output mixer: 48 kHz stereo float, interleaved. A single producer
// (a decode thread) writes; the mixer's thread reads. Neither side locks or allocates.
class AudioMixerSource {
public:
    static constexpr int sampleRate = 48000;
    static constexpr int channels = 2;

    // 1.4 s: a flushed backlog keeps its room until the mixer's next pass, so a producer that
    // flushes and writes a fresh quarter second at once must still find room for it.
    explicit AudioMixerSource(std::size_t capacityFrames = 65536);

    // Producer thread. Writes as many frames as fit and returns how many; the rest is dropped
    // (nothing reads a source whose device is missing, and a video must never stall on sound).
    std::size_t write(const float* interleaved, std::size_t frames);
    // Producer thread: everything written so far is dropped before the next read. Its room is
    // free again once the mixer has moved past it (its next mix, or a skip).
    void flush();
    std::size_t queuedFrames() const;
    std::size_t capacityFrames() const { return capacity_; }

    // Any thread. A new gain or ramp replaces a ramp under way.
    void setGain(float gain);
    // Moves the gain to `gain` over the next `frames` frames the mixer reads, so a fade acts on
    // what is heard and not on sound already written ahead.
    void rampGain(float gain, std::uint32_t frames);
    // The gain the mixer applied last (a ramp moves it as the mixer reads).
    float gain() const { return gain_.load(std::memory_order_relaxed); }
    // False while the output device this source plays on is missing or failed.
    bool isOutputAvailable() const { return available_.load(std::memory_order_relaxed); }
    void setOutputAvailable(bool available) { available_.store(available, std::memory_order_relaxed); }

    // Mixer thread: adds up to `frames` frames times the gain into `out`; returns how many.
    // When more than `frames` + `maxBacklog` wait, the oldest are skipped to stay in time.
    std::size_t mixInto(float* out, std::size_t frames, std::size_t maxBacklog = SIZE_MAX);
    // Mixer thread: moves past flushed sound without mixing, which frees its room for the
    // producer even while nothing new is queued.
    void skipFlushed();
    // Mixer thread: drops what is queued (a source without a working output).
    void discardQueued();

private:
    std::vector<float> buffer_;
    std::size_t capacity_;
    // Positions count frames since the start and never wrap in practice (64 bits).
    std::atomic<std::uint64_t> readPosition_{0};
    std::atomic<std::uint64_t> writePosition_{0};
    std::atomic<std::uint64_t> flushPosition_{0};
    std::atomic<float> gain_{1.0f};
    // Target gain bits (high half) and ramp frames (low half); noGainCommand when taken.
    static constexpr std::uint64_t noGainCommand = ~std::uint64_t{0};
    std::atomic<std::uint64_t> gainCommand_{noGainCommand};
    // Mixer thread only: the ramp under way.
    float rampTarget_ = 1.0f;
    float rampStep_ = 0.0f;
    std::uint32_t rampFramesLeft_ = 0;
    void takeGainCommand();
    std::atomic<bool> available_{true};
};

} // namespace QRVNLiveEngine
