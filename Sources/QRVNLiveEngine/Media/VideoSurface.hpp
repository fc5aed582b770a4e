#pragma once

#include "QRVNLiveEngine/Engine/EngineLimits.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNLiveEngine/Media/PlaybackClock.hpp"
#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"
#include "QRVNLiveEngine/Media/VideoAudioTapState.hpp"
#include "QRVNLiveEngine/Media/VideoFrame.hpp"
#include "QRVNLiveEngine/Media/VideoSurfaceError.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace QRVNLiveEngine {

class AudioMixerSource;
class AudioOutputMixer;

struct VideoSurfaceInfo {
    int pixelWidth = 1;           // upright, after the display matrix
    int pixelHeight = 1;
    double nominalFrameRate = 0;
    double durationSeconds = 0;   // finite and above 0
    bool hasAudio = false;

    friend bool operator==(const VideoSurfaceInfo&, const VideoSurfaceInfo&) = default;
};

struct VideoSurfaceOptions {
    // The monotonic clock that media time runs on (read from the decode thread too, which reads
    // it no more once the surface is gone); the system's when null. It must outlive the surface.
    const QRVNSupport::MonotonicClock* clock = nullptr;
    // The mixer for the sound; the application's shared mixer when null.
    std::shared_ptr<AudioOutputMixer> mixer;
};

// One video file opened for playback, identified by the UUID that scenes name. A demux and
// decode thread decodes ahead of the surface's clock: pictures as upright BGRA frames for the
// renderers and feeds (currentFrame, frame outputs), sound through the output mixer to the
// chosen device and, after volume and mute, to the sound tap's sink.
//
// A surface is always owned by a std::shared_ptr (use make()); its results arrive on the main
// thread through the Qt event loop and hold it weakly. Main thread only, except where noted.
class VideoSurface final : public QRVNShowStage::VideoFrameSource, public std::enable_shared_from_this<VideoSurface> {
public:
    using Options = VideoSurfaceOptions;
    using PrepareResult = std::variant<VideoSurfaceInfo, VideoSurfaceError>;

    static std::shared_ptr<VideoSurface> make(QRVNSupport::UUID id, std::filesystem::path url, Options options = {});
    // Reads nothing of the file yet.
    VideoSurface(QRVNSupport::UUID id, std::filesystem::path url, Options options = {});
    ~VideoSurface() override;
    VideoSurface(const VideoSurface&) = delete;
    VideoSurface& operator=(const VideoSurface&) = delete;

    const QRVNSupport::UUID& id() const { return id_; }
    // A resolved local path (the package's confined media path).
    const std::filesystem::path& url() const { return url_; }
    const std::optional<VideoSurfaceInfo>& info() const { return info_; }

    // Loads the file, then waits at most `timeoutSeconds` for the first picture; `done` gets the
    // info or the first failure of: fileDidNotAnswer, loadFailed, noPlayableDuration,
    // noVideoTrack, notReadyInTime. Loading has no limit while the file keeps answering (a large
    // file on a slow share); it fails once the file has not answered for `fileAnswerLimit`.
    void prepare(double timeoutSeconds, std::function<void(const PrepareResult&)> done);
    // Silence; the same as any cue's file (EngineLimits), so the cue fails with the same words.
    static constexpr double fileAnswerLimit = EngineLimits::fileSilence;
    // Tests: a shorter wait for a file that stopped answering; 0 puts the default back.
    static void setFileAnswerLimitForTesting(double seconds);

    void play();
    void pause();
    // Level 0 … 1 (a negative level or NaN gives 0); the tap's gain is 0 while muted.
    void setVolume(double level, bool muted);
    // Moves to the picture at `seconds` exactly (not the keyframe before it); `done` runs when
    // the picture is there, or when a later seek interrupted this one.
    void seek(double seconds, std::function<void()> done = {});

    // True from a seek (or a loop's return to 0) until its picture is there.
    bool isSeeking() const { return seeking_; }
    double currentSeconds() const;
    bool isPlaying() const { return playing_; }
    bool isMuted() const { return muted_; }
    double volume() const { return volume_; }

