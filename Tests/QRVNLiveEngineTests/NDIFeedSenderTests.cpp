#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"

#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "NDIStandIn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

using namespace QRVNLiveEngine;
using CNDIBridgeTests::StandInState;
using QRVNLiveModel::NDIAlphaMode;
using QRVNLiveModel::NetworkFeed;
using QRVNLiveEngineTests::EndingExecutor;
using QRVNLiveEngineTests::NDIStandIn;
namespace rt = CNDIBridge::runtime;

// A feed that passes the format check, at the smallest allowed size of 16 × 16 and at 30000/1001,
// about 29.97 fps. Tests that need a bad format change one field of it.
NetworkFeed feedNamed(std::string name, NDIAlphaMode alpha = NDIAlphaMode::off)
{
    NetworkFeed feed;
    feed.name = std::move(name);
    feed.width = 16;
    feed.height = 16;
    feed.frameRate = QRVNLiveModel::VideoFrameRate(30000, 1001);
    feed.alphaMode = alpha;
    return feed;
}

// A picture of one flat premultiplied colour.
std::shared_ptr<const PixelBuffer> picture(std::uint8_t shade, int width = 16, int height = 16,
                                           PixelBuffer::Format format = PixelBuffer::Format::bgraPremultiplied)
{
    auto buffer = std::make_shared<PixelBuffer>(width, height, format);
    // Fills whole rows, padding included. With colour and alpha bytes all equal to shade, no
    // colour exceeds its alpha, so the pixels are valid premultiplied ones, and the first byte
    // sent tells which picture it was.
    std::fill(buffer->data(), buffer->data() + std::size_t(buffer->bytesPerRow()) * std::size_t(height), shade);
    return buffer;
}

NDIAudioFrame sound(int samplesPerChannel, std::int64_t timecode = 0, int rate = 48000, int channels = 2,
                    float level = 0.25f)
{
    NDIAudioFrame frame;
    frame.sampleRate = rate;
    frame.channels = channels;
    frame.samplesPerChannel = samplesPerChannel;
    // The sample count matches the header by construction, so a test breaks exactly the field it
    // means to. Every sample has the same level, so the channel layout does not matter. At 48 kHz,
    // 480 samples per channel last 10 ms.
    frame.samples.assign(std::size_t(samplesPerChannel) * std::size_t(channels), level);
    frame.timecode = timecode;
    return frame;
}

class NDIFeedSenderTest : public ::testing::Test {
protected:
    void SetUp() override { standIn.reset(); }
    void TearDown() override
    {
        // Every worker ends once its sender is gone.
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }))
            << "a runtime sender was not destroyed";
        EXPECT_TRUE(NDIStandIn::releaseWorkers(time)) << "a sender's worker did not end";
    }

    // Identifies a sent picture by its shade. The at() calls throw when the sender or picture is
    // missing, so a wrong index fails the test instead of reading past the end.
    std::uint8_t firstSentByte(std::size_t sender, std::size_t index)
    {
        return standIn.with([&](StandInState& s) { return s.senders.at(sender).video.at(index).rows.at(0); });
    }

    NDIStandIn& standIn = NDIStandIn::shared();
    QRVNSupport::VirtualTime time;
};

TEST_F(NDIFeedSenderTest, CreationChecksFormatThenNameThenTheRuntime)
{
    struct Case {
        const char* what;
        NetworkFeed feed;
        bool refuse;
        const char* sentence;
    };
    auto odd = feedNamed("Main");
    odd.width = 1919;
    odd.height = 1080;
    auto fast = feedNamed("Main");
    fast.frameRate = QRVNLiveModel::VideoFrameRate(121, 1);
    // Wrong in both ways, blank name and odd width: getting the size sentence shows that the
    // format is checked first.
    auto blankAndOdd = feedNamed(" \n\t");
    blankAndOdd.width = 15;
    const char* size = "Choose a picture size from 16 to 8192 pixels with an even width, and 1 to 120 fps.";
    const Case cases[] = {
        {"odd width", odd, false, size},
        {"121 fps", fast, false, size},
        {"the format is checked before the name", blankAndOdd, false, size},
        {"blank name", feedNamed(" \n\t"), false, "Give this NDI feed a name before sending it."},
        {"runtime refuses", feedNamed("Main"), true,
         "NDI could not create this output. Another sender may already be using its name."},
    };
    for (const Case& c : cases) {
        // Set for each case, so the runtime refuses only the last one; the others must fail before
        // the runtime has a say.
        standIn.change([&](StandInState& s) { s.refuseCreate = c.refuse; });
        try {
            NDIFeedSender sender(c.feed, time);
            ADD_FAILURE() << c.what << ": created";
        } catch (const NDIError& error) {
            EXPECT_EQ(error.kind(), NDIError::Kind::creationFailed) << c.what;
            EXPECT_EQ(error.description().toStdString(), c.sentence) << c.what;
        }
    }
    // Neither the rejected feeds nor the refused one may leave a runtime sender behind.
    EXPECT_TRUE(standIn.with([](StandInState& s) { return s.senders.empty(); }));
}

