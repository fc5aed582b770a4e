/*
 * Gives a sound block's length in seconds and checks its format, size and samples before other
 * code relies on them.
 */
#include "QRVNLiveEngine/NDI/NDIAudioFrame.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

double NDIAudioFrame::duration() const
{
    return sampleRate < 1 ? 0.0 : double(samplesPerChannel) / double(sampleRate);
}

bool NDIAudioFrame::isValid() const
{
    if (sampleRate < 1 || sampleRate > 384000 || channels < 1 || channels > 64 || samplesPerChannel < 1 ||
        samplesPerChannel > sampleRate)
        return false;
    // The range checks above rule out negative counts, which std::size_t would turn into huge
    // ones.
    if (samples.size() != std::size_t(samplesPerChannel) * std::size_t(channels))
        return false;
    return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

} // namespace QRVNLiveEngine
