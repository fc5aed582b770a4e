#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "MediaFixtures.hpp"
#include "SoundServer.hpp"
#include "QRVNTestSupport/WithoutThreads.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;

namespace {

class SoundOutputTest : public ::testing::Test {
protected:
    SoundServer::Lock serverLock;

    void SetUp() override
    {
        if (!SoundServer::isRunning())
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }

    // Real time: the sound server plays in real time.
    static std::shared_ptr<VideoSurface> playTone(const std::optional<QString>& device)
    {
        auto surface = VideoSurface::make(QRVNSupport::UUID::random(), MediaFixtures::shared().tone());
        surface->setAudioOutputDeviceUID(device);
        std::optional<VideoSurface::PrepareResult> result;
        surface->prepare(10, [&](const VideoSurface::PrepareResult& r) { result = r; });
        EXPECT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_TRUE(result && std::holds_alternative<VideoSurfaceInfo>(*result));
        surface->play();
        return surface;
    }
};

} // namespace

TEST_F(SoundOutputTest, ClipPlayedToHeadphonesIsHeardThereAndNotOnHouse)
{
    auto surface = playTone(QStringLiteral("Headphones"));
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 1.5); });
    const auto headphones = SoundServer::record("Headphones.monitor", 1.5);
    const auto houseSamples = house.get();
    ASSERT_GT(headphones.size(), 60000u);
    ASSERT_GT(houseSamples.size(), 60000u);
    const auto heard = SoundServer::toneLevels(headphones, 1000);
    EXPECT_NEAR(heard.median, 0.5, 0.05) << "1 kHz on Headphones"; // the clip's tone is 0.5
    EXPECT_LT(SoundServer::toneLevels(headphones, 1500).loudest, 0.05);
    EXPECT_LT(SoundServer::toneLevels(houseSamples, 1000).loudest, 0.01) << "1 kHz on House";
    EXPECT_TRUE(surface->isAudioOutputAvailable());
}

TEST_F(SoundOutputTest, VolumeAndMuteReachTheDevice)
{
    auto surface = playTone(QStringLiteral("Headphones"));
    surface->setVolume(0.5, false);
    EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 1.0, 1000, 0.25), 0.25, 0.04);
    surface->setVolume(0.5, true);
    waitFor([] { return false; }, 0.3); // what the device buffered before the change plays out
    EXPECT_LT(SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.5), 1000).loudest, 0.01);
}

TEST_F(SoundOutputTest, MovingToAnotherDeviceMovesTheSound)
{
    auto surface = playTone(std::nullopt); // the default: House
    EXPECT_NEAR(SoundServer::steadyMedian("House.monitor", 0.75, 1000, 0.5), 0.5, 0.05);
    surface->setAudioOutputDeviceUID(QStringLiteral("Headphones"));
    waitFor([] { return false; }, 0.3);
    // A loaded machine can leave a gap in the first take after the move: the level is that of a
    // steady take, and House stays silent all the while.
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 0.75); });
    EXPECT_NEAR(SoundServer::steadyMedian("Headphones.monitor", 0.75, 1000, 0.5), 0.5, 0.05);
    EXPECT_LT(SoundServer::toneLevels(house.get(), 1000).loudest, 0.01);
}

TEST_F(SoundOutputTest, ADeviceThatDisappearsIsReportedAndThePictureGoesOn)
{
    const int module = SoundServer::loadNullDevice("SpareOutput");
    ASSERT_GE(module, 0);
    ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent("SpareOutput"); }));
    auto surface = playTone(QStringLiteral("SpareOutput"));
    ASSERT_TRUE(waitFor([&] { return surface->isAudioOutputAvailable() && surface->currentSeconds() > 0.2; }));
    ASSERT_TRUE(SoundServer::unloadModule(module));
    EXPECT_TRUE(waitFor([&] { return !surface->isAudioOutputAvailable(); }));
    const double before = surface->currentSeconds();
    EXPECT_TRUE(waitFor([&] { return surface->currentSeconds() > before + 0.2; }));
    EXPECT_TRUE(surface->isPlaying());
}

TEST_F(SoundOutputTest, AMissingDeviceIsReportedAtOnce)
{
    auto surface = playTone(QStringLiteral("Nowhere"));
    EXPECT_TRUE(waitFor([&] { return !surface->isAudioOutputAvailable(); }));
    EXPECT_TRUE(waitFor([&] { return surface->currentSeconds() > 0.2; }));
}

// Closing the mixer right after a source left, inside that source's sink stop (which processes
// events), frees nothing still in use, the mixer's worker included.
TEST_F(SoundOutputTest, MixerClosedWhileASourceLeavesFreesNothingInUse)
{
    for (int round = 0; round < 3; ++round) {
        auto mixer = std::make_shared<AudioOutputMixer>();
        auto source = mixer->addSource(QStringLiteral("Headphones"));
        ASSERT_TRUE(waitFor([&] { return mixer->openOutputCount() == 1; }));
        mixer->removeSource(source);
        mixer.reset();
    }
}

// Other threads read the environment (libpulse reads PULSE_LATENCY_MSEC when a stream opens): the
// mixer asks for its latency through the stream's own buffer settings instead of setting it.
TEST_F(SoundOutputTest, TheMixerLeavesTheEnvironmentAlone)
{
    qunsetenv("PULSE_LATENCY_MSEC");
    auto mixer = std::make_shared<AudioOutputMixer>();
    auto source = mixer->addSource(QStringLiteral("Headphones"));
    ASSERT_TRUE(waitFor([&] { return mixer->openOutputCount() == 1; }));
    EXPECT_FALSE(qEnvironmentVariableIsSet("PULSE_LATENCY_MSEC"));
    mixer->removeSource(source);
}

