#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"

#include "MediaFixtures.hpp"
#include "SoundServer.hpp"

#include "QRVNSupport/Teardown.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;

namespace {

class SoundFilePlayerTest : public ::testing::Test {
protected:
    SoundServer::Lock serverLock;
    // The media clock for tests that step time by hand; the decoder reads it from its thread,
    // which a player's end lets go without a wait, so the thread holds the clock too.
    std::shared_ptr<std::atomic<double>> now = std::make_shared<std::atomic<double>>(1000);

    void SetUp() override
    {
        if (!SoundServer::isRunning())
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }

    std::unique_ptr<SoundFilePlayer> manualPlayer(const std::filesystem::path& file)
    {
        SoundFilePlayer::Options options;
        options.hostSeconds = [clock = now] { return clock->load(); };
        return std::make_unique<SoundFilePlayer>(file, options);
    }
    void advance(double seconds) { *now = *now + seconds; }

    // The 1.5 kHz step of toneSteps(), looped for ever on Headphones (real time).
    static std::unique_ptr<SoundFilePlayer> loopedMiddleStep()
    {
        auto player = std::make_unique<SoundFilePlayer>(MediaFixtures::shared().toneSteps());
        player->setDevice("Headphones");
        player->setLoopRange(1, 2);
        player->setNumberOfLoops(-1);
        player->setCurrentTime(1);
        player->play();
        return player;
    }
};

} // namespace

TEST_F(SoundFilePlayerTest, FilesThatCannotPlayFailWithASentence)
{
    const struct {
        std::filesystem::path file;
        std::string message;
    } cases[] = {
        {MediaFixtures::shared().folder() / "absent.wav", "The sound file couldn't be found."},
        {MediaFixtures::shared().folder(), "The sound file couldn't be found."},
        {MediaFixtures::shared().garbage(), "The sound file couldn't be read ("},
        {MediaFixtures::shared().frameNumbered(), "The file has no sound to play."},
    };
    for (const auto& c : cases) {
        try {
            SoundFilePlayer player(c.file);
            ADD_FAILURE() << c.file << " opened";
        } catch (const SoundPlayerError& error) {
            EXPECT_EQ(std::string(error.what()).substr(0, c.message.size()), c.message) << c.file;
            EXPECT_EQ(std::string(error.what()).back(), '.') << c.file;
        }
    }
}

TEST_F(SoundFilePlayerTest, DurationComesFromTheFile)
{
    EXPECT_NEAR(SoundFilePlayer(MediaFixtures::shared().toneSteps()).duration(), 3.0, 0.01);
    EXPECT_NEAR(SoundFilePlayer(MediaFixtures::shared().tone()).duration(), 6.0, 0.1);
}

TEST_F(SoundFilePlayerTest, TimeFollowsTheClockThroughPauseAndStopsAtTheEnd)
{
    auto player = manualPlayer(MediaFixtures::shared().toneSteps());
    player->setDevice("Headphones");
    EXPECT_FALSE(player->isPlaying());
    player->play();
    advance(1.25);
    EXPECT_NEAR(player->currentTime(), 1.25, 1e-9);
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    advance(1);
    EXPECT_NEAR(player->currentTime(), 1.25, 1e-9);
    EXPECT_FALSE(player->isPlaying());
    player->play();
    advance(0.5);
    EXPECT_NEAR(player->currentTime(), 1.75, 1e-9);
    advance(5);
    EXPECT_FALSE(player->isPlaying()) << "played past the end";
    EXPECT_NEAR(player->currentTime(), 3.0, 0.01);
}

TEST_F(SoundFilePlayerTest, LoopsRepeatInToOutAndCountTheRepeats)
{
    const struct {
        int loops;
        double elapsed; // after starting at the in point, 1 s
        double time;
        bool playing;
    } cases[] = {
        {0, 0.5, 1.5, true},
        {0, 1.2, 2.0, false}, // no loop: ends at the out point, not the file's end
        {2, 1.5, 1.5, true},  // second pass
        {2, 2.9, 1.9, true},
        {2, 3.1, 2.0, false}, // three passes, then over
        {-1, 100.25, 1.25, true},
    };
    for (const auto& c : cases) {
        auto player = manualPlayer(MediaFixtures::shared().toneSteps());
        player->setDevice("Headphones");
        player->setLoopRange(1, 2);
        player->setNumberOfLoops(c.loops);
        player->setCurrentTime(1);
        player->play();
        advance(c.elapsed);
        EXPECT_NEAR(player->currentTime(), c.time, 1e-6) << c.loops << " loops after " << c.elapsed;
        EXPECT_EQ(player->isPlaying(), c.playing) << c.loops << " loops after " << c.elapsed;
    }
}

