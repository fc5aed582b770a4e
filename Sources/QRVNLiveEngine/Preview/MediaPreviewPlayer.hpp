#pragma once

#include "QRVNLiveEngine/Preview/PreviewPlatform.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/UUID.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLiveEngine {

// While one seek runs, further requests replace each other: only the newest waits.
struct PreviewSeekQueue {
    struct Request {
        double seconds = 0; // already clamped to the file
        bool precise = false;
        friend bool operator==(const Request&, const Request&) = default;
    };
    bool isSeeking = false;
    std::optional<Request> pending;
    friend bool operator==(const PreviewSeekQueue&, const PreviewSeekQueue&) = default;
};

// Plays one media file of the show for the operator alone: its picture never reaches an output
// and its sound, off until asked for, goes to the device the caller names. A load replaces
// everything before it, and nothing of an earlier load can change the player afterwards. No
// operation throws; every failure ends in one sentence in error(). Main thread only.
class MediaPreviewPlayer {
public:
    static constexpr double timeInterval = 0.05;
    static constexpr int statusChecks = 100;

    MediaPreviewPlayer(QRVNSupport::Executor& executor, PreviewPlatform& platform);
    ~MediaPreviewPlayer();
    MediaPreviewPlayer(const MediaPreviewPlayer&) = delete;
    MediaPreviewPlayer& operator=(const MediaPreviewPlayer&) = delete;

    // Called after every change of the observed state.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Replaces the file and, once ready, puts the playhead at `startSeconds` with a precise seek.
    // Returns at once; the load goes on on the executor. None is a missing file: the caller looks
    // for it off the main thread, as a look at a share that stopped answering never returns.
    void load(const std::optional<std::filesystem::path>& file, double startSeconds, std::optional<double> knownDuration);
    void stop();
    void pause();
    void play();
    void seek(double seconds, bool precise);
    void setSound(bool enabled, const std::optional<std::string>& deviceUID, float volume);

    PreviewPlatformPlayer* player() const { return player_.get(); }
    double position() const { return position_; }
    double duration() const { return duration_; }
    bool isPlaying() const { return isPlaying_; }
    bool isLoading() const { return isLoading_; }
    bool isReady() const { return isReady_; }
    bool soundEnabled() const { return soundEnabled_; }
    const std::optional<std::string>& error() const { return error_; }
    const PreviewSeekQueue& seeks() const { return seeks_; }

private:
    template <class T> void set(T& field, T value);
    void performSeek(PreviewSeekQueue::Request request);
    void checkStatus(QRVNSupport::UUID token, int checksLeft);
    void fail(const std::string& description);

    QRVNSupport::Executor& executor_;
    PreviewPlatform& platform_;
    std::function<void()> onChange_;
    std::shared_ptr<MediaPreviewPlayer*> self_ = std::make_shared<MediaPreviewPlayer*>(this);

    std::unique_ptr<PreviewPlatformPlayer> player_;
    double position_ = 0;
    double duration_ = 0;
    bool isPlaying_ = false;
    bool isLoading_ = false;
    bool isReady_ = false;
    bool soundEnabled_ = false;
    std::optional<std::string> error_;
    QRVNSupport::UUID generation_ = QRVNSupport::UUID::random();
    PreviewSeekQueue seeks_;
    bool playAfterSeek_ = false;
    double startSeconds_ = 0;
    std::optional<QRVNSupport::Executor::TimerID> statusTimer_;
};

} // namespace QRVNLiveEngine