// Out of threads (the user's process limit reached), making the mixer never waits for a thread: it
// plays nothing and says so, and one made once threads are back plays.
TEST(SoundOutputWithoutThreads, AMixerThatGetsNoThreadNeverWaitsForOneAndALaterOneStarts)
{
    const auto child = QRVNTestSupport::runWithoutThreads([](const std::function<bool()>& giveThreadsBack) {
        int code = 0;
        {
            const auto mixer = std::make_shared<AudioOutputMixer>();
            if (mixer->isStarted())
                code |= 1;
            const auto source = mixer->addSource(std::nullopt);
            mixer->removeSource(source);
        }
        if (!giveThreadsBack())
            return code == 0 ? QRVNTestSupport::notBackCode : code;
        if (!std::make_shared<AudioOutputMixer>()->isStarted())
            code |= 2;
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal (the mixer waited for a thread): " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    if (child.threadsNotBack)
        return; // what was checked held
    EXPECT_EQ(child.code, 0) << "1: a mixer said it started without a thread, 2: a mixer made once threads were back didn't start";
}

// Where no thread can be had, every failure says so in the same sentence: a video's, a sound's
// opened for GO, a sound player's own, and the sound output's name in the sound panel. Neither the
// system's bare words ("Resource temporarily unavailable") nor a sentence about a share that
// stopped answering, and no wait for a thread that was never made.
TEST(SoundOutputWithoutThreads, EachFailureSaysTheSystemHasRunOutOfThreads)
{
    // Made while ffmpeg can still be started, where the child may read it.
    const QRVNTestSupport::FolderForAnyone folder;
    const auto file = folder / "tone.mov";
    std::filesystem::copy_file(MediaFixtures::shared().tone(), file);
    const auto sound = folder / "sound.m4a";
    std::filesystem::copy_file(MediaFixtures::shared().soundOnly(), sound);
    folder.handOver();
    const auto child = QRVNTestSupport::runWithoutThreads([&file, &sound](const std::function<bool()>&) {
        const std::string sentence = QRVNSupport::outOfThreadsSentence;
        const auto mixer = std::make_shared<AudioOutputMixer>();
        struct Case {
            int bit;
            std::function<std::string()> said;
        };
        const Case cases[] = {
            {1,
             [&] {
                 auto surface = VideoSurface::make(QRVNSupport::UUID::random(), file);
                 std::optional<VideoSurface::PrepareResult> result;
                 surface->prepare(10, [&](const VideoSurface::PrepareResult& r) { result = r; });
                 waitFor([&] { return result.has_value(); });
                 const auto* error = result ? std::get_if<VideoSurfaceError>(&*result) : nullptr;
                 if (!error)
                     return std::string("no failure");
                 // Its own sentence as it stands, and the cue's reason as any cue's reads, which the engine gives.
                 if (error->kind() != VideoSurfaceError::Kind::outOfThreads || error->what() != sentence
                     || error->reason() != QRVNSupport::outOfThreads)
                     return std::string("another failure");
                 return sentence;
             }},
            {2,
             [&] {
                 QRVNSupport::VirtualTime time;
                 LocalMediaFactory media(time, mixer);
                 std::optional<MediaFactory::SoundOpening> opened;
                 media.openSoundLater(file, [&](MediaFactory::SoundOpening answer) { opened = std::move(answer); });
                 time.runUntilIdle();
                 const auto* error = opened ? std::get_if<SoundOpenFailure>(&*opened) : nullptr;
                 if (!error)
                     return std::string("no failure");
                 // The cue's reason too, which the engine gives, and why in a code, which a playlist decides by.
                 return error->notLookedAt && error->notLookedAt->isOutOfThreads() ? error->reason() : "other";
             }},
            {4,
             [&] {
                 SoundFilePlayer::Options options;
                 options.mixer = mixer;
                 try {
                     SoundFilePlayer player(file, options);
                 } catch (const SoundPlayerError& error) {
                     return std::string(error.what());
                 }
                 return std::string("no failure");
             }},
            {8, [] { return AudioDevices::name(std::nullopt).toStdString(); }},
            {16,
             [&] {
                 QRVNSupport::VirtualTime time;
                 SystemPreviewPlatform platform(time);
                 MediaPreviewPlayer preview(time, platform);
                 preview.load(sound, 0, std::nullopt);
                 time.runUntilIdle();
                 return preview.error().value_or("no failure");
             }},
        };
        int code = 0;
        for (const Case& c : cases) {
            const std::string said = c.said();
            if (said.find(QRVNSupport::outOfThreads) == std::string::npos
                && said.find(sentence) == std::string::npos)
                code |= c.bit;
        }
        return code;
    });
    ASSERT_TRUE(child.signal.empty()) << "the child ended by a signal (it waited for a thread): " << child.signal;
    if (!child.skipped.empty())
        GTEST_SKIP() << child.skipped;
    EXPECT_EQ(child.code, 0) << "didn't say the system has run out of threads: 1 a video (or its cue's reason isn't "
                                "the short one), 2 a sound opened for GO, "
                                "4 a sound player, 8 the sound output's name, 16 a sound's preview";
}
