/*
 * Drives the output manager's network feeds on virtual time, with recording senders in place of
 * NDI ones. configure() starts a runner and a sender for every feed that can run, and advancing
 * the time makes the runners tick and hand pictures to their senders. A sender's close stays open
 * until the test calls its pendingClose; the manager goes on from there when the executor next
 * runs, so tests follow it with runUntilIdle(). The fixture's senders list keeps closed senders
 * too, in the order they were made.
 */
#include "FeedTestSupport.hpp"

#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"

#include <thread>

namespace QRVNLiveEngine::Testing {
namespace {

using namespace std::chrono_literals;

// A screen finds its feed by the id in its NDI destination. An id that matches none of the feeds
// given here is reported as a missing configuration.
OutputSetup feedsSentBy(std::vector<LogicalScreen> screens, std::vector<NetworkFeed> feeds) {
    OutputSetup setup = setupOf(std::move(screens));
    setup.feeds = std::move(feeds);
    return setup;
}

TEST(FeedRunnerInterval, IsTheRateAtLeastOncePerSecondTruncatedToNanoseconds) {
    struct Case {
        VideoFrameRate rate;
        std::int64_t nanoseconds;
    };
    // 1001 / 30000 of a second is 33,366,666.67 ns, and the fraction is dropped. Half a frame per
    // second would mean 2 s and is held to one. A denominator of 0 or -1 would give an interval of
    // zero or less, so it falls back to one second as well.
    const Case cases[] = {
        {{30000, 1001}, 33'366'666}, {{25, 1}, 40'000'000},     {{60, 1}, 16'666'666},
        {{1, 2}, 1'000'000'000},     {{30, 0}, 1'000'000'000}, {{30, -1}, 1'000'000'000},
        {{120, 1}, 8'333'333},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FeedRunner::frameInterval(c.rate).count(), c.nanoseconds)
            << c.rate.numerator << "/" << c.rate.denominator;
}

using FeedRunnerTest = FeedOutputTest;

TEST_F(FeedRunnerTest, FramesFallOnTheStartPlusWholeIntervalsWithoutDrift) {
    for (const auto& [rate, interval] :
         {std::pair{VideoFrameRate(30000, 1001), 33'366'666LL}, std::pair{VideoFrameRate(25, 1), 40'000'000LL}}) {
        const UUID feedID = UUID::random();
        // Drops the sender of the previous rate, so that the count below speaks of this round.
        senders.clear();
        manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))},
                                        {feedOf(feedID, "Feed", NetworkFeedSource::audience(), rate)}));
        ASSERT_EQ(senders.size(), 1u);
        // Virtual time stands still during configure(), so this is also the moment of tick 0,
        // which the advance below delivers.
        const auto start = time.now();
        time.advance(100.0);
        const auto& pictures = senders.back()->pictures;
        // Ticks 0 … k while k · interval ≤ 100 s: 2998 at 29.97, 2501 at 25.
        ASSERT_EQ(static_cast<std::int64_t>(pictures.size()), 100'000'000'000LL / interval + 1);
        // Ticks are compared with the start, not with the tick before, so that a small error
        // repeated each time would show. At 29.97 the last one, tick 2997, belongs at exactly
        // 99,999,898,002 ns.
        for (std::size_t k = 0; k < pictures.size(); ++k)
            ASSERT_EQ((pictures[k].at - start).count(), static_cast<std::int64_t>(k) * interval) << "tick " << k;
        EXPECT_EQ(pictures.front().picture->width(), 64);
        EXPECT_EQ(pictures.front().picture->height(), 36);
        manager->closeAll();
        // The close must be finished before the next round, because the manager starts no sender
        // while one is closing.
        senders.back()->pendingClose();
        time.runUntilIdle();
    }
}

