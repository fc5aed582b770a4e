#include "CNDIBridge/NDIBridge.hpp"

#include "StandInRuntime.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace rt = CNDIBridge::runtime;
using CNDIBridgeTests::StandInState;

// The state is static and shared by the whole suite, so tests must not keep pointers or references
// into its lists beyond their own end.
class NDIBridge : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char error[2048] = {};
        ASSERT_TRUE(qrvn_ndi_load(QRVN_NDI_STANDIN, error, sizeof error)) << error;
        // RTLD_NOLOAD only finds a library that is already in the process. The test therefore gets
        // the very copy the bridge bound, and with it the same state; a fresh load could hide a
        // bridge that bound something else.
        void* library = dlopen(QRVN_NDI_STANDIN, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(library, nullptr);
        auto stateFn = reinterpret_cast<CNDIBridgeTests::StandInStateFn>(dlsym(library, "standin_state"));
        ASSERT_NE(stateFn, nullptr);
        standIn = stateFn();
    }

    // Assigns into the existing object, so the pointer stays good while switches such as
    // refuseCreate and all recorded calls go back to their defaults.
    void SetUp() override { *standIn = StandInState{}; }
    void TearDown() override { EXPECT_EQ(standIn->liveInstances, 0) << "a runtime instance was not destroyed"; }

    static StandInState* standIn;
};

// Null until SetUpTestSuite has succeeded.
StandInState* NDIBridge::standIn = nullptr;

// Joins the pixels without padding, four bytes each in the order blue, green, red, alpha, which
// makes the result directly comparable with packed rows.
std::vector<uint8_t> pixelsOf(std::initializer_list<std::initializer_list<uint8_t>> pixels)
{
    std::vector<uint8_t> bytes;
    for (const auto& pixel : pixels) {
        bytes.insert(bytes.end(), pixel.begin(), pixel.end());
    }
    return bytes;
}

// Valid indexes run from 0 to one below the count of the last fetch; the first index past it gives
// null for both name and URL.
TEST_F(NDIBridge, FinderListsSourcesUntilIndexEqualsCount)
{
    standIn->sourceNames = {"STUDIO (Cam 1)", "STUDIO (Cam 2)"};
    standIn->sourceURLs = {"192.0.2.1:5961", "192.0.2.2:5961"};
    qrvn_ndi_finder* finder = qrvn_ndi_find_create();
    ASSERT_NE(finder, nullptr);
    EXPECT_TRUE(standIn->lastShowLocalSources);
    EXPECT_FALSE(standIn->lastFindHadGroupsOrIPs);

    EXPECT_EQ(qrvn_ndi_find_name(finder, 0), nullptr) << "nothing is listed before the first fetch";
    EXPECT_EQ(qrvn_ndi_find_sources(finder, 0), 2u);
    EXPECT_TRUE(standIn->waitTimeouts.empty()) << "a zero timeout must not wait";
    EXPECT_STREQ(qrvn_ndi_find_name(finder, 1), "STUDIO (Cam 2)");
    EXPECT_STREQ(qrvn_ndi_find_url(finder, 0), "192.0.2.1:5961");
    EXPECT_EQ(qrvn_ndi_find_name(finder, 2), nullptr);
    EXPECT_EQ(qrvn_ndi_find_url(finder, 2), nullptr);

    // Only the names are cleared. The next fetch has to replace the finder's list, so that index
    // 0, valid a moment ago, gives null again.
    standIn->sourceNames.clear();
    EXPECT_EQ(qrvn_ndi_find_sources(finder, 250), 0u);
    // The timeout reaches the runtime as one wait of the full 250 ms when no shutdown cuts it
    // short.
    EXPECT_EQ(standIn->waitTimeouts, std::vector<uint32_t>{250});
    EXPECT_EQ(qrvn_ndi_find_name(finder, 0), nullptr);
    qrvn_ndi_find_destroy(finder);

    // Null handles get an empty answer instead of a crash, and destroying null does nothing.
    EXPECT_EQ(qrvn_ndi_find_sources(nullptr, 100), 0u);
    EXPECT_EQ(qrvn_ndi_find_name(nullptr, 0), nullptr);
    EXPECT_EQ(qrvn_ndi_find_url(nullptr, 0), nullptr);
    qrvn_ndi_find_destroy(nullptr);

    // A refusal by the runtime has to come out as null. No handle exists then, so nothing is left
    // to destroy.
    standIn->refuseCreate = true;
    EXPECT_EQ(qrvn_ndi_find_create(), nullptr);
}

