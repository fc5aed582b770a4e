/*
 * Serves the media library from the engine: previews, file details, posters, first frames, sound
 * outputs, NDI scans and the state of the music apps. File details and poster decoding run on two
 * serial queues owned here, and their results are posted to the executor for the caller. NDI
 * finders stay in `scans_` until their answer has come. Music checks go through the optional
 * remote, while presence is read from the session bus by Spotify's service name.
 */
#include "QRVNLive/App/LibraryServices.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Inspection/MediaInspection.hpp"
#include "QRVNLiveEngine/Inspection/MediaTrim.hpp"
#include "QRVNLiveEngine/Media/FileLane.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveEngine/Music/MusicApplications.hpp"
#include "QRVNLiveEngine/NDI/NDIDiscovery.hpp"
#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"
#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

#include <exception>

namespace QRVNLive {

namespace {

using namespace QRVNLive::Library;

class EnginePreviewPlayer final : public PreviewPlaying {
public:
    EnginePreviewPlayer(QRVNSupport::Executor& executor, QRVNLiveEngine::PreviewPlatform& platform)
        : player_(executor, platform) {}
    void setOnChange(std::function<void()> onChange) override { player_.setOnChange(std::move(onChange)); }
    void load(const std::optional<std::filesystem::path>& file, double startSeconds, std::optional<double> knownDuration) override {
        player_.load(file, startSeconds, knownDuration);
    }
    void stop() override { player_.stop(); }
    void pause() override { player_.pause(); }
    void play() override { player_.play(); }
    void seek(double seconds, bool precise) override { player_.seek(seconds, precise); }
    void setSound(bool enabled, const std::optional<std::string>& deviceUID, float volume) override {
        player_.setSound(enabled, deviceUID, volume);
    }
    double position() const override { return player_.position(); }
    double duration() const override { return player_.duration(); }
    bool isPlaying() const override { return player_.isPlaying(); }
    bool isLoading() const override { return player_.isLoading(); }
    bool isReady() const override { return player_.isReady(); }
    bool soundEnabled() const override { return player_.soundEnabled(); }
    std::optional<std::string> error() const override { return player_.error(); }
    // The video surface behind the current load draws the preview's picture.
    QImage currentFrame() const override {
        // Without an underlying player the result is a null QImage, so a caller can ask for a
        // frame at any time and test `isNull()`.
        const auto* player = player_.player();
        return player != nullptr ? player->currentFrame() : QImage();
    }

private:
    QRVNLiveEngine::MediaPreviewPlayer player_;
};

class EngineLibraryServices final : public LibraryServices {
public:
    EngineLibraryServices(QRVNSupport::Executor& executor, std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music)
        : executor_(executor), music_(std::move(music)), platform_(executor), inspection_(executor), frames_(executor),
          // Each answer goes to its own caller: a file that hangs never holds another's details.
          details_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.library.details",
                                                              QRVNSupport::SerialQueue::StuckWork::givenUp)),
          posters_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.library.posters")) {}