TEST_F(FeedRunnerTest, TwoFeedsSharingAnIdStartOneRunnerForTheFirst) {
    const UUID feedID = UUID::random();
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))},
                                   {feedOf(feedID, "First"), feedOf(feedID, "Second")}));
    // The second feed with the same id is left out without a sender of its own; the first in the
    // list wins.
    ASSERT_EQ(manager->feedRunners().size(), 1u);
    EXPECT_EQ(manager->feedRunners().at(feedID)->feed().name, "First");
    EXPECT_EQ(senders.size(), 1u);
}

TEST_F(FeedRunnerTest, AChangedFeedStartsItsNewSenderOnlyAfterTheOldOneClosed) {
    const UUID feedID = UUID::random();
    const UUID otherID = UUID::random();
    NetworkFeed feed = feedOf(feedID, "Feed");
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {feed}));
    ASSERT_EQ(senders.size(), 1u);

    // Only the lyric line limit changes, and a second feed arrives meanwhile.
    feed.lyricLines = 2;
    // A change to any part of a feed, even one that leaves its name, size and rate alone, replaces
    // its sender. The unrelated feed has to wait for that close as well.
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID)), screenOn("G", ScreenDestination::ndi(otherID))},
                                   {feed, feedOf(otherID, "Other")}));
    EXPECT_TRUE(senders[0]->closed);
    EXPECT_EQ(senders.size(), 1u) << "no sender may start while one closes";
    EXPECT_TRUE(manager->feedRunners().empty());
    EXPECT_EQ(manager->closingFeedCount(), 1u);
    // Waiting for another feed's close is not recorded as an error.
    EXPECT_FALSE(manager->feedErrors().count(otherID));
    const auto health = manager->health();
    ASSERT_EQ(health.size(), 2u);
    EXPECT_EQ(health[0].detail, "Reconnecting…");
    EXPECT_FALSE(health[0].isConnected);

    // The sender reports from its own thread; the manager goes on on the main thread.
    std::thread([completion = senders[0]->pendingClose] { completion(); }).join();
    // The completion has run to its end on the other thread, yet nothing has started: it leaves
    // the rest to the executor, which runs in the next line.
    EXPECT_EQ(senders.size(), 1u);
    time.runUntilIdle();
    // The closed sender, then the replacement and the other feed's sender in the order of the
    // feeds.
    ASSERT_EQ(senders.size(), 3u);
    EXPECT_EQ(senders[1]->feed.lyricLines, 2);
    EXPECT_EQ(senders[2]->feed.id, otherID);
    EXPECT_EQ(manager->feedRunners().size(), 2u);
    EXPECT_EQ(manager->closingFeedCount(), 0u);
}

TEST_F(FeedRunnerTest, WhichFeedsStartAndWhatTheOthersAreTold) {
    const UUID audienceID = UUID::random(), stageID = UUID::random(), lostScreenID = UUID::random(),
               slowID = UUID::random(), oddID = UUID::random(), screenFeedID = UUID::random();
    // Three feeds are valid, among them one that shows screen A. The others each fail in one way:
    // a source screen that does not exist, a rate under one frame per second, and an odd width of
    // 63. Screen M names an id without a feed. The slow rate is refused here although
    // frameInterval() would hold it to one second.
    manager->configure(feedsSentBy(
        {screenOn("A", ScreenDestination::ndi(audienceID)), screenOn("S", ScreenDestination::ndi(stageID)),
         screenOn("L", ScreenDestination::ndi(lostScreenID)), screenOn("P", ScreenDestination::ndi(slowID)),
         screenOn("O", ScreenDestination::ndi(oddID)), screenOn("C", ScreenDestination::ndi(screenFeedID)),
         screenOn("M", ScreenDestination::ndi(UUID::random()))},
        {feedOf(audienceID, "Audience"), feedOf(stageID, "Stage", NetworkFeedSource::stage()),
         feedOf(lostScreenID, "Lost", NetworkFeedSource::screen("gone")),
         feedOf(slowID, "Slow", NetworkFeedSource::audience(), VideoFrameRate(1, 2)),
         feedOf(oddID, "Odd", NetworkFeedSource::audience(), VideoFrameRate(30, 1), 63, 36),
         feedOf(screenFeedID, "Of A", NetworkFeedSource::screen("A"))}));
    EXPECT_EQ(manager->feedRunners().size(), 3u);
    for (const UUID& running : {audienceID, stageID, screenFeedID})
        EXPECT_TRUE(manager->feedRunners().count(running));

    struct Expected {
        const char* screen;
        bool connected;
        std::optional<std::string> detail;
    };
    const Expected expected[] = {
        {"A", true, std::nullopt},
        {"S", true, std::nullopt},
        {"L", false, "The selected picture source is missing."},
        {"P", false, "Invalid picture size or frame rate."},
        {"O", false, "Invalid picture size or frame rate."},
        {"C", true, std::nullopt},
        {"M", false, "The selected NDI configuration is missing."},
    };
    // Every screen gets an entry, whether its feed runs or not, in the order of the screens.
    const auto health = manager->health();
    ASSERT_EQ(health.size(), std::size(expected));
    for (std::size_t i = 0; i < health.size(); ++i) {
        SCOPED_TRACE(expected[i].screen);
        EXPECT_EQ(health[i].destinationID, expected[i].screen);
        EXPECT_EQ(health[i].role, OutputHealth::Role::feed);
        EXPECT_EQ(health[i].isConnected, expected[i].connected);
        EXPECT_EQ(health[i].detail, expected[i].detail);
    }
}

