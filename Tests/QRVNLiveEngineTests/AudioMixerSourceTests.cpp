#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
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

// Flushed sound keeps its slots from the producer until the mixer moves past them, so a flush never
// lets it write over sound the mixer could still be reading.
TEST(AudioMixerSource, FlushedSoundKeepsItsRoomUntilTheMixerMovesPastIt)
{
    AudioMixerSource source(8);
    const auto old = frames(6, 1, 1);
    const auto fresh = frames(8, 0.5f, 0.5f);
    EXPECT_EQ(source.write(old.data(), 6), 6u);
    source.flush();
    EXPECT_EQ(source.write(fresh.data(), 8), 2u); // only the room the mixer never had
    EXPECT_EQ(source.queuedFrames(), 2u);

    source.skipFlushed(); // the mixer's turn, even with nothing to play
    EXPECT_EQ(source.write(fresh.data(), 8), 6u);
    EXPECT_EQ(source.queuedFrames(), 8u);
    std::vector<float> out(2 * 8, 0.0f);
    EXPECT_EQ(source.mixInto(out.data(), 8), 8u);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[15], 0.5f);

    // A full source that is flushed is writable again after the mixer's next turn.
    EXPECT_EQ(source.write(old.data(), 6), 6u);
    EXPECT_EQ(source.write(fresh.data(), 8), 2u);
    source.flush();
    EXPECT_EQ(source.write(fresh.data(), 1), 0u);
    source.skipFlushed();
    EXPECT_EQ(source.write(fresh.data(), 8), 8u);
}

// The decode thread writes and flushes while the mixer thread reads: every frame the mixer
// takes is whole (both channels from one write). ThreadSanitizer checks the slots themselves.
TEST(AudioMixerSource, MixerReadsOnlyWholeFramesWhileTheProducerFlushes)
{
    AudioMixerSource source(64);
    // The mixer's turns, which pace the producer. Relaxed: the pacing must not order the two
    // threads' work on the ring, or ThreadSanitizer could not see a fault there.
    std::atomic<int> passes = 0;
    std::atomic<bool> done = false;
    std::thread producer([&] {
        int next = 0;
        std::vector<float> block;
        auto writeBlock = [&] {
            block.clear();
            for (int f = 0; f < 40; ++f, next = (next + 1) % 1000) {
                block.push_back(static_cast<float>(next));
                block.push_back(static_cast<float>(next));
            }
            return source.write(block.data(), 40);
        };
        auto awaitPass = [&](int count) {
            while (passes.load(std::memory_order_relaxed) < count)
                std::this_thread::yield();
        };
        for (int i = 0; i < 30000; ++i) {
            awaitPass(i / 2);
            if (i % 2 == 1)
                source.flush();
            writeBlock();
        }
        // The last block goes into a ring the mixer has moved past, so it is always heard.
        source.flush();
        awaitPass(passes.load(std::memory_order_relaxed) + 2); // a whole turn after the flush
        EXPECT_EQ(writeBlock(), 40u);
        done = true;
    });
    std::size_t mixed = 0;
    std::size_t torn = 0;
    std::vector<float> out(2 * 48);
    while (!done.load() || source.queuedFrames() > 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        source.skipFlushed();
        const std::size_t count = source.mixInto(out.data(), 48);
        passes.fetch_add(1, std::memory_order_relaxed);
        mixed += count;
        for (std::size_t f = 0; f < count; ++f)
            torn += out[2 * f] != out[2 * f + 1];
    }
    producer.join();
    EXPECT_GE(mixed, 40u);
    EXPECT_EQ(torn, 0u);
}

// Sound written ahead before a fade must fade too: the ramp acts where the mixer reads.
TEST(AudioMixerSource, GainRampActsOnSoundAlreadyWrittenAsTheMixerReadsIt)
{
    AudioMixerSource source(64);
    const auto input = frames(40, 1, 1);
    EXPECT_EQ(source.write(input.data(), 40), 40u);
    source.rampGain(0, 10);
    EXPECT_FLOAT_EQ(source.gain(), 1) << "the ramp starts when the mixer reads";
    std::vector<float> out(2 * 8, 0.0f);
    source.mixInto(out.data(), 8);
    EXPECT_NEAR(out[0], 0.9f, 1e-5);
    EXPECT_NEAR(out[14], 0.2f, 1e-5);
    EXPECT_NEAR(source.gain(), 0.2f, 1e-5);
    out.assign(2 * 8, 0.0f);
    source.mixInto(out.data(), 8);
    EXPECT_NEAR(out[0], 0.1f, 1e-5);
    EXPECT_FLOAT_EQ(out[2], 0);
    EXPECT_FLOAT_EQ(out[14], 0);
    // A new gain replaces the ramp at once, again for what was written before it.
    source.rampGain(1, 1000);
    source.setGain(0.5f);
    out.assign(2 * 8, 0.0f);
    source.mixInto(out.data(), 8);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_FLOAT_EQ(out[14], 0.5f);
}
