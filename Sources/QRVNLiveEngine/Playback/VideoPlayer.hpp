#pragma once

#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"
#include "QRVNSupport/UUID.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace QRVNLiveEngine {

// One video file playing for the engine: what the engine drives of a video surface. The real
// one is a VideoSurface; tests put stand-ins on the clock. Main thread only.
class VideoPlayer : public QRVNShowStage::VideoFrameSource {
public:
    using PrepareResult = std::variant<VideoSurfaceInfo, VideoSurfaceError>;

    virtual const QRVNSupport::UUID& id() const = 0;
    // Loads the file and waits at most the seconds for the first picture.
    virtual void prepare(double timeoutSeconds, std::function<void(const PrepareResult&)> done) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    // `done` runs once the picture at `seconds` is there.
    virtual void seek(double seconds, std::function<void()> done) = 0;
    virtual double currentSeconds() const = 0;
    virtual bool isPlaying() const = 0;
    // Level 0 … 1; not a number gives 0.
    virtual void setVolume(double level, bool muted) = 0;
    virtual double volume() const = 0;
    virtual bool loops() const = 0;
    virtual void setLoops(bool loops) = 0;
    // Called when the video reaches its end without looping.
    virtual void setOnEnd(std::function<void()> onEnd) = 0;
    // A sink id of an output, "system" or none for the default output.
    virtual void setAudioOutputDeviceUID(std::optional<std::string> uid) = 0;

    // The surface behind the player, for the feeds' frame readers and sound taps; null for stand-ins.
    virtual std::shared_ptr<VideoSurface> videoSurface() const { return nullptr; }
};

} // namespace QRVNLiveEngine
