#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"

#include "NDIStandIn.hpp"

#include <chrono>
#include <cmath>
#include <thread>

namespace QRVNLiveEngine::Testing {
namespace {

using CNDIBridgeTests::StandInState;
using QRVNLiveEngineTests::NDIStandIn;

// The output manager with the application's own feed sender over the stand-in runtime.
class FeedStandInTest : public OutputManagerTest {
protected:
    void SetUp() override {
        standIn.reset();
        OutputManagerTest::SetUp();
        manager->setMakeFeedSender([this](const NetworkFeed& feed) { return std::make_shared<NDIFeedSender>(feed, time); });
    }
    void TearDown() override {
        manager->closeAll();
        EXPECT_TRUE(standIn.waitUntil([](StandInState& s) { return s.liveInstances == 0; }));
        EXPECT_TRUE(NDIStandIn::releaseWorkers(time));
        OutputManagerTest::TearDown();
    }

    // Runs the main executor until `done` holds; closes complete on the senders' own queues.
    bool runUntil(const std::function<bool()>& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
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

    auto clip = VideoSurface::make(UUID::random(), "/nonexistent/clip.mov");
    manager->configure(setup);
    manager->apply(audience({colorLayer(UUID::random(), red)}), {}, {{clip->id(), std::make_shared<SurfacePlayer>(clip)}}, {},
                   {}, std::nullopt);
    clip->tapState().prepare(AudioTapFormat{});
    std::vector<float> tone(4800 * 2);
    for (std::size_t i = 0; i < 4800; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * double(i) / 48000));
    const AudioTapBuffer buffer{tone.data(), tone.size() * sizeof(float)};
    clip->tapState().deliver(std::span(&buffer, 1), 4800);

    time.advance(0.2); // the sender keeps only the newest picture, all the sound
    ASSERT_TRUE(standIn.waitUntil([](StandInState& s) {
        return s.senders.size() == 1 && !s.senders[0].video.empty() && s.senders[0].audio.size() >= 3;
    }));
    standIn.with([](StandInState& s) {
        const auto& video = s.senders[0].video.back();
        EXPECT_EQ(video.record.width, 32);
        EXPECT_EQ(video.record.height, 18);
        ASSERT_EQ(video.rows.size(), 32u * 18u * 4u);
        EXPECT_EQ((std::vector<int>(video.rows.begin() + 4 * 40, video.rows.begin() + 4 * 41)),
                  (std::vector<int>{0, 0, 255, 255}));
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

} // namespace
} // namespace QRVNLiveEngine::Testing