TEST_F(NDIBridge, SenderIsPublishedUnclockedUnderItsName)
{
    EXPECT_EQ(qrvn_ndi_send_create(nullptr), nullptr);
    EXPECT_EQ(qrvn_ndi_send_create(""), nullptr);
    // Both unusable names were turned away without leaving an instance in the runtime.
    EXPECT_EQ(standIn->liveInstances, 0);

    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Main Feed");
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(standIn->lastSendName, "Main Feed");
    // With clocking on, NDI holds back the sending thread to keep the frame rate; off, the caller
    // sets the pace.
    EXPECT_FALSE(standIn->lastClockVideo);
    EXPECT_FALSE(standIn->lastClockAudio);
    // The name comes from the source the runtime published, not from the text given at creation,
    // so it carries the machine part in front.
    EXPECT_STREQ(qrvn_ndi_send_name(sender), "STAND-IN (Main Feed)");
    EXPECT_STREQ(qrvn_ndi_send_url(sender), "192.0.2.10:5961");
    EXPECT_EQ(qrvn_ndi_send_connections(sender), 3);
    // A timeout of 0 asks for the present count without waiting for a receiver to connect.
    EXPECT_EQ(standIn->connectionTimeouts, std::vector<uint32_t>{0});
    standIn->publishNoSource = true;
    EXPECT_EQ(qrvn_ndi_send_name(sender), nullptr);
    EXPECT_EQ(qrvn_ndi_send_url(sender), nullptr);
    qrvn_ndi_send_destroy(sender);

    EXPECT_EQ(qrvn_ndi_send_name(nullptr), nullptr);
    EXPECT_EQ(qrvn_ndi_send_url(nullptr), nullptr);
    EXPECT_EQ(qrvn_ndi_send_connections(nullptr), 0);
    qrvn_ndi_send_destroy(nullptr);

    standIn->refuseCreate = true;
    EXPECT_EQ(qrvn_ndi_send_create("Main Feed"), nullptr);
}

TEST_F(NDIBridge, SendVideoRefusesBadFormats)
{
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Checks");
    ASSERT_NE(sender, nullptr);
    // Holds two rows of 1920 pixels, 15360 bytes. Several refused cases describe more than that,
    // so the format has to be rejected before any pixel is read.
    std::vector<uint8_t> pixels(size_t(1920) * 4 * 2);
    struct Case {
        const char* what;
        int32_t width, height, stride, numerator, denominator, alphaMode;
    };
    // Most rows break a single limit of an otherwise valid picture. The odd width of 1919 needs
    // 7676 bytes and its stride of 7680 is enough, so only the parity is wrong. A stride of 7679
    // is one byte short for 1920 pixels. The rate 120001/1001 is about 119.9, below 120, so only
    // the limit on the numerator can refuse it, while 1/2 is half a frame per second.
    const Case refused[] = {
        {"odd width", 1919, 2, 1920 * 4, 30, 1, 0},
        {"zero width", 0, 2, 1920 * 4, 30, 1, 0},
        {"negative width", -2, 2, 1920 * 4, 30, 1, 0},
        {"width above 8192", 8194, 2, 8194 * 4, 30, 1, 0},
        {"zero height", 1920, 0, 1920 * 4, 30, 1, 0},
        {"height above 8192", 1920, 8193, 1920 * 4, 30, 1, 0},
        {"stride short of a row", 1920, 2, 7679, 30, 1, 0},
        {"negative stride", 1920, 2, -7680, 30, 1, 0},
        {"rate above 120", 1920, 2, 1920 * 4, 121, 1, 0},
        {"rate below 1", 1920, 2, 1920 * 4, 1, 2, 0},
        {"zero numerator", 1920, 2, 1920 * 4, 0, 1, 0},
        {"zero denominator", 1920, 2, 1920 * 4, 30, 0, 0},
        {"numerator above 120000", 1920, 2, 1920 * 4, 120001, 1001, 0},
        {"alpha mode 3", 1920, 2, 1920 * 4, 30, 1, 3},
        {"negative alpha mode", 1920, 2, 1920 * 4, 30, 1, -1},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(qrvn_ndi_send_video(sender, pixels.data(), c.width, c.height, c.stride, c.numerator,
                                         c.denominator, c.alphaMode))
            << c.what;
    }
    EXPECT_FALSE(qrvn_ndi_send_video(sender, nullptr, 2, 2, 8, 30, 1, 0));
    EXPECT_FALSE(qrvn_ndi_send_video(nullptr, pixels.data(), 2, 2, 8, 30, 1, 0));
    // One check after all the refusals: none of them may have reached the runtime.
    EXPECT_TRUE(standIn->sentVideo.empty());

    // The largest picture at the highest rate goes through; the runtime only reads it.
    const size_t largest = size_t(8192) * 8192 * 4;
    auto* big = static_cast<uint8_t*>(std::calloc(largest, 1));
    ASSERT_NE(big, nullptr);
    standIn->expectedCallerPixels = big;
    standIn->recordPixels = false;
    EXPECT_TRUE(qrvn_ndi_send_video(sender, big, 8192, 8192, 8192 * 4, 120000, 1001, 0));
    // Can be freed before the checks, because they look at the recorded flag and not at the
    // pixels.
    std::free(big);
    ASSERT_EQ(standIn->sentVideo.size(), 1u);
    EXPECT_TRUE(standIn->sentVideo[0].dataIsCallers);
    qrvn_ndi_send_destroy(sender);
}

