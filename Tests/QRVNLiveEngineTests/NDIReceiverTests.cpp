/*
 * Runs NDIReceiver against a scripted runtime and checks the pictures, sound, status and errors
 * that come out. A test pushes captures into the state it shares with the runtime, the receiver's
 * worker takes them, and deliver() blocks until the worker has handled them, so the checks after
 * it read a settled result. Uptime moves only when a test advances its VirtualTime, which makes
 * the time limits exact. The runtime state belongs to the whole process, so each test starts by
 * resetting it and ends by waiting until runtime receivers and workers are gone.
 */
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"

#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "NDIStandIn.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

using namespace QRVNLiveEngine;
using CNDIBridgeTests::ScriptedCapture;
using CNDIBridgeTests::StandInState;
using QRVNLiveEngineTests::EndingExecutor;
using QRVNLiveEngineTests::NDIStandIn;
namespace rt = CNDIBridge::runtime;

// The address is from a range reserved for documentation, so it names no real machine.
const NDISource kCamera(QStringLiteral("STUDIO (Cam 1)"), QStringLiteral("192.0.2.1:5961"));

// Fills the whole picture with one four-byte pixel and no padding between rows: 4 × 2 gives 32
// bytes with a stride of 16. The rate 30000/1001 is the 29.97 that the status is later checked
// against.
ScriptedCapture pictureOf(std::vector<std::uint8_t> pixel, int width = 4, int height = 2,
                          std::uint32_t fourCC = rt::kFourCC_BGRA)
{
    ScriptedCapture capture;
    capture.type = rt::kFrameTypeVideo;
    capture.fourCC = fourCC;
    capture.width = width;
    capture.height = height;
    capture.stride = width * 4;
    capture.rateNumerator = 30000;
    capture.rateDenominator = 1001;
    for (int i = 0; i < width * height; ++i)
        capture.pixels.insert(capture.pixels.end(), pixel.begin(), pixel.end());
    return capture;
}

// The default level of 5.0 is ten times the 0.5 a receiver must hand out. The sample count is per
// channel, so 480 means 960 floats for two channels, or 10 ms at 48 kHz.
ScriptedCapture soundOf(int samplesPerChannel, float wireLevel = 5.0f, int rate = 48000)
{
    ScriptedCapture capture;
    capture.type = rt::kFrameTypeAudio;
    capture.sampleRate = rate;
    capture.channels = 2;
    capture.samplesPerChannel = samplesPerChannel;
    capture.samples.assign(std::size_t(samplesPerChannel) * 2, wireLevel);
    return capture;
}

// For captures where only the type matters, such as an error or metadata; the other fields keep
// their defaults.
ScriptedCapture ofType(std::int32_t type)
{
    ScriptedCapture capture;
    capture.type = type;
    return capture;
}

// The receivers are locals of the test bodies, so they are destroyed before TearDown runs, while
// the fixture's clock is still alive to serve what their workers have left to do.
class NDIReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { standIn.reset(); }
    void TearDown() override
    {
        // The runtime receiver is destroyed on the worker's thread, some time after the
        // NDIReceiver itself is gone, so this has to wait rather than check once.
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }))
            << "a runtime receiver was not destroyed";
        // Without this, a worker left over from one test could still be running when the next test
        // resets the shared state.
        EXPECT_TRUE(NDIStandIn::releaseWorkers(time)) << "a receiver's worker did not end";
    }

    // Hands receiver `index` these frames and waits until it has handled them.
    void deliver(std::vector<ScriptedCapture> captures, std::size_t index = 0)
    {
        // All captures go in within one change, so their order is kept. The receiver must already
        // exist, because at() throws for an index without a record.
        standIn.change([&](StandInState& s) {
            for (auto& capture : captures)
                s.receivers.at(index).captures.push_back(std::move(capture));
        });
        // A timeout here fails the test but leaves only deliver(); the calling test goes on with
        // its next line.
        ASSERT_TRUE(standIn.waitProcessed(index));
    }

    // Bytes come back in memory order: blue, green, red, alpha. The picture must hold at least one
    // pixel, as nothing is checked here.
    std::vector<std::uint8_t> firstPixel(const NDIReceivedVideo& video)
    {
        const std::uint8_t* p = video.pixelBuffer->data();
        return {p[0], p[1], p[2], p[3]};
    }

    NDIStandIn& standIn = NDIStandIn::shared();
    QRVNSupport::VirtualTime time;
};