TEST_F(NDIFeedSenderTest, PublishesUnderTheTrimmedNameAndReportsTheRuntimesSource)
{
    {
        NDIFeedSender sender(feedNamed("  Main Feed \n"), time);
        EXPECT_EQ(standIn.with([](StandInState& s) { return s.lastSendName; }), "Main Feed");
        // The source comes from what the runtime published, machine part and address included, and
        // not from the feed's own name.
        EXPECT_EQ(sender.source(), NDISource(QStringLiteral("STAND-IN (Main Feed)"), QStringLiteral("192.0.2.10:5961")));
        const auto status = sender.status();
        // A new sender reports exactly the default status, in which isSending is already true
        // before a picture has gone out.
        EXPECT_EQ(status, QRVNLiveModel::NDISenderStatus{});
        EXPECT_TRUE(status.isSending);
        EXPECT_EQ(sender.diagnostics(), status);
    }
    // When the runtime reports no source, the sender falls back to the feed's name without a URL.
    standIn.change([](StandInState& s) { s.publishNoSource = true; });
    NDIFeedSender unnamed(feedNamed("Side"), time);
    EXPECT_EQ(unnamed.source(), NDISource(QStringLiteral("Side"), std::nullopt));
}

TEST_F(NDIFeedSenderTest, APictureQueuedDuringASendReplacesTheOneWaiting)
{
    NDIFeedSender sender(feedNamed("Main"), time);
    standIn.change([](StandInState& s) { s.holdVideo = true; });
    sender.send(picture(10));
    // Picture 10 must be inside the runtime before the next is queued. Still waiting, it would
    // itself be replaced by 20, and the drop count would be 2.
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; }));
    sender.send(picture(20));
    // Replaces the waiting 20, which counts as one drop. The new size, 20 × 16, also shows that
    // each picture is sent with its own dimensions and not the feed's 16 × 16.
    sender.send(picture(30, 20, 16));
    EXPECT_EQ(sender.status().droppedVideoFrames, 1u);
    standIn.change([](StandInState& s) { s.holdVideo = false; });
    ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return sender.status().videoFrames == 2; }));
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.senders[0].video.size(); }), 2u);
    EXPECT_EQ(firstSentByte(0, 0), 10);
    EXPECT_EQ(firstSentByte(0, 1), 30) << "the newest picture goes next";
    const auto sent = standIn.with([](StandInState& s) { return s.senders[0].video[1].record; });
    // With alpha mode off the picture is announced as BGRX, so receivers ignore the fourth byte
    // although the buffer holds alpha.
    EXPECT_EQ(sent.fourCC, rt::kFourCC_BGRX);
    EXPECT_EQ(sent.rateNumerator, 30000);
    EXPECT_EQ(sent.rateDenominator, 1001);
    EXPECT_EQ(sent.width, 20);
    // Packed rows would be 20 × 4 = 80 bytes; 128 is the buffer's padded row length, so the rows
    // were not repacked on the way.
    EXPECT_EQ(sent.lineStride, 128) << "sent from the buffer's own rows";
    EXPECT_EQ(sender.status().connections, 3);
}

