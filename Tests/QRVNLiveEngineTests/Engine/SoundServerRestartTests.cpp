// A show playing while its sound server is killed and started again, as happens on a desktop:
// what runs is heard again once the server is back, new cues reach it, and meanwhile the ready
// check and the device names say the sound is gone.
#include "EngineStandIns.hpp"
#include "QRVNLiveEngineTests/MediaFixtures.hpp"
#include "QRVNLiveEngineTests/SoundServer.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNLiveEngine/Ready/ReadyCheck.hpp"
#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNLiveModel::ReadyGroup;
using QRVNLiveModel::ReadyItem;
using QRVNLiveModel::ReadyStatus;
using QRVNSupport::UUID;

namespace {

CueKind soundOf(const UUID& item) {
    return CueKind::audio(QRVNLiveModel::AudioCue(item, 0, std::nullopt, 0, 0, 1, false, QRVNLiveModel::AudioBus::house,
                                                  QRVNLiveModel::SoundRole::effect));
}

// Three tones at a quarter each, so that all three together never clip.
constexpr double level = 0.25;

// The server object and its folder are made once and shared by the suite, while the show, the
// package and the engine are new for each test. A test may leave the server in any state it likes,
// because SetUp asks for a running one before each body.
class SoundServerRestart : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Before anything in the process talks to a sound server.
        serverFolder = new QRVNTestSupport::TemporaryFolder;
        server = new SoundServer::PrivateServer(serverFolder->path() / "sound");
    }
    static void TearDownTestSuite() {
        // The server goes before the folder, since its own path lies inside it.
        delete server;
        delete serverFolder;
    }

    // A fatal failure here makes GoogleTest skip the test body, so no test runs without a server.
    void SetUp() override { ASSERT_TRUE(server->start()) << "scripts/sound-server didn't start a server"; }

    // Renders a stereo 48 kHz WAV with the same sine in both channels: tone("bed", 1000, 60) asks
    // ffmpeg for 0.250000*sin(2*PI*1000*t) twice, the two expressions split by "|", for 60
    // seconds.
    std::filesystem::path tone(const std::string& name, int hertz, int seconds) {
        const auto file = folder / (name + ".wav");
        const std::string wave = std::to_string(level) + "*sin(2*PI*" + std::to_string(hertz) + "*t)";
        // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
        // failed run the path is returned all the same.
        EXPECT_EQ(runProgram("ffmpeg", {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                        "aevalsrc=" + wave + "|" + wave + ":s=48000:d=" + std::to_string(seconds),
                                        "-c:a", "pcm_s16le", file.string()},
                             60000),
                  0);
        return file;
    }

    // Each test calls this first, once SetUp has the server running. The media files are in the
    // package before the engine is built on it, and the three cues stay in the fixture so that a
    // test can fire them by id.
    void start() {
        const UUID running = UUID::random();
        const UUID later = UUID::random();
        const UUID song = UUID::random();
        runningCue = EngineStandIns::manualCue("Bed", soundOf(running));
        laterCue = EngineStandIns::manualCue("Sting", soundOf(later));
        playlistCue = EngineStandIns::manualCue("Walk-in", CueKind::playlist(QRVNLiveModel::PlaylistCue(
                                             {song}, false, false, 0, 0, 1, QRVNLiveModel::AudioBus::house)));
        // The id ties a cue to its file: the same UUID goes into the cue and into the media item
        // listed in the show.
        const auto item = [](const UUID& id, const std::string& file) {
            return MediaItem(id, MediaKind::audio, file, "Audio/" + file, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt);
        };
        show = std::make_unique<QRVNLiveModel::Show>(QRVNLiveModel::Show(UUID::random(), "Evening", "",
                                   std::vector<QRVNLiveModel::Section>{QRVNLiveModel::Section(
                                       UUID::random(), "Section", std::nullopt, std::nullopt,
                                       {runningCue, laterCue, playlistCue})},
                                   {item(running, "bed.wav"), item(later, "sting.wav"), item(song, "song.wav")}, {},
                                   QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt));
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(folder / "Restart.quorvane", *show));
        std::filesystem::create_directories(package->mediaFolder() / "Audio");
        // Each file has its own frequency, so one recording can tell which cues sound. The bed is
        // the longest because it must still be playing at the last check of the first test, after
        // the outage and two more cues.
        for (const auto& [file, made] : {std::pair{"bed.wav", tone("bed", 1000, 60)},
                                         std::pair{"sting.wav", tone("sting", 1500, 30)},
                                         std::pair{"song.wav", tone("song", 2000, 30)}}) {
            std::filesystem::copy_file(made, package->mediaFolder() / "Audio" / file);
        }
        engine = std::make_unique<LiveEngine>(*show, *package, outputs, false,
                                              LiveEngineServices{executor, wallClock, calendar,
                                                                 std::make_shared<LocalMediaFactory>(executor),
                                                                 nullptr, nullptr});
    }

    // The tone's level on House, heard over a short recording.
    static double heard(int hertz) {
        // The median keeps a short gap or click within the recording from deciding the result.
        return SoundServer::toneLevels(SoundServer::record("House.monitor", 0.4), hertz).median;
    }
    // Accepts levels between 0.20 and 0.30. Silence reads near 0 and fails, and so does a tone
    // played twice in step, which would read about 0.5.
    static bool hears(int hertz) { return std::abs(heard(hertz) - level) < 0.05; }

    // Runs the whole ready check anew on each call, so the rows tell the state of that moment. It
    // keeps the order of the check, which makes front() its first sound row. The show and the
    // package are dereferenced, so start() must have run.
    std::vector<ReadyItem> soundRows() {
        const SystemReadyMachine machine;
        std::vector<ReadyItem> rows;
        for (const ReadyItem& row : ReadyCheck::evaluate(*show, *package, {}, machine)) {
            if (row.group == ReadyGroup::sound) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    static inline QRVNTestSupport::TemporaryFolder* serverFolder = nullptr;
    static inline SoundServer::PrivateServer* server = nullptr;

    QRVNTestSupport::TemporaryFolder folder;
    QtTimerExecutor executor;
    QRVNSupport::SystemWallClock wallClock;
    QRVNSupport::SystemCalendar calendar;
    std::shared_ptr<EngineStandIns::RecordingOutputs> outputs = std::make_shared<EngineStandIns::RecordingOutputs>();
    std::unique_ptr<QRVNLiveModel::Show> show;
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    // Declared after the executor, the clocks, the outputs, the show and the package it is built
    // from, so it is destroyed before them.
    std::unique_ptr<LiveEngine> engine;
    Cue runningCue;
    Cue laterCue;
    Cue playlistCue;
};

} // namespace