TEST_F(SoundFilePlayerTest, EndlessLoopIsHeardOnTheChosenDeviceOnly)
{
    auto player = loopedMiddleStep();
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 2.5); });
    const auto headphones = SoundServer::record("Headphones.monitor", 2.5); // crosses two loop turns
    const auto houseSamples = house.get();
    ASSERT_GT(headphones.size(), 100000u);
    EXPECT_NEAR(SoundServer::toneLevels(headphones, 1500).median, 0.5, 0.05) << "the looped step";
    EXPECT_LT(SoundServer::toneLevels(headphones, 1000).median, 0.05) << "sound from before the in point";
    EXPECT_LT(SoundServer::toneLevels(headphones, 2000).median, 0.05) << "sound from after the out point";
    EXPECT_LT(SoundServer::toneLevels(houseSamples, 1500).loudest, 0.01) << "heard on House";
    EXPECT_TRUE(player->isPlaying());
}

TEST_F(SoundFilePlayerTest, PlaysToTheEndThenFallsSilent)
{
    SoundFilePlayer player(MediaFixtures::shared().toneSteps());
    player.setDevice("Headphones");
    player.setCurrentTime(2.2);
    player.play();
    EXPECT_NEAR(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 2000).loudest, 0.5, 0.05);
    ASSERT_TRUE(waitFor([&] { return !player.isPlaying(); }, 3));
    EXPECT_NEAR(player.currentTime(), 3.0, 0.01);
    waitFor([] { return false; }, 0.3); // the device's buffer plays out
    EXPECT_LT(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 2000).loudest, 0.01);
}

TEST_F(SoundFilePlayerTest, PauseSilencesAtOnceAndResumeGoesOn)
{
    auto player = loopedMiddleStep();
    waitFor([] { return false; }, 0.3);
    player->pause();
    waitFor([] { return false; }, 0.3); // only the device's own buffer may still play
    // The median: a new recording may begin with a moment the monitor held from before.
    EXPECT_LT(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 1500).median, 0.01);
    player->play();
    EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 0.75, 1500, 0.5), 0.5, 0.05);
}

TEST_F(SoundFilePlayerTest, VolumeAndFadeActOnWhatTheMixerReads)
{
    auto player = loopedMiddleStep();
    player->setVolume(0.5);
    waitFor([] { return false; }, 0.3); // the device opens
    // Wide enough for a busy machine's gaps; a level applied twice (0.125) or not at all still fails.
    EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 1.0, 1500, 0.25), 0.25, 0.06);
    player->fadeVolume(0, 0.3);
    EXPECT_NEAR(player->volume(), 0.5, 0.1) << "a fade is not a jump";
    ASSERT_TRUE(waitFor([&] { return player->volume() == 0; }, 2));
    waitFor([] { return false; }, 0.3); // the device's own buffer
    EXPECT_LT(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 1500).loudest, 0.01);
    EXPECT_TRUE(player->isPlaying()) << "a fade to silence keeps playing";
}

TEST_F(SoundFilePlayerTest, MeteringReadsTheLevelAsHeard)
{
    auto player = loopedMiddleStep();
    player->setMeteringEnabled(true);
    waitFor([] { return false; }, 0.3);
    player->updateMeters();
    const double sineDb = 20 * std::log10(0.5 / std::sqrt(2.0)); // about -9 dB
    EXPECT_NEAR(player->averagePower(0), sineDb, 1);
    EXPECT_NEAR(player->averagePower(1), sineDb, 1);
    player->setVolume(0.5);
    player->updateMeters();
    EXPECT_NEAR(player->averagePower(0), sineDb - 6.02, 1);
    player->stop();
    player->updateMeters();
    EXPECT_EQ(player->averagePower(0), SoundFilePlayer::silenceDb);
}

TEST_F(SoundFilePlayerTest, LevelsThatAreNotNumbersOrOutOfRangeNeverReachTheMixer)
{
    auto player = manualPlayer(MediaFixtures::shared().toneSteps());
    player->prepare();
    player->setVolume(0.4);
    player->setVolume(std::nan(""));
    player->fadeVolume(INFINITY, 2);
    EXPECT_FLOAT_EQ(player->volume(), 0.4f);
    player->setVolume(2);
    EXPECT_FLOAT_EQ(player->volume(), 1.0f);
    player->fadeVolume(0.25, std::nan("")); // not a fade: the level at once
    EXPECT_FLOAT_EQ(player->volume(), 0.25f);
    player->fadeVolume(0.5, -3);
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    player->fadeVolume(0, INFINITY); // cut to the longest fade, not a ramp that never moves
    EXPECT_FLOAT_EQ(player->volume(), 0.5f);
    player->setCurrentTime(std::nan(""));
    EXPECT_EQ(player->currentTime(), 0);
}

