/*
 * Plays cues through Spotify or Apple Music by way of streamRemote_. A run is first checked for a
 * running application, then takes that application over from any older run, starts its song or
 * playlist, and is polled until it ends; streamPhase follows it through checking, starting and
 * playing. Answers from the remote come later, so callbacks look up engine and run again and drop
 * the answer if either is gone or the run is no longer registered. Stops go through fadeOutStream,
 * which keeps one cancellable fade per application in streamFades_. Simulated runs follow the same
 * takeover and planned timing but send nothing.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineFades.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;
using StreamPhase = Run::StreamPhase;

namespace {
constexpr double replacementFade = 0.3;
constexpr double fallbackStreamLevel = 70;
// A planned fade-out reads the application's status first; a hung application must not hold
// the fade back, so the reading counts as no answer after this long.
constexpr double statusReadLimit = 1.0;
// Seconds into a run before another reported song counts as the application having moved on; until
// then the report may still be about the song before.
constexpr double songMovedOnAfter = 4.0;
constexpr int pollEveryTicks = 5;

std::string applicationName(StreamApp app) {
    return app == StreamApp::spotify ? "Spotify" : "Apple Music";
}

void ignore(std::optional<StreamError>) {}

// Spotify reports "spotify:track:<id>" while a cue may hold the song's web link: both are
// compared in their "spotify:" form.
std::string comparableReference(const std::string& reference) {
    // A reference that gives no Spotify URI is compared as it stands, apart from case.
    const auto uri = QRVNLiveModel::spotifyURI(reference);
    return QRVNSupport::Unicode::caseFolded(uri ? uri->uri : reference);
}

bool sameSong(const std::string& reported, const std::string& stored) {
    return comparableReference(reported) == comparableReference(stored);
}
} // namespace

// Starts a stream cue in steps: the check, the takeover, then the song or playlist. A failed check
// leaves whatever was playing as it was.
void LiveEngine::beginStream(const RunPtr& run) {
    const CueKind& kind = run->cue.kind;
    const StreamApp app = kind.kind() == CueKind::Case::musicTrack ? StreamApp::music : StreamApp::spotify;
    if (!controlsMusicApps_ || !streamRemote_) {
        // The takeover comes first because it sets run->stream, without which scheduleStreamStop
        // returns at once. A simulated playlist gets no planned stop.
        takeStreamApp(run, app);
        run->simulated = true;
        if (const auto* track = kind.streamTrack()) {
            scheduleStreamStop(run, *track, 0);
        }
        return;
    }
    // Nothing is replaced or handed off before the application is known to run, so the music
    // already playing goes on when this cue cannot play.
    run->streamPhase = StreamPhase::checking;
    // Held in run->tasks, so that cancelling the run's tasks also makes the late answer count for
    // nothing.
    const EngineTask check = EngineTask::pending();
    run->tasks.push_back(check);
    streamRemote_->isRunning(app, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), check,
                                   app](bool running) {
        const RunPtr run = weakRun.lock();
        if (!self || !run || check.isCancelled() || !self->isRegistered(*run)) {
            return;
        }
        if (!running) {
            self->fail(run, applicationName(app) + " isn't running");
            return;
        }
        if (self->onProviderWillStart) {
            self->onProviderWillStart(app);
        }
        // The callback above is outside code and may have ended this run, so it is looked up again
        // before anything is replaced.
        if (!self->isRegistered(*run)) {
            return;
        }
        self->takeStreamApp(run, app);
        // A fade still running from an earlier cue ends by pausing the application and resetting
        // its level, which would silence the song about to start.
        if (const auto fade = self->streamFades_.find(app); fade != self->streamFades_.end()) {
            fade->second.cancel();
            self->streamFades_.erase(fade);
        }
        const QRVNLiveModel::CueKind& kind = run->cue.kind;
        if (const auto* track = kind.streamTrack()) {
            self->startSong(run, app, *track);
        } else if (const auto* playlist = kind.get<CueKind::Case::spotifyPlaylist>()) {
            self->startStreamPlaylist(run, *playlist);
        }
        self->publish();
    });
}

// Makes the run the only one on its application, hands off the other sounds and only then marks
// the run as owning the stream.
void LiveEngine::takeStreamApp(const RunPtr& run, StreamApp app) {
    // One cue plays per application: the older run ends without its followers, and nothing is
    // sent for it, as the new start silences the application first.
    for (const RunPtr& other : activeRuns()) {
        if (other != run && other->stream == app && isRegistered(*other)) {
            log(HistoryEntry::Kind::stopped, other->cue.name + " replaced by " + run->cue.name);
            finish(other, false, replacementFade, false);
        }
    }
    const CueKind& kind = run->cue.kind;
    const auto* track = kind.streamTrack();
    const auto* playlist = kind.get<CueKind::Case::spotifyPlaylist>();
    const double fadeIn = track ? track->fadeIn : playlist ? playlist->fadeIn : 0;
    handOffMusic(run, fadeIn);
    handOffVideoSound(run, fadeIn);
    run->stream = app;
    if (track) {
        // Without a playFor the duration stays empty and no stop is planned.
        run->duration = track->playFor;
    }
}

// Sends the start with its fade-in, then waits for the application to confirm. Until then
// streamStartupTask stays set, which tells stopStream to pause rather than fade.
void LiveEngine::startSong(const RunPtr& run, StreamApp app, const QRVNLiveModel::StreamTrackCue& track) {
    run->streamPhase = StreamPhase::starting;
    const EngineTask startup = EngineTask::pending();
    run->streamStartupTask = startup;
    run->tasks.push_back(startup);
    // The dip is already in this level, so a song started under a dipping video fades in only as
    // far as the dipped level.
    const std::int64_t level = wantedStreamLevel(std::clamp<std::int64_t>(track.level, 0, 100));
    const QPointer<LiveEngine> self(this);
    const std::weak_ptr<Run> weakRun(run);
    streamRemote_->startTrack(
        app, track.reference, track.startAt, finiteFade(track.fadeIn), level, startup.token(),
        [self, weakRun, startup, track](const StreamStatus& status) {
            const RunPtr run = weakRun.lock();
            if (!self || !run || startup.isCancelled() || !self->isRegistered(*run)) {
                return;
            }
            // The planned stop counts from what the application confirmed, so a slow start
            // does not shorten the song.
            run->streamStatus = status;
            run->streamPhase = StreamPhase::playing;
            run->streamStartupTask.reset();
            // How much of the song has been heard: with startAt 30 and a reported position of
            // 31.5, it is 1.5 s. A position before the start or one that isn't finite counts as 0.
            const double elapsed = std::isfinite(status.position) ? std::max(status.position - track.startAt, 0.0) : 0;
            self->scheduleStreamStop(run, track, elapsed);
            self->publish();
        },
        [self, weakRun, startup](std::optional<StreamError> error) {
            const RunPtr run = weakRun.lock();
            // Finishing without an error needs nothing here, as the status callback above has
            // already moved the run to playing.
            if (!error || !self || !run || startup.isCancelled() || !self->isRegistered(*run)) {
                return;
            }
            self->fail(run, error->what());
        });
}

// A playlist is playing as soon as the start returns without an error. No status comes with that,
// so streamStatus stays empty until a poll fills it.
void LiveEngine::startStreamPlaylist(const RunPtr& run, const QRVNLiveModel::StreamPlaylistCue& playlist) {
    run->streamPhase = StreamPhase::starting;
    const EngineTask startup = EngineTask::pending();
    run->tasks.push_back(startup);
    const std::int64_t level = wantedStreamLevel(std::clamp<std::int64_t>(playlist.level, 0, 100));
    streamRemote_->startPlaylist(
        playlist.reference, playlist.shuffle, finiteFade(playlist.fadeIn), level, startup.token(),
        [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), startup](std::optional<StreamError> error) {
            const RunPtr run = weakRun.lock();
            if (!self || !run || startup.isCancelled() || !self->isRegistered(*run)) {
                return;
            }
            if (error) {
                self->fail(run, error->what());
                return;
            }
            run->streamPhase = StreamPhase::playing;
        });
}

// Plans the fade-out so that it ends when playFor is used up. With playFor 60, 1.5 s elapsed and a
// fadeOut of 5, 58.5 s remain and the fade starts after 53.5.
void LiveEngine::scheduleStreamStop(const RunPtr& run, const QRVNLiveModel::StreamTrackCue& track, double elapsed) {
    if (!run->stream || !track.playFor || !std::isfinite(*track.playFor)) {
        return;
    }
    const double playFor = *track.playFor;
    const double remaining = clampedDelay(std::isfinite(elapsed) && elapsed >= 0 ? playFor - elapsed : playFor);
    // A fade longer than the time left is cut to it, so the wait before it never becomes negative.
    const double fade = std::min(finiteFade(track.fadeOut), remaining);
    // Kept as a point in time, so that the time spent reading the status comes out of the fade and
    // doesn't delay the end.
    const QRVNSupport::MonotonicTime deadline = now() + QRVNSupport::duration(remaining);
    const StreamApp app = *run->stream;
    run->tasks.push_back(runTask(run, remaining - fade, [track, fade, deadline, app](LiveEngine& engine,
                                                                                      const RunPtr& run) {
        if (run->simulated) {
            run->tasks.push_back(engine.runTask(run, fade, [](LiveEngine& engine, const RunPtr& ended) {
                engine.finish(ended, false, endFade, true);
                engine.publish();
            }));
            return;
        }
        // Set before the reading, so that rampMusic and setStreamLevel leave the application alone
        // from here on.
        run->fadingOut = true;
        if (run->streamStartupTask) {
            run->streamStartupTask->cancel();
        }
        const EngineTask reading = EngineTask::pending();
        run->tasks.push_back(reading);
        engine.readStreamStatus(app, statusReadLimit, [self = QPointer<LiveEngine>(&engine), weakRun = std::weak_ptr<Run>(run),
                                                       reading, track, fade, deadline,
                                                       app](std::optional<StreamStatus> status) {
            const RunPtr run = weakRun.lock();
            if (!self || !run || reading.isCancelled() || !self->isRegistered(*run)) {
                return;
            }
            if (status && !sameSong(status->reference, track.reference)) {
                // The application plays something else now: that is left alone.
                self->finish(run, false, endFade, true);
                self->publish();
                return;
            }
            // With a fade of 5 s and a status that took 0.4 s, 4.6 s are left; if the reading ran
            // into its limit of 1 s, about 4.
            const double fadeLength = std::clamp(QRVNSupport::seconds(deadline - self->now()), 0.0, fade);
            const std::int64_t level = std::clamp<std::int64_t>(track.level, 0, 100);
            const std::int64_t from = status ? status->volume : self->wantedStreamLevel(level);
            // The level put back afterwards is the cue's own, not the dipped one the fade may
            // start from.
            self->fadeOutStream(app, from, fadeLength, level);
            run->tasks.push_back(self->runTask(run, fadeLength, [](LiveEngine& engine, const RunPtr& ended) {
                engine.finish(ended, false, endFade, true);
                engine.publish();
            }));
        });
    }));
}

// Ramps to silence, pauses, then sets the level to restoreTo. The order matters: raising the level
// before the pause is answered would make the song heard again.
void LiveEngine::fadeOutStream(StreamApp app, std::int64_t from, double over, std::int64_t restoreTo) {
    if (!streamRemote_) {
        return;
    }
    if (const auto running = streamFades_.find(app); running != streamFades_.end()) {
        running->second.cancel();
    }
    const EngineTask fade = EngineTask::pending();
    // Stored by application so that a newer fade or the next start on it can cancel this one.
    streamFades_[app] = fade;
    // The application is left paused at a known level, so the next cue on it starts from there.
    std::shared_ptr<StreamRemote> remote = streamRemote_;
    // The callbacks hold the remote themselves and don't need the engine. The token is checked
    // after the ramp and again after the pause, since a new start may cancel the fade between the
    // two and must be neither paused nor set to the old level.
    remote->ramp(app, from, 0, finiteFade(over), fade.token(), [remote, app, restoreTo, fade](std::int64_t) {
        if (fade.isCancelled()) {
            return;
        }
        remote->pause(app, [remote, app, restoreTo, fade](std::optional<StreamError>) {
            if (!fade.isCancelled()) {
                remote->setVolume(app, restoreTo, ignore);
            }
        });
    });
}

std::int64_t LiveEngine::currentStreamLevel(const Run& run) const {
    // A reported 0 isn't taken, because stopStream also restores to this level and would leave the
    // application silent.
    if (run.streamStatus && run.streamStatus->volume > 0) {
        return run.streamStatus->volume;
    }
    return streamCueLevel(run.cue).value_or(static_cast<std::int64_t>(fallbackStreamLevel));
}

// Fades from the current level and puts the same level back once paused: at 65 it goes to 0,
// pauses and returns to 65. A run still being checked has no stream yet, so nothing is sent to an
// application it never took over.
void LiveEngine::stopStream(const RunPtr& run, double fade) {
    if (!run->stream || run->simulated || !streamRemote_) {
        return;
    }
    if (run->streamPhase == StreamPhase::starting || run->streamStartupTask) {
        // Still silent, and the start's own levels are on their way: a fade would race them and
        // only raise it, so it is paused as it stands.
        streamRemote_->pause(*run->stream, ignore);
        return;
    }
    const std::int64_t level = currentStreamLevel(*run);
    fadeOutStream(*run->stream, level, fade, level);
}

// Runs on every fifth tick and asks for the status of each run that is playing or confirming a
// song.
void LiveEngine::pollStreams() {
    if (!streamRemote_ || tickCount_ % pollEveryTicks != 0) {
        return;
    }
    for (const RunPtr& run : activeRuns()) {
        // A song still confirming is polled so that its row shows it, but the application may
        // still report the song before it: that answer is neither shown nor taken as moving on.
        // A poll waits for the one before it.
        const bool confirming = run->streamPhase == StreamPhase::starting && run->cue.kind.streamTrack();
        if (!run->stream || run->simulated || run->isPaused() || run->waitingUntil ||
            (run->streamPhase != StreamPhase::playing && !confirming) || run->streamPollPending) {
            continue;
        }
        run->streamPollPending = true;
        const StreamApp app = *run->stream;
        streamRemote_->status(app, [self = QPointer<LiveEngine>(this), weakRun = std::weak_ptr<Run>(run), app,
                                    remote = streamRemote_](std::optional<StreamStatus> status) {
            const RunPtr run = weakRun.lock();
            if (!run) {
                return;
            }
            // Cleared before the other checks, since a flag left set would keep this run from
            // being polled again.
            run->streamPollPending = false;
            if (!self || !self->isRegistered(*run)) {
                return;
            }
            if (run->streamPhase != StreamPhase::playing) {
                const auto* starting = run->cue.kind.streamTrack();
                // While confirming, only a report of the cue's own song is shown; the phase is
                // left for the start's own callback to change.
                if (status && starting && sameSong(status->reference, starting->reference)) {
                    run->streamStatus = status;
                }
                return;
            }
            run->streamStatus = status;
            // Only a Spotify song is watched for moving on. A playlist changes songs by itself,
            // and an Apple Music song isn't ended by a poll.
            const auto* track = run->cue.kind.get<CueKind::Case::spotifyTrack>();
            if (track && status && run->wallElapsed(self->now()) > songMovedOnAfter &&
                !sameSong(status->reference, track->reference)) {
                // Spotify moved on to another song.
                remote->pause(app, ignore);
                self->finish(run, false, endFade, true);
                self->publish();
            }
        });
    }
}

// Passes on the status or, after the limit, an empty answer, whichever comes first, and calls
// answer only once. It uses streamRemote_ directly, so that must be set.
void LiveEngine::readStreamStatus(StreamApp app, double limit,
                                  std::function<void(std::optional<StreamStatus>)> answer) {
    auto pending = std::make_shared<std::function<void(std::optional<StreamStatus>)>>(std::move(answer));
    auto deliver = [pending](std::optional<StreamStatus> status) {
        if (*pending) {
            // Moved out and emptied before the call, so a second delivery finds nothing to call,
            // even one that comes from within the answer.
            auto once = std::move(*pending);
            *pending = nullptr;
            once(std::move(status));
        }
    };
    // Set up before the status is asked for, so that the reply has a timer to cancel however
    // quickly it comes.
    const EngineTask timeout = after(limit, [deliver] { deliver(std::nullopt); });
    streamRemote_->status(app, [deliver, timeout](std::optional<StreamStatus> status) {
        timeout.cancel();
        deliver(std::move(status));
    });
}

} // namespace QRVNLiveEngine
