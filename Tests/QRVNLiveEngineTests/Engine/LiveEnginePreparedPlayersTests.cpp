// Video and sound cues prepared ahead of GO with the application's own players, on virtual
// time: what GO puts on an output window and into the mixer before any further work is done.
#include "EngineStandIns.hpp"
#include "QRVNLiveEngineTests/MediaFixtures.hpp"
#include "QRVNLiveEngineTests/SoundServer.hpp"

#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Import/MediaImporter.hpp"
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/VirtualTime.hpp"
#include "QRVNTestSupport/TemporaryFolder.hpp"

#include <QScreen>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace QRVNLiveEngine;
using namespace QRVNLiveEngineTests;
using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::MediaKind;
using QRVNSupport::UUID;

namespace {

// The frame number a numbered clip shows at the centre of a picture; -1 when unclear.
int centreFrame(const QImage& picture) {
    if (picture.isNull()) {
        return -2;
    }
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const auto* row = image.constScanLine(image.height() / 2);
    return frameIndex(row + static_cast<std::ptrdiff_t>(image.width() / 2) * 4);
}

class PreparedCues : public ::testing::Test {
protected:
    // One cue playing `fixture` from "Media/<relative>", on an audience screen shown in the test
    // window when `window` is set.
    void start(const UUID& mediaID, CueKind kind, const std::filesystem::path& fixture, const std::string& relative,
               bool window) {
        cue = EngineStandIns::manualCue("Cue", std::move(kind));
        QRVNLiveModel::OutputSetup setup;
        if (window) {
            setup.usesLogicalScreens = true;
            setup.screens = {QRVNLiveModel::LogicalScreen(
                "test", "Audience", QRVNLiveModel::ScreenRole::audience,
                QRVNLiveModel::ScreenDestination::display(std::string(OutputManager::testWindowID)),
                QRVNLiveModel::defaultLayers(), std::nullopt, std::nullopt)};
        }
        const QRVNLiveModel::Show show(
            UUID::random(), "Evening", "",
            std::vector<QRVNLiveModel::Section>{QRVNLiveModel::Section(UUID::random(), "Section", std::nullopt,
                                                                       std::nullopt, {cue})},
            {MediaItem(mediaID, fixture.extension() == ".wav" ? MediaKind::audio : MediaKind::video, "Clip", relative,
                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt)},
            setup, QRVNLiveModel::AudioSetup(), QRVNLiveModel::HoldingScreen(), std::nullopt);
        package = std::make_unique<QRVNLiveModel::ShowPackage>(
            QRVNLiveModel::ShowPackage::create(folder / "Prepared.quorvane", show));
        const auto target = package->mediaFolder() / relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(fixture, target);
        outputs = std::make_shared<OutputManager>(time, OutputManager::Windows::open);
        engine = std::make_unique<LiveEngine>(show, *package, outputs, false,
                                              LiveEngineServices{time, time.wallClock(), calendar,
                                                                 std::make_shared<LocalMediaFactory>(time), nullptr,
                                                                 nullptr});
        if (window) {
            outputs->setTestWindowVisible(true, "test");
        }
    }
    // Until the preparation is done (the workers are real threads).
    bool waitUntilPrepared(const std::function<bool(const LiveEngine::PreparedCue&)>& ready,
                           double limitSeconds = 10) {
        return waitFor([&] {
            time.runUntilIdle();
            const LiveEngine::PreparedCue* prepared = engine->prepared(cue.id);
            return prepared && ready(*prepared);
        }, limitSeconds);
    }

    QRVNTestSupport::TemporaryFolder folder;
    // Taken by a test that plays on the shared server: it outlasts the engine, which plays until it goes.
    std::optional<SoundServer::Lock> serverLock;
    QRVNSupport::VirtualTime time;
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
    std::unique_ptr<QRVNLiveModel::ShowPackage> package;
    std::shared_ptr<OutputManager> outputs;
    std::unique_ptr<LiveEngine> engine;
    Cue cue;
};

} // namespace

