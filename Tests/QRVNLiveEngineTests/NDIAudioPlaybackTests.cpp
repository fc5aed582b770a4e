/*
 * Plays NDI audio frames into a real test sound server and checks what is heard, queued, refused
 * and reported. Two clocks are at work: the server takes sound in real time, while fades and the
 * watch for a lost output move only when a test advances the virtual time. Generated tones go in
 * through append; the tests then record an output's monitor or read the counters, the error, the
 * volume and the queue length. The outputs Headphones and House must exist on the server, with
 * House as the default.
 */
#include "QRVNLiveEngine/NDI/NDIAudioPlayback.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "MediaFixtures.hpp"
#include "SoundServer.hpp"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <numbers>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;

namespace {

// Planar stereo at 48 kHz; a 1 kHz sine at `level`, phase carried on by `offset`.
NDIAudioFrame toneFrame(int samplesPerChannel, float level = 0.5f, std::int64_t offset = 0, int rate = 48000)
{
    NDIAudioFrame frame;
    frame.sampleRate = rate;
    frame.channels = 2;
    frame.samplesPerChannel = samplesPerChannel;
    frame.samples.resize(std::size_t(samplesPerChannel) * 2);
    for (int i = 0; i < samplesPerChannel; ++i) {
        const float value =
            level * float(std::sin(2 * std::numbers::pi * 1000.0 * double(offset + i) / double(rate)));
        frame.samples[std::size_t(i)] = value;
        // The second channel follows the whole first one: with 960 samples per channel it starts
        // at index 960.
        frame.samples[std::size_t(samplesPerChannel + i)] = value;
    }
    return frame;
}

class NDIAudioPlaybackTest : public ::testing::Test {
protected:
    SoundServer::Lock serverLock;
    // Moves only when a test advances it, so fades can be checked at exact moments without
    // waiting.
    QRVNSupport::VirtualTime time;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so without the server each
        // test ends here.
        if (!SoundServer::isRunning())
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }

    // Feeds a 1 kHz tone in 20 ms frames, keeping about 0.1 s queued the way the engine drains
    // a receiver, for `seconds` of real time from when the output starts taking it (a new
    // stream on the sound server may take a moment to start).
    static void playTone(NDIAudioPlayback& playback, double seconds)
    {
        std::int64_t offset = 0;
        QElapsedTimer clock;
        clock.start();
        std::optional<qint64> started;
        while (!started || clock.elapsed() - *started < seconds * 1000) {
            // 960 samples are 20 ms at 48 kHz. The offset grows only when the frame was accepted,
            // so the sine goes on without a jump after a refusal.
            if (playback.queuedDuration() < 0.1 && playback.append(toneFrame(960, 0.5f, offset)))
                offset += 960;
            // Seconds appended minus seconds still queued. With 9600 samples appended (0.2 s) and
            // 0.08 s queued, 0.12 s has been taken and the requested time starts to count.
            const double taken = double(offset) / 48000 - playback.queuedDuration();
            if (!started && taken > 0.1)
                started = clock.elapsed();
            // Ends the loop after 10 s if the output never takes sound, so the caller's checks
            // fail instead of the test hanging.
            if (clock.elapsed() > 10000)
                break;
            // The condition is never true, so this is simply a pause of 5 ms between attempts.
            waitFor([] { return false; }, 0.005);
        }
    }
};

} // namespace