TEST_F(SoundServerRestart, ARunningCueIsHeardAgainAndNewCuesReachTheServerOnceItIsBack) {
    start();
    engine->perform(EngineCommand::fire(runningCue.id));
    ASSERT_EQ(engine->state().running.size(), 1u) << engine->history().back().text;
    // The cue has to be heard before the kill. Otherwise the later wait could pass on a cue that
    // was sounding for the first time, not again.
    ASSERT_TRUE(waitFor([] { return hears(1000); }, 20)) << "the running cue was never heard";
    const auto houseReady = soundRows();
    ASSERT_FALSE(houseReady.empty());
    EXPECT_EQ(houseReady.front().status, ReadyStatus::ready) << houseReady.front().title;

    ASSERT_TRUE(server->kill());
    // The loss is noticed some time after the kill, so the name and the ready rows are read only
    // once the list of outputs is empty.
    EXPECT_TRUE(waitFor([] { return AudioDevices::outputs().isEmpty(); }, 20));
    EXPECT_EQ(AudioDevices::name(std::nullopt).toStdString(), "No sound output");
    const auto gone = soundRows();
    ASSERT_FALSE(gone.empty());
    EXPECT_EQ(gone.front().status, ReadyStatus::attention);
    EXPECT_EQ(gone.front().title, "No sound output");
    EXPECT_EQ(gone.front().detail, "Nothing Quorvane plays can be heard until the computer's sound output is back.");
    EXPECT_EQ(engine->state().running.size(), 1u) << "the cue runs on without its sound";

    ASSERT_TRUE(server->start());
    const auto back = std::chrono::steady_clock::now();
    // Waits for the mixer to hold one open output before listening, which tells a device that
    // never reopened from a cue that stayed silent on an open one.
    EXPECT_TRUE(waitFor([] { return AudioOutputMixer::shared()->openOutputCount() == 1; }, 30));
    std::printf("The sound output opened again %.2f s after the server answered.\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
    ASSERT_TRUE(waitFor([] { return hears(1000); }, 30)) << "the running cue was not heard on the restarted server";
    std::printf("The running cue was heard again %.2f s after the server answered.\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - back).count());
    EXPECT_EQ(AudioDevices::name(std::nullopt).toStdString(), "House (default)");
    const auto again = soundRows();
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(again.front().status, ReadyStatus::ready) << again.front().title;

    engine->perform(EngineCommand::fire(laterCue.id));
    engine->perform(EngineCommand::fire(playlistCue.id));
    EXPECT_TRUE(waitFor([] { return hears(1500); }, 20)) << "a sound cue fired after the restart was not heard";
    EXPECT_TRUE(waitFor([] { return hears(2000); }, 20)) << "a playlist fired after the restart was not heard";
    // No waiting here: the bed must be in this very recording, together with the two cues fired
    // after it.
    EXPECT_TRUE(hears(1000)) << "the first cue stopped";
}

// Killed twice while nothing plays: the second outage is seen as surely as the first, and a cue
// fired while the server is gone plays once it is back.
TEST_F(SoundServerRestart, ACueFiredWhileTheServerIsGonePlaysOnceItIsBack) {
    start();
    for (int round = 0; round < 2; ++round) {
        // The server must be seen as present before each kill. Without this the wait for its
        // absence could pass on what was left from the round before, and a missed second outage
        // would go unnoticed.
        ASSERT_TRUE(waitFor([] { return AudioDevices::isPresent("House"); }, 20)) << round;
        ASSERT_TRUE(server->kill()) << round;
        EXPECT_TRUE(waitFor([] { return !AudioDevices::isPresent("House"); }, 20)) << round;
        ASSERT_TRUE(server->start()) << round;
    }
    // A third outage, the one the cue is fired in.
    ASSERT_TRUE(server->kill());
    ASSERT_TRUE(waitFor([] { return !AudioDevices::isPresent("House"); }, 20));
    engine->perform(EngineCommand::fire(laterCue.id));
    // The engine must count the cue as running although there is no output to play it on; the last
    // history entry is printed if it doesn't.
    ASSERT_EQ(engine->state().running.size(), 1u) << engine->history().back().text;
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(waitFor([] { return hears(1500); }, 30)) << "the cue fired during the outage was never heard";
}
