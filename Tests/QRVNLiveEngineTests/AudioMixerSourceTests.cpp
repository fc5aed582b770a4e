#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace QRVNLiveEngine;

namespace {
std::vector<float> frames(std::size_t count, float left, float right)
{
    std::vector<float> samples;
    for (std::size_t i = 0; i < count; ++i) {
        samples.push_back(left);
        samples.push_back(right);
    }
    return samples;
}
} // namespace

TEST(AudioMixerSource, MixesWhatWasWrittenTimesTheGainAndAddsToTheOutput)
{
    AudioMixerSource source(64);
    const auto input = frames(10, 0.5f, -0.25f);
    EXPECT_EQ(source.write(input.data(), 10), 10u);
    source.setGain(0.5f);
    std::vector<float> out = frames(16, 0.1f, 0.1f);
    EXPECT_EQ(source.mixInto(out.data(), 16), 10u);
    EXPECT_FLOAT_EQ(out[0], 0.35f);
    EXPECT_FLOAT_EQ(out[1], -0.025f);
    EXPECT_FLOAT_EQ(out[20], 0.1f); // past what was written: untouched
    EXPECT_EQ(source.queuedFrames(), 0u);
}

TEST(AudioMixerSource, AFullSourceDropsWhatDoesNotFitInsteadOfWaiting)
{
    AudioMixerSource source(8);
    const auto input = frames(12, 1, 1);
    EXPECT_EQ(source.write(input.data(), 12), 8u);
    EXPECT_EQ(source.write(input.data(), 1), 0u);
    std::vector<float> out(2 * 4, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 4), 4u);
    EXPECT_EQ(source.write(input.data(), 12), 4u); // wraps around the ring
    EXPECT_EQ(source.queuedFrames(), 8u);
}

TEST(AudioMixerSource, FlushDropsOnlyWhatWasWrittenBeforeIt)
{
    AudioMixerSource source(64);
    const auto old = frames(20, 1, 1);
    const auto fresh = frames(5, 0.5f, 0.5f);
    source.write(old.data(), 20);
    source.flush();
    source.write(fresh.data(), 5);
    EXPECT_EQ(source.queuedFrames(), 5u);
    std::vector<float> out(2 * 10, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 10), 5u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
}

TEST(AudioMixerSource, ASourceThatFellBehindSkipsItsOldestSound)
{
    AudioMixerSource source(64);
    std::vector<float> input;
    for (int i = 0; i < 40; ++i) {
        input.push_back(static_cast<float>(i));
        input.push_back(static_cast<float>(i));
    }
    source.write(input.data(), 40);
    std::vector<float> out(2 * 10, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 10, 5), 10u);
    EXPECT_FLOAT_EQ(out[0], 25.0f); // 40 waiting, 10 taken, 5 kept: frames 25 … 34 go out
    EXPECT_EQ(source.queuedFrames(), 5u);
}