    // Where the sound plays: the sink id of an output, "system" or none for the default output.
    const std::optional<QString>& audioOutputDeviceUID() const { return audioOutputDeviceUID_; }
    void setAudioOutputDeviceUID(std::optional<QString> uid);
    // False while the chosen output device is missing or failed; the picture plays on.
    bool isAudioOutputAvailable() const;

    bool loops() const { return loops_; }
    void setLoops(bool loops) { loops_ = loops; }
    // Called when the video reaches its end and does not loop; the surface pauses on its last picture.
    void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }
    // Called when reading the file fails while it plays (a read error, or a file cut off before
    // its stated length), once the pictures before the failure were shown; the surface pauses
    // there. Without it, or while looping, the video plays on to its stated end as before.
    void setOnFailure(std::function<void(const std::string&)> onFailure) { onFailure_ = std::move(onFailure); }
    bool externalFadeActive() const { return externalFadeActive_; }
    void setExternalFadeActive(bool active) { externalFadeActive_ = active; }

    // Any thread: the picture due now (the last one after the end); null before the first.
    std::shared_ptr<const VideoFrame> currentVideoFrame() const;
    // The same picture for the renderers, sharing the frame's pixels (no copy).
    QImage currentFrame() const override;
    // Frames given new pixel storage so far, not reused from the surface's pool (diagnostics, tests).
    std::uint64_t framesMade() const { return shared_->pool->storageMade(); }
    // Attaches a reader unless the same one is attached already.
    void addFrameOutput(const std::shared_ptr<VideoFrameOutput>& output);
    void removeFrameOutput(const std::shared_ptr<VideoFrameOutput>& output);
    std::size_t frameOutputCount() const { return frameOutputs_.size(); }

    // The sound tap: a copy of the sound after volume and mute, as it is released to play.
    void setAudioSink(VideoAudioSink sink);
    void installAudioTapIfNeeded();
    bool isTapInstalled() const { return tapInstalled_; }
    VideoAudioTapState& tapState();

private:
    struct PendingPrepare {
        double timeoutSeconds = 0;
        std::optional<double> deadline; // steady seconds, set once the file is loaded
        std::function<void(const PrepareResult&)> done;
        // While the file loads: when it last answered, as far as this prepare has seen.
        double quietSince = 0;
        std::uint64_t answersSeen = 0;
    };
    using Event = VideoDecodeWorker::Event;

    void ensureWorker();
    void handle(const Event& event);
    void fileLoaded();
    void checkReadiness();
    void scheduleReadinessPoll();
    void seekInternal(double seconds, std::function<void()> done);
    void updateClock();
    void reachedEnd(std::uint64_t generation);
    void playbackFailed(std::uint64_t generation, const std::string& error);

    QRVNSupport::UUID id_;
    std::filesystem::path url_;
    Options options_;
    std::shared_ptr<VideoSurfaceShared> shared_;
    std::unique_ptr<VideoDecodeWorker> worker_;
    std::shared_ptr<AudioMixerSource> sound_;

    std::optional<VideoSurfaceInfo> info_;
    std::optional<MediaFileInfo> inspection_;
    std::string loadError_;
    bool loadOutOfThreads_ = false; // no thread to load it: the file is not to blame
    bool loadFinished_ = false;
    bool inspectRequested_ = false;
    bool prerollRequested_ = false;
    std::string itemError_;
    bool itemOutOfThreads_ = false;
    std::vector<PendingPrepare> prepares_;
    bool pollScheduled_ = false;

    bool audioTrack_ = false;
    bool tapInstalled_ = false;
    bool loops_ = false;
    bool externalFadeActive_ = false;
    std::function<void()> onEnd_;
    std::function<void(const std::string&)> onFailure_;
    bool playing_ = false;
    bool muted_ = false;
    double volume_ = 1;
    std::optional<QString> audioOutputDeviceUID_;

    std::uint64_t seekSerial_ = 0;
    std::vector<std::pair<std::uint64_t, std::function<void()>>> seeks_;
    bool seeking_ = false;

    std::vector<std::shared_ptr<VideoFrameOutput>> frameOutputs_;
};

} // namespace QRVNLiveEngine
