#pragma once

#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveModel/Show/StreamTrackCue.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace QRVNLiveEngine {

// How much of a song cue is still to play once its start is confirmed.
struct ProviderPlaybackWindow {
    double remaining = 0;    // seconds the test still plays
    double fadeDuration = 0; // the closing fade, part of `remaining`

    // Nothing without a finite play time.
    static std::optional<ProviderPlaybackWindow> make(std::optional<double> playFor, double fadeOut, double elapsed);
    friend bool operator==(const ProviderPlaybackWindow&, const ProviderPlaybackWindow&) = default;
};

// A test of one music-application song cue outside the show: the song starts confirmed, fades
// in, plays for the cue's time and fades out, while one line of text tells the operator what
// happens. One test at a time; live playback always wins the application. Signals fire only when
// a value changes. Main thread (the executor's) only.
class ProviderPreviewSession final : public QObject {
    Q_OBJECT

public:
    ProviderPreviewSession(QRVNSupport::Executor& executor, std::shared_ptr<MusicApplicationRemote> remote,
                           QObject* parent = nullptr);
    ~ProviderPreviewSession() override;

    const std::optional<QRVNSupport::UUID>& cueID() const { return cueID_; }
    const std::optional<StreamApp>& app() const { return app_; }
    const std::optional<StreamStatus>& status() const { return status_; }
    const std::string& note() const { return note_; }
    bool isStarting() const { return isStarting_; }

    void start(QRVNSupport::UUID cueID, StreamApp app, QRVNLiveModel::StreamTrackCue track, std::function<bool()> isLive);
    // Stops the test of that cue, or any test without one.
    void stop(std::optional<QRVNSupport::UUID> ifOwnedBy);
    // Live playback is about to drive `app`: its test ends at once and leaves the application alone.
    void cancelForLive(StreamApp app);

    inline static constexpr double watchSeconds = 0.75;

signals:
    void cueIDChanged();
    void appChanged();
    void statusChanged();
    void noteChanged();
    void isStartingChanged();

private:
    struct Task {
        QRVNSupport::CancellationSource source;
        std::uint64_t token = 0;
        bool isCurrent(const ProviderPreviewSession& session) const {
            return !source.isCancelled() && session.token_ == token;
        }
    };

    void setCueID(std::optional<QRVNSupport::UUID> value);
    void setApp(std::optional<StreamApp> value);
    void setStatus(std::optional<StreamStatus> value);
    void setNote(std::string value);
    void setStarting(bool value);

    void cancelTasks();
    bool liveHolds() const { return isLive_ && isLive_(); }
    void watch(std::shared_ptr<Task> task, StreamApp app, std::string reference);
    void scheduleEnd(std::uint64_t token, StreamApp app, const QRVNLiveModel::StreamTrackCue& track,
                     const StreamStatus& confirmed);
    void endTest(std::shared_ptr<Task> task, StreamApp app, QRVNLiveModel::StreamTrackCue track,
                 ProviderPlaybackWindow window, QRVNSupport::MonotonicTime deadline);
    void finish(std::uint64_t token, std::string note);
    void after(double seconds, std::function<void()> work);
    std::string sentence(const std::optional<StreamError>& error) const;

    QRVNSupport::Executor& executor_;
    std::shared_ptr<MusicApplicationRemote> remote_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::optional<QRVNSupport::UUID> cueID_;
    std::optional<StreamApp> app_;
    std::optional<StreamStatus> status_;
    std::string note_;
    bool isStarting_ = false;
    std::shared_ptr<Task> task_;
    std::shared_ptr<Task> endTask_;
    std::uint64_t token_ = 1;
    std::function<bool()> isLive_;
    std::string expectedReference_;
};

} // namespace QRVNLiveEngine