TEST_F(NDIBridge, OpaqueAndStraightPicturesGoOutUncopied)
{
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Pass");
    ASSERT_NE(sender, nullptr);
    // Two rows of two pixels with a padded stride of three pixels.
    std::vector<uint8_t> pixels(2 * 12, 7);
    standIn->expectedCallerPixels = pixels.data();
    ASSERT_TRUE(qrvn_ndi_send_video(sender, pixels.data(), 2, 2, 12, 30000, 1001, 0));
    // Alpha mode 2 marks straight alpha, which already has the form NDI expects; it differs from
    // mode 0 only in being labelled BGRA instead of BGRX.
    ASSERT_TRUE(qrvn_ndi_send_video(sender, pixels.data(), 2, 2, 12, 25, 1, 2));
    ASSERT_EQ(standIn->sentVideo.size(), 2u);

    const rt::VideoFrame& opaque = standIn->sentVideo[0].record;
    EXPECT_TRUE(standIn->sentVideo[0].dataIsCallers);
    EXPECT_EQ(opaque.fourCC, rt::kFourCC_BGRX);
    EXPECT_EQ(opaque.width, 2);
    EXPECT_EQ(opaque.height, 2);
    // The caller's padded stride is passed on as it is, 12 bytes for 8 bytes of pixels, since the
    // rows aren't repacked.
    EXPECT_EQ(opaque.lineStride, 12);
    EXPECT_EQ(opaque.rateNumerator, 30000);
    EXPECT_EQ(opaque.rateDenominator, 1001);
    EXPECT_FLOAT_EQ(opaque.pictureAspectRatio, 1.0f);
    EXPECT_EQ(opaque.frameFormat, rt::kFrameFormatProgressive);
    // In NDI this timecode value asks the runtime to make up the timecode itself.
    EXPECT_EQ(opaque.timecode, INT64_MAX);
    EXPECT_EQ(opaque.metadata, nullptr);
    EXPECT_EQ(opaque.timestamp, 0);

    EXPECT_TRUE(standIn->sentVideo[1].dataIsCallers);
    EXPECT_EQ(standIn->sentVideo[1].record.fourCC, rt::kFourCC_BGRA);
    qrvn_ndi_send_destroy(sender);
}

