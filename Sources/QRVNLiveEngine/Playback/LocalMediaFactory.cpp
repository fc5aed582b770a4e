#include "QRVNLiveEngine/Playback/LocalMediaFactory.hpp"

#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Playback/SurfaceVideoPlayer.hpp"

namespace QRVNLiveEngine {

LocalMediaFactory::LocalMediaFactory(QRVNSupport::Executor& executor, std::shared_ptr<AudioOutputMixer> mixer)
    : executor_(executor), mixer_(std::move(mixer)), grabber_(executor) {}

std::shared_ptr<VideoPlayer> LocalMediaFactory::makeVideo(const QRVNSupport::UUID& id, const std::filesystem::path& file) {
    VideoSurface::Options options;
    options.clock = &executor_.clock();
    options.mixer = mixer_;
    return std::make_shared<SurfaceVideoPlayer>(VideoSurface::make(id, file, options));
}

std::shared_ptr<SoundPlayer> LocalMediaFactory::openSound(const std::filesystem::path& file) {
    SoundFilePlayer::Options options;
    options.mixer = mixer_;
    // The decode thread reads the clock too: the executor's clock is read-only and thread-safe.
    options.hostSeconds = [clock = &executor_.clock()] { return QRVNSupport::seconds(clock->now().time_since_epoch()); };
    return std::make_shared<SoundFilePlayer>(file, options);
}

void LocalMediaFactory::grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                                  std::function<void(std::optional<QImage>)> done) {
    grabber_.grab(file, seconds, bounds, std::move(done));
}

} // namespace QRVNLiveEngine
