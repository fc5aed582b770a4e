/*
 * Adapts the engine's player interface to a video surface where a plain forward won't do: prepare
 * results are wrapped again and device ids turn from std::string into QString.
 */
#include "QRVNLiveEngine/Playback/SurfaceVideoPlayer.hpp"

#include <QString>

namespace QRVNLiveEngine {

SurfaceVideoPlayer::SurfaceVideoPlayer(std::shared_ptr<VideoSurface> surface) : surface_(std::move(surface)) {}

void SurfaceVideoPlayer::prepare(double timeoutSeconds, std::function<void(const PrepareResult&)> done) {
    // The surface's result is unpacked and wrapped as this interface's own variant; whatever isn't
    // the info must be the error.
    surface_->prepare(timeoutSeconds, [done = std::move(done)](const VideoSurface::PrepareResult& result) {
        if (const auto* info = std::get_if<VideoSurfaceInfo>(&result)) {
            done(*info);
        } else {
            done(std::get<VideoSurfaceError>(result));
        }
    });
}

void SurfaceVideoPlayer::seek(double seconds, std::function<void()> done) {
    surface_->seek(seconds, std::move(done));
}

void SurfaceVideoPlayer::setAudioOutputDeviceUID(std::optional<std::string> uid) {
    surface_->setAudioOutputDeviceUID(uid ? std::optional<QString>(QString::fromStdString(*uid)) : std::nullopt);
}

} // namespace QRVNLiveEngine