    std::unique_ptr<PreviewPlaying> makePreviewPlayer() override {
        // The platform belongs to this services object and is lent to the players it makes, so
        // keep the services alive as long as a preview player is in use.
        return std::make_unique<EnginePreviewPlayer>(executor_, platform_);
    }
    TrimRules trimRules() const override {
        // Handing out the engine's own functions keeps the library's trim limits the same as the
        // engine's, with no second copy of the arithmetic.
        return {&QRVNLiveEngine::MediaTrim::inPoint, &QRVNLiveEngine::MediaTrim::outPoint};
    }
    double posterPosition(double seconds, double durationSeconds) const override {
        return QRVNLiveEngine::MediaInspection::posterPosition(seconds, durationSeconds);
    }
    void details(const std::filesystem::path& file, std::function<void(std::optional<FileDetails>, std::string)> done) override {
        auto& executor = executor_;
        // The path is copied because the caller's reference may be dead by the time the worker
        // runs. `fileLane(file)` is worked out on the calling thread and passed with the job,
        // which is how the queue can tell one file's work from another's.
        details_->post([file, done = std::move(done), &executor]() mutable {
            std::optional<FileDetails> read;
            std::string error;
            try {
                const auto d = QRVNLiveEngine::MediaInspection::details(file);
                read = FileDetails{d.duration, d.width, d.height, d.framesPerSecond, d.hasAudio, d.fileBytes};
            } catch (const std::exception& failure) {
                // An exception leaves `read` empty and puts its text in `error`; a good reading
                // does the reverse. The callback runs in both cases.
                error = failure.what();
            }
            executor.post([done = std::move(done), read, error] { done(read, error); });
        }, QRVNLiveEngine::fileLane(file));
    }
    void poster(const std::filesystem::path& file, double seconds,
                std::function<void(std::optional<QImage>)> done) override {
        // The PNG is decoded on a worker too: a card's paint asks for it.
        auto& executor = executor_;
        auto* posters = posters_.get();
        // The work takes two steps: the inspection delivers PNG bytes, then the posters queue
        // turns them into an image and posts it to the executor. The token is a fresh one with no
        // source here, so a poster request can't be cancelled through this class.
        inspection_.posterPNG(file, seconds, QRVNSupport::CancellationToken(),
                              [done = std::move(done), posters, &executor](std::optional<QByteArray> png,
                                                                           std::exception_ptr) mutable {
                                  // With no PNG there is nothing to decode, so the answer is given
                                  // right here without a trip through the queue. The exception is
                                  // left unnamed: the caller learns that there is no poster, not
                                  // why.
                                  if (!png) {
                                      done(std::nullopt);
                                      return;
                                  }
                                  posters->post([png = std::move(*png), done = std::move(done), &executor]() mutable {
                                      // QImage, unlike QPixmap, may be used away from the GUI
                                      // thread, which is what allows decoding on the worker. If
                                      // decoding fails the image stays null but is still passed as
                                      // a value; nullopt stands for a missing PNG.
                                      QImage image;
                                      image.loadFromData(png, "PNG");
                                      executor.post([done = std::move(done), image = std::move(image)] { done(image); });
                                  });
                              });
    }
    void firstFrame(const std::filesystem::path& file, QSize bounds, std::function<void(QImage)> done) override {
        // Grabs at time 0. A missing frame becomes a null QImage, so this callback has no separate
        // failure case.
        frames_.grab(file, 0, bounds, [done = std::move(done)](std::optional<QImage> frame) { done(frame.value_or(QImage())); });
    }
    std::vector<SoundOutput> soundOutputs() const override {
        std::vector<SoundOutput> outputs;
        for (const auto& device : QRVNLiveEngine::AudioDevices::outputs()) {
            outputs.push_back({device.id.toStdString(), device.name.toStdString(), device.isDefault});
        }
        return outputs;
    }
    std::string outputName(const std::optional<std::string>& uid) const override {
        // A missing uid is passed on as nullopt, not as an empty string, so the engine can tell
        // "no device chosen" from an actual id.
        return QRVNLiveEngine::AudioDevices::name(uid ? std::optional<QString>(QString::fromStdString(*uid)) : std::nullopt)
            .toStdString();
    }
    // Starts a finder, waits up to the engine's handling of `waitSeconds` and answers with the
    // sources found. If the finder can't be built, `done` is called before this method returns,
    // with no sources and the reason.
    void scanNDI(double waitSeconds, std::function<void(NDIScan)> done) override {
        std::shared_ptr<QRVNLiveEngine::NDIDiscovery> discovery;
        try {
            discovery = std::make_shared<QRVNLiveEngine::NDIDiscovery>(executor_);
        } catch (const std::exception& failure) {
            done({{}, failure.what()});
            return;
        }
        // Each scan keeps its own finder, so a new window's scan never waits for an old one's.
        scans_.push_back(discovery);
        // The answer holds the finder weakly. `scans_` is the owner; a strong pointer inside the
        // finder's own callback could make it keep itself alive.
        std::weak_ptr<QRVNLiveEngine::NDIDiscovery> weak = discovery;
        discovery->sources(waitSeconds, [this, weak, done = std::move(done)](std::vector<QRVNLiveEngine::NDISource> sources) {
            // The finder is always closed, and released outside its own answer.
            if (const auto discovery = weak.lock()) {
                discovery->close();
                // Erasing is posted because dropping the last owner here would destroy the finder
                // while its callback is still running.
                executor_.post([this, weak] {
                    // Pointer comparison removes this scan's finder and leaves overlapping scans
                    // alone. If the finder is already gone, `lock()` gives null and matches
                    // nothing, since null is not put into the list.
                    std::erase_if(scans_, [&](const auto& held) { return held == weak.lock(); });
                });
            }
            NDIScan scan;
            for (const auto& source : sources) {
                // A source without an address is kept, with an empty string in its place.
                scan.sources.push_back({source.name.toStdString(), source.url.value_or(QString()).toStdString()});
            }
            done(std::move(scan));
        });
    }

