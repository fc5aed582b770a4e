#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"

#include "HoldingClock.hpp"
#include "MediaFixtures.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include <sys/stat.h>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;

namespace {

class VideoSurfaceTest : public ::testing::Test {
protected:
    std::shared_ptr<VideoSurface> surface(const std::filesystem::path& path)
    {
        VideoSurface::Options options;
        options.clock = &time.monotonicClock();
        return VideoSurface::make(QRVNSupport::UUID::random(), path, options);
    }

    static VideoSurface::PrepareResult prepare(VideoSurface& surface, double timeoutSeconds = 10)
    {
        std::optional<VideoSurface::PrepareResult> result;
        surface.prepare(timeoutSeconds, [&](const VideoSurface::PrepareResult& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        return result.value_or(VideoSurfaceError::loadFailed("no answer"));
    }

    static VideoSurfaceInfo prepared(VideoSurface& surface)
    {
        auto result = prepare(surface);
        if (auto* error = std::get_if<VideoSurfaceError>(&result))
            ADD_FAILURE() << error->what();
        return std::get_if<VideoSurfaceInfo>(&result) ? std::get<VideoSurfaceInfo>(result) : VideoSurfaceInfo{};
    }

    static int shownIndex(const VideoSurface& surface)
    {
        auto frame = surface.currentVideoFrame();
        if (!frame)
            return -2;
        return frameIndex(frame->row(frame->height / 2) + (frame->width / 2) * 4);
    }

    static void seek(VideoSurface& surface, double seconds)
    {
        bool done = false;
        surface.seek(seconds, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // A decode thread left to end on its own reads this fixture's clock until it ends: the clock
    // goes only after it.
    void TearDown() override
    {
        EXPECT_TRUE(waitFor([&] { return VideoDecodeWorker::runningThreads() <= threadsBefore_; }, 30))
            << "a decode thread never ended";
    }

    const int threadsBefore_ = VideoDecodeWorker::runningThreads();
    QRVNSupport::VirtualTime time;
    MediaFixtures& media = MediaFixtures::shared();
};

} // namespace

TEST_F(VideoSurfaceTest, PrepareFailsWithTheFirstErrorInOrder)
{
    struct Case {
        const char* name;
        std::filesystem::path path;
        VideoSurfaceError::Kind kind;
    };
    const Case cases[] = {
        {"garbage", media.garbage(), VideoSurfaceError::Kind::loadFailed},
        {"missing file", media.folder() / "nothing-here.mp4", VideoSurfaceError::Kind::loadFailed},
        // No tracks at all and a duration of 0: the duration is checked first.
        {"zero duration", media.zeroDuration(), VideoSurfaceError::Kind::noPlayableDuration},
        {"sound only", media.soundOnly(), VideoSurfaceError::Kind::noVideoTrack},
    };
    for (const auto& c : cases) {
        auto s = surface(c.path);
        auto result = prepare(*s);
        auto* error = std::get_if<VideoSurfaceError>(&result);
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(error->kind(), c.kind) << c.name << ": " << error->what();
        if (c.kind == VideoSurfaceError::Kind::loadFailed) {
            EXPECT_FALSE(error->text().empty()) << c.name;
        }
        EXPECT_FALSE(s->info().has_value()) << c.name;
        EXPECT_EQ(s->currentSeconds(), 0) << c.name;
    }
    auto missing = surface(media.folder() / "nothing-here.mp4");
    EXPECT_EQ(std::get<VideoSurfaceError>(prepare(*missing)), VideoSurfaceError::loadFailed("No such file or directory"));
}

TEST_F(VideoSurfaceTest, ZeroTimeOutFailsUntilReadyThenSucceeds)
{
    auto s = surface(media.frameNumbered());
    auto first = prepare(*s, 0);
    ASSERT_TRUE(std::holds_alternative<VideoSurfaceError>(first));
    EXPECT_EQ(std::get<VideoSurfaceError>(first), VideoSurfaceError::notReadyInTime());
    EXPECT_FALSE(s->info().has_value());

    prepared(*s);
    auto again = prepare(*s, 0);
    EXPECT_TRUE(std::holds_alternative<VideoSurfaceInfo>(again));
}

// A cue prepared ahead and then fired asks again while its first picture is still on the way.
// The second ask has its own time-out, even when a readiness check comes before its own turn:
// the main thread was busy past the poll, and the ask came from inside a queued call.
TEST_F(VideoSurfaceTest, ASecondPrepareWhileTheFirstWaitsGetsItsOwnTimeOut)
{
    auto s = surface(media.hd1080());
    std::optional<VideoSurface::PrepareResult> ahead;
    std::optional<VideoSurface::PrepareResult> atGo;
    bool zeroAnswered = false;
    s->prepare(10, [&](const VideoSurface::PrepareResult& r) { ahead = r; });
    s->prepare(0, [&](const VideoSurface::PrepareResult&) {
        // Called as the file's properties arrive, before its first picture is asked for.
        zeroAnswered = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] {
            s->prepare(10, [&](const VideoSurface::PrepareResult& r) { atGo = r; });
        }, Qt::QueuedConnection);
    });
    ASSERT_TRUE(waitFor([&] { return ahead.has_value() && atGo.has_value(); }));
    EXPECT_TRUE(zeroAnswered);
    EXPECT_TRUE(std::holds_alternative<VideoSurfaceInfo>(*ahead));
    ASSERT_TRUE(std::holds_alternative<VideoSurfaceInfo>(*atGo)) << std::get<VideoSurfaceError>(*atGo).what();
}

TEST_F(VideoSurfaceTest, PrepareReportsSizeRateDurationAndSound)
{
    auto numbered = surface(media.frameNumbered());
    const auto info = prepared(*numbered);
    EXPECT_EQ(info.pixelWidth, 160);
    EXPECT_EQ(info.pixelHeight, 120);
    EXPECT_DOUBLE_EQ(info.nominalFrameRate, 25);
    EXPECT_NEAR(info.durationSeconds, 2.0, 1e-3);
    EXPECT_FALSE(info.hasAudio);
    EXPECT_EQ(numbered->info(), info);
    EXPECT_EQ(shownIndex(*numbered), 0);

    auto tone = surface(media.tone());
    EXPECT_TRUE(prepared(*tone).hasAudio);
}

TEST_F(VideoSurfaceTest, RotatedClipIsUprightAsFFmpegShowsIt)
{
    auto s = surface(media.rotated());
    const auto info = prepared(*s);
    EXPECT_EQ(info.pixelWidth, 1080);
    EXPECT_EQ(info.pixelHeight, 1920);
    auto frame = s->currentVideoFrame();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->width, 1080);
    ASSERT_EQ(frame->height, 1920);

