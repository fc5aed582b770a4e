#pragma once

#include <cstdint>
#include <vector>

namespace QRVNLiveEngine {

// One block of sound: planar 32-bit float, all of channel 0, then channel 1, ...
struct NDIAudioFrame {
    std::vector<float> samples;
    int sampleRate = 0;
    int channels = 0;
    int samplesPerChannel = 0;
    std::int64_t timecode = 0; // passed to NDI unchanged

    // Seconds; 0 when the rate is below 1.
    double duration() const;
    // Rate 1...384000, 1...64 channels, 1...rate samples per channel, exactly that many samples,
    // and every sample finite.
    bool isValid() const;

    friend bool operator==(const NDIAudioFrame&, const NDIAudioFrame&) = default;
};

} // namespace QRVNLiveEngine