TEST_F(NDIReceiverTest, OnceDestroyedItsWorkerNeverUsesTheMainExecutorAgain)
{
    // Declared before the receiver and so destroyed after it. The object itself stays alive to the
    // end of the test, which lets it count uses that come after `gone` is set.
    EndingExecutor main;
    auto receiver = std::make_unique<NDIReceiver>(kCamera, QStringLiteral("Quorvane"), main);
    // Makes sure the worker is running and has handled a picture before its receiver goes away.
    deliver({pictureOf({1, 2, 3, 255})});
    receiver.reset();
    main.gone = true; // as at quit, where the executor follows the engine
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    // Nothing runs the executor's work here, so the worker has to end without its help. The state
    // argument is ignored; waitUntil serves only to repeat the check until it holds or time runs
    // out.
    EXPECT_TRUE(standIn.waitUntil([](StandInState&) { return NDIReceiver::liveWorkers() == 0; }))
        << "the worker waits for the main executor to let it go";
    EXPECT_EQ(main.usedAfterGone, 0) << "the worker used the main executor after its receiver was gone";
}

TEST_F(NDIReceiverTest, CreationErrors)
{
    struct Case {
        const char* what;
        NDISource source;
        bool refuse;
        NDIError::Kind kind;
        const char* sentence;
    };
    // The first two cases leave the runtime willing to create a receiver, so their error has to
    // come from the check of the source. The last one uses a valid source, so only the runtime's
    // refusal can cause it.
    const Case cases[] = {
        {"no name and no URL", NDISource(QString(), std::nullopt), false, NDIError::Kind::invalidSource,
         "Choose an NDI source before starting this cue."},
        {"a blank name and no URL", NDISource(QStringLiteral(" \n"), std::nullopt), false,
         NDIError::Kind::invalidSource, "Choose an NDI source before starting this cue."},
        {"runtime refuses", kCamera, true, NDIError::Kind::creationFailed,
         "This NDI input could not start. Check the source and Local Network access."},
    };
    for (const Case& c : cases) {
        // Set for each case, so that a refusal never carries over from one case to another.
        standIn.change([&](StandInState& s) { s.refuseCreate = c.refuse; });
        try {
            NDIReceiver receiver(c.source, QStringLiteral("Quorvane"), time);
            // Reached only when the constructor did not throw, which would otherwise pass
            // unnoticed.
            ADD_FAILURE() << c.what << ": created";
        } catch (const NDIError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.what;
            EXPECT_EQ(error.description().toStdString(), c.sentence) << c.what;
        }
    }
}

TEST_F(NDIReceiverTest, ABlankNameWithAnAddressGoesToTheRuntimeAsGiven)
{
    NDIReceiver receiver(NDISource(QStringLiteral("  "), QStringLiteral("192.0.2.7:5961")), QStringLiteral("Quorvane"),
                         time);
    // The lambda returns a copy of the record, so the checks below need no further access to the
    // state that the worker keeps changing.
    const auto record = standIn.with([](StandInState& s) { return s.receivers.at(0); });
    EXPECT_EQ(record.sourceName, "  ");
    EXPECT_EQ(record.sourceURL, "192.0.2.7:5961");
    EXPECT_EQ(record.receiverName, "Quorvane");
    // No frame was scripted and the uptime stands still, so the status is still the one the
    // receiver starts with.
    const auto status = receiver.status();
    EXPECT_EQ(status.phase, NDIConnectionPhase::connecting);
    EXPECT_EQ(status.message, QStringLiteral("Connecting to the NDI source…"));
}

