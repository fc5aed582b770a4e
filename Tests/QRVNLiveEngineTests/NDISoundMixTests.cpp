/*
 * Checks how sound from several sources becomes one stereo stream at 48 kHz. Blocks are pushed
 * under a source's id with their own rate, resampled and buffered per source, and each pull takes
 * 960 samples per channel from the sources that have started and adds them up. The tests work out
 * by hand when a source starts, runs dry or loses its oldest samples, and what clipping and
 * samples that are not finite do to the sum.
 */
#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using QRVNLiveEngine::NDIAudioFrame;
using QRVNLiveEngine::NDISoundMix;
using QRVNSupport::UUID;

// Every sample has its own value, from 0 to just below 1, so a value found in the output tells
// which input position it came from.
std::vector<float> ramp(std::size_t count)
{
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = float(i) / float(count);
    return samples;
}

TEST(NDISoundMix, ResamplesTo48kHzKeepingBothEndsOrLeavesTheBlockAlone)
{
    const auto input = ramp(1024);
    struct Case {
        const char* what;
        std::size_t count;
        double rate;
        std::size_t expected;
        bool unchanged;
    };
    // The expected length is count × 48000 / rate, rounded: 1024 × 48000 / 44100 is 1114.6 and
    // gives 1115. Rates that make no sense, and blocks too short to interpolate, come back
    // unchanged. An infinite rate would give zero samples and is held at one.
    const Case cases[] = {
        {"44.1 kHz", 1024, 44100, 1115, false},
        {"within half a hertz of 48 kHz", 1024, 48000.4, 1024, true},
        {"0 Hz", 1024, 0, 1024, true},
        {"a negative rate", 1024, -44100, 1024, true},
        {"NaN", 1024, std::numeric_limits<double>::quiet_NaN(), 1024, true},
        {"one sample", 1, 44100, 1, true},
        {"96 kHz halves", 1024, 96000, 512, false},
        {"an infinite rate keeps one sample", 1024, std::numeric_limits<double>::infinity(), 1, false},
    };
    for (const Case& c : cases) {
        const std::vector<float> samples(input.begin(), input.begin() + std::ptrdiff_t(c.count));
        const auto out = NDISoundMix::resample(samples, c.rate);
        ASSERT_EQ(out.size(), c.expected) << c.what;
        if (c.unchanged) {
            EXPECT_EQ(out, samples) << c.what;
            continue;
        }
        EXPECT_EQ(out.front(), samples.front()) << c.what;
        // With a single output sample there is only the first input to compare; the last one
        // cannot be kept as well.
        if (c.expected > 1) {
            EXPECT_FLOAT_EQ(out.back(), samples.back()) << c.what;
        }
    }
    // Linear interpolation between neighbours: the middle of a two-sample block.
    const auto stretched = NDISoundMix::resample({0.0f, 1.0f}, 16000);
    // Two samples at 16 kHz become six at 48 kHz. Both ends are kept, so the five steps between
    // them are 0.2 each, and index 3 lies at 0.6.
    ASSERT_EQ(stretched.size(), 6u);
    EXPECT_FLOAT_EQ(stretched[1], 0.2f);
    EXPECT_FLOAT_EQ(stretched[3], 0.6f);
}