    bool isInstalled(QRVNLiveModel::StreamApp app) const override { return QRVNLiveEngine::MusicApplications::isInstalled(app); }
    bool isRunning(QRVNLiveModel::StreamApp app) const override {
        if (app != QRVNLiveModel::StreamApp::spotify) {
            return false; // no Music application on this computer
        }
        auto bus = QDBusConnection::sessionBus();
        // An MPRIS player registers its name on the session bus while it runs, so a registered
        // name counts as running. The connection and interface are tested first because
        // `interface()` is null on a bus that isn't connected.
        return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(QString::fromLatin1(spotifyBusName));
    }
    void open(QRVNLiveModel::StreamApp app, std::function<void(std::optional<std::string>)> done) override {
        if (!isInstalled(app)) {
            return;
        }
        const bool started = QRVNLiveEngine::MusicApplications::open(app);
        // The result is posted, not called directly. nullopt means the app was started; otherwise
        // the text is a full sentence, such as "Spotify couldn't be started."
        executor_.post([done = std::move(done), started, app] {
            done(started ? std::nullopt
                         : std::optional<std::string>((app == QRVNLiveModel::StreamApp::spotify ? std::string("Spotify") : std::string("Apple Music")) +
                                                      " couldn't be started."));
        });
    }
    void checkMusic(QRVNLiveModel::StreamApp app, std::function<void(MusicCheck)> done) override {
        if (!music_) {
            const std::string name = app == QRVNLiveModel::StreamApp::spotify ? "Spotify" : "Apple Music";
            // Posted so that the answer comes through the executor here too, and not from inside
            // the caller's own call.
            executor_.post([done = std::move(done), name] { done({name + " isn't running", false, {}}); });
            return;
        }
        // A reading that failed (the player quit, never answered, or sent an error) says why: only a
        // player that answered counts as connected.
        music_->readStatus(app, [done = std::move(done)](std::optional<QRVNLiveEngine::StreamStatus> status,
                                                         std::optional<QRVNLiveEngine::StreamError> error) {
            // The error is tested first. The middle flag is true in just one case, a reading that
            // brought neither an error nor a status, so an empty title with the flag false means a
            // status whose title was empty.
            if (error) {
                done({std::string(error->what()), false, {}});
            } else if (status) {
                done({std::nullopt, false, status->title});
            } else {
                done({std::nullopt, true, {}});
            }
        });
    }
    // The returned pointer is the subscription: keep it for as long as changes matter, and drop it
    // to stop. Null means that the session bus couldn't be reached, and `changed` will not be
    // called.
    std::shared_ptr<void> watchMusicPresence(std::function<void()> changed) override {
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return nullptr;
        }
        // An owner change covers both the name appearing and the name going away. The callback
        // doesn't say which, so a listener has to ask `isRunning` again.
        auto watcher = std::make_shared<QDBusServiceWatcher>(QString::fromLatin1(spotifyBusName), bus,
                                                             QDBusServiceWatcher::WatchForOwnerChange);
        // The watcher is sender and context at once, so the connection ends when the watcher is
        // deleted.
        QObject::connect(watcher.get(), &QDBusServiceWatcher::serviceOwnerChanged, watcher.get(),
                         [changed = std::move(changed)](const QString&, const QString&, const QString&) { changed(); });
        return watcher;
    }

private:
    // Shared by `isRunning` and `watchMusicPresence`, so the name being watched is the same one
    // being asked about.
    static constexpr const char* spotifyBusName = "org.mpris.MediaPlayer2.spotify";

    QRVNSupport::Executor& executor_;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music_;
    QRVNLiveEngine::SystemPreviewPlatform platform_;
    QRVNLiveEngine::MediaInspection inspection_;
    QRVNLiveEngine::FrameGrabber frames_;
    std::unique_ptr<QRVNSupport::SerialQueue> details_;
    std::unique_ptr<QRVNSupport::SerialQueue> posters_;
    // The owning references for NDI scans. Two overlapping scans give two entries, and a task
    // posted from a finder's answer takes its entry out.
    std::vector<std::shared_ptr<QRVNLiveEngine::NDIDiscovery>> scans_;
};

} // namespace

std::shared_ptr<Library::LibraryServices> makeEngineLibraryServices(QRVNSupport::Executor& executor,
                                                                   std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> music) {
    return std::make_shared<EngineLibraryServices>(executor, std::move(music));
}

} // namespace QRVNLive
