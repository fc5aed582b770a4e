// The app model over the real back-ends its adapters reach: the media importer, the waveform
// reader, the backdrop loops, and Spotify over MPRIS on a private session bus.

#include "AppModelFixture.hpp"
#include "Music/MPRISStandIn.hpp"

#include "QRVNLive/App/ImportServices.hpp"
#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/App/MusicServices.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPainter>
#include <QPdfWriter>
#include <QUuid>

#include <chrono>
#include <fstream>
#include <thread>

namespace AppModelTesting {
namespace {

using QRVNLiveModel::CueKind;

class AppServicesTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        services.importer = QRVNLive::makeMediaImporter(time);
        services.waveforms = QRVNLive::makeWaveformReader(time);
        services.backdrops = QRVNLive::makeBackdropMaker(time, looks);
    }
    // Work on the adapters' workers comes back through the executor.
    bool settleUntil(const std::function<bool()>& done, int limitSeconds = 120) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            time.runUntilIdle();
            std::this_thread::yield();
        }
        return true;
    }
    // A one-second tone at half level, made by ffmpeg.
    std::filesystem::path tone() {
        const auto file = folder / "tone.wav";
        const int status = QRVNTestSupport::runProgram(
            "/usr/bin/ffmpeg", {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "aevalsrc=0.5*sin(2*PI*440*t):s=48000:d=1", file.string()},
            30000);
        EXPECT_EQ(status, 0);
        return file;
    }
    const Show& show() { return *model->currentShow(); }

    std::filesystem::path looks = folder / "Looks";
};

// Files that can't be shown or played are imported all the same, and the operator is told
// which ones and why.
TEST_F(AppServicesTest, UnplayableFilesAreImportedWithAWarning) {
    openNamedShow();
    const auto wav = tone();
    std::ofstream(folder / "blank.png").flush();
    std::ofstream(folder / "noise.mp4", std::ios::binary) << std::string(4096, '\x5a');
    model->importFiles({wav, folder / "blank.png", folder / "noise.mp4"}, false);
    ASSERT_TRUE(settleUntil([&] { return !panels->reports.empty(); }));
    EXPECT_EQ(model->status(), "Imported 3 files; 2 can't be played");
    EXPECT_EQ(panels->reports[0].message, "Some imported files can't be played");
    const std::string& detail = panels->reports[0].detail;
    EXPECT_TRUE(detail.starts_with("blank.png: The file is empty.\nnoise.mp4: The file couldn't be read (")) << detail;
    EXPECT_EQ(detail.find("tone.wav"), std::string::npos) << detail;
    panels->answer();
    EXPECT_FALSE(model->isImporting());
    EXPECT_EQ(show().library.size(), 3u);
}

TEST_F(AppServicesTest, ImportedToneGetsItsCueAndAWaveformAtItsLevel) {
    openNamedShow();
    const auto wav = tone();
    std::ofstream(folder / "notes.txt") << "words";
    model->importFiles({wav, folder / "notes.txt"}, true);
    ASSERT_TRUE(settleUntil([&] { return !panels->reports.empty(); }));
    EXPECT_EQ(model->status(), "1 file(s) couldn't be imported");
    EXPECT_TRUE(panels->reports[0].detail.starts_with("notes.txt: ")) << panels->reports[0].detail;
    panels->answer();
    EXPECT_FALSE(model->isImporting());

    ASSERT_EQ(show().library.size(), 1u);
    const auto item = show().library[0];
    EXPECT_EQ(item.kind, QRVNLiveModel::MediaKind::audio);
    ASSERT_TRUE(item.duration);
    EXPECT_NEAR(*item.duration, 1.0, 0.05);
    const auto* cue = show().cue(*model->selectedCueID());
    ASSERT_TRUE(cue && cue->kind.get<CueKind::Case::audio>());

    model->loadWaveform(item.fileName);
    ASSERT_TRUE(settleUntil([&] { return model->waveforms().count(item.fileName) > 0; }));
    const auto& levels = model->waveforms().at(item.fileName);
    ASSERT_EQ(levels.size(), 500u);
    EXPECT_NEAR(levels[250], 0.5, 0.05);
    EXPECT_LE(*std::max_element(levels.begin(), levels.end()), 1.0f);
}