TEST_F(NDIBridge, PremultipliedPicturesAreSentStraightAndPacked)
{
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Alpha");
    ASSERT_NE(sender, nullptr);
    // Rows of two pixels, stride of three pixels; the padding must not be sent.
    std::vector<uint8_t> pixels = pixelsOf({{10, 20, 30, 0}, {64, 64, 64, 128}, {9, 9, 9, 9},
                                            {200, 100, 0, 100}, {255, 255, 255, 255}, {9, 9, 9, 9}});
    ASSERT_TRUE(qrvn_ndi_send_video(sender, pixels.data(), 2, 2, 12, 50, 1, 1));
    ASSERT_EQ(standIn->sentVideo.size(), 1u);
    const auto sent = standIn->sentVideo[0]; // a copy: later sends grow the list
    EXPECT_FALSE(sent.dataIsCallers);
    EXPECT_EQ(sent.record.fourCC, rt::kFourCC_BGRA);
    // The converted rows are packed: two pixels of four bytes, without the third pixel of padding.
    EXPECT_EQ(sent.record.lineStride, 8);
    // At alpha 128 a colour of 64 becomes (64 * 255 + 64) / 128 = 128. At alpha 100 a colour of
    // 200 would become 510 and is held at 255, while 100 gives exactly 255. At alpha 0 the colours
    // are cleared, whatever they were.
    EXPECT_EQ(sent.rows, pixelsOf({{0, 0, 0, 0}, {128, 128, 128, 128}, {255, 255, 0, 100}, {255, 255, 255, 255}}));
    // Unchanged caller memory.
    EXPECT_EQ(pixels[0], 10);

    // A larger picture grows the buffer; a smaller one after it reuses it.
    std::vector<uint8_t> wide(size_t(64) * 4 * 4, 255);
    ASSERT_TRUE(qrvn_ndi_send_video(sender, wide.data(), 64, 4, 64 * 4, 50, 1, 1));
    ASSERT_TRUE(qrvn_ndi_send_video(sender, pixels.data(), 2, 2, 12, 50, 1, 1));
    // The small picture must come out as it did the first time, with nothing left over from the
    // larger one sent between.
    EXPECT_EQ(standIn->sentVideo.back().rows, sent.rows);
    qrvn_ndi_send_destroy(sender);
}

// Every colour byte at every alpha: min(255, (c * 255 + a / 2) / a), and 0 where a is 0.
TEST_F(NDIBridge, StraightAlphaMatchesTheIntegerDivisionForEveryByte)
{
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Exhaustive");
    ASSERT_NE(sender, nullptr);
    // One picture covers every pair: the row is the alpha and the column the colour. The three
    // channels get different values, c, 255 - c and c / 2, so mixed-up channels would show as
    // well.
    std::vector<uint8_t> pixels(size_t(256) * 256 * 4);
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            uint8_t* p = &pixels[(a * 256 + c) * 4];
            p[0] = uint8_t(c);
            p[1] = uint8_t(255 - c);
            p[2] = uint8_t(c / 2);
            p[3] = uint8_t(a);
        }
    }
    ASSERT_TRUE(qrvn_ndi_send_video(sender, pixels.data(), 256, 256, 256 * 4, 30, 1, 1));
    const auto& rows = standIn->sentVideo.at(0).rows;
    // The same offset serves both sides because the source has no padding and the sent rows are
    // packed.
    for (size_t i = 0; i < pixels.size(); i += 4) {
        const uint32_t a = pixels[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // Adding a / 2 rounds to nearest: colour 1 at alpha 2 gives (255 + 1) / 2 = 128.
            // Colours above their alpha aren't valid premultiplied values and end at 255, as
            // colour 3 at alpha 2 does, where the division gives 383.
            const uint32_t want = a == 0 ? 0 : std::min<uint32_t>(255, (pixels[i + c] * 255u + a / 2) / a);
            ASSERT_EQ(rows[i + c], want) << "a " << a << " c " << int(pixels[i + c]);
        }
        ASSERT_EQ(rows[i + 3], a);
    }
    qrvn_ndi_send_destroy(sender);
}

