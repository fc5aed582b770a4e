#pragma once

#include <QImage>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLiveEngine {

// The media player behind one preview load: the seven operations the preview player needs.
// Callbacks come on the main thread, never from inside the call that asked for them.
class PreviewPlatformPlayer {
public:
    enum class Status { unknown, readyToPlay, failed };

    virtual ~PreviewPlatformPlayer() = default;

    // 1. The duration in seconds (may be not finite), or the error's description.
    virtual void loadDuration(std::function<void(std::optional<double> seconds, std::string error)> done) = 0;
    // 2. Whether the file can play; the description of a failure.
    virtual Status status() const = 0;
    virtual std::string error() const = 0;
    // 3.
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void setMuted(bool muted) = 0;
    virtual void setVolume(float volume) = 0; // 0 … 1
    virtual void setOutputDevice(std::optional<std::string> deviceUID) = 0; // none: the default output
    // 4. The current time every `intervalSeconds` while the observer is set; none removes it.
    virtual void setTimeObserver(double intervalSeconds, std::function<void(double seconds)> observer) = 0;
    // 5. The end of the file, and a failure while playing with its description; none removes them.
    virtual void setEndObservers(std::function<void()> ended, std::function<void(std::string error)> failed) = 0;
    // 6. Calls `done` once when the seek ends, finished or interrupted.
    virtual void seek(double seconds, double toleranceSeconds, std::function<void(bool finished)> done) = 0;
    // 7. Pending seeks end as interrupted. At the end of the file the player pauses by itself.
    virtual void cancelPendingSeeks() = 0;
    // The picture due now, for the preview view to draw; null for sound or before the first.
    virtual QImage currentFrame() const { return {}; }
};

class PreviewPlatform {
public:
    virtual ~PreviewPlatform() = default;
    virtual std::unique_ptr<PreviewPlatformPlayer> makePlayer(const std::filesystem::path& file) = 0;
    // Whether a sound output with this UID is connected.
    virtual bool isDevicePresent(const std::string& deviceUID) const = 0;
};

} // namespace QRVNLiveEngine
