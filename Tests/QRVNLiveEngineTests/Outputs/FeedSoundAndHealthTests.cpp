/*
 * Checks the sound that feeds carry and the health list that the manager publishes. For sound, the
 * manager puts a sink on the tap of every published video while a feed with sound is running, adds
 * the videos up in one mix, and sends a block to each such feed on a 20 ms timer; the tests play
 * the decoder's part by delivering a tone to the taps. For health, they compare the whole list
 * with a table and count how often the change callback runs. Time is virtual throughout.
 */
#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"

#include <cmath>

namespace QRVNLiveEngine::Testing {
namespace {

OutputSetup feedsSentBy(std::vector<LogicalScreen> screens, std::vector<NetworkFeed> feeds) {
    OutputSetup setup = setupOf(std::move(screens));
    setup.feeds = std::move(feeds);
    return setup;
}

// Sound has three settings: on, off and not set. Not set counts as off.
NetworkFeed withSound(NetworkFeed feed, std::optional<bool> sendsSound = true) {
    feed.sendsSound = sendsSound;
    return feed;
}

// Sound as a video's decode thread hands it to the surface's tap: 48 kHz stereo, interleaved.
void deliverTone(VideoSurface& surface, long frames) {
    // The tap learns the format before the first samples reach it.
    surface.tapState().prepare(AudioTapFormat{});
    std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
    // A 1000 Hz tone at half amplitude, the same on both channels. One wave takes 48 frames, so
    // frame 12 is its peak of 0.5.
    for (long i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000 * i / 48000.0));
    // The buffer just points into the samples and gives their size in bytes. The samples end with
    // this function, so they have to stay in place until deliver() returns.
    const AudioTapBuffer buffer{samples.data(), samples.size() * sizeof(float)};
    surface.tapState().deliver(std::span(&buffer, 1), frames);
}

class FeedSoundTest : public FeedOutputTest {
protected:
    std::shared_ptr<VideoSurface> surface(const char* name) {
        auto made = VideoSurface::make(UUID::random(), std::string("/nonexistent/") + name);
        // Adds the video to the map without telling the manager, which learns of it at the next
        // publishSurfaces().
        surfaces[made->id()] = std::make_shared<SurfacePlayer>(made);
        return made;
    }
    // The scene is empty on purpose: whether a video is tapped depends on the map of surfaces, not
    // on a layer that shows it.
    void publishSurfaces() { manager->apply(audience({}), {}, surfaces, {}, {}, std::nullopt); }
    // Completes every close that is waiting and lets the manager start what it held back. Each
    // completion is taken out of its sender before it is called, so a later call of this helper
    // cannot run it twice.
    void finishCloses() {
        for (const auto& sender : senders)
            if (sender->pendingClose)
                std::exchange(sender->pendingClose, nullptr)();
        time.runUntilIdle();
    }

    VideoPlayerMap surfaces;
};

TEST_F(FeedSoundTest, OnlyAFeedWithSoundSwitchedOnTapsTheVideos) {
    const auto clip = surface("clip.mov");
    publishSurfaces();
    const UUID feedID = UUID::random();
    // Not set and switched off must behave alike: the feed runs, but without a sink or a timer.
    for (std::optional<bool> off : {std::optional<bool>(), std::optional<bool>(false)}) {
        manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {withSound(feedOf(feedID, "Feed"), off)}));
        finishCloses();
        EXPECT_EQ(manager->feedRunners().size(), 1u);
        EXPECT_FALSE(clip->tapState().hasSink());
        EXPECT_FALSE(manager->isSoundTimerRunning());
    }

    // Switching sound on replaces the runner; the new one taps every live surface.
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {withSound(feedOf(feedID, "Feed"))}));
    EXPECT_FALSE(manager->isSoundTimerRunning()) << "no runner carries sound while the old sender closes";
    finishCloses();
    // The video was published long before this runner existed, so starting the runner has to tap
    // the surfaces already known.
    EXPECT_TRUE(clip->tapState().hasSink());
    EXPECT_EQ(manager->tappedSurfaceCount(), 1u);
    EXPECT_TRUE(manager->isSoundTimerRunning());
}

