#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

namespace QRVNLiveEngine {

// Receives a copy of a video's sound: one list of 32-bit float samples per channel and the
// sample rate. Called on the surface's decode thread; it must not block for long.
using VideoAudioSink = std::function<void(const std::vector<std::vector<float>>& channels, double sampleRate)>;

// The sample layout the tap is asked to copy. Only 32-bit float linear PCM can be copied.
struct AudioTapFormat {
    enum class Encoding { float32, signedInteger16, signedInteger32 };
    Encoding encoding = Encoding::float32;
    double sampleRate = 48000;
    int channelsPerFrame = 2;
    bool interleaved = true; // false: one buffer per channel
};

// One buffer of samples as handed to the tap: raw bytes, interleaved or one channel.
struct AudioTapBuffer {
    const void* data = nullptr;
    std::size_t byteSize = 0;
};

// The state a video surface shares with its sound tap. The surface sets the sink and the gain
// on the main thread; the decode thread calls prepare() and deliver(). The lock only guards the
// fields: deliver() copies and calls the sink after releasing it, so a sink may change the
// gain or the sink itself from inside its call.
class VideoAudioTapState {
public:
    // Any thread.
    void setSink(VideoAudioSink sink);
    bool hasSink() const;
    void setGain(float gain);
    float gain() const;
    double sampleRate() const;
    bool isUsableFormat() const;
    int interleavedChannels() const;

    // Decode thread: records the processing format before any delivery.
    void prepare(const AudioTapFormat& format);
    // Decode thread: copies `frames` frames of the buffers, times the gain, to the sink.
    void deliver(std::span<const AudioTapBuffer> buffers, long frames);

private:
    mutable std::mutex lock_;
    VideoAudioSink sink_;
    float gain_ = 1;
    double sampleRate_ = 48000;
    bool isUsableFormat_ = false;
    int interleavedChannels_ = 0;
};

} // namespace QRVNLiveEngine