TEST_F(NDIBridge, SoundIsScaledByTenOrNotSentAtAll)
{
    qrvn_ndi_sender* sender = qrvn_ndi_send_create("Sound");
    ASSERT_NE(sender, nullptr);
    // The channels lie one after the other, not interleaved: the first three samples are channel
    // 0, the next three channel 1. That is why the stride checked below is 3 * 4 = 12 bytes.
    const std::vector<float> samples = {0.1f, -0.05f, 0.0f, 0.02f, 0.03f, -0.1f}; // 2 channels x 3
    qrvn_ndi_send_audio(sender, samples.data(), 48000, 2, 3, 1234);
    ASSERT_EQ(standIn->sentAudio.size(), 1u);
    const auto& sent = standIn->sentAudio[0];
    EXPECT_EQ(sent.record.sampleRate, 48000);
    EXPECT_EQ(sent.record.channels, 2);
    EXPECT_EQ(sent.record.samplesPerChannel, 3);
    EXPECT_EQ(sent.record.channelStride, 12);
    EXPECT_EQ(sent.record.timecode, 1234);
    EXPECT_EQ(sent.record.metadata, nullptr);
    EXPECT_EQ(sent.record.timestamp, 0);
    ASSERT_EQ(sent.samples.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // A sample of 0.1 goes out as 1.0; the factor applies equally to both signs and both
        // channels.
        EXPECT_FLOAT_EQ(sent.samples[i], samples[i] * 10.0f) << i;
    }

    // Big enough for each refused case below, so a missing check shows as an extra sound frame and
    // not as a read past the end.
    std::vector<float> many(size_t(65) * 48001, 0.0f);
    struct Case {
        const char* what;
        int32_t rate, channels, perChannel;
    };
    // One call may carry at most one second of sound, so 48001 samples at 48000 are one too many.
    const Case refused[] = {
        {"more samples than the rate", 48000, 2, 48001}, {"65 channels", 48000, 65, 960},
        {"no channels", 48000, 0, 960},                  {"no samples", 48000, 2, 0},
        {"rate 0", 0, 2, 0},                             {"rate above 384000", 384001, 2, 960},
    };
    for (const Case& c : refused) {
        qrvn_ndi_send_audio(sender, many.data(), c.rate, c.channels, c.perChannel, 0);
        // The count stays at the one good frame sent earlier, which proves that a refused block
        // isn't sent in part either.
        EXPECT_EQ(standIn->sentAudio.size(), 1u) << c.what;
    }
    qrvn_ndi_send_audio(sender, nullptr, 48000, 2, 960, 0);
    qrvn_ndi_send_audio(nullptr, many.data(), 48000, 2, 960, 0);
    EXPECT_EQ(standIn->sentAudio.size(), 1u);
    qrvn_ndi_send_destroy(sender);
}

TEST_F(NDIBridge, ReceiverConnectsWithBGRXOrBGRAAtHighestBandwidth)
{
    qrvn_ndi_receiver* receiver = qrvn_ndi_recv_create("STUDIO (Cam 1)", nullptr, "Quorvane Receiver");
    ASSERT_NE(receiver, nullptr);
    EXPECT_EQ(standIn->lastRecvSourceName, "STUDIO (Cam 1)");
    // A missing URL has to arrive as null, not as an empty string, so the runtime finds the source
    // by its name.
    EXPECT_TRUE(standIn->lastRecvSourceURLNull);
    EXPECT_EQ(standIn->lastRecvName, "Quorvane Receiver");
    EXPECT_EQ(standIn->lastRecv.colorFormat, rt::kColorFormatBGRX_BGRA);
    EXPECT_EQ(standIn->lastRecv.bandwidth, rt::kBandwidthHighest);
    // Without fields the runtime delivers whole progressive frames, so the receiving side needs no
    // handling of interlaced halves.
    EXPECT_FALSE(standIn->lastRecv.allowVideoFields);

    standIn->connections = 2;
    standIn->droppedVideo = 17;
    EXPECT_EQ(qrvn_ndi_recv_connections(receiver), 2);
    EXPECT_EQ(qrvn_ndi_recv_dropped_video(receiver), 17);
    // Only the dropped frames are asked for; the bridge doesn't request the totals from the
    // runtime.
    EXPECT_FALSE(standIn->performanceTotalAsked);
    qrvn_ndi_recv_destroy(receiver);

    EXPECT_EQ(qrvn_ndi_recv_connections(nullptr), 0);
    EXPECT_EQ(qrvn_ndi_recv_dropped_video(nullptr), 0);
    qrvn_ndi_recv_release(nullptr);
    qrvn_ndi_recv_destroy(nullptr);

    standIn->refuseCreate = true;
    EXPECT_EQ(qrvn_ndi_recv_create(nullptr, "192.0.2.1:5961", "R"), nullptr);
    // Recorded although creation was refused: a receiver given only a URL does reach the runtime,
    // with its name as null.
    EXPECT_TRUE(standIn->lastRecvSourceNameNull);
}

