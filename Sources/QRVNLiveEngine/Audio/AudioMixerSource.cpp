/*
 * Passes sound from one producer thread to the mixer thread through a ring of frames, without
 * locks. Positions only count up, and a position modulo the capacity gives its slot; the producer
 * alone moves the write and flush positions, the mixer alone the read position. A release store of
 * a position, paired with an acquire load on the other side, hands over the slots behind it. Gain
 * changes travel as one packed command that the mixer takes at its next mix.
 */
#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace QRVNLiveEngine {

// Holds at least one frame, as the capacity is the divisor in the slot arithmetic.
AudioMixerSource::AudioMixerSource(std::size_t capacityFrames)
    : buffer_(std::max<std::size_t>(capacityFrames, 1) * channels, 0.0f)
    , capacity_(std::max<std::size_t>(capacityFrames, 1))
{
}

std::size_t AudioMixerSource::write(const float* interleaved, std::size_t frames)
{
    const auto write = writePosition_.load(std::memory_order_relaxed);
    // Free space starts where the mixer has let go, not at the last flush: until the mixer has
    // moved past flushed sound it may still be reading those slots.
    const auto read = readPosition_.load(std::memory_order_acquire);
    const std::size_t used = static_cast<std::size_t>(write - std::min(read, write));
    // With capacity 65536, write at 70000 and read at 10000, 60000 frames are in use and at most
    // 5536 fit; the first goes to frame slot 4464.
    const std::size_t count = std::min(frames, capacity_ - std::min(used, capacity_));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t slot = static_cast<std::size_t>((write + i) % capacity_) * channels;
        buffer_[slot] = interleaved[i * channels];
        buffer_[slot + 1] = interleaved[i * channels + 1];
    }
    writePosition_.store(write + count, std::memory_order_release);
    return count;
}

void AudioMixerSource::flush()
{
    flushPosition_.store(writePosition_.load(std::memory_order_relaxed), std::memory_order_release);
}

std::size_t AudioMixerSource::queuedFrames() const
{
    const auto write = writePosition_.load(std::memory_order_acquire);
    const auto read = std::max(readPosition_.load(std::memory_order_acquire),
        flushPosition_.load(std::memory_order_acquire));
    return static_cast<std::size_t>(write - std::min(read, write));
}

void AudioMixerSource::setGain(float gain)
{
    // Stored at once for gain(). A mix under way may overwrite it with its own value; the command
    // then sets it again at the next mix.
    gain_.store(gain, std::memory_order_relaxed);
    gainCommand_.store(std::uint64_t{std::bit_cast<std::uint32_t>(gain)} << 32, std::memory_order_release);
}

void AudioMixerSource::rampGain(float gain, std::uint32_t frames)
{
    gainCommand_.store((std::uint64_t{std::bit_cast<std::uint32_t>(gain)} << 32) | frames, std::memory_order_release);
}

void AudioMixerSource::takeGainCommand()
{
    const auto command = gainCommand_.exchange(noGainCommand, std::memory_order_acq_rel);
    if (command == noGainCommand)
        return;
    rampTarget_ = std::bit_cast<float>(static_cast<std::uint32_t>(command >> 32));
    rampFramesLeft_ = static_cast<std::uint32_t>(command & 0xFFFFFFFFu);
    // From 1.0 to 0.0 over 480 frames, the step is -1/480 a frame.
    if (rampFramesLeft_ == 0)
        gain_.store(rampTarget_, std::memory_order_relaxed);
    else
        rampStep_ = (rampTarget_ - gain_.load(std::memory_order_relaxed)) / static_cast<float>(rampFramesLeft_);
}

std::size_t AudioMixerSource::mixInto(float* out, std::size_t frames, std::size_t maxBacklog)
{
    const auto write = writePosition_.load(std::memory_order_acquire);
    auto read = std::max(readPosition_.load(std::memory_order_relaxed),
        flushPosition_.load(std::memory_order_acquire));
    // The producer may have written and flushed since `write` was loaded, so the flush can lie
    // past it; the unsigned subtraction below would then wrap.
    read = std::min(read, write);
    const auto waiting = static_cast<std::size_t>(write - read);
    // Asked for 480 frames with a backlog of 7200, 10000 waiting frames lose their oldest 2320.
    // SIZE_MAX is tested first because adding to it would overflow.
    if (maxBacklog != SIZE_MAX && waiting > frames + maxBacklog)
        read += waiting - frames - maxBacklog;
    const std::size_t count = std::min(frames, static_cast<std::size_t>(write - read));
    takeGainCommand();
    float gain = gain_.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < count; ++i) {
        if (rampFramesLeft_ > 0) {
            // The last step takes the target itself, so rounding in the added steps leaves no
            // error.
            gain = --rampFramesLeft_ == 0 ? rampTarget_ : gain + rampStep_;
        }
        const std::size_t slot = static_cast<std::size_t>((read + i) % capacity_) * channels;
        out[i * channels] += buffer_[slot] * gain;
        out[i * channels + 1] += buffer_[slot + 1] * gain;
    }
    // The ramp is timed by what is heard: frames asked for but not there still pass.
    for (std::size_t i = count; i < frames && rampFramesLeft_ > 0; ++i)
        gain = --rampFramesLeft_ == 0 ? rampTarget_ : gain + rampStep_;
    gain_.store(gain, std::memory_order_relaxed);
    readPosition_.store(read + count, std::memory_order_release);
    return count;
}

void AudioMixerSource::skipFlushed()
{
    const auto write = writePosition_.load(std::memory_order_acquire);
    const auto read = readPosition_.load(std::memory_order_relaxed);
    const auto flushed = std::min(flushPosition_.load(std::memory_order_acquire), write);
    if (flushed > read)
        readPosition_.store(flushed, std::memory_order_release);
}

void AudioMixerSource::discardQueued()
{
    readPosition_.store(writePosition_.load(std::memory_order_acquire), std::memory_order_release);
}

} // namespace QRVNLiveEngine