// A PDF of `pages` strip pages written by Qt's PDF writer; each draws 1920 × 54 pixels.
std::filesystem::path stripDeck(const std::filesystem::path& file, int pages) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(320, 9), QPageSize::Point));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.fillRect(QRectF(0, 0, 320, 9), QColor(20, 40, 60));
    }
    painter.end();
    return file;
}

// The import's progress as the model shows it: the pages drawn of the deck, in order, then none
// once the deck is in the library.
TEST_F(AppServicesTest, ADeckImportShowsItsPagesDrawnUntilItLands) {
    openNamedShow();
    const auto deck = stripDeck(folder / "Keynote talk.pdf", 200);
    std::vector<std::pair<int, int>> pages;
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        if (const auto& progress = model->importProgress(); progress && progress->pageCount > 0) {
            EXPECT_EQ(progress->fileName, "Keynote talk.pdf");
            pages.emplace_back(progress->pagesDone, progress->pageCount);
        }
    });
    model->importFiles({deck}, false);
    EXPECT_TRUE(model->canCancelImport());
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(model->status(), "Imported 1 file");
    ASSERT_EQ(show().library.size(), 1u);
    EXPECT_EQ(show().library[0].deck->pages.size(), 200u);
    ASSERT_FALSE(pages.empty());
    EXPECT_TRUE(std::is_sorted(pages.begin(), pages.end()));
    EXPECT_EQ(pages.back(), std::make_pair(200, 200));
    EXPECT_FALSE(model->importProgress());
    EXPECT_FALSE(model->canCancelImport());
}

// Canceled part-way: nothing of the deck in Decks or the library, and the status line says it was
// canceled, not that a file couldn't be imported.
TEST_F(AppServicesTest, ACanceledDeckLeavesNothingAndSaysCanceled) {
    openNamedShow();
    const auto deck = stripDeck(folder / "Long.pdf", 400);
    int canceledAt = 0;
    QObject::connect(model.get(), &QRVNLive::AppModel::importProgressChanged, [&] {
        if (const auto& progress = model->importProgress(); progress && progress->pagesDone >= 20 && model->canCancelImport()) {
            canceledAt = progress->pagesDone;
            model->cancelImport();
            EXPECT_EQ(model->status(), "Canceling the import…");
            EXPECT_FALSE(model->canCancelImport());
            EXPECT_TRUE(model->isImporting()) << "the import ends when the worker has removed its pages";
        }
    });
    const auto cuesBefore = show().allCues().size();
    model->importFiles({deck}, true);
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    ASSERT_GT(canceledAt, 0);
    ASSERT_LT(canceledAt, 400);
    EXPECT_EQ(model->status(), "Import canceled");
    EXPECT_TRUE(panels->reports.empty());
    EXPECT_TRUE(show().library.empty());
    EXPECT_EQ(show().allCues().size(), cuesBefore);
    EXPECT_FALSE(std::filesystem::exists(model->currentPackage()->mediaFolder() / "Decks"));
    EXPECT_FALSE(model->importProgress());
}

TEST_F(AppServicesTest, UndecodableSoundGetsAnEmptyWaveform) {
    openNamedShow();
    const auto file = model->currentPackage()->url / "Media" / "Audio" / "broken.wav";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF and nothing else";
    model->loadWaveform("Audio/broken.wav");
    ASSERT_TRUE(settleUntil([&] { return model->waveforms().count("Audio/broken.wav") > 0; }));
    EXPECT_TRUE(model->waveforms().at("Audio/broken.wav").empty());
}

// The library's preview drew black: its adapter handed the view no picture of the video surface.
TEST_F(AppServicesTest, ALibraryVideoPreviewHandsTheViewItsPicture) {
    const auto file = folder / "red.mp4";
    ASSERT_EQ(QRVNTestSupport::runProgram("/usr/bin/ffmpeg",
                                          {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                           "color=c=0xC81E1E:s=320x180:r=30:d=2", "-pix_fmt", "yuv420p", file.string()},
                                          30000),
              0);
    const auto services = QRVNLive::makeEngineLibraryServices(time, nullptr);
    auto player = services->makePreviewPlayer();
    player->load(file, 0.5, std::nullopt);
    // The surface answers through the Qt event loop, the preview player on the executor.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(player->isReady() && !player->currentFrame().isNull()) && !player->error()) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit) << "no picture";
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        time.runUntilIdle();
    }
    ASSERT_FALSE(player->error()) << *player->error();
    const QImage frame = player->currentFrame();
    EXPECT_EQ(frame.size(), QSize(320, 180));
    const QColor middle = frame.pixelColor(160, 90);
    EXPECT_NEAR(middle.red(), 0xC8, 12);
    EXPECT_NEAR(middle.green(), 0x1E, 12);
    EXPECT_NEAR(middle.blue(), 0x1E, 12);
    player->stop();
    EXPECT_TRUE(player->currentFrame().isNull());
}