TEST_F(NDIFeedSenderTest, SoundWaitsAtMostSixteenFramesAndAQuarterSecondOldestDroppedFirst)
{
    struct Case {
        const char* what;
        std::vector<int> samplesPerFrame; // at 48 kHz
        std::vector<std::int64_t> sent;   // timecodes that go out, in order
    };
    // At 48 kHz the limit of 0.25 s is 12000 samples. 17 × 480 = 8160 stays below it, so the count
    // of 16 drops frame 0. 3 × 4800 = 14400 passes it, and dropping one leaves 9600. In the last
    // case 4800 + 4800 + 2400 is exactly 12000 and still fits; the further 480 pushes frame 0 out.
    const Case cases[] = {
        {"17 frames of 10 ms", std::vector<int>(17, 480),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"three frames of 0.1 s", {4800, 4800, 4800}, {1, 2}},
        {"a frame that would pass 0.25 s", {4800, 4800, 2400, 480}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        // Each case reads senders[0], so the records of the case before must go first.
        standIn.reset();
        NDIFeedSender sender(feedNamed("Sound"), time);
        // A picture held in the runtime keeps the queue from draining.
        standIn.change([](StandInState& s) { s.holdVideo = true; });
        sender.send(picture(1));
        ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; })) << c.what;
        // The index doubles as timecode, which lets the sent list show both which frames survived
        // and their order.
        for (std::size_t i = 0; i < c.samplesPerFrame.size(); ++i)
            sender.sendAudio(sound(c.samplesPerFrame[i], std::int64_t(i)));
        const std::uint64_t dropped = c.samplesPerFrame.size() - c.sent.size();
        EXPECT_EQ(sender.status().droppedAudioFrames, dropped) << c.what;
        standIn.change([](StandInState& s) { s.holdVideo = false; });
        ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return sender.status().audioFrames == c.sent.size(); }))
            << c.what;
        const auto timecodes = standIn.with([](StandInState& s) {
            std::vector<std::int64_t> list;
            for (const auto& audio : s.senders[0].audio)
                list.push_back(audio.record.timecode);
            return list;
        });
        EXPECT_EQ(timecodes, c.sent) << c.what;
        // Dropping for lack of room is counted, but it is not reported as an error.
        EXPECT_EQ(sender.status().lastError, std::nullopt) << c.what;
        sender.close();
        // The worker has to be done with the runtime before the next round resets the state it
        // writes to.
        ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    }
}

TEST_F(NDIFeedSenderTest, InvalidSoundIsRefusedWithASentenceAndCountsNothing)
{
    NDIFeedSender sender(feedNamed("Sound"), time);
    auto mismatched = sound(960);
    // 960 samples in two channels need 1920 values, so this frame is one short.
    mismatched.samples.resize(1919);
    auto notFinite = sound(960);
    notFinite.samples[5] = std::numeric_limits<float>::quiet_NaN();
    auto infinite = sound(960);
    infinite.samples[0] = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        NDIAudioFrame frame;
    };
    // Each frame breaks one rule. 14400 samples at 48 kHz last 0.3 s, more than the whole queue
    // may hold, so that packet is refused outright rather than queued. The 65-channel frame
    // carries all its samples, so only the channel count is at fault.
    const Case cases[] = {
        {"0.3 s", sound(14400)},
        {"1919 samples for 2 × 960", mismatched},
        {"a NaN sample", notFinite},
        {"an infinite sample", infinite},
        {"65 channels", sound(960, 0, 48000, 65)},
        {"rate 0", sound(960, 0, 0)},
        {"no samples", sound(0)},
    };
    for (const Case& c : cases) {
        sender.sendAudio(c.frame);
        // Read without waiting: the refusal is recorded before sendAudio returns, and a refused
        // frame counts neither as dropped nor as sent.
        const auto status = sender.status();
        EXPECT_EQ(status.lastError, "NDI audio has an invalid format or an oversized packet.") << c.what;
        EXPECT_EQ(status.droppedAudioFrames, 0u) << c.what;
        EXPECT_EQ(status.audioFrames, 0u) << c.what;
    }
    // Closing and waiting for the runtime sender to go ends all sending, so no sound can arrive
    // after the check below.
    sender.close();
    EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    EXPECT_TRUE(standIn.with([](StandInState& s) { return s.senders[0].audio.empty(); }));
}