TEST_F(FeedSoundTest, EverySoundFeedGetsTheSameBlockEveryTwentyMillisecondsAndASilentFeedNone) {
    const auto first = surface("first.mov");
    const auto second = surface("second.mov");
    publishSurfaces();
    const UUID a = UUID::random(), b = UUID::random(), quiet = UUID::random();
    manager->configure(feedsSentBy({screenOn("A", ScreenDestination::ndi(a)), screenOn("B", ScreenDestination::ndi(b)),
                                    screenOn("Q", ScreenDestination::ndi(quiet))},
                                   {withSound(feedOf(a, "A")), withSound(feedOf(b, "B")), feedOf(quiet, "Quiet")}));
    ASSERT_EQ(senders.size(), 3u);
    // 4800 frames are 100 ms at 48 kHz, enough for exactly five blocks of 20 ms.
    deliverTone(*first, 4800);
    deliverTone(*second, 4800);
    time.advance(0.1);
    // Refers to the sender's own list, which keeps growing as time advances; its size is therefore
    // copied before the last step.
    const auto& blocks = senders[0]->sound;
    EXPECT_EQ(blocks.size(), 5u); // at 20, 40, 60, 80 and 100 ms
    EXPECT_EQ(senders[1]->sound, blocks);
    EXPECT_TRUE(senders[2]->sound.empty());
    ASSERT_FALSE(blocks.empty());
    EXPECT_EQ(blocks[0].sampleRate, 48000);
    EXPECT_EQ(blocks[0].channels, 2);
    // 20 ms at 48 kHz are 960 samples. The check below reads index 12 as frame 12 of the first
    // channel, where both tones peak and add up to 1.0. If the channels were interleaved, index 12
    // would be frame 6 and give about 0.71.
    EXPECT_EQ(blocks[0].samplesPerChannel, 960);
    // Both videos' sound, summed.
    EXPECT_NEAR(blocks[0].samples[12], 2 * 0.5 * std::sin(2 * M_PI * 1000 * 12 / 48000.0), 1e-4);

    // No source with sound: nothing is sent.
    const std::size_t before = blocks.size();
    // Another fifty intervals of 20 ms pass, but the first five blocks used up all that was
    // delivered.
    time.advance(1.0);
    EXPECT_EQ(senders[0]->sound.size(), before);
}

TEST_F(FeedSoundTest, AVideoThatStopsLosesItsSinkAndItsShareAndCloseAllStopsTheSound) {
    const auto staying = surface("staying.mov");
    const auto leaving = surface("leaving.mov");
    publishSurfaces();
    const UUID feedID = UUID::random();
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {withSound(feedOf(feedID, "Feed"))}));
    deliverTone(*staying, 960);
    deliverTone(*leaving, 960);
    EXPECT_EQ(manager->soundMix()->sourceCount(), 2u);

    surfaces.erase(leaving->id());
    // The test still holds the video that left, so its tap can be asked. Absence from the
    // published map is what removes the sink, along with the sound it had waiting in the mix.
    publishSurfaces();
    EXPECT_FALSE(leaving->tapState().hasSink());
    EXPECT_TRUE(staying->tapState().hasSink());
    EXPECT_EQ(manager->soundMix()->sourceCount(), 1u);

    // A surface released while tapped is only dropped from the map at the next call.
    surfaces.clear();
    std::weak_ptr<VideoSurface> released = staying;
    // Clearing the test's own map changes nothing yet; the manager compares surfaces when they are
    // published.
    EXPECT_EQ(manager->tappedSurfaceCount(), 1u);
    auto keep = surface("new.mov");
    publishSurfaces();
    // Still one, but another one: new.mov was added as staying.mov left the map.
    EXPECT_EQ(manager->tappedSurfaceCount(), 1u);
    EXPECT_TRUE(keep->tapState().hasSink());

    // The video is still published, so here it is the end of the feeds that takes the sink away.
    manager->closeAll();
    EXPECT_FALSE(keep->tapState().hasSink());
    EXPECT_EQ(manager->tappedSurfaceCount(), 0u);
    EXPECT_FALSE(manager->isSoundTimerRunning());
    EXPECT_EQ(manager->soundMix()->sourceCount(), 0u);
}

