#pragma once

#include <stdexcept>
#include <string>

namespace QRVNLiveEngine {

// Why a video surface could not be prepared. Compared by case, and by text for loadFailed.
class VideoSurfaceError : public std::runtime_error {
public:
    enum class Kind { loadFailed, noPlayableDuration, noVideoTrack, notReadyInTime, fileDidNotAnswer, outOfThreads };

    // `text` is FFmpeg's description of the failure, or "The video failed to load".
    static VideoSurfaceError loadFailed(const std::string& text);
    static VideoSurfaceError noPlayableDuration();
    static VideoSurfaceError noVideoTrack();
    static VideoSurfaceError notReadyInTime();
    // The file stopped answering while it was opened or read (a share that went away).
    static VideoSurfaceError fileDidNotAnswer();
    // No thread could be had to decode it: the file is not to blame.
    static VideoSurfaceError outOfThreads();

    Kind kind() const { return kind_; }
    // The loadFailed text; empty for the other cases.
    const std::string& text() const { return text_; }
    // As a cue's reason ("… didn't play — <reason>"): what() but where a shorter reason is shared
    // with every other cue.
    std::string reason() const;

    friend bool operator==(const VideoSurfaceError& a, const VideoSurfaceError& b)
    {
        return a.kind_ == b.kind_ && (a.kind_ != Kind::loadFailed || a.text_ == b.text_);
    }

private:
    VideoSurfaceError(Kind kind, std::string text, const std::string& description);
    Kind kind_;
    std::string text_;
};

} // namespace QRVNLiveEngine