    // The ffmpeg tool turns the picture by the same matrix; compare the halves.
    const auto raw = media.folder() / "rotated.bgra";
    ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", media.rotated().string(),
                  "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()}, 60000), 0);
    const std::string reference = QRVNTestSupport::readText(raw);
    ASSERT_EQ(reference.size(), 1080u * 1920u * 4u);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{540, 300}, {540, 1600}, {100, 960}, {1000, 960}}) {
        // Colours may differ slightly (untagged HD is read as BT.709 here); the halves may not.
        const auto* ours = frame->row(y) + x * 4;
        const auto* theirs = reinterpret_cast<const unsigned char*>(reference.data()) + (static_cast<std::size_t>(y) * 1080 + x) * 4;
        EXPECT_EQ(ours[2] > ours[0], theirs[2] > theirs[0]) << "pixel " << x << "," << y;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(ours[c], theirs[c], 40) << "pixel " << x << "," << y << " channel " << c;
    }
}

// One colour stored under each tagged matrix and range reads back as that colour: a picture read
// with the wrong matrix or range is off by 10 to 25 steps in a channel.
TEST_F(VideoSurfaceTest, PictureColourFollowsTheFilesMatrixAndRange)
{
    struct Case {
        const char* name;
        const char* matrix; // the scale filter's
        const char* range;
        const char* tag;    // the file's colour space
    };
    const Case cases[] = {
        {"bt709-limited", "bt709", "tv", "bt709"},
        {"bt601-limited", "bt601", "tv", "smpte170m"},
        {"bt709-full", "bt709", "pc", "bt709"},
        {"bt601-full", "bt601", "pc", "smpte170m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = media.folder() / (std::string("colour-") + c.name + ".mp4");
        ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      "color=c=0xC8285A:s=320x240:r=30:d=0.2,format=rgb24", "-vf",
                      std::string("scale=out_color_matrix=") + c.matrix + ":out_range=" + c.range, "-c:v", "libx264",
                      "-qp", "0", "-pix_fmt", "yuv420p", "-colorspace", c.tag, "-color_range", c.range, path.string()},
                      60000),
            0);
        auto s = surface(path);
        prepared(*s);
        auto frame = s->currentVideoFrame();
        ASSERT_TRUE(frame);
        const auto* pixel = frame->row(120) + 160 * 4;
        EXPECT_NEAR(pixel[0], 0x5A, 4);
        EXPECT_NEAR(pixel[1], 0x28, 4);
        EXPECT_NEAR(pixel[2], 0xC8, 4);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST_F(VideoSurfaceTest, ExactSeekShowsTheFrameAtTheTimeNotTheKeyframe)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    struct Case {
        double seconds;
        int frame;
    };
    // Keyframes are at 0, 12, 24, 36 and 48.
    const Case cases[] = {{1.0, 25}, {1.03, 25}, {0.5, 12}, {0.479, 11}, {0.2, 5}, {1.99, 49}, {0, 0}, {5.0, 49}, {-1, 0}};
    for (const auto& c : cases) {
        seek(*s, c.seconds);
        EXPECT_EQ(shownIndex(*s), c.frame) << "seek to " << c.seconds;
    }
    seek(*s, 1.0);
    EXPECT_DOUBLE_EQ(s->currentSeconds(), 1.0);
}

