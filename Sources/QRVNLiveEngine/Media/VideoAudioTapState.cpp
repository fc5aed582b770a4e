/*
 * Turns raw sample buffers into one gain-scaled float vector per channel and passes them to a
 * replaceable callback. prepare() has to come before deliver(): until it has recorded a 32-bit
 * float format with a positive rate, deliver() returns without calling the sink. Each delivery
 * works from one snapshot of sink, gain and format, so a change made meanwhile counts from the
 * next one.
 */
#include "QRVNLiveEngine/Media/VideoAudioTapState.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace QRVNLiveEngine {

void VideoAudioTapState::setSink(VideoAudioSink sink)
{
    // The old sink is destroyed outside the lock: its captures may do anything.
    VideoAudioSink old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(sink_, std::move(sink));
    }
}

bool VideoAudioTapState::hasSink() const
{
    std::lock_guard guard(lock_);
    return static_cast<bool>(sink_);
}

void VideoAudioTapState::setGain(float gain)
{
    std::lock_guard guard(lock_);
    gain_ = gain;
}

float VideoAudioTapState::gain() const
{
    std::lock_guard guard(lock_);
    return gain_;
}

double VideoAudioTapState::sampleRate() const
{
    std::lock_guard guard(lock_);
    return sampleRate_;
}

bool VideoAudioTapState::isUsableFormat() const
{
    std::lock_guard guard(lock_);
    return isUsableFormat_;
}

int VideoAudioTapState::interleavedChannels() const
{
    std::lock_guard guard(lock_);
    return interleavedChannels_;
}

void VideoAudioTapState::prepare(const AudioTapFormat& format)
{
    const bool usable = format.encoding == AudioTapFormat::Encoding::float32;
    std::lock_guard guard(lock_);
    sampleRate_ = format.sampleRate;
    isUsableFormat_ = usable && format.sampleRate > 0;
    // Zero selects the one-buffer-per-channel path in deliver(); an interleaved format with a
    // channel count below 1 ends up there too.
    interleavedChannels_ = format.interleaved ? std::max(0, format.channelsPerFrame) : 0;
}

namespace {
// `index` counts floats, not bytes; memcpy lets the data start at an address not aligned for
// float.
float floatAt(const void* data, std::size_t index)
{
    float value;
    std::memcpy(&value, static_cast<const unsigned char*>(data) + index * sizeof(float), sizeof(float));
    return value;
}
} // namespace

void VideoAudioTapState::deliver(std::span<const AudioTapBuffer> buffers, long frames)
{
    VideoAudioSink sink;
    float gain;
    double sampleRate;
    bool usable;
    int interleaved;
    {
        std::lock_guard guard(lock_);
        // The copy keeps the callable alive if setSink() replaces it during the call, so the old
        // sink can still get this delivery.
        sink = sink_;
        gain = gain_;
        sampleRate = sampleRate_;
        usable = isUsableFormat_;
        interleaved = interleavedChannels_;
    }
    if (!sink || !usable || frames < 1)
        return;

    std::vector<std::vector<float>> channels;
    const auto count = static_cast<std::size_t>(frames);
    if (interleaved >= 1) {
        if (buffers.empty() || buffers.front().data == nullptr)
            return;
        const auto& buffer = buffers.front();
        const auto n = static_cast<std::size_t>(interleaved);
        // Never read past the buffer, whatever frame count was asked for.
        const std::size_t available = buffer.byteSize / sizeof(float) / n;
        // A partial frame is dropped: 20 bytes of stereo give 20 / 4 / 2 = 2 frames.
        const std::size_t usableFrames = std::min(count, available);
        // Channels keep the full requested length, so a short buffer ends in silence.
        channels.assign(n, std::vector<float>(count, 0.0f));
        for (std::size_t c = 0; c < n; ++c)
            for (std::size_t i = 0; i < usableFrames; ++i)
                channels[c][i] = floatAt(buffer.data, i * n + c) * gain;
    } else {
        // Here a short buffer gives a shorter channel instead, and a null one is left out, moving
        // later channels down an index.
        for (const auto& buffer : buffers) {
            if (buffer.data == nullptr)
                continue;
            const std::size_t length = std::min(count, buffer.byteSize / sizeof(float));
            std::vector<float> channel(length);
            for (std::size_t i = 0; i < length; ++i)
                channel[i] = floatAt(buffer.data, i) * gain;
            channels.push_back(std::move(channel));
        }
        if (channels.empty())
            return;
    }
    // The vectors end with this call, so a sink must copy what it keeps.
    sink(channels, sampleRate);
}

} // namespace QRVNLiveEngine