TEST_F(NDIFeedSenderTest, PicturesTheBridgeCannotSendSetAnErrorThatTheNextGoodPictureClears)
{
    NDIFeedSender sender(feedNamed("Main"), time);
    struct Case {
        const char* what;
        std::shared_ptr<const PixelBuffer> picture;
        const char* error;
    };
    const Case cases[] = {
        {"a 4:2:0 picture", picture(1, 16, 16, PixelBuffer::Format::yuv420Biplanar), "NDI requires a BGRA picture."},
        {"an odd width", picture(1, 15, 16), "NDI could not send this picture size or format."},
    };
    for (const Case& c : cases) {
        // A refused picture raises no frame count to wait for. The test instead notes the number
        // of connection queries and waits for the next one as the sign that the worker has dealt
        // with this picture.
        const auto queries = standIn.with([](StandInState& s) { return s.senders[0].connectionQueries; });
        sender.send(c.picture);
        ASSERT_TRUE(standIn.waitUntil([&](StandInState& s) { return s.senders[0].connectionQueries > queries; }));
        const auto status = sender.status();
        EXPECT_EQ(status.lastError, c.error) << c.what;
        EXPECT_EQ(status.videoFrames, 0u) << c.what;
    }
    sender.send(picture(1));
    ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return sender.status().videoFrames == 1; }));
    EXPECT_EQ(sender.status().lastError, std::nullopt);
    // The refused pictures never reached the runtime: the good one is its single record.
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.senders[0].video.size(); }), 1u);
}

TEST_F(NDIFeedSenderTest, FrameRateIsMeasuredOverAtLeastOneSecondOfUptime)
{
    NDIFeedSender sender(feedNamed("Main"), time);
    // Waits for each picture to be counted before time moves on, so every send has a known virtual
    // time and none is replaced in the queue. A failed ASSERT leaves just this lambda, not the
    // test.
    auto sendAt = [&](double advance, std::uint64_t count) {
        time.advance(advance);
        sender.send(picture(1));
        ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return sender.status().videoFrames == count; }));
    };
    sendAt(0, 1);
    sendAt(0.5, 2);
    EXPECT_EQ(sender.status().framesPerSecond, 0) << "not yet a second";
    sendAt(0.5, 3);
    // Pictures went out at 0, 0.5 and 1.0 s: three in one second, the first included.
    EXPECT_DOUBLE_EQ(sender.status().framesPerSecond, 3.0);
    sendAt(1.0, 4);
    sendAt(1.0, 5);
    // Measuring starts afresh after each result. The last second, from 2.0 to 3.0, saw one
    // picture, so the rate is 1 and not an average over all five.
    EXPECT_DOUBLE_EQ(sender.status().framesPerSecond, 1.0);
}

TEST_F(NDIFeedSenderTest, CloseDropsWhatWaitsAndCompletesOnTheSendersQueueOnceTheRuntimeSenderIsGone)
{
    auto sender = std::make_unique<NDIFeedSender>(feedNamed("Main"), time);
    standIn.change([](StandInState& s) { s.holdVideo = true; });
    sender->send(picture(1));
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; }));
    // This picture and the sound after it wait behind the held one, and close must discard both.
    sender->send(picture(2));
    sender->sendAudio(sound(960));

    // The value -1 stands for a completion that has not run; 0 would mean it ran before the
    // runtime sender was destroyed.
    std::atomic<int> destroyedBeforeCompletion{-1};
    std::atomic<bool> completionOnQueue{false};
    sender->close([&] {
        const auto record = standIn.with([](StandInState& s) { return s.senders[0]; });
        completionOnQueue = record.destroyThread == std::this_thread::get_id();
        destroyedBeforeCompletion = record.destroyCount; // last: the test waits for it
    });
    // Close takes effect in the status at once, although the worker is still stuck in the held
    // send.
    auto status = sender->status();
    EXPECT_FALSE(status.isSending);
    EXPECT_EQ(status.connections, 0);
    EXPECT_EQ(status.framesPerSecond, 0);
    sender->send(picture(3));
    sender->sendAudio(sound(960));
    // Zero also shows that picture 2, thrown away by close itself, is not counted as a drop.
    EXPECT_EQ(sender->status().droppedVideoFrames, 0u) << "a closed sender ignores pictures";

    standIn.change([](StandInState& s) { s.holdVideo = false; });
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    // The completion follows the destruction, so a live count of zero does not yet mean it has
    // run. It writes to locals of this test, which must not return before then.
    ASSERT_TRUE(standIn.waitUntil([&](StandInState&) { return destroyedBeforeCompletion != -1; }));
    EXPECT_EQ(destroyedBeforeCompletion, 1);
    EXPECT_TRUE(completionOnQueue);
    sender->close();
    sender.reset();
    time.runUntilIdle();
    const auto record = standIn.with([](StandInState& s) { return s.senders[0]; });
    EXPECT_EQ(record.destroyCount, 1) << "closing twice destroys once";
    EXPECT_EQ(record.video.size(), 1u) << "only the picture already in the runtime went out";
    EXPECT_TRUE(record.audio.empty());
    EXPECT_EQ(record.destroyThread, record.sendThread) << "destroyed on the queue that sent";
    EXPECT_NE(record.destroyThread, std::this_thread::get_id());
}