TEST_F(VideoSurfaceTest, PlayingFollowsTheClockAndPauseHoldsThePicture)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    s->play();
    EXPECT_TRUE(s->isPlaying());
    time.advance(0.5);
    EXPECT_TRUE(waitFor([&] { return shownIndex(*s) == 12; })) << shownIndex(*s);
    s->pause();
    EXPECT_FALSE(s->isPlaying());
    time.advance(0.5);
    EXPECT_DOUBLE_EQ(s->currentSeconds(), 0.5);
    EXPECT_EQ(shownIndex(*s), 12);
    s->play();
    time.advance(0.4);
    EXPECT_TRUE(waitFor([&] { return shownIndex(*s) == 22; })) << shownIndex(*s);
}

TEST_F(VideoSurfaceTest, WithoutLoopOnEndIsCalledOnceAndTheLastFrameStays)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    int ends = 0;
    s->setOnEnd([&] { ++ends; });
    s->play();
    time.advance(2.5);
    ASSERT_TRUE(waitFor([&] { return ends == 1; }));
    EXPECT_FALSE(s->isPlaying());
    EXPECT_DOUBLE_EQ(s->currentSeconds(), 2.0);
    EXPECT_EQ(shownIndex(*s), 49);
    time.advance(1.0);
    waitFor([] { return false; }, 0.1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(shownIndex(*s), 49);
}

TEST_F(VideoSurfaceTest, LoopRestartsExactlyAtZeroWithoutOnEnd)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    int ends = 0;
    s->setOnEnd([&] { ++ends; });
    s->setLoops(true);
    s->play();
    time.advance(1.9);
    ASSERT_TRUE(waitFor([&] { return shownIndex(*s) == 47; }));
    time.advance(0.2);
    // The end seeks back to 0 and keeps playing; virtual time stands still meanwhile.
    ASSERT_TRUE(waitFor([&] { return !s->isSeeking() && s->currentSeconds() == 0 && shownIndex(*s) == 0; }))
        << s->isSeeking() << " " << s->currentSeconds() << " " << shownIndex(*s);
    EXPECT_TRUE(s->isPlaying());
    time.advance(0.4);
    EXPECT_TRUE(waitFor([&] { return shownIndex(*s) == 10; })) << shownIndex(*s);
    EXPECT_EQ(ends, 0);
}