TEST_F(NDIAudioPlaybackTest, ToneIsHeardOnTheChosenOutputOnly)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.0, time);
    std::future<std::vector<float>> headphones;
    std::future<std::vector<float>> house;
    // Gets the stream going before the recordings start, so the silence of its start is not
    // recorded.
    playTone(*playback, 0.3);
    // Recording goes on for 1.2 s, so both run on threads of their own while this one keeps
    // feeding. The 1.5 s of tone below are meant to outlast them.
    headphones = std::async(std::launch::async, [] { return SoundServer::record("Headphones.monitor", 1.2); });
    house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 1.2); });
    playTone(*playback, 1.5);
    const auto heard = headphones.get();
    const auto quiet = house.get();
    ASSERT_GT(heard.size(), 48000u);
    // The median puts up with a short gap in the tone. The other output is judged by its loudest
    // part, so even a brief leak fails.
    EXPECT_NEAR(SoundServer::toneLevels(heard, 1000).median, 0.5, 0.05);
    EXPECT_LT(SoundServer::toneLevels(quiet, 1000).loudest, 0.01);
    EXPECT_TRUE(playback->isPlaying());
    EXPECT_EQ(playback->lastError(), std::nullopt);
    EXPECT_EQ(playback->droppedFrames(), 0u);
}

TEST_F(NDIAudioPlaybackTest, AtMostAQuarterSecondIsQueued)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.0, time);
    // 12000 / 48000 is 0.25 s, and the limit itself is still allowed; one sample more is refused.
    EXPECT_TRUE(playback->append(toneFrame(12000))) << "exactly 0.25 s";
    EXPECT_FALSE(playback->append(toneFrame(12001)));
    EXPECT_EQ(playback->lastError(), QStringLiteral("The NDI audio packet exceeds the live playback buffer."));
    EXPECT_EQ(playback->droppedFrames(), 1u);

    // Two frames of 0.2 s: the second flushes the first and plays alone.
    playback->setPaused(true);
    // Pausing emptied the queue, so the next frames start from nothing. The counters are kept
    // across it.
    playback->setPaused(false);
    EXPECT_TRUE(playback->append(toneFrame(9600)));
    // 0.2 s queued and 0.2 s new would make 0.4 s, over the limit of 0.25 s. The older frame gives
    // way, so the sound stays close to live.
    EXPECT_TRUE(playback->append(toneFrame(9600)));
    // One frame from before the pause and two after it. The flushed frame counts as accepted and
    // also as dropped, next to the oversized one.
    EXPECT_EQ(playback->acceptedFrames(), 3u);
    EXPECT_EQ(playback->droppedFrames(), 2u);
    EXPECT_EQ(playback->lastError(), std::nullopt);
    // The mixer may already have taken up to its device buffer (0.1 s) of the new frame.
    EXPECT_LE(playback->queuedDuration(), 0.2 + 1e-9);
    // Allows for the 0.1 s device buffer and 0.02 s of delay. The upper bound above shows that the
    // first frame is gone.
    EXPECT_GE(playback->queuedDuration(), 0.2 - 0.12);
}

TEST_F(NDIAudioPlaybackTest, FramesThatCannotPlayAreCountedAndNamed)
{
    auto invalid = toneFrame(960);
    // One bad sample is enough to have the whole frame refused.
    invalid.samples[3] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::optional<QString> device;
        NDIAudioFrame frame;
        const char* error;
    };
    const Case cases[] = {
        {"not finite", QStringLiteral("Headphones"), invalid, "The NDI source returned an invalid audio buffer."},
        {"no such output", QStringLiteral("Nowhere"), toneFrame(960),
         "The selected NDI sound output is unavailable. Choose an available output."},
    };
    for (const Case& c : cases) {
        // A new playback for each case, so the counters start at zero.
        auto playback = NDIAudioPlayback::make(c.device, 1.0, time);
        EXPECT_FALSE(playback->append(c.frame)) << c.what;
        EXPECT_EQ(playback->lastError()->toStdString(), c.error) << c.what;
        EXPECT_EQ(playback->droppedFrames(), 1u) << c.what;
        EXPECT_EQ(playback->acceptedFrames(), 0u) << c.what;
    }
    // Other rates and channel counts are converted for the output.
    auto playback = NDIAudioPlayback::make(std::nullopt, 1.0, time);
    NDIAudioFrame surround;
    surround.sampleRate = 44100;
    surround.channels = 6;
    // 441 samples at 44100 Hz are 10 ms; the buffer holds that many for each of the six channels.
    surround.samplesPerChannel = 441;
    surround.samples.assign(441 * 6, 0.1f);
    EXPECT_TRUE(playback->append(surround));
    EXPECT_GT(playback->queuedDuration(), 0.0);
}

