#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"

#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Playback/SurfaceVideoPlayer.hpp"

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
    return std::make_shared<SoundFilePlayer>(file, soundOptions(executor_, mixer_));
}

void LocalMediaFactory::openSoundAhead(const std::filesystem::path& file,
                                       std::function<void(std::shared_ptr<SoundPlayer>)> done) {
    if (!opener_) {
        opener_ = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.prepare");
    }
    // The shared mixer is made on the main thread.
    auto options = soundOptions(executor_, mixer_ ? mixer_ : AudioOutputMixer::shared());
    // The executor outlives the factory, whose queue is joined before it goes.
    opener_->post([&executor = executor_, file, options = std::move(options),
                   done = std::move(done)]() mutable {
        std::shared_ptr<SoundPlayer> player;
        try {
            player = std::make_shared<SoundFilePlayer>(file, std::move(options));
        } catch (const std::exception&) {
        }
        executor.post([player = std::move(player), done = std::move(done)] { done(player); });
    });
}

void LocalMediaFactory::grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                                  std::function<void(std::optional<QImage>)> done) {
    grabber_.grab(file, seconds, bounds, std::move(done));
}

} // namespace QRVNLiveEngine