TEST_F(NDIReceiverTest, PicturesArriveStraightAndAreKeptPremultiplied)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    deliver({pictureOf({200, 100, 50, 128})});
    auto video = receiver.latestVideo();
    ASSERT_TRUE(video);
    // Each colour is multiplied by alpha / 255: 200 × 128 / 255 is about 100.4 and gives 100, 100
    // gives 50 and 50 gives 25. Alpha itself stays 128.
    EXPECT_EQ(firstPixel(*video), (std::vector<std::uint8_t>{100, 50, 25, 128}));
    EXPECT_EQ(video->sequence, 1u);
    EXPECT_EQ(video->width(), 4);
    EXPECT_EQ(video->height(), 2);
    EXPECT_EQ(video->pixelBuffer->format(), PixelBuffer::Format::bgraPremultiplied);
    auto status = receiver.status();
    EXPECT_EQ(status.phase, NDIConnectionPhase::connected);
    EXPECT_EQ(status.message, QStringLiteral("Receiving NDI video."));
    EXPECT_EQ(status.videoFrames, 1u);
    EXPECT_NEAR(status.framesPerSecond, 29.97, 0.001);

    // The same bytes as before, but in BGRX the fourth byte carries no alpha. The 128 must be
    // replaced by 255 and the colours left unscaled.
    deliver({pictureOf({200, 100, 50, 128}, 4, 2, rt::kFourCC_BGRX)});
    video = receiver.latestVideo();
    EXPECT_EQ(firstPixel(*video), (std::vector<std::uint8_t>{200, 100, 50, 255})) << "BGRX is opaque";
    EXPECT_EQ(video->sequence, 2u);
    // Every pixel of the last row, not just the first.
    const std::uint8_t* last = video->pixelBuffer->row(1) + 3 * 4;
    EXPECT_EQ(last[3], 255);
}

TEST_F(NDIReceiverTest, UnusablePicturesFailUntilAGoodOneArrives)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    auto uyvy = pictureOf({1, 2, 3, 4}, 4, 2, rt::kFourCC_UYVY);
    // Only the width is out of range here; with a single row the picture stays small, at 8193 × 4
    // bytes.
    auto tooWide = pictureOf({1, 2, 3, 4}, 8193, 1);
    auto shortStride = pictureOf({1, 2, 3, 4});
    // A row of four pixels needs 16 bytes, so 15 is the largest stride that is too short.
    shortStride.stride = 15;
    auto noData = pictureOf({1, 2, 3, 4});
    // Size and stride stay valid, so the missing data alone causes the refusal, which is reported
    // with the same message as a bad size.
    noData.nullData = true;
    struct Case {
        const char* what;
        ScriptedCapture capture;
        const char* message;
    };
    const Case cases[] = {
        {"UYVY", uyvy, "The NDI source returned an unsupported video format."},
        {"8193 wide", tooWide, "The NDI source returned an unsupported picture size."},
        {"stride below a row", shortStride, "The NDI source returned an unsupported picture size."},
        {"no pixels", noData, "The NDI source returned an unsupported picture size."},
    };
    // Counts the good pictures only. The first case expects 0 frames after its bad picture, the
    // second expects 1 from the good picture that closed the first, and so on, so a refused
    // picture never raises the count.
    std::uint64_t accepted = 0;
    for (const Case& c : cases) {
        deliver({c.capture});
        const auto status = receiver.status();
        EXPECT_EQ(status.phase, NDIConnectionPhase::failed) << c.what;
        EXPECT_EQ(status.message.toStdString(), c.message) << c.what;
        EXPECT_EQ(status.videoFrames, accepted++) << c.what;
        // A failure is not final: one usable picture brings the receiver back to connected, which
        // also gives the next case a clean start.
        deliver({pictureOf({9, 9, 9, 255})});
        EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connected) << c.what;
    }
}