TEST_F(FeedSoundTest, DestroyingTheManagerUntapsItsSurfaces) {
    const auto clip = surface("clip.mov");
    publishSurfaces();
    const UUID feedID = UUID::random();
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {withSound(feedOf(feedID, "Feed"))}));
    EXPECT_TRUE(clip->tapState().hasSink());
    // Held weakly, so that the check at the end shows whether a sink or a timer task still keeps
    // the mix alive after the manager is gone.
    std::weak_ptr<NDISoundMix> mix = manager->soundMix();
    manager.reset();
    settle();
    EXPECT_FALSE(clip->tapState().hasSink());
    deliverTone(*clip, 960); // reaches nothing
    EXPECT_TRUE(mix.expired());
}

// MARK: health

using OutputHealthTest = FeedOutputTest;

TEST_F(OutputHealthTest, EverySentenceAndRoleInScreenOrder) {
    const UUID feedID = UUID::random(), missingID = UUID::random();
    std::vector<std::vector<OutputHealth>> published;
    manager->setOnHealthChange([&](const std::vector<OutputHealth>& health) { published.push_back(health); });
    // Two screens ask for display B, and the first in the list gets it. One screen uses the test
    // window, which is still closed, and one names a display that is not connected.
    const OutputSetup setup = feedsSentBy(
        {
            screenOn("stage-on-feed", ScreenDestination::ndi(feedID), ScreenRole::stage),
            screenOn("first", ScreenDestination::display(key("B"))),
            screenOn("second", ScreenDestination::display(key("B"))),
            screenOn("test", ScreenDestination::display(std::string(OutputManager::testWindowID))),
            screenOn("unplugged", ScreenDestination::display("5E3A1B44-0000-4000-8000-000000000000")),
            screenOn("placeholder", ScreenDestination::placeholder(), ScreenRole::stage),
            screenOn("stage", ScreenDestination::display(key("C")), ScreenRole::stage),
            screenOn("no-feed", ScreenDestination::ndi(missingID)),
        },
        {feedOf(feedID, "Feed")});
    manager->configure(setup);

    struct Expected {
        std::string screen;
        OutputHealth::Role role;
        bool connected;
        bool placeholder;
        std::optional<std::string> detail;
    };
    using Role = OutputHealth::Role;
    // Displays and placeholders come first and feeds last, each group in the order of the setup:
    // stage-on-feed opens the setup but is seventh here. A stage screen on a feed has the role of
    // a feed, not of a confidence screen.
    const Expected expected[] = {
        {"first", Role::audience, true, false, std::nullopt},
        {"second", Role::audience, false, false, "This display is already assigned to another screen."},
        {"test", Role::audience, false, false, "Test window is closed. Open it from the Program menu."},
        {"unplugged", Role::audience, false, false, "The selected display is disconnected."},
        {"placeholder", Role::confidence, false, true, "Placeholder — preview only; no signal is sent."},
        {"stage", Role::confidence, true, false, std::nullopt},
        {"stage-on-feed", Role::feed, true, false, std::nullopt},
        {"no-feed", Role::feed, false, false, "The selected NDI configuration is missing."},
    };
    const auto health = manager->health();
    ASSERT_EQ(health.size(), std::size(expected));
    for (std::size_t i = 0; i < health.size(); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.screen);
        EXPECT_EQ(health[i].destinationID, e.screen);
        EXPECT_EQ(health[i].name, "Screen " + e.screen);
        EXPECT_EQ(health[i].role, e.role);
        EXPECT_EQ(health[i].isConnected, e.connected);
        EXPECT_EQ(health[i].isPlaceholder, e.placeholder);
        EXPECT_EQ(health[i].detail, e.detail);
        // The sender's counters belong to feeds; a display or placeholder entry must not carry
        // them.
        if (e.role != Role::feed) {
            EXPECT_FALSE(health[i].sender);
        }
    }

    // The same setup again publishes nothing new; opening the test window does.
    ASSERT_EQ(published.size(), 1u);
    // The list is worked out again but equals the last one published, so the callback is not run.
    manager->configure(setup);
    EXPECT_EQ(published.size(), 1u);
    manager->setTestWindowVisible(true, "test");
    ASSERT_EQ(published.size(), 2u);
    // Index 2 is the test window's screen in the order of the table above.
    EXPECT_TRUE(published.back()[2].isConnected);
    EXPECT_EQ(published.back()[2].detail, std::nullopt);
}

