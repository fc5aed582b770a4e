#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"

#include "MediaFixtures.hpp"
#include "NDIStandIn.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <thread>

namespace QRVNLiveEngine::Testing {
namespace {

using CNDIBridgeTests::StandInState;
using QRVNLiveEngineTests::NDIStandIn;

// The output manager with the application's own feed sender over the stand-in runtime.
class FeedStandInTest : public OutputManagerTest {
protected:
    // The reset comes before the manager is set up, because the tests count senders and read
    // `senders[0]`, which only works from an empty record.
    void SetUp() override {
        standIn.reset();
        OutputManagerTest::SetUp();
        // Installed before a test calls configure, so the feeds it sets up get this sender,
        // running on the fixture's virtual time.
        manager->setMakeFeedSender([this](const NetworkFeed& feed) { return std::make_shared<NDIFeedSender>(feed, time); });
    }
    void TearDown() override {
        // Order matters: closing starts here but completes on the senders' own queues, so the live
        // count must reach zero before the workers are released. The base tear-down comes last
        // because releasing the workers still uses `time`.
        manager->closeAll();
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
        EXPECT_TRUE(NDIStandIn::releaseWorkers(time));
        OutputManagerTest::TearDown();
    }

    // Runs the main executor until `done` holds; closes complete on the senders' own queues.
    bool runUntil(const std::function<bool()>& done) {
        // The limit is on the real clock, since the work waited for happens on other threads. The
        // condition is tested first, so one that already holds returns true without running the
        // executor.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            // Each round runs what the other queues have posted to the main executor, then yields
            // so that those queues can get on.
            time.runUntilIdle();
            std::this_thread::yield();
        }
        return true;
    }

    NDIStandIn& standIn = NDIStandIn::shared();
};

TEST_F(FeedStandInTest, TheSenderCarriesTheFeedsPicturesAndSoundAndAReplacementWaitsForItsClose) {
    const UUID feedID = UUID::random();
    NetworkFeed feed = feedOf(feedID, "Hall", NetworkFeedSource::audience(), VideoFrameRate(25, 1), 32, 18);
    feed.sendsSound = true;
    OutputSetup setup = setupOf({screenOn("F", ScreenDestination::ndi(feedID))});
    setup.feeds = {feed};

    // The file does not exist and the clip is never prepared. The picture comes from the red
    // layer, and the clip only lends its audio tap, which the test fills by hand.
    auto clip = VideoSurface::make(UUID::random(), "/nonexistent/clip.mov");
    manager->configure(setup);
    manager->apply(audience({colorLayer(UUID::random(), red)}), {}, {{clip->id(), std::make_shared<SurfacePlayer>(clip)}}, {},
                   {}, std::nullopt);
    clip->tapState().prepare(AudioTapFormat{});
    // 4800 stereo frames are 9600 interleaved floats, or 0.1 s at 48 kHz: enough for five blocks
    // of 960.
    std::vector<float> tone(4800 * 2);
    for (std::size_t i = 0; i < 4800; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    const AudioTapBuffer buffer{tone.data(), tone.size() * sizeof(float)};
    // The count is in frames (4800), while the buffer's size is in bytes (9600 floats of 4 bytes,
    // 38400).
    clip->tapState().deliver(std::span(&buffer, 1), 4800);

    time.advance(0.2); // the sender keeps only the newest picture, all the sound
    // Sending happens on other threads, so the records are waited for. One picture is enough
    // because older ones may be dropped, but at least three of the five sound blocks must arrive.
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) {
        return s.senders.size() == 1 && !s.senders[0].video.empty() && s.senders[0].audio.size() >= 3;
    }));
    standIn.with([](StandInState& s) {
        const auto& video = s.senders[0].video.back();
        EXPECT_EQ(video.record.width, 32);
        EXPECT_EQ(video.record.height, 18);
        // A failed ASSERT leaves only this lambda, which is enough to keep the pixel read below
        // inside the buffer.
        ASSERT_EQ(video.rows.size(), 32u * 18u * 4u);
        // Pixel 40 of a picture 32 wide is row 1, column 8. Its four bytes are in blue, green,
        // red, alpha order, so opaque red reads 0, 0, 255, 255.
        EXPECT_EQ((std::vector<int>(video.rows.begin() + 4 * 40, video.rows.begin() + 4 * 41)),
                  (std::vector<int>{0, 0, 255, 255}));
        // One feed frame at 25 per second covers 48000 / 25 = 960 samples. Sample 12 is a quarter
        // of the tone's 48-sample period, its peak, so 5 is expected there. Interleaved data would
        // have sample 6 at that index, so the check also proves that the channels are stored one
        // after the other.
        const auto& audio = s.senders[0].audio.front();
        EXPECT_EQ(audio.record.sampleRate, 48000);
        EXPECT_EQ(audio.record.channels, 2);
        EXPECT_EQ(audio.record.samplesPerChannel, 960);
        // Levels travel ten times larger.
        EXPECT_NEAR(audio.samples.at(12), 10 * 0.5 * std::sin(2 * M_PI * 1000 * 12 / 48000.0), 1e-3);
    });
    time.advance(1.0);
    ASSERT_EQ(manager->health().size(), 1u);
    EXPECT_TRUE(manager->health()[0].sender.has_value());
    EXPECT_TRUE(manager->health()[0].isConnected);

    // A new name replaces the sender: the old one is destroyed before the new one exists.
    setup.feeds[0].name = "Hall 2";
    manager->configure(setup);
    EXPECT_EQ(manager->health()[0].detail, "Reconnecting…");
    ASSERT_TRUE(runUntil([&] { return manager->feedRunners().size() == 1; }));
    standIn.with([](StandInState& s) {
        EXPECT_EQ(s.senders.size(), 2u);
        EXPECT_EQ(s.senders.at(0).destroyCount, 1);
        EXPECT_EQ(s.senders.at(1).name, "Hall 2");
    });
}

