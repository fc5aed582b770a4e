// Sound and video cues fired through the engine with the application's own players, heard on
// the test sound server.
#include "EngineStandIns.hpp"
#include "QRVNLiveEngineTests/MediaFixtures.hpp"
#include "QRVNLiveEngineTests/SoundServer.hpp"

#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

namespace {

// Both items carry the same display name and leave every optional field empty, so only the id, the
// kind and the file name tell them apart.
MediaItem item(const UUID& id, MediaKind kind, std::string fileName) {
    return MediaItem(id, kind, "Tone", std::move(fileName), std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt);
}

// Runs the engine with real players against a sound server, so these tests take real time. Members
// are destroyed in the reverse of their declaration order: the engine goes first, then the
// package, the clocks and the executor, then the folder with the media files. Keep the engine
// below everything it is built from.
class EngineRealSound : public ::testing::Test {
protected:
    // Declared first, so it is taken before the other members exist and given up only after the
    // engine and its players are gone.
    SoundServer::Lock serverLock;

    // FAIL() is a fatal failure in SetUp, so GoogleTest does not run the test body. A missing
    // server therefore shows as a failure, not as a skipped test.
    void SetUp() override {
        if (!SoundServer::isRunning())
            FAIL() << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    }

    // A show of one sound cue and one video cue, both the 1 kHz tone at 0.5, on the house bus.
    void start() {
        // The ids are made up front because each is used twice: in its cue, and in the media item
        // that names the file. If the two differed, the cue would point at no item of the show.
        const UUID sound = UUID::random();
        const UUID video = UUID::random();
        soundCue = EngineStandIns::manualCue("Tone", CueKind::audio(QRVNLiveModel::AudioCue(sound, 0, std::nullopt, 0, 0, 1, false,
                                                                          QRVNLiveModel::AudioBus::house,
                                                                          QRVNLiveModel::SoundRole::effect)));
        videoCue = EngineStandIns::manualCue("Clip", CueKind::video(QRVNLiveModel::VideoCue(video, QRVNLiveModel::LayerKind::media, 0,
                                                                         std::nullopt, false, false, 0, 0, 1,
                                                                         std::nullopt)));
        QRVNLiveModel::Show show(UUID::random(), "Evening", "",
                                 std::vector<QRVNLiveModel::Section>{QRVNLiveModel::Section(
                                     UUID::random(), "Section", std::nullopt, std::nullopt, {soundCue, videoCue})},
                                 {item(sound, MediaKind::audio, "Audio/tone.mp4"),
                                  item(video, MediaKind::video, "Video/tone.mp4")},
                                 {}, QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(folder / "Real.quorvane", show));
        // The media folder is known only once the package has been created. Both cues get the same
        // tone file under different paths. copy_file reports an error when its target exists, so
        // call start() once per test.
        for (const char* relative : {"Audio/tone.mp4", "Video/tone.mp4"}) {
            const auto target = package->mediaFolder() / relative;
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy_file(MediaFixtures::shared().tone(), target);
        }
        engine = std::make_unique<LiveEngine>(show, *package, outputs, false,
                                              LiveEngineServices{executor, wallClock, calendar,
                                                                 std::make_shared<LocalMediaFactory>(executor),
                                                                 nullptr, nullptr});
    }
    // An expected level of 0, the default, is for checks of silence; a check for the tone passes
    // the level it hopes to find.
    double houseTone(double seconds, double expected = 0) {
        return SoundServer::steadyMedian("House.monitor", seconds, 1000, expected);
    }
    // Takes the loudest level rather than a median, so that even a short burst on the headphones
    // would fail the test.
    double headphonesTone(double seconds) {
        return SoundServer::toneLevels(SoundServer::record("Headphones.monitor", seconds), 1000).loudest;
    }

    QRVNTestSupport::TemporaryFolder folder;
    QtTimerExecutor executor;
    QRVNSupport::SystemWallClock wallClock;
    QRVNSupport::SystemCalendar calendar;
    std::shared_ptr<EngineStandIns::RecordingOutputs> outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::unique_ptr<LiveEngine> engine;
    Cue soundCue;
    Cue videoCue;
};

} // namespace

TEST_F(EngineRealSound, ASoundCueIsHeardOnHouseAndAStopSilencesIt) {
    start();
    engine->perform(EngineCommand::fire(soundCue.id));
    ASSERT_EQ(engine->state().running.size(), 1u) << engine->history().back().text;
    // The file opens on a thread of its own and the recording below holds this thread, so the
    // open must have landed first.
    ASSERT_TRUE(waitFor([&] { return !engine->state().running.empty() && !engine->state().running.at(0).isOpening; }, 20))
        << "the sound never opened";
    ASSERT_EQ(engine->state().running.size(), 1u) << engine->history().back().text;
    // A condition that never holds turns waitFor into a plain wait, so its result is ignored.
    waitFor([] { return false; }, 0.3); // the device opens
    // The tone was made at 0.5 and the cue does not weaken it; readings from 0.44 to 0.56 pass.
    EXPECT_NEAR(houseTone(1.0, 0.5), 0.5, 0.06);
    EXPECT_LT(headphonesTone(0.3), 0.01) << "house cues stay off the headphones";
    engine->perform(EngineCommand::stop(engine->state().running.at(0).id));
    // Beyond the 0.5 s fade this leaves 0.4 s for sound already buffered. A shorter wait could
    // record the tail of the fade and fail the silence check.
    waitFor([] { return false; }, 0.9); // the stop's 0.5 s fade and the device's own buffer
    EXPECT_LT(houseTone(0.5), 0.01);
}

TEST_F(EngineRealSound, AVideoCueIsSeenAndHeardOnHouse) {
    start();
    engine->perform(EngineCommand::fire(videoCue.id));
    // The video also opens in its own time, so the test waits for the first audience layer before
    // it looks at surfaces or records sound.
    ASSERT_TRUE(waitFor([&] { return !engine->audienceScene().layers.empty(); }, 10)) << "the video never came up";
    ASSERT_EQ(engine->surfaces().size(), 1u);
    // begin() may be read only because the assertion above has stopped the test unless there is
    // exactly one surface.
    EXPECT_TRUE(engine->surfaces().begin()->second->isPlaying());
    waitFor([] { return false; }, 0.3);
    EXPECT_NEAR(houseTone(1.0, 0.5), 0.5, 0.06);
}
