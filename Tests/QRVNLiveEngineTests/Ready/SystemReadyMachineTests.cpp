#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include "MediaFixtures.hpp"
#include "ReadyFixtures.hpp"
#include "SoundServer.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace ReadyFixtures;
using namespace QRVNLiveEngineTests;

// The sound rows of the show for the sound server as it is now, once they read as expected.
std::vector<ReadyItem> soundRowsWhen(const Show& theShow, const ShowPackage& package,
                                     const std::function<bool(const std::vector<ReadyItem>&)>& expected) {
    const QRVNLiveEngine::SystemReadyMachine machine;
    std::vector<ReadyItem> rows;
    // The server announces a loaded or unloaded sink on its own time.
    waitFor([&] {
        rows = only(QRVNLiveEngine::ReadyCheck::evaluate(theShow, package, {}, machine), {ReadyGroup::sound});
        return expected(rows);
    });
    return rows;
}

TEST(SystemReadyMachine, HouseAndHeadphonesRowsFollowTheSoundServersSinks) {
    if (!SoundServer::isRunning()) {
        FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }
    SoundServer::Lock lock;
    const int house = SoundServer::loadNullDevice("ReadyHouse");
    const int phones = SoundServer::loadNullDevice("ReadyPhones");
    ASSERT_GE(house, 0);
    ASSERT_GE(phones, 0);
    QRVNTestSupport::TemporaryFolder folder;
    const Show theShow = show({cue(1, "Click", sound(50, AudioBus::headphones))}, {file(50, MediaKind::audio, "Audio/c.wav", "c")},
                              {}, AudioSetup("ReadyHouse", "ReadyPhones", 1));
    const ShowPackage package = ShowPackage::create(folder / "Show.quorvane", theShow);

    auto rows = soundRowsWhen(theShow, package, [](const auto& r) { return r.size() == 2 && r[1].title == "Headphones"; });
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0].title, "House");
    EXPECT_EQ(rows[0].status, ReadyStatus::ready);
    EXPECT_EQ(rows[0].detail, QRVNLiveEngine::AudioDevices::name(QStringLiteral("ReadyHouse")).toStdString());
    EXPECT_EQ(rows[1].status, ReadyStatus::ready);
    EXPECT_EQ(rows[1].detail, QRVNLiveEngine::AudioDevices::name(QStringLiteral("ReadyPhones")).toStdString());

    SoundServer::unloadModule(house);
    SoundServer::unloadModule(phones);
    rows = soundRowsWhen(theShow, package, [](const auto& r) { return r.size() == 2 && r[1].title == "Headphones missing"; });
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0], item(ReadyGroup::sound, ReadyStatus::attention, "House output missing",
                            "The chosen sound device isn't connected.", ReadyFix::openAudio(), "Choose"));
    EXPECT_EQ(rows[1], item(ReadyGroup::sound, ReadyStatus::attention, "Headphones missing",
                            "Cues sent to Headphones have nowhere to play.", ReadyFix::openAudio(), "Choose"));
}

TEST(SystemPreviewPlatform, APreviewedToneIsHeardOnHeadphonesOnly) {
    if (!SoundServer::isRunning()) {
        FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }
    SoundServer::Lock lock;
    QRVNLiveEngine::QtTimerExecutor executor;
    QRVNLiveEngine::SystemPreviewPlatform platform(executor);
    QRVNLiveEngine::MediaPreviewPlayer preview(executor, platform);
    // Four seconds of a 1.5 kHz tone at half scale: long enough that a slow start of the
    // recording still hears it.
    QRVNTestSupport::TemporaryFolder folder;
    const auto tone = folder / "tone.wav";
    ASSERT_EQ(runProgram("ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                                    "sine=frequency=1500:duration=4,volume=4", "-ac", "2", tone.string()},
                         60000),
              0);
    preview.load(tone, 1, std::nullopt);
    ASSERT_TRUE(waitFor([&] { return preview.isReady() && !preview.seeks().isSeeking; }));
    EXPECT_NEAR(preview.duration(), 4, 0.01);
    preview.setSound(true, std::string("Headphones"), 1);
    EXPECT_FALSE(preview.error());
    preview.play();
    waitFor([] { return false; }, 0.2); // the device opens
    // The room is listened to all the while the headphones are; on a loaded machine the device
    // may open late or the stream run dry for a block or two, so the headphones get up to three
    // takes, and the median only asks that most of one take sounds, whatever the stereo law.
    auto house = std::async(std::launch::async, [] { return SoundServer::record("House.monitor", 2.4); });
    SoundServer::ToneLevels heard;
    for (int take = 0; take < 3 && heard.median <= 0.1; ++take) {
        const auto levels = SoundServer::toneLevels(SoundServer::record("Headphones.monitor", 0.8), 1500);
        if (levels.median > heard.median)
            heard = levels;
    }
    const auto houseSamples = house.get();
    EXPECT_GT(heard.loudest, 0.3);
    EXPECT_GT(heard.median, 0.1);
    EXPECT_LT(SoundServer::toneLevels(houseSamples, 1500).loudest, 0.01);
    EXPECT_GT(preview.position(), 1);
    ASSERT_TRUE(waitFor([&] { return !preview.isPlaying(); }, 8)); // the end of the file
    EXPECT_EQ(preview.position(), preview.duration());
    preview.stop();
}

} // namespace