// A tiny rate gives only the samples the backlog keeps, never asking for hundreds of megabytes or
// an out-of-range length.
TEST(NDISoundMix, TinyRatesGiveOnlyTheSamplesTheBacklogKeeps)
{
    const std::vector<float> samples = {0.1f, 0.2f, 0.3f, 0.4f};
    for (double rate : {1.0, 1e-300, std::numeric_limits<double>::denorm_min()}) {
        const auto out = NDISoundMix::resample(samples, rate);
        ASSERT_EQ(out.size(), NDISoundMix::backlogFrames) << rate;
        // It is the end of the block that is kept, so the last sample is still the last input.
        EXPECT_NEAR(out.back(), 0.4f, 1e-6) << rate;
        NDISoundMix mix;
        const UUID id = UUID::random();
        mix.push(id, {samples, samples}, rate);
        const auto block = mix.pull();
        ASSERT_TRUE(block) << rate;
        EXPECT_EQ(block->samplesPerChannel, 960);
    }
    // At 1 Hz the block is 192,000 samples long; the last 24,000 are exactly what the trim keeps.
    const auto kept = NDISoundMix::resample(samples, 1.0);
    // Maps an output index to an input position: the 191,999 steps of the full block span the
    // three gaps between four inputs.
    const double step = 3.0 / (192000.0 - 1.0);
    for (std::size_t j : {std::size_t(0), std::size_t(12345), NDISoundMix::backlogFrames - 1}) {
        // The first kept sample has index 168,000 in the full block and falls at position 2.625,
        // between 0.3 and 0.4, which gives 0.3625. The last one falls on input 3, where the min
        // below stops k + 1 from running past the end.
        const double p = double(192000 - NDISoundMix::backlogFrames + j) * step;
        const auto k = std::size_t(p);
        const float want = samples[k] + (samples[std::min<std::size_t>(3, k + 1)] - samples[k]) * float(p - double(k));
        EXPECT_FLOAT_EQ(kept[j], want) << j;
    }
}