TEST_F(AppServicesTest, BackdropLoopIsRenderedOnceAndCopiedIntoThePackageEachTime) {
    openNamedShow();
    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::forest, false);
    EXPECT_EQ(model->status(), "Preparing Forest…");
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(model->status(), "Added Forest background");
    const auto movie = looks / "forest-v1.mov";
    ASSERT_TRUE(std::filesystem::is_regular_file(movie));
    const auto written = std::filesystem::last_write_time(movie);
    const auto bytes = std::filesystem::file_size(movie);

    model->addBuiltInBackground(QRVNLiveModel::BuiltInBackdrop::forest, false);
    ASSERT_TRUE(settleUntil([&] { return !model->isImporting(); }));
    EXPECT_EQ(std::filesystem::last_write_time(movie), written) << "the second request rendered again";
    ASSERT_EQ(show().library.size(), 2u);
    EXPECT_NE(show().library[0].fileName, show().library[1].fileName);
    for (const auto& item : show().library) {
        const auto copy = model->currentPackage()->resolvedMediaPath(item.fileName);
        ASSERT_TRUE(copy);
        EXPECT_EQ(std::filesystem::file_size(*copy), bytes);
    }
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(looks)) {
        ++files;
    }
    EXPECT_EQ(files, 1u) << "no partial movie is left behind";
}

class SpotifyCaptureTest : public AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        const auto& address = QRVNLiveEngineTests::privateBusAddress();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        standIn = std::make_unique<QRVNLiveEngineTests::MPRISStandIn>(address);
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName));
        auto player = std::make_shared<QRVNLiveEngine::MPRISPlayer>(
            *connection, QRVNLiveEngine::MPRISPlayer::spotifyBusName, nullptr, std::chrono::milliseconds(2000));
        remote = QRVNLiveEngine::MusicApplicationRemote::make(time, {player, nullptr}, queue);
        services.music = QRVNLive::makeMusicRemote(remote);
    }
    void TearDown() override {
        queue.drain();
        model.reset();
        remote.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
    }

    QRVNSupport::SerialQueue queue{"test.music"};
    QString connectionName = QStringLiteral("capture-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<QRVNLiveEngineTests::MPRISStandIn> standIn;
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> remote;
};

TEST_F(SpotifyCaptureTest, PausedSongIsCapturedAtItsPositionRoundedToATenth) {
    openNamedShow();
    standIn->change([](auto& behaviour) {
        behaviour.playbackStatus = QStringLiteral("Paused");
        behaviour.trackID = QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC");
        behaviour.positionSeconds = 83.46;
    });
    model->setStatus("");
    model->captureSpotify();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (model->status().empty() && std::chrono::steady_clock::now() < limit) {
        queue.drain();
        time.runUntilIdle();
    }
    EXPECT_EQ(model->status(), "Added Song");
    const auto* cue = model->currentShow()->cue(*model->selectedCueID());
    ASSERT_TRUE(cue);
    const auto* payload = cue->kind.get<CueKind::Case::spotifyTrack>();
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->reference, "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_EQ(payload->startAt, 83.5);
    EXPECT_EQ(payload->title, "Song");
}

TEST_F(SpotifyCaptureTest, StoppedSpotifyHasNothingToCapture) {
    openNamedShow();
    model->setStatus("");
    model->captureSpotify();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (model->status().empty() && std::chrono::steady_clock::now() < limit) {
        queue.drain();
        time.runUntilIdle();
    }
    EXPECT_EQ(model->status(), "Spotify isn't playing anything to capture");
}

} // namespace
} // namespace AppModelTesting