TEST_F(FeedStandInTest, APlayingVideosPictureAndToneReachAnAudienceFeedWithSound) {
    using QRVNLiveEngineTests::MediaFixtures;
    VideoSurface::Options options;
    // Clip and feed read the same virtual clock, so one advance moves the video's position and the
    // feed's frames together.
    options.clock = &time.monotonicClock();
    auto clip = VideoSurface::make(UUID::random(), MediaFixtures::shared().tone(), options); // grey, 1 kHz at 0.5
    clip->setAudioOutputDeviceUID(QStringLiteral("No such device")); // keep the sound off the machine's outputs
    std::optional<VideoSurface::PrepareResult> prepared;
    // The result comes through a callback: an empty optional means not finished yet, and the
    // variant then tells stream information from a failure.
    clip->prepare(10, [&](const VideoSurface::PrepareResult& result) { prepared = result; });
    ASSERT_TRUE(QRVNLiveEngineTests::waitFor([&] { return prepared.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<VideoSurfaceInfo>(*prepared));

    const UUID feedID = UUID::random();
    NetworkFeed feed = feedOf(feedID, "Hall", NetworkFeedSource::audience(), VideoFrameRate(25, 1), 48, 24);
    feed.sendsSound = true;
    OutputSetup setup = setupOf({screenOn("F", ScreenDestination::ndi(feedID))});
    setup.feeds = {feed};
    manager->configure(setup);
    const UUID layerID = UUID::random();
    manager->apply(audience({SceneLayer(layerID, SceneContent::video(clip->id()), SceneRect::full, SceneScaling::stretch, 1,
                                        0, 0, std::nullopt)}),
                   {}, {{clip->id(), std::make_shared<SurfacePlayer>(clip)}}, {}, {}, std::nullopt);
    // Called on the clip itself, because SurfacePlayer's own `play` does nothing.
    clip->play();

    const auto greyPicture = [](StandInState& s) {
        if (s.senders.empty() || s.senders[0].video.empty())
            return false;
        const auto& video = s.senders[0].video.back();
        if (video.record.width != 48 || video.record.height != 24)
            return false;
        // The centre of a 48 by 24 picture: row 12, column 24, four bytes per pixel and no row
        // padding, so byte offset (576 + 24) * 4 = 2400.
        const std::uint8_t* centre = video.rows.data() + (12 * 48 + 24) * 4;
        return std::abs(centre[0] - 128) < 8 && std::abs(centre[1] - 128) < 8 && std::abs(centre[2] - 128) < 8 &&
               centre[3] == 255;
    };
    // A 20 ms block of the tone: ten times 0.5 on the wire, 40 zero crossings.
    const auto toneBlock = [](StandInState& s) {
        if (s.senders.empty())
            return false;
        for (const auto& audio : s.senders[0].audio) {
            // A block of the wrong shape fails the search at once. Blocks stay in the record, so
            // it would go on failing in later steps too.
            if (audio.record.sampleRate != 48000 || audio.record.samplesPerChannel != 960 || audio.record.channels != 2)
                return false;
            float peak = 0;
            int crossings = 0;
            for (std::size_t i = 0; i < 960; ++i) {
                peak = std::max(peak, std::abs(audio.samples[i]));
                // Zero counts as not negative, so a sample of exactly zero between two signs adds
                // one crossing, not two. The loop reads the first 960 samples, which are the first
                // channel.
                if (i > 0 && (audio.samples[i - 1] < 0) != (audio.samples[i] < 0))
                    ++crossings;
            }
            // The margins allow for level and for where the block starts within a period. A block
            // that is silent or only partly filled fails here and the search moves to the next
            // one.
            if (peak > 4 && peak < 6 && crossings >= 38 && crossings <= 42)
                return true;
        }
        return false;
    };
    bool seen = false;
    // At most 100 steps of 0.02 s, so two virtual seconds, ending early once both are seen. Each
    // step also waits 10 ms of real time through a condition that never holds.
    for (int step = 0; step < 100 && !seen; ++step) {
        time.advance(0.02);
        QRVNLiveEngineTests::waitFor([] { return false; }, 0.01); // the decoder works in real time
        seen = standIn.with([&](StandInState& s) { return greyPicture(s) && toneBlock(s); });
    }
    EXPECT_TRUE(seen) << "the feed never carried the video's picture and tone";
    clip->pause();
}

// A main thread held for half a second, as by a long edit, stops no output: the feed's pictures
// and sound keep going out from their own threads, showing the playing video as it moves, and
// the display window keeps putting frames on screen.
TEST_F(FeedStandInTest, AHeldMainThreadStopsNeitherTheFeedNorTheDisplayWindow) {
    using QRVNLiveEngineTests::MediaFixtures;
    // Set before configure, so the feed's runner starts with its own thread. This test never
    // advances virtual time, so the pictures must come without it.
    manager->setFeedPacing(FramePacing::ownThread);
    // Returns a clip that is prepared but not started; `play` follows once the scene is applied.
    // The check inside is an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    const auto playing = [](const std::filesystem::path& file) {
        auto clip = VideoSurface::make(UUID::random(), file); // on the system's clock: it moves in real time
        clip->setAudioOutputDeviceUID(
            QStringLiteral("No such device")); // keep the sound off the machine's outputs
        std::optional<VideoSurface::PrepareResult> prepared;
        clip->prepare(10, [&](const VideoSurface::PrepareResult& result) { prepared = result; });
        EXPECT_TRUE(QRVNLiveEngineTests::waitFor([&] { return prepared.has_value(); }));
        return clip;
    };
    auto numbered = playing(MediaFixtures::shared().frameNumbered());
    auto tone = playing(MediaFixtures::shared().tone());

    const UUID feedID = UUID::random();
    NetworkFeed feed = feedOf(feedID, "Hall", NetworkFeedSource::audience(), VideoFrameRate(25, 1), 32, 24);
    feed.sendsSound = true;
    OutputSetup setup = setupOf({screenOn("F", ScreenDestination::ndi(feedID)),
                                 screenOn("one", ScreenDestination::display(key("B")))});
    setup.feeds = {feed};
    showAfter([&] {
        manager->configure(setup);
        // The numbered video fills the picture and the tone's video covers only a tenth of each
        // side in one corner, so the centre pixel read below always belongs to the numbered one.
        manager->apply(audience({SceneLayer(UUID::random(), SceneContent::video(numbered->id()),
                                            SceneRect::full, SceneScaling::stretch, 1, 0, 0, std::nullopt),
                                 SceneLayer(UUID::random(), SceneContent::video(tone->id()), {0, 0, 0.1, 0.1},
                                            SceneScaling::stretch, 1, 0, 0, std::nullopt)}),
                       {},
                       {{numbered->id(), std::make_shared<SurfacePlayer>(numbered)},
                        {tone->id(), std::make_shared<SurfacePlayer>(tone)}},
                       {}, {}, std::nullopt);
        numbered->play();
        tone->play();
    });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    // Reads the frame number from the centre pixel (row 12, column 16) of each feed picture from
    // index `from` on. A negative number means that no frame could be read.
    const auto shownNumbers = [](StandInState& s, std::size_t from) {
        std::vector<int> numbers;
        if (s.senders.empty())
            return numbers;
        for (std::size_t i = from; i < s.senders[0].video.size(); ++i)
            numbers.push_back(
                QRVNLiveEngineTests::frameIndex(s.senders[0].video[i].rows.data() + (12 * 32 + 16) * 4));
        return numbers;
    };
    // Waiting for a readable number and a first sound block means that the counts taken next start
    // from a running feed, not from its start-up.
    ASSERT_TRUE(standIn.waitUntil([&](StandInState& s) {
        const auto numbers = shownNumbers(s, 0);
        return !numbers.empty() && numbers.back() >= 0 && !s.senders[0].audio.empty();
    })) << "the feed never showed the video";

    const auto before = standIn.with([](StandInState& s) {
        return std::pair{s.senders[0].video.size(), s.senders[0].audio.size()};
    });
    const std::size_t pictures = before.first;
    const std::size_t blocks = before.second;
    const std::uint64_t frames = window->presentedFrames();

    // Hold the main thread: no event, executor task or timer of it runs meanwhile. It reads what
    // the display window shows for half a second, and on only as long as a loaded machine needs
    // to show the video moving there.
    std::vector<int> onScreen;
    // The rise from the first readable number to the highest one: {-1, 4, 5, 8} gives 4. Without
    // readable numbers it is 0, so the loop below keeps looking.
    const auto moved = [](const std::vector<int>& numbers) {
        std::vector<int> known;
        std::copy_if(numbers.begin(), numbers.end(), std::back_inserter(known), [](int n) { return n >= 0; });
        return known.empty() ? 0 : *std::max_element(known.begin(), known.end()) - known.front();
    };
    const auto start = std::chrono::steady_clock::now();
    // Runs for at least 500 ms, then goes on only while the window has moved by fewer than three
    // frames, up to ten seconds in total.
    while (std::chrono::steady_clock::now() < start + std::chrono::milliseconds(500) ||
           (moved(onScreen) < 3 && std::chrono::steady_clock::now() < start + std::chrono::seconds(10))) {
        // The conversion gives four bytes per pixel, as in the feed's rows, so the same
        // `frameIndex` can read both.
        const QImage shown = OutputTestScreens::grab(*window).convertToFormat(QImage::Format_ARGB32);
        if (!shown.isNull())
            onScreen.push_back(QRVNLiveEngineTests::frameIndex(shown.constScanLine(shown.height() / 2) +
                                                               shown.width() / 2 * 4));
    }
    // Half a second at 25 pictures per second is about 12, so asking for 6 leaves room for a slow
    // machine. The size is tested first, which keeps `front` and `back` off an empty list.
    const auto going = [&](StandInState& s) {
        const auto numbers = shownNumbers(s, pictures);
        return numbers.size() >= 6 && s.senders[0].audio.size() >= blocks + 6 &&
               numbers.back() >= numbers.front() + 3 && window->presentedFrames() >= frames + 6;
    };
    const bool kept = standIn.waitUntil(going);

    EXPECT_TRUE(kept);
    // The conditions are checked again one by one so that a failure tells which part stopped.
    // Sorted order allows a repeated number but not a step back.
    standIn.with([&](StandInState& s) {
        const auto numbers = shownNumbers(s, pictures);
        EXPECT_GE(numbers.size(), 6u) << "feed pictures while the main thread was held";
        EXPECT_GE(s.senders[0].audio.size(), blocks + 6)
            << "feed sound blocks while the main thread was held";
        EXPECT_TRUE(std::is_sorted(numbers.begin(), numbers.end()));
        ASSERT_FALSE(numbers.empty());
        EXPECT_GE(numbers.back(), numbers.front() + 3) << "the video stood still on the feed";
    });
    EXPECT_GE(window->presentedFrames(), frames + 6) << "display frames while the main thread was held";
    EXPECT_GE(moved(onScreen), 3) << "the video stood still on the display";
    numbered->pause();
    tone->pause();
}

} // namespace
} // namespace QRVNLiveEngine::Testing
