/*
 * Runs a provider test as a chain of asynchronous steps on the remote and the executor. start
 * launches the song; once that is confirmed, scheduleEnd sets a timer for endTest, and once the
 * start completes, watch polls the application until something ends the test. A step carries a
 * Task, and its callback goes on only while that Task is uncancelled and its token equals token_,
 * so a new start, a stop or a live take-over silences late answers. Most endings go through
 * finish, which clears the cue and application but leaves the last status.
 */
#include "QRVNLiveEngine/Music/ProviderPreviewSession.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

namespace {

// References that differ only in letter case count as the same song.
bool sameSong(const std::string& a, const std::string& b) {
    return QRVNSupport::Unicode::caseFolded(a) == QRVNSupport::Unicode::caseFolded(b);
}

std::string durationText(double seconds) {
    return QRVNShowStage::TimeText::duration(seconds).toStdString();
}

} // namespace

std::optional<ProviderPlaybackWindow> ProviderPlaybackWindow::make(std::optional<double> playFor, double fadeOut,
                                                                   double elapsed) {
    if (!playFor || !std::isfinite(*playFor)) {
        return std::nullopt;
    }
    // An elapsed time that is negative or not finite counts as nothing played yet.
    const double played = std::isfinite(elapsed) && elapsed >= 0 ? elapsed : 0;
    ProviderPlaybackWindow window;
    window.remaining = std::max(*playFor - played, 0.0);
    const double fade = std::isfinite(fadeOut) && fadeOut >= 0 ? fadeOut : 0;
    // The fade can't outlast what is left. With playFor 30 and fadeOut 5, elapsed 2 gives 28
    // remaining and a fade of 5, while elapsed 27 gives 3 remaining and a fade of 3.
    window.fadeDuration = std::min(fade, window.remaining);
    return window;
}

ProviderPreviewSession::ProviderPreviewSession(QRVNSupport::Executor& executor,
                                               std::shared_ptr<MusicApplicationRemote> remote, QObject* parent)
    : QObject(parent), executor_(executor), remote_(std::move(remote)) {}

// Callbacks already handed to the remote or the executor may run after this object is gone. They
// hold their own share of alive_ and must test it before they touch any member.
ProviderPreviewSession::~ProviderPreviewSession() {
    *alive_ = false;
    cancelTasks();
}

// ---- Observed values

void ProviderPreviewSession::setCueID(std::optional<QRVNSupport::UUID> value) {
    // The setters store the value before they emit, so a slot that reads the getter sees the new
    // one.
    if (cueID_ != value) {
        cueID_ = value;
        emit cueIDChanged();
    }
}

void ProviderPreviewSession::setApp(std::optional<StreamApp> value) {
    if (app_ != value) {
        app_ = value;
        emit appChanged();
    }
}

void ProviderPreviewSession::setStatus(std::optional<StreamStatus> value) {
    if (status_ != value) {
        status_ = std::move(value);
        emit statusChanged();
    }
}

void ProviderPreviewSession::setNote(std::string value) {
    if (note_ != value) {
        note_ = std::move(value);
        emit noteChanged();
    }
}

void ProviderPreviewSession::setStarting(bool value) {
    if (isStarting_ != value) {
        isStarting_ = value;
        emit isStartingChanged();
    }
}

// ---- Helpers

void ProviderPreviewSession::cancelTasks() {
    // Callbacks keep their Task alive through their own shared pointer, so after the reset they
    // still find it cancelled.
    if (task_) {
        task_->source.cancel();
        task_.reset();
    }
    if (endTask_) {
        endTask_->source.cancel();
        endTask_.reset();
    }
}

// Scheduled work is not withdrawn when a test ends. The guard here covers only the session's
// lifetime, so the work itself must check that its Task is still current.
void ProviderPreviewSession::after(double seconds, std::function<void()> work) {
    executor_.schedule(QRVNSupport::duration(seconds), [alive = alive_, work = std::move(work)] {
        if (*alive) {
            work();
        }
    });
}

std::string ProviderPreviewSession::sentence(const std::optional<StreamError>& error) const {
    return error ? std::string(error->what()) : std::string();
}

// Ends the test the token belongs to; a token from an earlier test changes nothing. token_ stays
// as it is, and cancelling both tasks is what stops the remaining callbacks.
void ProviderPreviewSession::finish(std::uint64_t token, std::string note) {
    if (token != token_) {
        return;
    }
    cancelTasks();
    // The note goes first, so slots on noteChanged still see which cue and application the text is
    // about.
    setNote(std::move(note));
    setCueID(std::nullopt);
    setApp(std::nullopt);
    setStarting(false);
}

// ---- Start and watch