TEST_F(OutputHealthTest, ATestWindowScreenIsClosedWhenTheManagerOpensNoWindows) {
    OutputManager windowless(time, OutputManager::Windows::never);
    windowless.configure(setupOf({screenOn("test", ScreenDestination::display(std::string(OutputManager::testWindowID)))}));
    // Asking for the window has no effect when the manager may not open one, so the health must go
    // on calling it closed.
    windowless.setTestWindowVisible(true, "test");
    ASSERT_EQ(windowless.health().size(), 1u);
    EXPECT_FALSE(windowless.health()[0].isConnected);
    EXPECT_EQ(windowless.health()[0].detail, "Test window is closed. Open it from the Program menu.");
}

TEST_F(OutputHealthTest, TheTimerRunsOnlyWithFeedsAndRepublishesTheSendersCounters) {
    std::vector<std::vector<OutputHealth>> published;
    manager->setOnHealthChange([&](const std::vector<OutputHealth>& health) { published.push_back(health); });
    manager->configure(setupOf({screenOn("D", ScreenDestination::display(key("B")))}));
    // Displays alone need no timer. Its purpose is to read the counters of feed senders, which
    // change without any call to the manager.
    EXPECT_FALSE(manager->isHealthTimerRunning());

    const UUID feedID = UUID::random();
    manager->configure(feedsSentBy({screenOn("D", ScreenDestination::display(key("B"))),
                                    screenOn("F", ScreenDestination::ndi(feedID))},
                                   {feedOf(feedID, "Feed")}));
    EXPECT_TRUE(manager->isHealthTimerRunning());
    ASSERT_EQ(senders.size(), 1u);
    // Taken after both setups have been published, so that the checks below count what the timer
    // adds.
    const std::size_t before = published.size();

    time.advance(1.0);
    EXPECT_EQ(published.size(), before) << "an unchanged list is not published again";

    QRVNLiveModel::NDISenderStatus status;
    status.videoFrames = 25;
    senders[0]->status = status;
    time.advance(1.0);
    // Exactly one more list, because once the new counters are published, further readings find
    // them unchanged.
    ASSERT_EQ(published.size(), before + 1);
    ASSERT_EQ(published.back().size(), 2u);
    EXPECT_EQ(published.back()[0].destinationID, "D");
    EXPECT_EQ(published.back()[1].sender, status);
    EXPECT_TRUE(published.back()[1].isConnected);

    // The frame count stays as it was. The sender's last error is enough to show the feed as not
    // connected, and its text becomes the detail, although the runner goes on.
    status.lastError = "NDI requires a BGRA picture.";
    senders[0]->status = status;
    time.advance(1.0);
    EXPECT_FALSE(manager->health()[1].isConnected);
    EXPECT_EQ(manager->health()[1].detail, "NDI requires a BGRA picture.");

    // Without feeds there are no counters left to read, so the timer stops too.
    manager->closeAll();
    EXPECT_FALSE(manager->isHealthTimerRunning());
}

} // namespace
} // namespace QRVNLiveEngine::Testing
