/*
 * Forwards the engine's player calls to one shared video surface and keeps no playback state of
 * its own, so position, volume and looping are read back from the surface each time. Whoever takes
 * the surface through videoSurface() works on the same object and can keep it beyond this player's
 * life.
 */
#pragma once

#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Playback/VideoPlayer.hpp"

#include <memory>

namespace QRVNLiveEngine {

// The engine's video player over a real VideoSurface. Main thread only.
class SurfaceVideoPlayer final : public VideoPlayer {
public:
    explicit SurfaceVideoPlayer(std::shared_ptr<VideoSurface> surface);

    const QRVNSupport::UUID& id() const override { return surface_->id(); }
    void prepare(double timeoutSeconds, std::function<void(const PrepareResult&)> done) override;
    void play() override { surface_->play(); }
    void pause() override { surface_->pause(); }
    void seek(double seconds, std::function<void()> done) override;
    double currentSeconds() const override { return surface_->currentSeconds(); }
    bool isPlaying() const override { return surface_->isPlaying(); }
    void setVolume(double level, bool muted) override { surface_->setVolume(level, muted); }
    double volume() const override { return surface_->volume(); }
    bool loops() const override { return surface_->loops(); }
    void setLoops(bool loops) override { surface_->setLoops(loops); }
    void setOnEnd(std::function<void()> onEnd) override { surface_->setOnEnd(std::move(onEnd)); }
    void setAudioOutputDeviceUID(std::optional<std::string> uid) override;
    std::shared_ptr<VideoSurface> videoSurface() const override { return surface_; }
    QImage currentFrame() const override { return surface_->currentFrame(); }

private:
    // Must not be null, as the calls go through it unchecked.
    std::shared_ptr<VideoSurface> surface_;
};

} // namespace QRVNLiveEngine