TEST_F(PreparedCues, AVideoGOPutsThePictureAtTheInPointOnTheOutputsNextFrame) {
    // Frame 15 of the numbered clip is at 0.6 s.
    const UUID clip = UUID::random();
    start(clip, CueKind::video(QRVNLiveModel::VideoCue(clip, QRVNLiveModel::LayerKind::media, 0.6, std::nullopt, false,
                                                 false, 0, 0, 1, std::nullopt)),
          MediaFixtures::shared().frameNumbered(), "Video/numbered.mp4", true);
    ASSERT_TRUE(waitUntilPrepared([](const auto& prepared) { return prepared.videoInfo.has_value(); }));
    OutputWindow* window = nullptr;
    ASSERT_TRUE(waitFor([&] {
        window = outputs->window("test");
        return window && window->isExposed() && window->hasPaintedLastScene();
    }));
    const std::uint64_t framesBefore = window->paintedFrames();

    engine->perform(EngineCommand::go());

    // Before any further turn: the picture is in the scene the outputs were given.
    ASSERT_EQ(engine->surfaces().size(), 1u);
    const auto surface = engine->surfaces().begin()->second;
    ASSERT_FALSE(engine->audienceScene().layers.empty()) << engine->history().back().text;
    EXPECT_EQ(*engine->audienceScene().layers.back().content.ifVideo(), surface->id());
    EXPECT_EQ(centreFrame(surface->currentFrame()), 15);
    EXPECT_TRUE(surface->isPlaying());
    EXPECT_EQ(engine->state().running.at(0).duration, 2.0 - 0.6);

    // The first frame the window paints after GO already shows it.
    ASSERT_TRUE(waitFor([&] { return window->paintedFrames() > framesBefore; }));
    EXPECT_EQ(centreFrame(window->screen()->grabWindow(window->winId()).toImage()), 15);
}

TEST_F(PreparedCues, ASoundGOFindsTheFirstBuffersInTheMixer) {
    serverLock.emplace();
    ASSERT_TRUE(SoundServer::isRunning()) << "needs the test sound server: eval \"$(scripts/sound-server)\"";
    const UUID sound = UUID::random();
    start(sound, CueKind::audio(QRVNLiveModel::AudioCue(sound, 1.0, std::nullopt, 0, 0, 1, false,
                                                 QRVNLiveModel::AudioBus::house, QRVNLiveModel::SoundRole::effect)),
          MediaFixtures::shared().toneSteps(), "Audio/steps.wav", false);
    ASSERT_TRUE(waitUntilPrepared([](const auto& prepared) {
        const auto* player = dynamic_cast<const SoundFilePlayer*>(prepared.sound.get());
        return player && player->isPrimed();
    }));
    const auto preparedPlayer = engine->prepared(cue.id)->sound;

    engine->perform(EngineCommand::go());

    const auto run = engine->activeRuns().at(0);
    ASSERT_TRUE(run->audio);
    EXPECT_EQ(run->audio->player, preparedPlayer);
    const auto* player = dynamic_cast<const SoundFilePlayer*>(run->audio->player.get());
    ASSERT_NE(player, nullptr);
    EXPECT_GT(player->queuedFrames(), 0u) << "nothing in the mixer at GO";
    EXPECT_TRUE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->currentTime(), 1.0);
    EXPECT_EQ(engine->prepared(cue.id), nullptr) << "GO took the preparation";
}