// At the end of the file the decoder hands back every picture it still holds, one for each of
// its threads and each reordered one. Taken all at once they outnumbered what the pool keeps, so
// each turn of a loop made frames anew and let them go again: 8 MB each at 1080p, faulted in at
// every restart.
TEST_F(VideoSurfaceTest, LoopTurnsMakeNoMoreFramesThanPlayingHolds)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    s->setLoops(true);
    s->play();
    for (int turn = 0; turn < 3; ++turn) {
        time.advance(1.0);
        ASSERT_TRUE(waitFor([&] { return shownIndex(*s) == 25; })) << "turn " << turn << ": " << shownIndex(*s);
        time.advance(0.9);
        ASSERT_TRUE(waitFor([&] { return shownIndex(*s) == 47; })) << "turn " << turn << ": " << shownIndex(*s);
        time.advance(0.2);
        ASSERT_TRUE(waitFor([&] { return !s->isSeeking() && s->currentSeconds() == 0 && shownIndex(*s) == 0; }))
            << "turn " << turn << ": " << s->isSeeking() << " " << s->currentSeconds() << " " << shownIndex(*s);
    }
    // Never more than playing holds at once: the picture shown, three decoded ahead, one being
    // converted and one a reader still holds.
    EXPECT_LE(s->framesMade(), 6u);
}

TEST(VideoFramePoolTest, FramesLetGoAreHandedBackUpToWhatThePoolKeeps)
{
    auto pool = std::make_shared<VideoFramePool>();
    const std::size_t held = VideoFramePool::keptFree + 2;
    std::vector<std::shared_ptr<VideoFrame>> frames;
    std::set<const std::uint8_t*> storage;
    for (std::size_t i = 0; i < held; ++i) {
        frames.push_back(pool->make(64, 32));
        storage.insert(frames.back()->pixels.data());
    }
    EXPECT_EQ(pool->storageMade(), held);
    frames.clear();
    for (std::size_t i = 0; i < VideoFramePool::keptFree; ++i) {
        frames.push_back(pool->make(64, 32));
        EXPECT_EQ(storage.count(frames.back()->pixels.data()), 1u) << "frame " << i << " has new storage";
        EXPECT_EQ(frames.back()->bytesPerRow, 64 * 4);
    }
    EXPECT_EQ(pool->storageMade(), held);
    // The two beyond what it keeps were let go: the next frame is new.
    frames.push_back(pool->make(64, 32));
    EXPECT_EQ(pool->storageMade(), held + 1);
    // Frames outliving their pool are freed on their own.
    pool.reset();
    frames.clear();
}

TEST_F(VideoSurfaceTest, CurrentSecondsIsZeroBeforeTheTimeIsValid)
{
    auto s = surface(media.frameNumbered());
    EXPECT_EQ(s->currentSeconds(), 0);
    s->play();
    time.advance(1.0);
    EXPECT_EQ(s->currentSeconds(), 0); // nothing prepared, nothing plays
    EXPECT_FALSE(s->currentVideoFrame());
    EXPECT_TRUE(s->currentFrame().isNull());
}

TEST_F(VideoSurfaceTest, SetVolumeLimitsTheLevelAndGivesTheTapItsGain)
{
    struct Case {
        double level;
        bool muted;
        double volume;
        float gain;
    };
    const Case cases[] = {
        {1.7, false, 1, 1}, {0.5, true, 0.5, 0}, {0.25, false, 0.25, 0.25f}, {-0.3, false, 0, 0},
        {std::nan(""), false, 0, 0}, {0, true, 0, 0},
    };
    auto s = surface(media.frameNumbered());
    for (const auto& c : cases) {
        s->setVolume(c.level, c.muted);
        EXPECT_EQ(s->volume(), c.volume) << c.level;
        EXPECT_EQ(s->isMuted(), c.muted) << c.level;
        EXPECT_EQ(s->tapState().gain(), c.gain) << c.level;
    }
}

TEST_F(VideoSurfaceTest, FrameOutputIsAttachedOnceAndSeesNewPictures)
{
    auto s = surface(media.frameNumbered());
    prepared(*s);
    auto output = std::make_shared<VideoFrameOutput>();
    s->addFrameOutput(output);
    s->addFrameOutput(output);
    EXPECT_EQ(s->frameOutputCount(), 1u);
    bool isNew = false;
    auto first = output->copyFrame(&isNew);
    ASSERT_TRUE(first);
    EXPECT_TRUE(isNew);
    output->copyFrame(&isNew);
    EXPECT_FALSE(isNew);
    seek(*s, 1.0);
    output->copyFrame(&isNew);
    EXPECT_TRUE(isNew);
    const QImage image = s->currentFrame();
    EXPECT_EQ(image.width(), 160);
    EXPECT_EQ(frameIndex(image.constScanLine(60) + 80 * 4), 25);
    s->removeFrameOutput(output);
    EXPECT_EQ(s->frameOutputCount(), 0u);
    EXPECT_FALSE(output->copyFrame());
}