TEST(NDISoundMix, ASourceIsHeardOnceFortyMillisecondsAreBuffered)
{
    NDISoundMix mix;
    const UUID id = UUID::random();
    // Forty milliseconds at 48 kHz are 1920 samples. 1000 would fill one block of 960 but must not
    // start the source; the 920 pushed next reach the limit exactly.
    mix.push(id, {std::vector<float>(1000, 0.1f)}, 48000);
    EXPECT_FALSE(mix.pull()) << "1000 samples are not enough to start";
    mix.push(id, {std::vector<float>(920, 0.1f)}, 48000);
    auto block = mix.pull();
    ASSERT_TRUE(block);
    EXPECT_EQ(block->sampleRate, 48000);
    EXPECT_EQ(block->channels, 2);
    EXPECT_EQ(block->samplesPerChannel, 960);
    EXPECT_EQ(block->timecode, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(block->isValid());
    EXPECT_FLOAT_EQ(block->samples[0], 0.1f);
    // Channels lie one after the other, so index 960 is the first sample of the right side.
    EXPECT_FLOAT_EQ(block->samples[960], 0.1f) << "mono feeds both sides";

    // Still started with 960 left; then it runs dry and has to buffer again.
    mix.push(id, {std::vector<float>(100, 0.2f)}, 48000);
    // Takes 960 of the 1060 samples buffered, which leaves the 100 new ones for the next pull.
    block = mix.pull();
    ASSERT_TRUE(block);
    EXPECT_FLOAT_EQ(block->samples[959], 0.1f);
    block = mix.pull();
    ASSERT_TRUE(block) << "a short source gives what it has";
    EXPECT_FLOAT_EQ(block->samples[99], 0.2f);
    EXPECT_EQ(block->samples[100], 0.0f) << "then silence";
    // 500 samples would do for a source that is still started, as the 100 above did, so getting
    // nothing shows it went back to buffering.
    mix.push(id, {std::vector<float>(500, 0.3f)}, 48000);
    EXPECT_FALSE(mix.pull()) << "ran dry: buffering again";
}

TEST(NDISoundMix, SourcesAddUpAndClip)
{
    NDISoundMix mix;
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    mix.push(a, {std::vector<float>(1920, 0.7f), std::vector<float>(1920, -0.7f)}, 48000);
    mix.push(b, {std::vector<float>(1920, 0.7f), std::vector<float>(1920, -0.2f)}, 48000);
    const auto block = mix.pull();
    ASSERT_TRUE(block);
    // The left side adds up to 1.4 and is clipped to 1. The right side adds up to -0.9, which is
    // in range and stays as it is.
    EXPECT_EQ(block->samples[0], 1.0f);
    EXPECT_EQ(block->samples[959], 1.0f);
    EXPECT_FLOAT_EQ(block->samples[960], -0.9f);

    mix.removeSource(a);
    EXPECT_EQ(mix.sourceCount(), 1u);
    // The other source keeps its remaining 960 samples and its started state, so it is heard alone
    // at once.
    const auto alone = mix.pull();
    ASSERT_TRUE(alone);
    EXPECT_FLOAT_EQ(alone->samples[0], 0.7f);
    mix.removeAllSources();
    EXPECT_FALSE(mix.pull());
    // Enough for a block but not for a start, so the null result shows that removal also forgot
    // that the source had started.
    mix.push(a, {std::vector<float>(1000, 0.5f)}, 48000);
    EXPECT_FALSE(mix.pull()) << "a removed source starts buffering afresh";

    // A sample that is not a number must not spoil the block every feed receives.
    const UUID broken = UUID::random();
    std::vector<float> withNaN(1920, 0.1f);
    withNaN[3] = std::numeric_limits<float>::quiet_NaN();
    withNaN[4] = std::numeric_limits<float>::infinity();
    // 1920 samples start this source at once. The other one is still buffering its 1000 and adds
    // nothing, so the values below are this source's alone: NaN turns into silence, infinity is
    // clipped to 1.
    mix.push(broken, {withNaN}, 48000);
    const auto silenced = mix.pull();
    ASSERT_TRUE(silenced);
    EXPECT_TRUE(silenced->isValid());
    EXPECT_EQ(silenced->samples[3], 0.0f);
    EXPECT_EQ(silenced->samples[4], 1.0f);
}

TEST(NDISoundMix, EachSourceKeepsAtMostHalfASecond)
{
    NDISoundMix mix;
    const UUID id = UUID::random();
    std::vector<float> left = ramp(30000);
    std::vector<float> right(30000);
    // The right side mirrors the left, so swapped channels, or channels trimmed by different
    // amounts, would show.
    std::transform(left.begin(), left.end(), right.begin(), [](float sample) { return -sample; });
    mix.push(id, {left, right}, 48000);
    const auto block = mix.pull();
    ASSERT_TRUE(block);
    EXPECT_FLOAT_EQ(block->samples[0], left[6000]) << "the oldest 6000 went";
    EXPECT_FLOAT_EQ(block->samples[960], right[6000]);
    std::size_t blocks = 1;
    while (mix.pull())
        ++blocks;
    // 30000 samples are trimmed to 24000, which is exactly 25 blocks with nothing left over. The
    // count starts at one for the block already pulled.
    EXPECT_EQ(blocks, 24000u / 960u);
}

// Decode threads push while the main thread pulls.
TEST(NDISoundMix, PushesFromFourThreadsWhilePulling)
{
    NDISoundMix mix;
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&mix, t] {
            const UUID id = UUID::random();
            const std::vector<float> block(441, 0.1f);
            // Each thread pushes under an id of its own and takes no lock around the mix. Half of
            // them push at 44.1 kHz, where 441 samples become 480, so resampling runs alongside
            // the pulls too.
            for (int i = 0; i < 400; ++i)
                mix.push(id, {block, block}, t % 2 == 0 ? 44100.0 : 48000.0);
        });
    }
    std::size_t pulled = 0;
    std::thread puller([&] {
        while (!done) {
            if (auto block = mix.pull()) {
                ++pulled;
                // Four sources at 0.1 can add up to 0.4 at most; the small margin covers float
                // rounding. More than that would mean samples were counted twice or damaged.
                for (float sample : block->samples)
                    ASSERT_LE(std::fabs(sample), 0.4f + 1e-5f);
            }
        }
    });
    for (auto& thread : threads)
        thread.join();
    // Set only after every push is finished, so the puller runs for the whole time the threads
    // push.
    done = true;
    puller.join();
    // A source that runs dry keeps its place; only removal takes it out of the count.
    EXPECT_EQ(mix.sourceCount(), 4u);
    // Takes what is left, so at least one block is certain even if the puller was never scheduled
    // in time.
    while (mix.pull())
        ++pulled;
    EXPECT_GT(pulled, 0u);
}

} // namespace