// A receiver holds at most one frame. The next capture, a release or the destroy gives it back,
// and the freed counters follow that step by step through the test.
TEST_F(NDIBridge, CaptureHandsOutRuntimeFramesAndGivesEachBackOnce)
{
    qrvn_ndi_receiver* receiver = qrvn_ndi_recv_create("S", "192.0.2.1:5961", "R");
    ASSERT_NE(receiver, nullptr);
    std::vector<uint8_t> picture(4 * 4 * 2, 1);
    std::vector<float> sound(4, 0.5f);
    qrvn_ndi_video_frame video{};
    qrvn_ndi_audio_frame audio{};

    standIn->nextCaptureType = rt::kFrameTypeVideo;
    standIn->nextVideo = rt::VideoFrame{4, 2, rt::kFourCC_BGRA, 60, 1, 2.0f, 1, 99, picture.data(), 0, nullptr, 0};
    EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 40), 1);
    EXPECT_EQ(video.data, picture.data());
    EXPECT_EQ(video.width, 4);
    EXPECT_EQ(video.height, 2);
    // Four pixels of four bytes make 16.
    EXPECT_EQ(video.stride, 16) << "a stride of 0 means packed rows";
    EXPECT_EQ(video.rateNumerator, 60);
    EXPECT_EQ(video.rateDenominator, 1);
    EXPECT_TRUE(video.hasAlpha);
    EXPECT_EQ(video.timecode, 99);
    EXPECT_EQ(standIn->captureTimeouts, std::vector<uint32_t>{40});
    // The frame isn't given back yet, since video.data still points into the runtime's memory.
    EXPECT_EQ(standIn->freedVideo, 0);

    // An unsupported picture is held but not described.
    standIn->nextVideo.fourCC = rt::kFourCC_UYVY;
    standIn->nextVideo.lineStride = 32;
    // Capturing again frees the first picture, hence one freed. The UYVY picture is reported as -1
    // and its description is cleared, so the pointer to the freed picture doesn't linger.
    EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 0), -1);
    EXPECT_EQ(standIn->freedVideo, 1);
    EXPECT_EQ(video.data, nullptr);
    EXPECT_EQ(video.width, 0);
    EXPECT_EQ(video.stride, 0);

    standIn->nextCaptureType = rt::kFrameTypeAudio;
    standIn->nextAudio = rt::AudioFrame{48000, 2, 2, 555, sound.data(), 8, nullptr, 0};
    EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 0), 2);
    // The second picture freed is the unsupported one: it was held like any other frame and goes
    // back at this capture.
    EXPECT_EQ(standIn->freedVideo, 2);
    EXPECT_EQ(audio.data, sound.data());
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.samplesPerChannel, 2);
    EXPECT_EQ(audio.channelStride, 8);
    EXPECT_EQ(audio.timecode, 555);
    EXPECT_EQ(video.data, nullptr);

    standIn->nextCaptureType = rt::kFrameTypeMetadata;
    EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 0), 3);
    EXPECT_EQ(standIn->freedAudio, 1);
    EXPECT_EQ(audio.data, nullptr);
    qrvn_ndi_recv_release(receiver);
    // The second release finds nothing held, so the metadata is freed once and not twice.
    qrvn_ndi_recv_release(receiver);
    EXPECT_EQ(standIn->freedMetadata, 1);

    // These types bring no frame to hold. Their numbers are passed on unchanged, and the total
    // stays at two pictures, one sound and one metadata frame.
    for (int32_t passThrough : {0, 4, 100}) {
        standIn->nextCaptureType = passThrough;
        EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 0), passThrough);
    }
    EXPECT_EQ(standIn->freedVideo + standIn->freedAudio + standIn->freedMetadata, 4);

    standIn->nextCaptureType = rt::kFrameTypeVideo;
    standIn->nextVideo.fourCC = rt::kFourCC_BGRX;
    EXPECT_EQ(qrvn_ndi_recv_capture(receiver, &video, &audio, 0), 1);
    EXPECT_FALSE(video.hasAlpha);
    // nextVideo still has the stride of 32 set for the UYVY picture; a stride that isn't 0 is
    // reported as given, even where packed rows would take 16.
    EXPECT_EQ(video.stride, 32);
    qrvn_ndi_recv_destroy(receiver);
    EXPECT_EQ(standIn->freedVideo, 3) << "destroy gives back the held frame";

    // A null receiver answers with the error type instead of 0, so a caller can tell it from a
    // capture that merely found nothing.
    EXPECT_EQ(qrvn_ndi_recv_capture(nullptr, &video, &audio, 0), 4);
}