namespace {
// Records the thread it is destroyed on.
class DestructionProbe {
public:
    explicit DestructionProbe(std::atomic<std::thread::id>& thread) : thread_(thread) {}
    DestructionProbe(const DestructionProbe&) = delete;
    DestructionProbe& operator=(const DestructionProbe&) = delete;
    ~DestructionProbe() { thread_.store(std::this_thread::get_id()); }

private:
    std::atomic<std::thread::id>& thread_;
};
} // namespace

// A picture reader on a feed thread promoted its weak reference to the surface itself; when the
// main thread let go meanwhile, the surface, its decode thread and its callbacks were destroyed
// on the feed thread.
TEST_F(VideoSurfaceTest, FrameReaderOnAnotherThreadNeverDestroysTheSurface)
{
    HoldingClock clock(time.monotonicClock());
    VideoSurface::Options options;
    options.clock = &clock;
    auto s = VideoSurface::make(QRVNSupport::UUID::random(), media.frameNumbered(), options);
    prepared(*s);
    auto output = std::make_shared<VideoFrameOutput>();
    s->addFrameOutput(output);
    std::atomic<std::thread::id> destroyedOn;
    {
        auto probe = std::make_shared<DestructionProbe>(destroyedOn);
        s->setOnEnd([probe] {});
    }

    std::shared_ptr<const VideoFrame> frame;
    std::thread reader([&] {
        clock.hold(std::this_thread::get_id());
        frame = output->copyFrame();
    });
    clock.awaitInside(); // the reader is inside copyFrame, holding what it holds
    s.reset();
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id()) << "the surface outlived the main thread's reference";
    clock.release();
    reader.join();
    EXPECT_EQ(destroyedOn.load(), std::this_thread::get_id());
    EXPECT_FALSE(output->isAttached());
}

namespace {
struct ToneCapture {
    std::mutex lock;
    int calls = 0;
    std::size_t channels = 0;
    double sampleRate = 0;
    float peak = 0;
    void reset()
    {
        std::lock_guard guard(lock);
        calls = 0;
        peak = 0;
    }
    // The decode thread writes it: read under the lock.
    float currentPeak()
    {
        std::lock_guard guard(lock);
        return peak;
    }
};
} // namespace

TEST_F(VideoSurfaceTest, TapCopiesTheSoundAfterPrepareScaledByTheVolume)
{
    auto capture = std::make_shared<ToneCapture>();
    auto sink = [capture](const std::vector<std::vector<float>>& channels, double rate) {
        std::lock_guard guard(capture->lock);
        ++capture->calls;
        capture->channels = channels.size();
        capture->sampleRate = rate;
        for (const auto& channel : channels)
            for (float sample : channel)
                capture->peak = std::max(capture->peak, std::abs(sample));
    };
    auto s = surface(media.tone());
    s->setAudioOutputDeviceUID(QStringLiteral("No such device")); // keep the test server quiet
    s->setAudioSink(sink);
    EXPECT_FALSE(s->isTapInstalled());
    s->play();
    time.advance(0.3);
    waitFor([] { return false; }, 0.1);
    EXPECT_EQ(capture->calls, 0); // nothing before prepare

    prepared(*s);
    EXPECT_TRUE(s->isTapInstalled());
    time.advance(0.5);
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(capture->lock); return capture->peak > 0.3f; }));
    {
        std::lock_guard guard(capture->lock);
        EXPECT_EQ(capture->channels, 2u);
        EXPECT_EQ(capture->sampleRate, 48000);
        EXPECT_LT(capture->peak, 0.6f);
    }
    const float full = capture->currentPeak();
    s->setVolume(0.25, false);
    time.advance(0.3); // what was released before the change went out at full level
    waitFor([] { return false; }, 0.1);
    capture->reset();
    time.advance(0.5);
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(capture->lock); return capture->calls > 5; }));
    EXPECT_NEAR(capture->currentPeak(), full * 0.25f, 0.05f);

    s->setVolume(1, true);
    time.advance(0.3);
    waitFor([] { return false; }, 0.1);
    capture->reset();
    time.advance(0.5);
    ASSERT_TRUE(waitFor([&] { std::lock_guard g(capture->lock); return capture->calls > 5; }));
    EXPECT_EQ(capture->currentPeak(), 0.0f); // muted: zeros of full length
}