void ProviderPreviewSession::start(QRVNSupport::UUID cueID, StreamApp app, QRVNLiveModel::StreamTrackCue track,
                                   std::function<bool()> isLive) {
    // Live playback is asked before anything changes, so a refused start leaves a running test and
    // its note alone.
    if (isLive && isLive()) {
        return;
    }
    // A test in another application keeps running and only the note changes. A second start for
    // the same application replaces the first one.
    if (app_ && *app_ != app) {
        setNote("Stop the current provider test before testing another app.");
        return;
    }
    cancelTasks();
    // Raising the token makes callbacks of the previous test stale, even where they hold its Task.
    const std::uint64_t token = ++token_;
    // Spotify reports a song in its "spotify:" form, whatever link the cue holds.
    std::string reference = track.reference;
    // Only the comparison uses this converted form; the remote below still gets the cue's own
    // reference.
    if (const auto uri = QRVNLiveModel::spotifyURI(reference); app == StreamApp::spotify && uri) {
        reference = uri->uri;
    }
    setCueID(cueID);
    setApp(app);
    isLive_ = std::move(isLive);
    expectedReference_ = reference;
    setStatus(std::nullopt);
    setStarting(true);
    const std::string name = MusicApplicationRemote::displayName(app);
    setNote("Starting " + name + " and confirming the song and start point\u2026");

    auto task = std::make_shared<Task>();
    task->token = token;
    task_ = task;
    auto alive = alive_;
    remote_->startTrack(
        app, track.reference, track.startAt, track.fadeIn, track.level, task->source.token(),
        [this, alive, task, app, track](const StreamStatus& confirmed) {
            if (!*alive || !task->isCurrent(*this)) {
                return;
            }
            setStatus(confirmed);
            setNote("Testing from " + durationText(track.startAt) + "; applying the cue\u2019s fade in.");
            // The end is timed from the confirmed position, while the fade in may still be
            // running.
            scheduleEnd(task->token, app, track, confirmed);
        },
        [this, alive, task, app, name, reference](std::optional<StreamError> error) {
            if (!*alive || !task->isCurrent(*this)) {
                // If endTest has already taken over, it has cancelled this Task, so a late
                // completion neither starts the watch nor overwrites the note.
                return;
            }
            if (error) {
                finish(task->token, sentence(error));
                return;
            }
            setStarting(false);
            setNote("Testing in " + name + ". Audio uses that app\u2019s output.");
            watch(task, app, reference);
        });
}

// One round of polling: it reads the status, compares it with the expected song and schedules the
// next round only after the answer has come, so the rounds of one test don't overlap. An error,
// another song or a paused player ends the test.
void ProviderPreviewSession::watch(std::shared_ptr<Task> task, StreamApp app, std::string reference) {
    if (!task->isCurrent(*this)) {
        return;
    }
    // The live check comes before the read, so a test that lost the application sends it no
    // further command from here.
    if (liveHolds()) {
        cancelForLive(app);
        return;
    }
    remote_->readStatus(app, [this, alive = alive_, task, app, reference](std::optional<StreamStatus> status,
                                                                          std::optional<StreamError> error) {
        if (!*alive || !task->isCurrent(*this)) {
            return;
        }
        if (error) {
            finish(task->token, sentence(error));
            return;
        }
        setStatus(status);
        if (!status || !sameSong(status->reference, reference)) {
            finish(task->token, "The provider changed songs; this test has ended.");
            return;
        }
        if (!status->isPlaying) {
            finish(task->token, "Provider test stopped.");
            return;
        }
        after(watchSeconds, [this, task, app, reference] { watch(task, app, reference); });
    });
}

// ---- Scheduled end

void ProviderPreviewSession::scheduleEnd(std::uint64_t token, StreamApp app, const QRVNLiveModel::StreamTrackCue& track,
                                         const StreamStatus& confirmed) {
    // The song may have moved on before it was confirmed: with startAt 60 and a confirmed position
    // of 62.5, 2.5 seconds of the play time are already used. A position before the start point
    // counts as 0.
    const double elapsed = std::max(confirmed.position - track.startAt, 0.0);
    const auto window = ProviderPlaybackWindow::make(track.playFor, track.fadeOut, elapsed);
    // A cue without a finite play time gets no scheduled end and plays until the watch or a stop
    // ends it.
    if (!window) {
        return;
    }
    const auto deadline = executor_.clock().now() + QRVNSupport::duration(window->remaining);
    if (endTask_) {
        endTask_->source.cancel();
    }
    auto task = std::make_shared<Task>();
    // It shares the token of the start's Task but has its own cancellation source, so endTest can
    // cancel the start and watch without cancelling itself.
    task->token = token;
    endTask_ = task;
    // The timer fires where the fade out must begin: 28 remaining with a fade of 5 means after 23
    // seconds. The deadline marks the end of the fade, not its start.
    after(window->remaining - window->fadeDuration,
          [this, task, app, track, window = *window, deadline] { endTest(task, app, track, window, deadline); });
}