TEST_F(NDIAudioPlaybackTest, VolumeIsClampedAndScaledByTheFade)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.5, time);
    EXPECT_EQ(playback->effectiveVolume(), 1.0);
    // Values that are not finite give silence, so infinity becomes 0 and not full volume, unlike
    // the 1.5 above.
    for (double volume : {-0.5, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        playback->setVolume(volume);
        EXPECT_EQ(playback->effectiveVolume(), 0.0) << volume;
    }
    playback->setVolume(0.8);
    ASSERT_TRUE(playback->append(toneFrame(960)));
    playback->fadeOutAndStop(2);
    EXPECT_TRUE(playback->isFadingOut());
    time.advance(1.0);
    // Halfway through the 2 s fade the fade level is 0.5, and it multiplies the set volume: 0.8 *
    // 0.5 = 0.4.
    EXPECT_NEAR(playback->effectiveVolume(), 0.4, 0.005);
    EXPECT_TRUE(playback->append(toneFrame(960))) << "a fading playback still plays";
    time.advance(1.0);
    EXPECT_TRUE(playback->isStopped());
    EXPECT_FALSE(playback->isFadingOut());
    EXPECT_EQ(playback->effectiveVolume(), 0.0);
    EXPECT_EQ(playback->queuedDuration(), 0.0);
    // A finished fade leaves the playback stopped, and it refuses frames until setPaused(false)
    // lifts that.
    EXPECT_FALSE(playback->append(toneFrame(960)));
    EXPECT_EQ(time.scheduledCount(), 0u) << "the fade is over";
}

TEST_F(NDIAudioPlaybackTest, ASecondFadeGoesOnFromTheLevelReached)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.0, time);
    ASSERT_TRUE(playback->append(toneFrame(960)));
    playback->fadeOutAndStop(2);
    time.advance(1.0);
    // The first fade has reached 0.5 after 1 s of 2. The new one runs from there to 0 in 1 s, so
    // halfway through it the volume is 0.25. Starting again from 1 would make the sound jump up.
    playback->fadeOutAndStop(1);
    time.runUntilIdle();
    EXPECT_NEAR(playback->effectiveVolume(), 0.5, 0.01);
    time.advance(0.5);
    EXPECT_NEAR(playback->effectiveVolume(), 0.25, 0.01);
    time.advance(0.5 + NDIAudioPlayback::fadeStepSeconds); // the first step at or past the end
    EXPECT_TRUE(playback->isStopped());

    // Zero, negative or not finite stops at once.
    for (double seconds : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
        // Lifts the stop left by the fade before, without which the append would be refused.
        playback->setPaused(false);
        ASSERT_TRUE(playback->append(toneFrame(960)));
        playback->fadeOutAndStop(seconds);
        EXPECT_TRUE(playback->isStopped()) << seconds;
        EXPECT_EQ(time.scheduledCount(), 0u) << seconds;
    }
}

TEST_F(NDIAudioPlaybackTest, PausingRefusesFramesAndResumingRestarts)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.0, time);
    ASSERT_TRUE(playback->append(toneFrame(960)));
    playback->fadeOutAndStop(2);
    time.advance(0.5);
    // The fade stands at about 0.75 here. Pausing drops both the fade and the queue.
    playback->setPaused(true);
    EXPECT_FALSE(playback->isFadingOut());
    EXPECT_EQ(playback->effectiveVolume(), 1.0) << "the fade level is back at 1 for resuming";
    EXPECT_EQ(playback->queuedDuration(), 0.0);
    EXPECT_FALSE(playback->isPlaying());
    EXPECT_FALSE(playback->append(toneFrame(960)));
    EXPECT_EQ(playback->acceptedFrames(), 1u);
    // Neither the frame refused while paused nor the queue emptied by the pause counts as dropped.
    EXPECT_EQ(playback->droppedFrames(), 0u);
    // A fade asked for while paused stops at once; resuming undoes that too.
    playback->fadeOutAndStop(1);
    EXPECT_TRUE(playback->isStopped());
    playback->setPaused(false);
    EXPECT_FALSE(playback->isStopped());
    EXPECT_EQ(playback->effectiveVolume(), 1.0);
    EXPECT_TRUE(playback->append(toneFrame(960)));
    // The server starts the stream in real time, so playing is waited for and not expected at
    // once.
    EXPECT_TRUE(waitFor([&] { return playback->isPlaying(); }));
}

