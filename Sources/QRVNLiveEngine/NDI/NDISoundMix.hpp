#pragma once

#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace QRVNLiveEngine {

// Mixes the sound of every playing video into one 48 kHz stereo stream for the network feeds.
// Each source is converted to 48 kHz as it arrives, heard once 40 ms are buffered, and held to
// half a second; the sum is clipped. Hold it by shared_ptr: the sound taps push into it.
class NDISoundMix {
public:
    static constexpr int outputRate = 48000;
    static constexpr std::size_t blockFrames = 960;
    static constexpr std::size_t startFrames = 1920;
    static constexpr std::size_t backlogFrames = 24000;

    // Any thread (the video sound taps). Channel 0 is left, channel 1 right (mono: both);
    // further channels are ignored.
    void push(const QRVNSupport::UUID& source, const std::vector<std::vector<float>>& channels, double sampleRate);
    // Any thread, every 20 ms (the feeds' sound pacer): one 960-frame stereo block, or none when
    // no source had sound.
    std::optional<NDIAudioFrame> pull();

    // Plain removals; a later push under the same id starts a new source that must buffer again.
    void removeSource(const QRVNSupport::UUID& source);
    void removeAllSources();
    std::size_t sourceCount() const;

    // One channel at 48 kHz by linear interpolation that keeps both ends of the block. Rates
    // not above 0, within 0.5 Hz of 48 kHz, or blocks of fewer than two samples stay as they
    // are. Only the last `backlogFrames` samples are computed, since no more can be kept.
    static std::vector<float> resample(const std::vector<float>& samples, double sampleRate);

private:
    struct Source {
        std::vector<float> left;
        std::vector<float> right;
        bool started = false;
    };

    mutable std::mutex lock_;
    std::unordered_map<QRVNSupport::UUID, Source> sources_;
};

} // namespace QRVNLiveEngine