TEST_F(VideoSurfaceTest, TapOnAVideoWithoutSoundNeverDelivers)
{
    std::atomic<int> calls = 0;
    auto s = surface(media.frameNumbered());
    s->setAudioSink([&calls](const std::vector<std::vector<float>>&, double) { ++calls; });
    prepared(*s);
    EXPECT_FALSE(s->isTapInstalled());
    s->play();
    time.advance(1.0);
    waitFor([] { return false; }, 0.2);
    EXPECT_EQ(calls, 0);
}

TEST_F(VideoSurfaceTest, PlaylistOrAddressIsNeverFollowedOutOfTheFile)
{
    // A media file may only be itself: a playlist naming another file, a concat script or a
    // name that looks like an address must not make FFmpeg open anything else.
    const auto folder = media.folder();
    const auto target = media.frameNumbered();
    {
        std::ofstream(folder / "list.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n"
                                            << target.string() << "\n#EXT-X-ENDLIST\n";
        std::ofstream(folder / "list.ffconcat") << "ffconcat version 1.0\nfile '" << target.string() << "'\n";
    }
    for (const auto& path : {folder / "list.m3u8", folder / "list.ffconcat",
             std::filesystem::path("http://127.0.0.1:9/clip.mp4")}) {
        auto s = surface(path);
        auto result = prepare(*s);
        ASSERT_TRUE(std::holds_alternative<VideoSurfaceError>(result)) << path;
        EXPECT_EQ(std::get<VideoSurfaceError>(result).kind(), VideoSurfaceError::Kind::loadFailed) << path;
    }
}

// Resuming after a pause handed the sound released just before it to the tap a second time.
TEST_F(VideoSurfaceTest, ResumeAfterPauseTapsNoSoundTwice)
{
    auto frames = std::make_shared<std::atomic<std::size_t>>(0);
    auto s = surface(media.tone());
    s->setAudioOutputDeviceUID(QStringLiteral("No such device")); // keep the test server quiet
    s->setAudioSink([frames](const std::vector<std::vector<float>>& channels, double) {
        if (!channels.empty())
            *frames += channels.front().size();
    });
    prepared(*s);
    auto settle = [&] { waitFor([] { return false; }, 0.3); };
    s->play();
    for (int i = 0; i < 10; ++i) {
        time.advance(0.1);
        settle();
    }
    s->pause();
    settle();
    s->play();
    for (int i = 0; i < 10; ++i) {
        time.advance(0.1);
        settle();
    }
    // Two seconds played, plus at most the lead released ahead of the clock.
    EXPECT_GE(frames->load(), std::size_t(1.9 * 48000));
    EXPECT_LE(frames->load(), std::size_t(2.2 * 48000));
}

// A FIFO or a device in place of a video is refused before anything is opened (a package's link to
// a device leads out of it and is missing): neither holds the decode thread in its open, and the
// surface goes without the main thread joining a thread that never ends.
TEST_F(VideoSurfaceTest, AFIFOOrDeviceInPlaceOfAVideoIsRefusedAndTheSurfaceGoes)
{
    QRVNTestSupport::TemporaryFolder temp;
    const QRVNLiveModel::ShowPackage package(temp / "Show.quorvane");
    std::filesystem::create_directories(package.mediaFolder() / "Video");
    const auto fifo = package.mediaFolder() / "Video/pipe.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", package.mediaFolder() / "Video/zero.mp4");
    EXPECT_FALSE(package.resolvedMediaPath("Video/zero.mp4")) << "a link out of the package is a missing file";
    for (const std::filesystem::path& path : {*package.resolvedMediaPath("Video/pipe.mp4"), std::filesystem::path("/dev/zero")}) {
        auto s = surface(path);
        EXPECT_EQ(std::get<VideoSurfaceError>(prepare(*s)), VideoSurfaceError::loadFailed("Not an ordinary file"))
            << path;
        s.reset(); // joins a worker that is not stuck
    }
}