TEST_F(NDIAudioPlaybackTest, ChangingTheOutputMovesTheSound)
{
    auto playback = NDIAudioPlayback::make(QStringLiteral("Headphones"), 1.0, time);
    // Leaves an error behind on purpose, to show which of the two setDevice calls clears it.
    ASSERT_FALSE(playback->append(toneFrame(12001)));
    playback->setDevice(QStringLiteral("Headphones"));
    EXPECT_TRUE(playback->lastError()) << "the same output changes nothing";
    playback->setDevice(std::nullopt); // the default: House
    EXPECT_EQ(playback->lastError(), std::nullopt);
    playTone(*playback, 0.3);
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 0.8); });
    auto headphones = std::async(std::launch::async, [] { return SoundServer::record("Headphones.monitor", 0.8); });
    playTone(*playback, 1.1);
    EXPECT_NEAR(SoundServer::toneLevels(house.get(), 1000).median, 0.5, 0.05);
    EXPECT_LT(SoundServer::toneLevels(headphones.get(), 1000).loudest, 0.01);
}

TEST_F(NDIAudioPlaybackTest, AnOutputThatGoesAwayIsReportedUntilItReturns)
{
    // An output made for this test alone, because it is taken away halfway through.
    int module = SoundServer::loadNullDevice("SpareOutput");
    ASSERT_GE(module, 0);
    // Loading the module does not mean the device is listed yet, and choosing it too early would
    // make it count as unavailable.
    ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent(QStringLiteral("SpareOutput")); }));
    auto playback = NDIAudioPlayback::make(QStringLiteral("SpareOutput"), 1.0, time);
    playTone(*playback, 0.3);
    ASSERT_TRUE(playback->isPlaying());

    ASSERT_TRUE(SoundServer::unloadModule(module));
    EXPECT_TRUE(waitFor([&] {
        // Each attempt moves the virtual time by one watch interval so that the check for the
        // output runs again, while the real waiting gives the server time to remove the device.
        time.advance(NDIAudioPlayback::outputWatchSeconds);
        return playback->lastError() ==
            QStringLiteral("The selected NDI sound output disconnected. Reconnect it or choose another output.");
    }));
    EXPECT_FALSE(playback->isPlaying());
    // Frames may already have been dropped by now, so the count below is compared with this one.
    const auto dropped = playback->droppedFrames();
    EXPECT_FALSE(playback->append(toneFrame(960)));
    EXPECT_FALSE(playback->append(toneFrame(960)));
    // A frame sent to the missing output replaces the disconnect message, and each refused frame
    // counts as dropped.
    EXPECT_EQ(playback->lastError(),
              QStringLiteral("The selected NDI sound output is unavailable. Choose an available output."));
    EXPECT_EQ(playback->droppedFrames(), dropped + 2);

    module = SoundServer::loadNullDevice("SpareOutput");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent(QStringLiteral("SpareOutput")); }));
    // The same playback finds the returned output by itself, without another setDevice; frames are
    // offered until one is accepted.
    EXPECT_TRUE(waitFor([&] { return playback->append(toneFrame(960)); }));
    EXPECT_TRUE(waitFor([&] { return playback->isPlaying(); }));
    // Released before its output is unloaded, so the playback does not lose the device while still
    // using it.
    playback.reset();
    SoundServer::unloadModule(module);
}