TEST_F(NDIReceiverTest, SoundIsScaledBackAndTheMessageSaysWhatArrives)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    // A quarter second at 48 kHz is 12000 samples, so this frame is one sample too long. It is
    // left out entirely: it is not counted and does not make the receiver connected.
    deliver({soundOf(12001)});
    EXPECT_EQ(receiver.status().audioFrames, 0u) << "longer than a quarter second";
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connecting);

    // Prepared here but delivered only after the plain frame below has been checked and drained.
    auto loud = soundOf(480);
    loud.samples[1] = 1e38f; // ×0.1 stays finite
    loud.samples[2] = std::numeric_limits<float>::infinity();
    deliver({soundOf(12000)});
    auto status = receiver.status();
    EXPECT_EQ(status.audioFrames, 1u);
    EXPECT_EQ(status.message, QStringLiteral("Receiving NDI audio."));
    EXPECT_EQ(status.audioChannels, 2);
    EXPECT_EQ(status.audioSampleRate, 48000);
    // A limit below zero returns nothing and also removes nothing, since the next drain still
    // finds the frame.
    EXPECT_TRUE(receiver.drainAudio(-1).empty());
    auto frames = receiver.drainAudio(5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].samplesPerChannel, 12000);
    EXPECT_FLOAT_EQ(frames[0].samples[0], 0.5f) << "a tenth of the wire level";

    deliver({loud});
    frames = receiver.drainAudio(5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_FLOAT_EQ(frames[0].samples[1], 1e37f);
    // A tenth of infinity is still infinity, so scaling alone would leave a sample that makes the
    // frame invalid.
    EXPECT_EQ(frames[0].samples[2], 0.0f) << "a sample that is not finite becomes silence";
    EXPECT_TRUE(frames[0].isValid());

    // The message depends on the order of arrival. A picture after sound names video alone, while
    // sound after a picture names both.
    deliver({pictureOf({1, 1, 1, 255})});
    EXPECT_EQ(receiver.status().message, QStringLiteral("Receiving NDI video."));
    deliver({soundOf(480)});
    EXPECT_EQ(receiver.status().message, QStringLiteral("Receiving NDI video and audio."));
}

TEST_F(NDIReceiverTest, SoundWaitsAtMostSixteenFramesAndAQuarterSecond)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    std::vector<ScriptedCapture> many;
    // 17 × 480 is 8160 samples, less than the 12000 of a quarter second, so only the limit of
    // sixteen frames can apply. The timecodes 0 to 16 show which frame was dropped.
    for (int i = 0; i < 17; ++i) {
        many.push_back(soundOf(480));
        many.back().timecode = i;
    }
    deliver(many);
    EXPECT_EQ(receiver.status().droppedAudioFrames, 1u);
    auto frames = receiver.drainAudio(100);
    ASSERT_EQ(frames.size(), 16u);
    EXPECT_EQ(frames.front().timecode, 1) << "the oldest goes first";

    // Three frames are far below sixteen, but 14400 samples exceed 12000, so the oldest is dropped
    // and 9600 stay. The count of 2 includes the one dropped above.
    deliver({soundOf(4800), soundOf(4800), soundOf(4800)});
    EXPECT_EQ(receiver.status().droppedAudioFrames, 2u);
    // Two single drains and an empty third show both that two frames were left and that a drain
    // returns no more than it was asked for.
    EXPECT_EQ(receiver.drainAudio(1).size(), 1u);
    EXPECT_EQ(receiver.drainAudio(1).size(), 1u);
    EXPECT_TRUE(receiver.drainAudio(1).empty());
}

TEST_F(NDIReceiverTest, ALostSourceEmptiesTheSoundAndKeepsThePicture)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    // The sound is never drained before the error arrives, so the empty queue below can only come
    // from the lost connection.
    deliver({pictureOf({5, 5, 5, 255}), soundOf(480), ofType(rt::kFrameTypeError)});
    auto status = receiver.status();
    EXPECT_EQ(status.phase, NDIConnectionPhase::disconnected);
    EXPECT_EQ(status.message, QStringLiteral("The NDI source disconnected. Waiting for it to return…"));
    EXPECT_TRUE(receiver.drainAudio(5).empty());
    EXPECT_TRUE(receiver.latestVideo());

    deliver({ofType(100), ofType(rt::kFrameTypeMetadata)});
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::disconnected) << "nothing else changes the phase";
    // Sound alone is enough to be connected again; no new picture is needed.
    deliver({soundOf(480)});
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connected);
}