// Pictures of more pixels than 8192 × 4320, or with a side the decoder refuses, are refused with a
// sentence before one is decoded, so a video of 16384 × 16000 pictures costs no seconds and
// gigabytes for each; 8K pictures either way up play, and so do wide and tall ones (LED walls,
// projector blends).
TEST_F(VideoSurfaceTest, PicturesLargerThanAnyOutputShowsAreRefusedUndecoded)
{
    for (const auto& [width, height, tooLarge] : {std::tuple{7680LL, 4320LL, false}, std::tuple{8192LL, 4320LL, false},
             std::tuple{4320LL, 8192LL, false}, std::tuple{8193LL, 16LL, false}, std::tuple{16LL, 8193LL, false},
             std::tuple{11520LL, 1080LL, false}, std::tuple{1080LL, 11520LL, false}, std::tuple{16384LL, 2160LL, false},
             std::tuple{8192LL, 4321LL, true}, std::tuple{6400LL, 5600LL, true}, std::tuple{16384LL, 16000LL, true},
             std::tuple{2000000LL, 16LL, true}, std::tuple{1LL << 32, 1LL, true}})
        EXPECT_EQ(MediaFile::isPictureTooLarge(width, height), tooLarge) << width << " x " << height;

    auto s = surface(media.hugePictures());
    const auto result = prepare(*s);
    ASSERT_TRUE(std::holds_alternative<VideoSurfaceError>(result)) << "prepared";
    EXPECT_EQ(std::get<VideoSurfaceError>(result),
        VideoSurfaceError::loadFailed("The video's pictures are 16384 \u00d7 2176 pixels, larger than Quorvane can "
                                      "play (at most as many pixels as 8192 \u00d7 4320, in any shape)."));
    s->play();
    EXPECT_FALSE(s->currentVideoFrame()) << "a picture was decoded";
}

// Dropping a surface never joins its decode thread on the main thread: a thread that doesn't stop
// at once (a minute for a 16384 × 16000 picture under way) is left to end on its own.
TEST_F(VideoSurfaceTest, DroppingASurfaceNeverWaitsForItsBusyDecodeThread)
{
    const int threadsBefore = VideoDecodeWorker::runningThreads();
    HoldingClock clock(time.monotonicClock());
    VideoSurface::Options options;
    options.clock = &clock;
    auto s = VideoSurface::make(QRVNSupport::UUID::random(), media.frameNumbered(), options);
    prepared(*s);
    clock.holdAllBut(std::this_thread::get_id());
    s->play(); // the decode thread reads the running clock and stays there
    clock.awaitInside();
    {
        ReleaseAfter limit(clock, std::chrono::seconds(30));
        s.reset();
        EXPECT_FALSE(clock.isReleased()) << "the main thread waited for the decode thread";
    }
    clock.release();
    EXPECT_TRUE(waitFor([&] { return VideoDecodeWorker::runningThreads() == threadsBefore; }))
        << "the decode thread never ended";
}

// A video played the moment it is ready, while its pictures are decoded only just in time (a cold
// start, a busy machine), keeps its sound: sound read from the file is decoded first while little
// of it waits, so it never waits until the pictures get ahead and is dropped, leaving the first
// second or more silent.
TEST_F(VideoSurfaceTest, SoundIsNotHeldBackByPicturesDecodedJustInTime)
{
    struct SlowPictures {
        SlowPictures() { VideoDecodeWorker::setPictureDelayForTesting(std::chrono::milliseconds(39)); }
        ~SlowPictures() { VideoDecodeWorker::setPictureDelayForTesting({}); }
    } slow; // 39 ms of each 40 ms picture: just in time
    auto tapped = std::make_shared<std::atomic<std::size_t>>(0);
    // The system's clock: the decode thread races real time, as in a show.
    auto s = VideoSurface::make(QRVNSupport::UUID::random(), media.tone());
    s->setAudioOutputDeviceUID(QStringLiteral("No such device")); // keep the test server quiet
    s->setAudioSink([tapped](const std::vector<std::vector<float>>& channels, double) {
        *tapped += channels.empty() ? 0 : channels.front().size();
    });
    bool ready = false;
    s->prepare(10, [&](const VideoSurface::PrepareResult& result) {
        ready = std::holds_alternative<VideoSurfaceInfo>(result);
        if (ready)
            s->play(); // GO as soon as it is ready
    });
    ASSERT_TRUE(waitFor([&] { return ready; }));
    ASSERT_TRUE(waitFor([&] { return s->currentSeconds() >= 1.0; }));
    EXPECT_GT(static_cast<double>(tapped->load()) / 48000, 0.8) << "the first second's sound was dropped as late";
}
