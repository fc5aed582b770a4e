/*
 * Feeds hand-made sample buffers to a VideoAudioTapState and checks what its sink receives. A test
 * installs a sink, prepares a format, may set a gain, then calls deliver() with buffers and a
 * frame count; the sink runs within that call, so results can be read as soon as it returns. The
 * cases cover splitting channels, scaling, short or absent data, and a sink that calls back into
 * the tap.
 */
#include "QRVNLiveEngine/Media/VideoAudioTapState.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <thread>

using namespace QRVNLiveEngine;

namespace {

// Keeps only the latest delivery, so a test that expects exactly one also checks `calls`.
struct Capture {
    std::vector<std::vector<float>> channels;
    double sampleRate = 0;
    int calls = 0;
};

// The sink holds a reference, so `capture` must outlive the last deliver() that can reach it.
VideoAudioSink capturing(Capture& capture)
{
    return [&capture](const std::vector<std::vector<float>>& channels, double rate) {
        capture.channels = channels;
        capture.sampleRate = rate;
        ++capture.calls;
    };
}

// The two rates differ, so a rate not taken from the prepared format shows up in the tests.
const AudioTapFormat interleavedStereo{AudioTapFormat::Encoding::float32, 44100, 2, true};
const AudioTapFormat planarStereo{AudioTapFormat::Encoding::float32, 48000, 2, false};

} // namespace

TEST(VideoAudioTapState, InterleavedStereoSplitsEvenAndOddPositionsTimesTheGain)
{
    VideoAudioTapState tap;
    Capture capture;
    tap.setSink(capturing(capture));
    tap.prepare(interleavedStereo);
    tap.setGain(0.5f);
    // 512 frames of two channels. The ramp makes each sample distinct, so swapped or shifted
    // channels fail: frame 3 must give samples 6 and 7, halved.
    std::vector<float> samples(1024);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(i) / 1024.0f;
    const AudioTapBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    tap.deliver({&buffer, 1}, 512);

    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.sampleRate, 44100);
    ASSERT_EQ(capture.channels.size(), 2u);
    ASSERT_EQ(capture.channels[0].size(), 512u);
    ASSERT_EQ(capture.channels[1].size(), 512u);
    for (std::size_t i = 0; i < 512; ++i) {
        EXPECT_FLOAT_EQ(capture.channels[0][i], samples[2 * i] * 0.5f);
        EXPECT_FLOAT_EQ(capture.channels[1][i], samples[2 * i + 1] * 0.5f);
    }
}

TEST(VideoAudioTapState, PlanarBuffersGiveOneListEachCutToTheirSize)
{
    VideoAudioTapState tap;
    Capture capture;
    tap.setSink(capturing(capture));
    tap.prepare(planarStereo);
    std::vector<float> left(512, 0.25f);
    std::vector<float> right(512, -0.5f);
    // 2048 bytes hold 512 floats, so each full list stops at 512 although 1024 frames are asked
    // for. Three lists come out of a two-channel format: the buffers decide the number.
    const AudioTapBuffer buffers[] = {
        {left.data(), 2048}, {nullptr, 0}, {right.data(), 2048}, {left.data(), 2}};
    tap.deliver(buffers, 1024);

    ASSERT_EQ(capture.calls, 1);
    EXPECT_EQ(capture.sampleRate, 48000);
    ASSERT_EQ(capture.channels.size(), 3u); // the buffer without data is skipped
    EXPECT_EQ(capture.channels[0], left);
    EXPECT_EQ(capture.channels[1], right);
    EXPECT_TRUE(capture.channels[2].empty()); // fewer than 4 bytes
}

TEST(VideoAudioTapState, DeliversNothingWhenItCannot)
{
    struct Case {
        const char* name;
        bool sink;
        AudioTapFormat format;
        long frames;
        bool emptyList;
    };
    const Case cases[] = {
        {"no sink", false, interleavedStereo, 256, false},
        {"16-bit integer format", true, {AudioTapFormat::Encoding::signedInteger16, 48000, 2, true}, 256, false},
        {"zero sample rate", true, {AudioTapFormat::Encoding::float32, 0, 2, true}, 256, false},
        {"no frames", true, interleavedStereo, 0, false},
        {"empty buffer list", true, interleavedStereo, 256, true},
        {"planar without data", true, planarStereo, 256, true},
    };
    // 512 floats are 256 stereo frames, enough for each request below, so a short buffer is never
    // why nothing arrives.
    std::vector<float> samples(512, 1.0f);
    const AudioTapBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    for (const auto& c : cases) {
        // A new tap for each case, so no sink or format carries over from the one before.
        VideoAudioTapState tap;
        Capture capture;
        if (c.sink)
            tap.setSink(capturing(capture));
        tap.prepare(c.format);
        tap.deliver(c.emptyList ? std::span<const AudioTapBuffer>() : std::span<const AudioTapBuffer>(&buffer, 1),
            c.frames);
        EXPECT_EQ(capture.calls, 0) << c.name;
    }
}

TEST(VideoAudioTapState, NeverReadsPastAShortInterleavedBuffer)
{
    // Asked for more frames than the buffer holds: the missing part is silence, not memory.
    VideoAudioTapState tap;
    Capture capture;
    tap.setSink(capturing(capture));
    tap.prepare(interleavedStereo);
    std::vector<float> samples(8, 1.0f); // 4 frames
    const AudioTapBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    tap.deliver({&buffer, 1}, 6);
    ASSERT_EQ(capture.channels.size(), 2u);
    // Eight samples fill frames 0 to 3; frames 4 and 5 become zeros, so the list keeps the
    // requested length, unlike a planar one.
    EXPECT_EQ(capture.channels[0], (std::vector<float>{1, 1, 1, 1, 0, 0}));
}

TEST(VideoAudioTapState, SinkThatChangesTheGainFromInsideItsCallDoesNotDeadlock)
{
    // Setting the level or the sink from inside a sink doesn't hang the thread: a sink never runs
    // under the state's lock.
    auto tap = std::make_shared<VideoAudioTapState>();
    int calls = 0;
    // A raw pointer, because a shared one inside the tap's own sink would keep the tap alive for
    // good.
    tap->setSink([tap = tap.get(), &calls](const std::vector<std::vector<float>>&, double) {
        tap->setGain(0.25f);
        // Replaces the sink that is running. The next line still uses this closure's capture, so
        // the tap must keep the old sink alive until it returns.
        tap->setSink([&calls](const std::vector<std::vector<float>>&, double) { ++calls; });
        ++calls;
    });
    tap->prepare(interleavedStereo);
    std::vector<float> samples(64, 1.0f);
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    // Tap, samples and promise are captured by value because a worker detached after the time-out
    // outlasts the test's own copies.
    std::thread worker([tap, samples, done] {
        const AudioTapBuffer buffer{samples.data(), samples.size() * sizeof(float)};
        tap->deliver({&buffer, 1}, 32);
        tap->deliver({&buffer, 1}, 32);
        done->set_value();
    });
    // A plain join would hang the whole run on a deadlock. Detaching comes before FAIL() returns,
    // since destroying a joinable thread ends the process.
    if (finished.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        worker.detach();
        FAIL() << "deliver() deadlocked";
    }
    worker.join();
    // One call from each sink: the second delivery reached the replacement.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(tap->gain(), 0.25f);
}