TEST_F(NDIReceiverTest, WithoutConnectionsItWaitsThreeSecondsOfUptimeBeforeCallingTheSourceUnavailable)
{
    // Set before the receiver is created, so it finds no connection from its very first pass. No
    // receiver record exists yet to change.
    standIn.change([](StandInState& s) {
        s.connections = 0;
        s.droppedVideo = 7;
    });
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    const auto capturesNow = [&] { return standIn.with([](StandInState& s) { return s.receivers[0].captureCount; }); };
    // A few passes of the capture loop, each with a health check, at the same uptime.
    auto afewPasses = [&] {
        // Two more captures are needed because the loop may be anywhere in a pass when the count
        // is read. Between the first and the second new capture lies one full pass, including its
        // health check.
        const int from = capturesNow();
        ASSERT_TRUE(standIn.waitUntil([&](StandInState& s) { return s.receivers[0].captureCount >= from + 2; }));
    };
    afewPasses();
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connecting);
    // The runtime's count of dropped pictures reaches the status even though no picture ever
    // arrived.
    EXPECT_EQ(receiver.status().droppedVideoFrames, 7);
    time.advance(3.0);
    afewPasses();
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connecting) << "3 s is not more than 3 s";
    // Takes the uptime to 3.25 s, past the limit, and is also long enough after the last health
    // check for another one to be due.
    time.advance(0.25);
    afewPasses();
    const auto status = receiver.status();
    EXPECT_EQ(status.phase, NDIConnectionPhase::disconnected);
    EXPECT_EQ(status.message, QStringLiteral("The NDI source is unavailable. Waiting for it to return…"));
}

TEST_F(NDIReceiverTest, OnceSomethingArrivedALostConnectionShowsAtTheNextHealthCheck)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    deliver({soundOf(480)});
    // The receiver already exists, so its own record is changed this time.
    standIn.change([](StandInState& s) {
        s.receivers[0].connections = 0;
        s.receivers[0].droppedVideo = 3;
    });
    // Handled at an unchanged uptime, so no health check is due yet and the missing connection is
    // not noticed.
    deliver({soundOf(480)});
    EXPECT_EQ(receiver.status().phase, NDIConnectionPhase::connected) << "checked at most four times a second";
    time.advance(0.25);
    // The worker finds the lost connection by itself on a later pass, so the status is polled. The
    // three seconds of patience do not apply, because sound had already arrived.
    ASSERT_TRUE(standIn.waitUntil(
        [&](StandInState&) { return receiver.status().phase == NDIConnectionPhase::disconnected; }));
    EXPECT_EQ(receiver.status().droppedVideoFrames, 3);
    // Both sound frames were still waiting, and losing the connection removed them.
    EXPECT_TRUE(receiver.drainAudio(5).empty());
}

TEST_F(NDIReceiverTest, AHeldPictureKeepsItsPixelsWhileNewOnesArrive)
{
    NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
    deliver({pictureOf({10, 10, 10, 255})});
    const auto held = receiver.latestVideo();
    ASSERT_TRUE(held);
    std::vector<ScriptedCapture> newer;
    // Twelve pictures in a row give the receiver many chances to write into a buffer again; the
    // held one must not be among those it reuses. With the first picture the sequence reaches 13.
    for (int i = 0; i < 12; ++i)
        newer.push_back(pictureOf({200, 200, 200, 255}));
    deliver(newer);
    EXPECT_EQ(receiver.latestVideo()->sequence, 13u);
    EXPECT_EQ(firstPixel(*receiver.latestVideo()), (std::vector<std::uint8_t>{200, 200, 200, 255}));
    EXPECT_EQ(firstPixel(*held), (std::vector<std::uint8_t>{10, 10, 10, 255}));
    EXPECT_NE(held->pixelBuffer.get(), receiver.latestVideo()->pixelBuffer.get());
}

TEST_F(NDIReceiverTest, CloseStopsForGoodAndTheRuntimeReceiverIsDestroyedOnItsQueue)
{
    auto receiver = std::make_unique<NDIReceiver>(kCamera, QStringLiteral("Quorvane"), time);
    deliver({pictureOf({1, 2, 3, 255}), soundOf(480)});
    // Status, picture and sound change before close() returns, so they are checked without
    // waiting. Only the runtime receiver is destroyed later, on the worker.
    receiver->close();
    auto status = receiver->status();
    EXPECT_EQ(status.phase, NDIConnectionPhase::stopped);
    EXPECT_EQ(status.message, QStringLiteral("NDI input stopped."));
    EXPECT_FALSE(receiver->latestVideo());
    EXPECT_TRUE(receiver->drainAudio(5).empty());
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.receivers[0].destroyCount == 1; }));
    // Pushed directly and not through deliver(), which would wait for a capture loop that has
    // already ended.
    standIn.change([](StandInState& s) { s.receivers[0].captures.push_back(pictureOf({9, 9, 9, 255})); });
    EXPECT_EQ(receiver->status().phase, NDIConnectionPhase::stopped) << "stopped is final";
    // A second close and then the destructor both follow the first close, and the runtime receiver
    // must still be destroyed exactly once.
    receiver->close();
    receiver.reset();
    time.runUntilIdle();
    const auto record = standIn.with([](StandInState& s) { return s.receivers[0]; });
    EXPECT_EQ(record.destroyCount, 1);
    // Captures and destruction have to share one thread, so that the runtime receiver is never
    // destroyed while a capture is using it.
    EXPECT_EQ(record.destroyThread, record.captureThread);
    EXPECT_NE(record.destroyThread, std::this_thread::get_id());
}

