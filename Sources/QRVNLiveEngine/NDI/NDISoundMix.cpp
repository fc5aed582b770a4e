/*
 * Sound taps and the puller meet here in a map of per-source queues guarded by one mutex. push()
 * converts a block to the output rate and appends it to its source's queue, dropping the oldest
 * samples past the limit; pull() adds up to one block from the front of each ready queue and
 * erases what it took. A source alternates between buffering and playing: it starts at the
 * threshold and goes back to buffering once its left queue is empty.
 */
#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"

#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace QRVNLiveEngine {

std::vector<float> NDISoundMix::resample(const std::vector<float>& samples, double sampleRate)
{
    const std::size_t n = samples.size();
    // The comparisons are negated so that a NaN rate also takes this exit.
    if (!(sampleRate > 0) || !(std::fabs(sampleRate - outputRate) > 0.5) || n < 2)
        return samples;
    // A tiny rate asks for an enormous (even infinite) block; the length stays a double until
    // it is known to fit.
    const double length = std::max(1.0, QRVNSupport::NumberText::roundHalfAwayFromZero(double(n) * outputRate / sampleRate));
    const float last = samples[n - 1];
    // Beyond 2^53 whole numbers are no longer exact; every kept position lies within a hair of
    // the last input sample.
    constexpr double exactLimit = 9007199254740992.0;
    if (!(length <= exactLimit))
        return std::vector<float>(backlogFrames, last);
    const auto m = std::uint64_t(length);
    // The first and last outputs land on the first and last inputs: 441 samples at 44100 Hz give m
    // = 480 and a step of 440/479, about 0.919. With m == 1 only position 0 is read, and the
    // separate case avoids a division by zero.
    const double step = m == 1 ? double(n - 1) : double(n - 1) / double(m - 1);
    // Positions still count from the start of the full block, so the kept tail equals that of a
    // complete conversion: m = 30000 starts at i = 6000.
    const std::uint64_t first = m > backlogFrames ? m - backlogFrames : 0;
    std::vector<float> out;
    out.reserve(std::size_t(m - first));
    for (std::uint64_t i = first; i < m; ++i) {
        const double p = double(i) * step;
        const std::size_t k = std::min(std::size_t(p), n - 1);
        const std::size_t next = std::min(n - 1, k + 1);
        const float fraction = float(p - double(k));
        out.push_back(samples[k] + (samples[next] - samples[k]) * fraction);
    }
    return out;
}

void NDISoundMix::push(const QRVNSupport::UUID& id, const std::vector<std::vector<float>>& channels,
                       double sampleRate)
{
    if (channels.empty() || channels[0].empty())
        return;
    // Conversion comes before the lock, so pull() waits only for the append and the trim.
    std::vector<float> left = resample(channels[0], sampleRate);
    std::vector<float> right = channels.size() > 1 ? resample(channels[1], sampleRate) : left;

    std::lock_guard guard(lock_);
    Source& source = sources_[id];
    source.left.insert(source.left.end(), left.begin(), left.end());
    source.right.insert(source.right.end(), right.begin(), right.end());
    if (source.left.size() > backlogFrames) {
        // 23500 queued samples plus 1000 new ones give an excess of 500. Both sides lose the same
        // count to stay in step, bounded by the right queue's length in case channel 1 brought
        // fewer samples.
        const std::size_t excess = source.left.size() - backlogFrames;
        source.left.erase(source.left.begin(), source.left.begin() + std::ptrdiff_t(excess));
        source.right.erase(source.right.begin(),
                           source.right.begin() + std::ptrdiff_t(std::min(excess, source.right.size())));
    }
}

std::optional<NDIAudioFrame> NDISoundMix::pull()
{
    NDIAudioFrame frame;
    frame.samples.assign(blockFrames * 2, 0.0f);
    float* left = frame.samples.data();
    float* right = left + blockFrames;
    bool mixed = false;
    {
        std::lock_guard guard(lock_);
        for (auto& [id, source] : sources_) {
            if (!source.started && source.left.size() < startFrames)
                continue;
            // A playing source with 500 samples left adds just those; the rest of the block keeps
            // what other sources put there, or silence.
            const std::size_t k = std::min({source.left.size(), blockFrames, source.right.size()});
            for (std::size_t i = 0; i < k; ++i) {
                left[i] += source.left[i];
                right[i] += source.right[i];
            }
            source.left.erase(source.left.begin(), source.left.begin() + std::ptrdiff_t(k));
            source.right.erase(source.right.begin(), source.right.begin() + std::ptrdiff_t(k));
            // Running dry clears the flag, so the source is skipped until startFrames are queued
            // again.
            source.started = !source.left.empty();
            mixed = mixed || k > 0;
        }
    }
    if (!mixed)
        return std::nullopt;
    // A NaN from one decoder would make every feed refuse the whole block; it is silence instead.
    for (float& sample : frame.samples)
        sample = std::isnan(sample) ? 0.0f : std::clamp(sample, -1.0f, 1.0f);
    frame.sampleRate = outputRate;
    frame.channels = 2;
    frame.samplesPerChannel = int(blockFrames);
    frame.timecode = std::numeric_limits<std::int64_t>::max(); // NDI synthesises it
    return frame;
}

void NDISoundMix::removeSource(const QRVNSupport::UUID& id)
{
    std::lock_guard guard(lock_);
    sources_.erase(id);
}

void NDISoundMix::removeAllSources()
{
    std::lock_guard guard(lock_);
    sources_.clear();
}

std::size_t NDISoundMix::sourceCount() const
{
    std::lock_guard guard(lock_);
    return sources_.size();
}

} // namespace QRVNLiveEngine