TEST_F(FeedRunnerTest, AFeedThatCannotStartShowsWhyAndIsTriedAgain) {
    const UUID feedID = UUID::random();
    const OutputSetup setup = feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {feedOf(feedID, "Feed")});
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string detail;
    };
    const Case cases[] = {
        {"no factory", [&] { manager->setMakeFeedSender(nullptr); },
         "The NDI sender is unavailable. Check the runtime and output name."},
        {"the factory gives none", [&] { failure = [](const NetworkFeed&) { return nullptr; }; },
         "The NDI sender is unavailable. Check the runtime and output name."},
        {"the factory fails", [&] {
             // The return type is written out because a lambda that just throws would otherwise
             // return void and not fit the factory's type.
             failure = [](const NetworkFeed&) -> std::shared_ptr<FeedSender> {
                 throw NDIError::creationFailed(QStringLiteral("The NDI output could not be created."));
             };
         },
         "The NDI output could not be created."},
        {"the factory throws something that is no exception", [&] {
             // An int is not a std::exception, so the manager has to catch anything at all and
             // fall back to the general sentence.
             failure = [](const NetworkFeed&) -> std::shared_ptr<FeedSender> { throw 42; };
         },
         "The NDI sender is unavailable. Check the runtime and output name."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case removes the factory and the others set a failure, so both are put back
        // before the next case arranges its own.
        installRecordingFactory();
        failure = nullptr;
        c.arrange();
        manager->configure(setup);
        EXPECT_TRUE(manager->feedRunners().empty());
        ASSERT_EQ(manager->health().size(), 1u);
        EXPECT_EQ(manager->health()[0].detail, c.detail);
        EXPECT_FALSE(manager->health()[0].isConnected);
    }
    installRecordingFactory();
    failure = nullptr;
    // The setup is the same one that failed four times. It is not skipped as unchanged, and
    // success clears the stored error.
    manager->configure(setup);
    EXPECT_EQ(manager->feedRunners().size(), 1u);
    EXPECT_EQ(manager->health()[0].detail, std::nullopt);
    EXPECT_FALSE(manager->feedErrors().count(feedID));
}