TEST_F(SoundFilePlayerTest, APreparedPlayerHandsItsFirstBuffersToTheMixerAtPlayAndIsHeardFromWhereItPlays)
{
    // Each plays one step of toneSteps() for ever; the buffers primed for another start are never heard.
    const struct {
        const char* name;
        double preparedAt; // with the step from here looped
        double playedAt;   // set after preparing, with this step looped
        double heard;      // Hz of the step played
    } cases[] = {
        {"from where it was prepared", 1.0, 1.0, 1500},
        {"moved after preparing", 1.0, 2.0, 2000},
    };
    for (const auto& c : cases) {
        SoundFilePlayer player(MediaFixtures::shared().toneSteps());
        player.setDevice("Headphones");
        player.setNumberOfLoops(-1);
        player.setLoopRange(c.preparedAt, c.preparedAt + 1);
        player.setCurrentTime(c.preparedAt);
        player.prepare();
        ASSERT_TRUE(waitFor([&] { return player.isPrimed(); })) << c.name;
        player.setLoopRange(c.playedAt, c.playedAt + 1);
        player.setCurrentTime(c.playedAt);
        EXPECT_EQ(player.isPrimed(), c.preparedAt == c.playedAt) << c.name;
        player.play();
        if (c.preparedAt == c.playedAt) {
            EXPECT_GT(player.queuedFrames(), 0u) << c.name << ": nothing in the mixer at play";
        }
        EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 0.75, c.heard, 0.5), 0.5, 0.05) << c.name;
        const auto heard = SoundServer::record("Headphones.monitor", 0.5);
        for (const double hertz : {1000.0, 1500.0, 2000.0}) {
            if (hertz != c.heard) {
                EXPECT_LT(SoundServer::toneLevels(heard, hertz).median, 0.02) << c.name << " " << hertz;
            }
        }
    }
}

TEST_F(SoundFilePlayerTest, APauseRightAfterAPreparedPlayDropsTheBuffersPlayWrote)
{
    auto player = std::make_unique<SoundFilePlayer>(MediaFixtures::shared().toneSteps());
    player->setDevice("Headphones");
    player->setLoopRange(1, 2);
    player->setNumberOfLoops(-1);
    player->setCurrentTime(1);
    player->prepare();
    ASSERT_TRUE(waitFor([&] { return player->isPrimed(); }));
    player->play();
    player->pause(); // before the decode thread may have seen the start
    waitFor([] { return false; }, 0.3); // only the device's own buffer may still play
    EXPECT_LT(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 1500).median, 0.01);
    player->play();
    EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 0.75, 1500, 0.5), 0.5, 0.05) << "resumes";
}

namespace {

// Holds the decode thread's reads until released, as a share that stops answering would.
// `gone` is set once the thread has let go of it, which it does as it ends.
struct HeldRead {
    std::promise<void> reading;
    std::atomic<bool> entered{false};
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> gone;
    ~HeldRead() { gone.set_value(); }
};

} // namespace

// A player whose decode thread is stuck in a read goes without waiting for it during the show
// (nothing is said: the thread ends on its own) and after a moment at the quit (said and counted as
// left, so that main knows); either way the thread counts as running until it has let go.
TEST_F(SoundFilePlayerTest, APlayerWhoseReadHangsGoesAtOnceAndItsThreadEndsOnceTheReadReturns)
{
    for (const bool quitting : {false, true}) {
        SCOPED_TRACE(quitting ? "at the quit" : "during the show");
        auto held = std::make_shared<HeldRead>();
        auto reading = held->reading.get_future();
        auto gone = held->gone.get_future();
        std::once_flag releasedOnce;
        const auto release = [&, weak = std::weak_ptr<HeldRead>(held)] {
            std::call_once(releasedOnce, [&] {
                if (auto read = weak.lock())
                    read->release.set_value();
            });
        };
        SoundFilePlayer::Options options;
        options.beforeReadForTesting = [held = std::move(held)] {
            if (!held->entered.exchange(true))
                held->reading.set_value();
            held->released.wait();
        };
        auto player = std::make_unique<SoundFilePlayer>(MediaFixtures::shared().toneSteps(), std::move(options));
        player->setDevice("Headphones");
        player->play();
        ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the player never read";

        // Lets the read go only when the player waited far too long for it, so that a failing run ends.
        std::promise<void> destroyed;
        auto watchdog = std::async(std::launch::async, [&, done = destroyed.get_future()] {
            if (done.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
                return false;
            release();
            return true;
        });
        // The threads of players that went before this one have ended.
        const auto settled = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (QRVNSupport::leftRunning() != 0 && std::chrono::steady_clock::now() < settled)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polls the count
        const auto leftBefore = QRVNSupport::leftToEnd();
        if (quitting)
            QRVNSupport::beginTeardown();
        player.reset();
        QRVNSupport::endTeardown();
        destroyed.set_value();
        EXPECT_FALSE(watchdog.get()) << "the player waited for its thread's read";
        EXPECT_EQ(QRVNSupport::leftToEnd(), leftBefore + (quitting ? 1 : 0)) << "the thread left is told wrongly";
        EXPECT_EQ(QRVNSupport::leftRunning(), 1u) << "the thread left doesn't count as running";
        EXPECT_EQ(gone.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the held thread let go of what it was given";

        release();
        EXPECT_EQ(gone.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the thread did not end once its read returned";
        // Counted as running until the thread has let go of everything.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (QRVNSupport::leftRunning() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polls the count
        EXPECT_EQ(QRVNSupport::leftRunning(), 0u) << "the thread ended but still counts as running";
    }
}