TEST(NDIBridgeCopy, PremultipliesOrMakesOpaqueRowByRow)
{
    struct Case {
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> premultiplied;
        std::vector<uint8_t> opaque;
    };
    // Premultiplying 200 at alpha 128 gives 25600 / 255, about 100.4, so 100. At alpha 1 only the
    // 255 survives, as 1. The opaque form keeps the colours even at alpha 0 and just sets alpha to
    // 255.
    const Case cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}, {200, 100, 50, 255}},
        {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}},
        {{255, 1, 128, 0}, {0, 0, 0, 0}, {255, 1, 128, 255}},
        {{1, 2, 255, 1}, {0, 0, 1, 1}, {1, 2, 255, 255}},
    };
    for (const Case& c : cases) {
        // Source rows padded to 3 pixels, destination rows to 2; each pixel fills a 1x2 picture.
        std::vector<uint8_t> source(24, 0);
        // The pixel starts both source rows, at bytes 0 and 12. Using the wrong stride for either
        // side would miss the second one.
        std::copy(c.pixel.begin(), c.pixel.end(), source.begin());
        std::copy(c.pixel.begin(), c.pixel.end(), source.begin() + 12);
        for (bool premultiply : {true, false}) {
            std::vector<uint8_t> destination(16, 77);
            qrvn_ndi_copy_premultiplied(destination.data(), 8, source.data(), 12, 1, 2, premultiply);
            const auto& want = premultiply ? c.premultiplied : c.opaque;
            EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 4), want);
            EXPECT_EQ(std::vector<uint8_t>(destination.begin() + 8, destination.begin() + 12), want);
            EXPECT_EQ(destination[4], 77) << "stride padding must stay untouched";
        }
    }

    // Exhaustive: the shift form equals rounding a*c/255 to nearest.
    for (uint32_t a = 0; a < 256; ++a) {
        for (uint32_t c = 0; c < 256; ++c) {
            const uint8_t in[4] = {uint8_t(c), uint8_t(c), uint8_t(c), uint8_t(a)};
            uint8_t out[4] = {};
            qrvn_ndi_copy_premultiplied(out, 4, in, 4, 1, 1, true);
            // Adding 127 before dividing by 255 rounds to nearest; as 255 is odd, no product falls
            // exactly halfway. The three colours are equal, so comparing one is enough.
            ASSERT_EQ(out[0], (a * c + 127) / 255) << a << " " << c;
        }
    }

    std::vector<uint8_t> untouched(8, 5);
    const std::vector<uint8_t> source(8, 9);
    // Zero or negative sizes must copy nothing; a negative one taken as unsigned would run far
    // past these small buffers.
    for (auto [width, height] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{-1, 1}, std::pair{1, -3}}) {
        qrvn_ndi_copy_premultiplied(untouched.data(), 4, source.data(), 4, width, height, false);
    }
    qrvn_ndi_copy_premultiplied(nullptr, 4, source.data(), 4, 1, 1, false);
    // The source holds 9 and the destination 5, so even a single pixel written by one of the calls
    // above would show.
    EXPECT_EQ(untouched, std::vector<uint8_t>(8, 5));
}

} // namespace