TEST_F(FeedRunnerTest, AfterCloseAllNothingStartsUntilTheNextConfigure) {
    const UUID feedID = UUID::random();
    const OutputSetup setup = feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))}, {feedOf(feedID, "Feed")});
    manager->configure(setup);
    // Lets the first tick send its picture. That is the one picture counted at the end of the
    // test.
    time.runUntilIdle();
    manager->closeAll();
    EXPECT_TRUE(senders[0]->closed);
    EXPECT_TRUE(manager->feedRunners().empty());
    EXPECT_FALSE(manager->isHealthTimerRunning());
    senders[0]->pendingClose();
    time.runUntilIdle();
    EXPECT_EQ(manager->closingFeedCount(), 0u);
    manager->setTestPattern(QRVNLiveModel::OutputTestPattern::colorBars, "F"); // asks for pictures, not for feeds
    // At any valid rate five seconds would bring several more ticks if the runner were still
    // alive.
    time.advance(5.0);
    EXPECT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0]->pictures.size(), 1u) << "a stopped runner ticked";
    manager->configure(setup);
    EXPECT_EQ(senders.size(), 2u);
}

TEST_F(FeedRunnerTest, AFeedShowsItsScreensTestPatternAndAnUnlinkedAudienceFeedRoutesByItsOwnId) {
    const UUID linkedID = UUID::random();
    const UUID loneID = UUID::random();
    OutputSetup setup = feedsSentBy({screenOn("F", ScreenDestination::ndi(linkedID))}, {feedOf(linkedID, "Linked")});
    manager->configure(setup);
    const UUID toLinked = UUID::random(), toLone = UUID::random(), everywhere = UUID::random();
    // A layer listed in the routes goes only to the targets named there, and one that is not
    // listed goes everywhere. A feed with a screen is addressed by the screen's id, here F; one
    // without a screen by its own id as text.
    publish(audience({colorLayer(toLinked, red), colorLayer(toLone, green), colorLayer(everywhere, blue)}), {},
            {{toLinked, {"F"}}, {toLone, {loneID.string()}}});

    // This feed is not in the setup and has no runner; feedScene() works out the scene for the
    // feed it is handed.
    const NetworkFeed lone = feedOf(loneID, "Lone");
    std::vector<UUID> ids;
    for (const SceneLayer& layer : manager->feedScene(lone).layers)
        ids.push_back(layer.id());
    EXPECT_EQ(ids, (std::vector<UUID>{toLone, everywhere}));

    const NetworkFeed& linked = manager->feedRunners().at(linkedID)->feed();
    // The layer routed to F and the unrouted one.
    EXPECT_EQ(manager->feedScene(linked).layers.size(), 2u);
    manager->setTestPattern(QRVNLiveModel::OutputTestPattern::colorBars, "F");
    EXPECT_EQ(manager->feedScene(linked), manager->previewScene("F"));
    // The runner's compositor already holds the pattern although no time has passed, so the scene
    // is handed over at once and not at the next tick.
    EXPECT_EQ(manager->feedRunners().at(linkedID)->compositor().scene(), manager->previewScene("F"));
}

TEST_F(FeedRunnerTest, AFeedPicturesTheSceneOfItsSource) {
    const UUID feedID = UUID::random();
    manager->configure(feedsSentBy({screenOn("F", ScreenDestination::ndi(feedID))},
                                   {feedOf(feedID, "Feed", NetworkFeedSource::audience(), VideoFrameRate(25, 1), 32, 32)}));
    publish(audience({colorLayer(UUID::random(), red, {0, 0, 1, 0.5})}));
    // One interval at 25 fps, so a tick falls after the scene was published and the last picture
    // shows it.
    time.advance(0.04);
    const auto& pictures = senders[0]->pictures;
    ASSERT_GE(pictures.size(), 2u);
    const auto& last = pictures.back().picture;
    // Red fills the lower half, rows 16 to 31 counted from the top. Row 4 must be the black
    // background and row 28 red, which in blue, green, red, alpha order reads 0, 0, 255, 255.
    const std::uint8_t* top = last->row(4) + 4 * 16;
    const std::uint8_t* bottom = last->row(28) + 4 * 16;
    EXPECT_EQ((std::vector<int>{top[0], top[1], top[2], top[3]}), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2], bottom[3]}), (std::vector<int>{0, 0, 255, 255}));
}

} // namespace
} // namespace QRVNLiveEngine::Testing