// The Next cue's video of pictures larger than any output shows: preparing it decodes nothing,
// and GO tells why it didn't play instead of holding the engine's decoder for minutes.
TEST_F(PreparedCues, AVideoOfPicturesTooLargeToPlayDoesNotPlayAndSaysWhy) {
    const UUID clip = UUID::random();
    start(clip, CueKind::video(QRVNLiveModel::VideoCue(clip, QRVNLiveModel::LayerKind::media, 0, std::nullopt, false,
                                                 false, 0, 0, 1, std::nullopt)),
          MediaFixtures::shared().hugePictures(), "Video/wide.mov", false);
    ASSERT_TRUE(waitUntilPrepared([](const auto& prepared) { return prepared.video != nullptr; }));
    const auto surface = engine->prepared(cue.id)->video->videoSurface();
    ASSERT_NE(surface, nullptr);

    engine->perform(EngineCommand::go());

    const std::string said = "Cue didn't play \u2014 The video's pictures are 16384 \u00d7 2176 pixels, larger than "
                             "Quorvane can play (at most as many pixels as 8192 \u00d7 4320, in any shape).";
    EXPECT_TRUE(waitFor([&] {
        time.runUntilIdle();
        return !engine->history().empty() && engine->history().back().text == said;
    })) << (engine->history().empty() ? std::string("no history") : engine->history().back().text);
    EXPECT_TRUE(engine->state().running.empty());
    EXPECT_TRUE(surface->currentFrame().isNull()) << "a picture was decoded";
}

// A video three 4K panels wide (11520 × 1080, a third of the pixel limit) isn't refused for its
// width: it imports, and GO plays it on an output window, scaled to fit like any other picture.
TEST_F(PreparedCues, AVideoWiderThanEightThousandPixelsImportsAndPlays) {
    const UUID clip = UUID::random();
    start(clip, CueKind::video(QRVNLiveModel::VideoCue(clip, QRVNLiveModel::LayerKind::media, 0, std::nullopt, false,
                                                 false, 0, 0, 1, std::nullopt)),
          MediaFixtures::shared().panorama(), "Video/panorama.mp4", true);

    const QRVNLiveModel::ImportResult imported = MediaImporter::importNow({MediaFixtures::shared().panorama()}, *package);
    EXPECT_TRUE(imported.failures.empty()) << (imported.failures.empty() ? "" : imported.failures[0].reason);
    ASSERT_EQ(imported.items.size(), 1u);
    EXPECT_EQ(imported.items[0].kind, MediaKind::video);

    // Each of its pictures is twelve megapixels: on a loaded machine its first one takes a while.
    constexpr double pictureLimit = 120;
    ASSERT_TRUE(waitUntilPrepared([](const auto& prepared) { return prepared.videoInfo.has_value(); }, pictureLimit))
        << (engine->history().empty() ? std::string("no history") : engine->history().back().text);
    OutputWindow* window = nullptr;
    ASSERT_TRUE(waitFor([&] {
        window = outputs->window("test");
        return window && window->isExposed() && window->hasPaintedLastScene();
    }, pictureLimit));
    const std::uint64_t framesBefore = window->paintedFrames();

    engine->perform(EngineCommand::go());

    ASSERT_EQ(engine->surfaces().size(), 1u) << engine->history().back().text;
    const auto surface = engine->surfaces().begin()->second;
    ASSERT_FALSE(engine->audienceScene().layers.empty()) << engine->history().back().text;
    EXPECT_EQ(*engine->audienceScene().layers.back().content.ifVideo(), surface->id());
    const QImage picture = surface->currentFrame();
    EXPECT_EQ(picture.size(), QSize(11520, 1080));
    const auto isRed = [](QRgb pixel) { return qRed(pixel) > 200 && qGreen(pixel) < 60 && qBlue(pixel) < 60; };
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(isRed(picture.pixel(picture.width() / 2, picture.height() / 2)));
    EXPECT_TRUE(surface->isPlaying());
    ASSERT_EQ(engine->state().running.size(), 1u);
    EXPECT_TRUE(engine->state().running[0].isOnScreen);

    // The window shows it across its width, letterboxed.
    ASSERT_TRUE(waitFor([&] { return window->paintedFrames() > framesBefore; }, pictureLimit));
    const QImage shown = window->screen()->grabWindow(window->winId()).toImage();
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(isRed(shown.pixel(shown.width() / 2, shown.height() / 2)));
    EXPECT_TRUE(isRed(shown.pixel(2, shown.height() / 2))) << "not scaled to the window's width";
    EXPECT_FALSE(isRed(shown.pixel(shown.width() / 2, 2))) << "not letterboxed";
}