TEST_F(NDIFeedSenderTest, ReleasingTheSenderDestroysTheRuntimeSenderOnItsQueue)
{
    {
        // No close() here: the destructor alone has to end the worker and the runtime sender. The
        // picture may or may not have gone out by then, so the test does not check it.
        NDIFeedSender sender(feedNamed("Main"), time);
        sender.send(picture(1));
    }
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    const auto record = standIn.with([](StandInState& s) { return s.senders[0]; });
    EXPECT_EQ(record.destroyCount, 1);
    EXPECT_NE(record.destroyThread, std::this_thread::get_id());
}

TEST_F(NDIFeedSenderTest, OnceDestroyedItsWorkerNeverUsesTheMainExecutorAgain)
{
    EndingExecutor main;
    auto sender = std::make_unique<NDIFeedSender>(feedNamed("Main"), main);
    standIn.change([](StandInState& s) { s.holdVideo = true; });
    sender->send(picture(1));
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; }));
    // The destructor has to return while the send is still held, because the hold is lifted only
    // further down.
    sender.reset();
    main.gone = true; // as at quit, where the executor follows the engine
    standIn.change([](StandInState& s) { s.holdVideo = false; });
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    // The worker can outlive the runtime sender by a moment, so its end is awaited separately. It
    // must come without the main executor being run.
    EXPECT_TRUE(standIn.waitUntil([](StandInState&) { return NDIFeedSender::liveWorkers() == 0; }))
        << "the worker waits for the main executor to let it go";
    EXPECT_EQ(main.usedAfterGone, 0) << "the worker used the main executor after its sender was gone";
}

// Many threads hand over pictures and sound at once while the sender sends and closes; every
// picture the runtime took is counted. Repeated, since a close rarely lands inside a send.
TEST_F(NDIFeedSenderTest, PicturesAndSoundFromSeveralThreadsWhileClosing)
{
    for (int round = 0; round < 40; ++round) {
        standIn.reset();
        // Each thread holds its own share, so the sender stays alive for calls made after close.
        auto sender = std::make_shared<NDIFeedSender>(feedNamed("Busy"), time);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([sender, t] {
                for (int i = 0; i < 200; ++i) {
                    sender->send(picture(std::uint8_t(t)));
                    sender->sendAudio(sound(480, i));
                }
            });
        }
        std::atomic<bool> completed{false};
        // Closing before the first picture is out would miss the overlap the test is after.
        standIn.waitUntil([](StandInState& s) { return !s.senders.empty() && !s.senders[0].video.empty(); });
        sender->close([&] { completed = true; });
        for (auto& thread : threads)
            thread.join();
        // Waits for both signs, since the counters are final only when the worker has finished. An
        // ordinary mismatch of one would be a picture sent during close and left uncounted.
        ASSERT_TRUE(standIn.waitUntil([&](StandInState& s) { return completed && s.liveInstances == 0; }))
            << "round " << round;
        const auto status = sender->status();
        const auto sent = standIn.with([](StandInState& s) { return s.senders[0].video.size(); });
        ASSERT_EQ(status.videoFrames, sent) << "round " << round;
        ASSERT_FALSE(status.isSending) << "round " << round;
    }
}

// The runtime is still sending a picture when the sender closes: that picture went out, so it
// counts, and the closed sender never reads the main executor's clock for it.
TEST_F(NDIFeedSenderTest, APictureTheRuntimeTookAsTheSenderClosedIsCounted)
{
    EndingExecutor main;
    auto sender = std::make_unique<NDIFeedSender>(feedNamed("Main"), main);
    standIn.change([](StandInState& s) { s.holdVideo = true; });
    sender->send(picture(1));
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.videoSendsHeld == 1; }));
    // Unlike the release test, the sender object stays alive after closing, so its status can
    // still be read once the held send has ended.
    sender->close();
    main.gone = true;
    standIn.change([](StandInState& s) { s.holdVideo = false; });
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
    EXPECT_EQ(standIn.with([](StandInState& s) { return s.senders[0].video.size(); }), 1u);
    EXPECT_EQ(sender->status().videoFrames, 1u) << "a picture the runtime sent went uncounted";
    EXPECT_EQ(main.usedAfterGone, 0) << "the closed sender read the main executor";
}

} // namespace