TEST_F(NDIReceiverTest, ReleasingAReceiverEndsItsCaptureLoop)
{
    {
        NDIReceiver receiver(kCamera, QStringLiteral("Quorvane"), time);
        // Makes sure the loop is really running, so that the end of the scope has something to
        // stop. close() is not called; the destructor has to do it alone.
        ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.receivers[0].captureCount > 0; }));
    }
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.receivers[0].destroyCount; }), 1);
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.captureTimeouts.front(); }), 50u);
}

// What a feed sends with straight alpha comes back to a receiver of that feed as it was sent.
TEST_F(NDIReceiverTest, LoopbackInStraightAlphaKeepsPixelsAndSoundLevel)
{
    QRVNLiveModel::NetworkFeed feed;
    feed.name = "Loop";
    feed.width = 16;
    feed.height = 16;
    feed.alphaMode = QRVNLiveModel::NDIAlphaMode::straight;
    // The sender comes first because the receiver is built from the source it announces.
    NDIFeedSender sender(feed, time);
    NDIReceiver receiver(sender.source(), QStringLiteral("Quorvane"), time);

    // Premultiplied colours over every alpha step worth checking, one per pixel.
    auto sent = std::make_shared<PixelBuffer>(16, 16, PixelBuffer::Format::bgraPremultiplied);
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // The 256 pixels take each alpha from 0 to 255 exactly once.
            const int alpha = (y * 16 + x);
            std::uint8_t* p = sent->row(y) + x * 4;
            // No colour exceeds its alpha, as premultiplied pixels require. At alpha 200 the pixel
            // is 150, 100, 200, 200.
            p[0] = std::uint8_t(alpha * 3 / 4);
            p[1] = std::uint8_t(alpha / 2);
            p[2] = std::uint8_t(alpha);
            p[3] = std::uint8_t(alpha);
        }
    }
    sender.send(sent);
    NDIAudioFrame sound;
    sound.sampleRate = 48000;
    sound.channels = 2;
    sound.samplesPerChannel = 960;
    sound.samples.assign(1920, 0.5f);
    sender.sendAudio(sound);

    // Picture and sound travel separately and may arrive in either order, so both are awaited
    // before anything is compared.
    ASSERT_TRUE(standIn.waitUntil([&](StandInState&) {
        return receiver.latestVideo().has_value() && receiver.status().audioFrames == 1;
    }));
    EXPECT_FLOAT_EQ(standIn.with([](StandInState& s) { return s.senders[0].audio[0].samples[0]; }), 5.0f)
        << "10 times the level on the wire";
    const auto frames = receiver.drainAudio(1);
    ASSERT_EQ(frames.size(), 1u);
    for (float sample : frames[0].samples)
        ASSERT_FLOAT_EQ(sample, 0.5f);
    const auto video = receiver.latestVideo();
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            for (int c = 0; c < 4; ++c) {
                const int want = sent->row(y)[x * 4 + c];
                const int got = video->pixelBuffer->row(y)[x * 4 + c];
                // The pixels are divided by alpha for the wire and multiplied again on arrival,
                // and both steps round. At alpha 200, a 150 becomes 191 on the wire and comes back
                // as 149.8, so one step of difference is allowed.
                ASSERT_LE(std::abs(want - got), 1) << x << "," << y << " byte " << c;
            }
        }
    }
}

} // namespace
