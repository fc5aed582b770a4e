/*
 * Makes players and still pictures for media files, giving the players the executor's clock and
 * the mixer. makeVideo() and openSound() build the player on the calling thread, whereas
 * openSoundLater() builds it through the file's own work queue and posts the result to the
 * executor. openSoundAhead() is the same path with the failure reduced to a null player, and
 * grabFrame() passes its request to the grabber.
 */
#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"

#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Playback/SurfaceVideoPlayer.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/OutsideWork.hpp"

namespace QRVNLiveEngine {

LocalMediaFactory::LocalMediaFactory(QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer)
    : executor_(executor), mixer_(std::move(mixer)), grabber_(executor) {}

LocalMediaFactory::~LocalMediaFactory() = default;

std::shared_ptr<VideoPlayer> LocalMediaFactory::makeVideo(const QRVNSupport::UUID& id, const std::filesystem::path& file) {
    VideoSurface::Options options;
    options.clock = &executor_.clock();
    options.mixer = mixer_;
    return std::make_shared<SurfaceVideoPlayer>(VideoSurface::make(id, file, options));
}

namespace {
SoundFilePlayer::Options soundOptions(const QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer) {
    SoundFilePlayer::Options options;
    options.mixer = std::move(mixer);
    // The decode thread reads the clock too: the executor's clock is read-only and thread-safe.
    options.hostSeconds = [clock = &executor.clock()] { return QRVNSupport::seconds(clock->now().time_since_epoch()); };
    return options;
}
} // namespace

std::shared_ptr<SoundPlayer> LocalMediaFactory::openSound(const std::filesystem::path& file) {
    // An exception from the player's constructor reaches the caller here; openSoundLater() turns
    // it into a SoundOpenFailure instead.
    return std::make_shared<SoundFilePlayer>(file, soundOptions(executor_, mixer_));
}

void LocalMediaFactory::openSoundLater(const std::filesystem::path& file, std::function<void(SoundOpening)> done) {
    // The shared mixer is made on the main thread.
    auto options = soundOptions(executor_, mixer_ ? mixer_ : AudioOutputMixer::shared());
    // Checked, opened and probed on the file's thread; the executor outlives the factory, and an
    // answer after the factory has gone is dropped.
    QRVNSupport::FileWork::post(
        file.string(), [&executor = executor_, alive = std::weak_ptr<bool>(alive_), file, options = std::move(options),
                        done = std::move(done), hold = QRVNSupport::expectPost(executor_)](bool onFileThread) mutable {
            // Checked before the opening, to spare the file work, and again after it, since the
            // factory may have gone in the meantime.
            if (alive.expired()) {
                return;
            }
            SoundOpening opened;
            // The work was refused its file thread, so the file is not opened here and the refusal
            // itself becomes the answer.
            if (!onFileThread) {
                const QRVNSupport::FileRefusal& why = QRVNSupport::FileWork::refusal();
                opened = SoundOpenFailure{why.sentence(), why};
            } else {
                try {
                    opened = std::shared_ptr<SoundPlayer>(std::make_shared<SoundFilePlayer>(file, std::move(options)));
                } catch (const SoundPlayerError& error) {
                    opened = SoundOpenFailure{error.what(), error.notLookedAt()};
                } catch (const std::exception& error) {
                    opened = SoundOpenFailure{error.what(), std::nullopt};
                }
            }
            if (alive.expired()) {
                return;
            }
            executor.post([opened = std::move(opened), done = std::move(done)]() mutable { done(std::move(opened)); });
        });
}

void LocalMediaFactory::openSoundAhead(const std::filesystem::path& file,
                                       std::function<void(std::shared_ptr<SoundPlayer>)> done) {
    openSoundLater(file, [done = std::move(done)](SoundOpening opened) {
        // get_if gives null when the answer holds a failure, so the caller receives a null player
        // without the reason.
        auto* player = std::get_if<std::shared_ptr<SoundPlayer>>(&opened);
        done(player ? std::move(*player) : nullptr);
    });
}

void LocalMediaFactory::grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                                  std::function<void(std::optional<QImage>)> done) {
    grabber_.grab(file, seconds, bounds, std::move(done));
}

} // namespace QRVNLiveEngine