// Reads the status, ramps the volume to 0 and then pauses, each step starting from the callback of
// the one before. The checks are repeated in every callback, since a stop or live playback may
// have come in between.
void ProviderPreviewSession::endTest(std::shared_ptr<Task> task, StreamApp app, QRVNLiveModel::StreamTrackCue track,
                                     ProviderPlaybackWindow window, QRVNSupport::MonotonicTime deadline) {
    if (!task->isCurrent(*this) || liveHolds()) {
        return;
    }
    // The start and its watch end here, so the two never send commands at the same time; what
    // they already queued goes first.
    if (task_) {
        task_->source.cancel();
        task_.reset();
    }
    setStarting(false);
    setNote("Finishing provider test with the cue\u2019s fade out\u2026");
    auto alive = alive_;
    auto fail = [this, alive, task](const std::optional<StreamError>& error) {
        if (*alive && task->isCurrent(*this)) {
            finish(task->token, sentence(error));
        }
    };
    remote_->readStatus(app, [this, alive, task, app, track, window, deadline, fail](std::optional<StreamStatus> status,
                                                                                     std::optional<StreamError> error) {
        if (!*alive || !task->isCurrent(*this) || liveHolds()) {
            return;
        }
        if (error) {
            fail(error);
            return;
        }
        setStatus(status);
        // The volume is only touched while the tested song is still the one loaded; otherwise the
        // application is left alone.
        if (!status || !sameSong(status->reference, expectedReference_)) {
            finish(task->token, "The provider changed songs; this test has ended.");
            return;
        }
        // The time the status read took comes off the fade. With a fade of 5 seconds and a read
        // that took 1, the ramp lasts 4; past the deadline it lasts 0.
        const double left = QRVNSupport::seconds(deadline - executor_.clock().now());
        const double fade = std::clamp(left, 0.0, window.fadeDuration);
        remote_->rampReporting(
            app, status->volume, 0, fade, task->source.token(),
            [this, alive, task, app, track, fail](std::optional<StreamError> error, std::int64_t) {
                if (!*alive || !task->isCurrent(*this) || liveHolds()) {
                    return;
                }
                if (error) {
                    fail(error);
                    return;
                }
                remote_->pause(app, [this, alive, task, track, fail](std::optional<StreamError> error) {
                    if (!*alive || !task->isCurrent(*this)) {
                        return;
                    }
                    if (error) {
                        fail(error);
                        return;
                    }
                    finish(task->token, "Provider test finished after " + durationText(track.playFor.value_or(0)) + ".");
                });
            });
    });
}

// ---- Stop and live take-over

void ProviderPreviewSession::cancelForLive(StreamApp app) {
    if (!app_ || *app_ != app) {
        return;
    }
    cancelTasks();
    ++token_;
    setCueID(std::nullopt);
    setApp(std::nullopt);
    setStatus(std::nullopt);
    setStarting(false);
    setNote("Live playback has taken control of " + MusicApplicationRemote::displayName(app) + ".");
}

void ProviderPreviewSession::stop(std::optional<QRVNSupport::UUID> ifOwnedBy) {
    if (!app_ || !cueID_) {
        return;
    }
    // A cue that no longer owns the test can't stop the one that replaced it.
    if (ifOwnedBy && *ifOwnedBy != *cueID_) {
        return;
    }
    cancelTasks();
    // The new token ends the watch and the scheduled end before the first stop command is queued.
    // The stop then runs under a Task of its own, which a later start or a live take-over can
    // cancel in turn.
    const std::uint64_t token = ++token_;
    setStarting(false);
    setNote("Stopping provider test\u2026");
    const StreamApp app = *app_;
    auto task = std::make_shared<Task>();
    task->token = token;
    task_ = task;
    if (liveHolds()) {
        cancelForLive(app);
        return;
    }
    remote_->readStatus(app, [this, alive = alive_, task, app](std::optional<StreamStatus> status,
                                                               std::optional<StreamError> error) {
        if (!*alive || !task->isCurrent(*this) || liveHolds()) {
            return;
        }
        if (error) {
            finish(task->token, sentence(error));
            return;
        }
        // If the application has moved to another song, that song is not the test's to pause, so
        // the test just ends.
        if (!status || !sameSong(status->reference, expectedReference_)) {
            finish(task->token, "Provider test stopped.");
            return;
        }
        remote_->pause(app, [this, alive, task](std::optional<StreamError> error) {
            if (!*alive || !task->isCurrent(*this)) {
                return;
            }
            finish(task->token, error ? sentence(error) : std::string("Provider test stopped."));
        });
    });
}

} // namespace QRVNLiveEngine
