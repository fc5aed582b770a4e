/*
 * Drives the music players' transport, volume, fades and confirmed starts as chains of small
 * commands. Each command runs on the serial queue, and its answer is posted back to the executor,
 * where the next link of the chain is decided. State per application is touched only on the
 * executor's side, so it needs no lock. Two marks tell a late answer that it is out of date: a
 * generation number that ends an older ramp, and a hold whose id ends an older start. A start goes
 * silent, opens the song, polls until it plays, seeks, checks the position, then drops the hold
 * and fades in.
 */
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNSupport::CancellationToken;

namespace {

// Forces a level into 0 to 100, so -5 becomes 0 and 130 becomes 100.
std::int64_t limited(std::int64_t level) {
    return std::clamp<std::int64_t>(level, 0, 100);
}

} // namespace

// What one start carries from callback to callback; each pending callback shares ownership of it.
// A playlist start leaves startAt, confirmed and the polling fields at their defaults.
struct MusicApplicationRemote::Start {
    StreamApp app;
    std::string reference; // as the player reports it
    double startAt = 0;
    double fadeIn = 0;
    CancellationToken token;
    std::function<void(const StreamStatus&)> confirmed;
    Done done;
    // Matches Hold::start for as long as this start owns the application's level.
    std::uint64_t id = 0;
    // Set once the open command has succeeded, so time spent waiting in the queue before that
    // doesn't count.
    QRVNSupport::MonotonicTime deadline{};
    int polls = 0;
    int seeks = 0;
    // The position in seconds to seek to and check against, unlike Hold::wanted, which is a level.
    double wanted = 0;
};

// One fade in progress, shared by its pending callbacks. Both levels are already limited to 0 to
// 100 when it is filled in.
struct MusicApplicationRemote::Ramp {
    StreamApp app;
    std::int64_t start = 0;
    std::int64_t target = 0;
    std::int64_t steps = 1;
    // Steps sent so far; the ramp is finished when this equals steps.
    std::int64_t step = 0;
    bool waits = false;
    // The application's generation when the ramp began. Once the two differ, the ramp must send
    // nothing more.
    std::uint64_t generation = 0;
    CancellationToken token;
    std::function<void(std::optional<StreamError>, std::int64_t)> done;
};

QRVNSupport::SerialQueue& MusicApplicationRemote::commandQueue() {
    // Never destroyed: the application finishes it before main returns, so no static destructor
    // waits for a call that hangs.
    static auto* const queue = new QRVNSupport::SerialQueue("qrvn.live.music");
    return *queue;
}

std::string MusicApplicationRemote::displayName(StreamApp app) {
    return app == StreamApp::spotify ? "Spotify" : "Apple Music";
}

std::shared_ptr<MusicApplicationRemote> MusicApplicationRemote::make(QRVNSupport::Executor& executor, Players players,
                                                                     QRVNSupport::SerialQueue& queue) {
    // The constructor is private, which std::make_shared can't reach. The object has to be owned
    // by a shared_ptr because queued work takes weak_from_this.
    return std::shared_ptr<MusicApplicationRemote>(new MusicApplicationRemote(executor, std::move(players), queue));
}

MusicApplicationRemote::MusicApplicationRemote(QRVNSupport::Executor& executor, Players players,
                                               QRVNSupport::SerialQueue& queue)
    : executor_(executor), players_(std::move(players)), queue_(queue) {}

// Runs work on the queue's side and done on the executor's. After a cancellation, or once the
// remote is gone, done is never called, so callers must not rely on it for clean-up. A missing or
// stopped player and an exception from work both reach done as an error.
void MusicApplicationRemote::enqueue(StreamApp app, CancellationToken token, std::function<void(MusicPlayer&)> work,
                                     std::function<void(std::optional<StreamError>)> done) {
    if (token.isCancelled()) {
        return;
    }
    auto player = app == StreamApp::spotify ? players_.spotify : players_.music;
    auto* executor = &executor_;
    // The closure owns the player and holds the remote only weakly, so waiting work doesn't keep
    // the remote alive.
    queue_.post([weak = weak_from_this(), executor, player = std::move(player), app, token, work = std::move(work),
                 done = std::move(done)]() mutable {
        // Work whose caller gave up while it waited is never sent.
        if (token.isCancelled()) {
            return;
        }
        std::optional<StreamError> error;
        if (!player || !player->isRunning()) {
            error = StreamError(displayName(app) + " isn't running");
        } else {
            try {
                work(*player);
            } catch (const StreamError& failure) {
                error = failure;
            } catch (const std::exception& failure) {
                error = StreamError(failure.what());
            }
        }
        if (token.isCancelled()) {
            return;
        }
        // Checked again here because the token can be cancelled, or the remote destroyed, between
        // the post and this run. The expired check is also what lets done callbacks capture a
        // plain `this`.
        executor->post([weak, token, error = std::move(error), done = std::move(done)] {
            if (weak.expired() || token.isCancelled()) {
                return;
            }
            done(error);
        });
    });
}

// Drops the task if the remote is gone by then. It knows nothing of tokens or starts, so a task
// has to check for itself whether it is still wanted.
void MusicApplicationRemote::after(double seconds, std::function<void()> task) {
    executor_.schedule(QRVNSupport::duration(seconds), [weak = weak_from_this(), task = std::move(task)] {
        if (!weak.expired()) {
            task();
        }
    });
}

void MusicApplicationRemote::isRunning(StreamApp app, std::function<void(bool)> answer) {
    auto player = app == StreamApp::spotify ? players_.spotify : players_.music;
    auto* executor = &executor_;
    // Bypasses enqueue because a player that isn't running is an answer here, not an error. A
    // missing player counts as not running.
    queue_.post([weak = weak_from_this(), executor, player, answer = std::move(answer)] {
        const bool running = player && player->isRunning();
        executor->post([weak, running, answer] {
            if (!weak.expired()) {
                answer(running);
            }
        });
    });
}

void MusicApplicationRemote::searchMusicLibrary(
    std::string query, std::function<void(std::vector<StreamTrackResult>, std::optional<StreamError>)> answer) {
    (void)query;
    // The empty work still passes through enqueue's running check, so a missing or stopped player
    // answers with an error beside the empty list.
    enqueue(StreamApp::music, {}, [](MusicPlayer&) {},
            [answer = std::move(answer)](std::optional<StreamError> error) { answer({}, std::move(error)); });
}

// ---- Status

void MusicApplicationRemote::readStatus(StreamApp app, StatusAnswer answer) {
    // The list is non-empty exactly while a reading is under way, so the first waiter queues the
    // reading and later ones only join. A joiner may get a status that was read shortly before it
    // asked.
    auto& waiters = state(app).statusWaiters;
    waiters.push_back(std::move(answer));
    if (waiters.size() > 1) {
        return; // shares the reading already waiting
    }
    auto reading = std::make_shared<std::optional<StreamStatus>>();
    // No caller's token is passed, since one caller giving up must not lose the answer for the
    // others.
    enqueue(app, {}, [reading](MusicPlayer& player) { *reading = streamStatus(player.state()); },
            [this, app, reading](std::optional<StreamError> error) {
                // The list is emptied before any waiter runs. A waiter that asks again, as song
                // polling does, then begins a new reading instead of joining the finished one.
                auto answers = std::move(state(app).statusWaiters);
                state(app).statusWaiters.clear();
                for (auto& waiter : answers) {
                    waiter(error ? std::nullopt : *reading, error);
                }
            });
}

void MusicApplicationRemote::status(StreamApp app, std::function<void(std::optional<StreamStatus>)> answer) {
    readStatus(app, [answer = std::move(answer)](std::optional<StreamStatus> status, std::optional<StreamError>) {
        answer(std::move(status));
    });
}

// ---- Commands

void MusicApplicationRemote::play(StreamApp app, Done done) {
    enqueue(app, {}, [](MusicPlayer& player) { player.play(); }, std::move(done));
}

void MusicApplicationRemote::pause(StreamApp app, Done done) {
    enqueue(app, {}, [](MusicPlayer& player) { player.pause(); }, std::move(done));
}

void MusicApplicationRemote::nextTrack(StreamApp app, Done done) {
    enqueue(app, {}, [](MusicPlayer& player) { player.nextTrack(); }, std::move(done));
}

void MusicApplicationRemote::seek(StreamApp app, double position, Done done) {
    if (!std::isfinite(position)) {
        // Answered through the executor, so done never runs inside the caller's own call.
        executor_.post([done = std::move(done), app] { done(StreamError(displayName(app) + " needs a finite start position")); });
        return;
    }
    // A negative position means the beginning: -3 seeks to 0.
    const double seconds = std::max(position, 0.0);
    enqueue(app, {}, [seconds](MusicPlayer& player) { player.seek(seconds); }, std::move(done));
}

// The common way out for every level. lastSent moves when the command is queued, not when the
// player answers, so a ramp that takes over at once continues from the newest level.
void MusicApplicationRemote::sendLevel(StreamApp app, std::int64_t level, CancellationToken token,
                                       std::function<void(std::optional<StreamError>)> done) {
    // The level the application will be at once the queue reaches this command.
    state(app).lastSent = level;
    enqueue(app, std::move(token), [level](MusicPlayer& player) { player.setVolume(level); }, std::move(done));
}

void MusicApplicationRemote::setVolume(StreamApp app, std::int64_t level, Done done) {
    auto& app_ = state(app);
    // During a hold nothing is sent: the level is kept as the aim of the coming fade-in, and done
    // reports success straight away.
    if (app_.hold) {
        app_.hold->wanted = limited(level);
        executor_.post([done = std::move(done)] { done(std::nullopt); });
        return;
    }
    // Ends a running ramp, which notices the new number at its next step and reports the last
    // level.
    ++app_.generation;
    app_.rampRunning = false;
    sendLevel(app, limited(level), {}, std::move(done));
}

// ---- Ramps

void MusicApplicationRemote::ramp(StreamApp app, std::int64_t from, std::int64_t to, double seconds,
                                  CancellationToken token, std::function<void(std::int64_t)> done) {
    // Drops the error; a refused duration still calls done, with the level last sent.
    rampReporting(app, from, to, seconds, std::move(token),
                  [done = std::move(done)](std::optional<StreamError>, std::int64_t last) { done(last); });
}

void MusicApplicationRemote::rampReporting(StreamApp app, std::int64_t from, std::int64_t to, double seconds,
                                           CancellationToken token,
                                           std::function<void(std::optional<StreamError>, std::int64_t)> done) {
    if (token.isCancelled()) {
        return;
    }
    // References into the map stay valid when another application's entry is added.
    auto& app_ = state(app);
    const double raw = seconds * rampStepsPerSecond;
    // 2^63 as a double: anything from there on does not fit the step count.
    if (!std::isfinite(seconds) || raw >= 9223372036854775808.0) {
        executor_.post([done = std::move(done), app, last = app_.lastSent] {
            done(StreamError(displayName(app) + " needs a finite fade duration"), last);
        });
        return;
    }
    if (app_.hold) {
        // The start owns the level until its song is confirmed; its fade-in goes where this aims.
        app_.hold->wanted = limited(to);
        executor_.post([done = std::move(done), last = app_.lastSent] { done(std::nullopt, last); });
        return;
    }
    auto ramp = std::make_shared<Ramp>();
    ramp->app = app;
    // A ramp that takes over ignores `from`, which avoids a jump. If a fade from 80 to 0 has just
    // sent 48, a new ramp to 80 climbs from 48.
    ramp->start = app_.rampRunning ? app_.lastSent : limited(from);
    ramp->target = limited(to);
    // Whole steps, rounded down and at least one: 0.5 seconds gives 10 steps, 0.02 seconds gives
    // 1. Zero or negative durations also give one step, sent without waiting.
    ramp->steps = raw >= 1 ? static_cast<std::int64_t>(raw) : 1;
    ramp->waits = seconds > 0;
    ramp->generation = ++app_.generation;
    ramp->token = std::move(token);
    ramp->done = std::move(done);
    app_.rampRunning = true;
    stepRamp(ramp);
}

// Sends one level, then calls itself again from the answer, so a ramp never has two commands in
// the queue. A slow player stretches the fade, because each wait starts only after the previous
// command was answered.
void MusicApplicationRemote::stepRamp(const std::shared_ptr<Ramp>& ramp) {
    auto& app_ = state(ramp->app);
    if (app_.generation != ramp->generation) {
        // Another level or ramp took over: this one is over, and says where the level stood.
        ramp->done(std::nullopt, app_.lastSent);
        return;
    }
    // Cancelled while still the current ramp: the flag is cleared so that the next ramp uses its
    // own `from`, and done isn't called.
    if (ramp->token.isCancelled()) {
        app_.rampRunning = false;
        return;
    }
    // Reached one wait after the target was sent, so done comes about 0.05 seconds after the last
    // level.
    if (ramp->step == ramp->steps) {
        app_.rampRunning = false;
        ramp->done(std::nullopt, app_.lastSent);
        return;
    }
    ++ramp->step;
    // Computed from the start each time, so rounding errors don't add up. From 0 to 50 in 4 steps
    // the exact values are 12.5, 25, 37.5 and 50, sent as 13, 25, 38 and 50.
    const double exact = static_cast<double>(ramp->start) +
                         static_cast<double>(ramp->target - ramp->start) * static_cast<double>(ramp->step) /
                             static_cast<double>(ramp->steps);
    const auto level = limited(static_cast<std::int64_t>(QRVNSupport::NumberText::roundHalfAwayFromZero(exact)));
    sendLevel(ramp->app, level, ramp->token, [this, ramp](std::optional<StreamError> error) {
        if (error) {
            // A newer ramp may already be running, and its flag must not be cleared by this one's
            // failure.
            if (state(ramp->app).generation == ramp->generation) {
                state(ramp->app).rampRunning = false;
            }
            ramp->done(error, state(ramp->app).lastSent);
            return;
        }
        if (ramp->waits) {
            after(rampStepSeconds, [this, ramp] { stepRamp(ramp); });
        } else {
            stepRamp(ramp);
        }
    });
}

// ---- Confirmed start

bool MusicApplicationRemote::startIsCurrent(const Start& start) {
    // Each callback of a start asks this first. A cancelled start, or one whose hold another start
    // has replaced, stops silently without calling done.
    if (start.token.isCancelled()) {
        return false;
    }
    const auto& hold = state(start.app).hold;
    return hold && hold->start == start.id;
}

void MusicApplicationRemote::startTrack(StreamApp app, std::string reference, double startAt, double fadeIn,
                                        std::int64_t level, CancellationToken token,
                                        std::function<void(const StreamStatus&)> confirmed, Done done) {
    if (token.isCancelled()) {
        return;
    }
    // Takes done by reference and moves it out, so it may be used only before done is handed to
    // the Start below.
    auto fail = [this, &done](std::string sentence) {
        executor_.post([done = std::move(done), sentence = std::move(sentence)] { done(StreamError(sentence)); });
    };
    // The arguments are checked before any state changes, so a refused start leaves a running ramp
    // or an earlier hold as it was.
    if (!std::isfinite(startAt)) {
        fail(displayName(app) + " needs a finite start position");
        return;
    }
    if (app == StreamApp::spotify) {
        if (!QRVNLiveModel::validSpotifyReference(reference, false)) {
            fail(std::string(QRVNLiveModel::invalidSpotifyTrackSentence));
            return;
        }
        // Brought into URI form because polling compares it for equality with the reference the
        // player reports.
        reference = QRVNLiveModel::spotifyURI(reference)->uri;
    }
    auto start = std::make_shared<Start>();
    start->app = app;
    start->reference = std::move(reference);
    start->startAt = startAt;
    start->fadeIn = fadeIn;
    start->token = std::move(token);
    start->confirmed = std::move(confirmed);
    start->done = std::move(done);
    start->id = nextStart_++;
    start->wanted = StreamRemote::absolutePosition(0, startAt);

    auto& app_ = state(app);
    // Stops a running ramp, which could otherwise raise the level again while the song is being
    // opened.
    ++app_.generation;
    app_.rampRunning = false;
    // Replaces an earlier start's hold, which ends that start. It is set before the first command,
    // so levels asked for from now on only change the aim.
    app_.hold = Hold{start->id, limited(level)};
    // Silence is confirmed before the song is opened, so the song isn't heard from its beginning
    // before the seek. If this or a later command fails, the hold stays in place.
    sendLevel(app, 0, start->token, [this, start](std::optional<StreamError> error) {
        if (!startIsCurrent(*start)) {
            return;
        }
        if (error) {
            start->done(error);
            return;
        }
        const std::string uri = start->reference;
        enqueue(start->app, start->token, [uri](MusicPlayer& player) { player.openURI(uri); },
                [this, start](std::optional<StreamError> error) {
                    if (!startIsCurrent(*start)) {
                        return;
                    }
                    if (error) {
                        start->done(error);
                        return;
                    }
                    start->deadline = executor_.clock().now() + QRVNSupport::duration(songConfirmationSeconds);
                    pollSong(start);
                });
    });
}

void MusicApplicationRemote::pollSong(const std::shared_ptr<Start>& start) {
    // A failed reading isn't fatal: it counts as not yet confirmed and is tried again until a
    // limit is reached.
    readStatus(start->app, [this, start](std::optional<StreamStatus> status, std::optional<StreamError>) {
        if (!startIsCurrent(*start)) {
            return;
        }
        // Both conditions are needed: the player may still report the previous song, or have the
        // new one loaded but not playing.
        if (status && status->isPlaying && status->reference == start->reference) {
            seekStart(start);
            return;
        }
        const auto failure = [&] {
            start->done(StreamError(displayName(start->app) +
                                    " did not confirm the selected song. Its volume remains at zero."));
        };
        // The clock limit covers slow answers. With 0.5 seconds per reading, 3 seconds run out
        // after about six polls, long before the poll limit of 100.
        if (executor_.clock().now() >= start->deadline) {
            failure();
            return;
        }
        after(songPollSeconds, [this, start] {
            if (!startIsCurrent(*start)) {
                return;
            }
            // Bounds the polling by number as well, whatever the clock says: 100 waits of 0.03
            // seconds are 3 seconds of waiting alone.
            if (++start->polls >= songPollLimit) {
                start->done(StreamError(displayName(start->app) +
                                        " did not confirm the selected song. Its volume remains at zero."));
                return;
            }
            pollSong(start);
        });
    });
}

// One attempt at the start position: seek, let the player settle, read back. It repeats with the
// same target until the position is confirmed or 8 attempts are used up.
void MusicApplicationRemote::seekStart(const std::shared_ptr<Start>& start) {
    const double target = start->wanted;
    enqueue(start->app, start->token, [target](MusicPlayer& player) { player.seek(target); },
            [this, start](std::optional<StreamError> error) {
                if (!startIsCurrent(*start)) {
                    return;
                }
                if (error) {
                    start->done(error);
                    return;
                }
                after(positionSettleSeconds, [this, start] {
                    if (!startIsCurrent(*start)) {
                        return;
                    }
                    readStatus(start->app, [this, start](std::optional<StreamStatus> status, std::optional<StreamError>) {
                        if (!startIsCurrent(*start)) {
                            return;
                        }
                        // The song is checked again since it can change or stop after the seek.
                        // The tolerance allows for playing on meanwhile: with 42 wanted, 43.4
                        // passes and 43.5 does not.
                        if (status && status->isPlaying && status->reference == start->reference &&
                            std::abs(status->position - start->wanted) < positionToleranceSeconds) {
                            confirmStart(start, *status);
                            return;
                        }
                        if (++start->seeks >= positionAttempts) {
                            start->done(StreamError(displayName(start->app) + " did not confirm the start position at " +
                                                    QRVNSupport::NumberText::fixed(start->wanted, 2) +
                                                    " seconds. Its volume remains at zero."));
                            return;
                        }
                        seekStart(start);
                    });
                });
            });
}

void MusicApplicationRemote::confirmStart(const std::shared_ptr<Start>& start, const StreamStatus& status) {
    if (start->confirmed) {
        start->confirmed(status);
    }
    // The confirmed callback can cancel the token or begin another start. Without this check the
    // code below could read a hold that isn't this start's.
    if (!startIsCurrent(*start)) {
        return;
    }
    auto& app_ = state(start->app);
    // Read now, not at the start, so a level set during the silence is honoured. The hold must go
    // before the ramp is asked for, or the ramp would only change the aim and end with the level
    // at zero.
    const std::int64_t wanted = app_.hold->wanted;
    app_.hold.reset();
    rampReporting(start->app, 0, wanted, start->fadeIn, start->token,
                  [start](std::optional<StreamError> error, std::int64_t) { start->done(error); });
}

// ---- Playlists

void MusicApplicationRemote::startPlaylist(std::string reference, bool shuffle, double fadeIn, std::int64_t level,
                                           CancellationToken token, Done done) {
    if (token.isCancelled()) {
        return;
    }
    if (!QRVNLiveModel::validSpotifyReference(reference, true)) {
        executor_.post([done = std::move(done)] {
            done(StreamError(std::string(QRVNLiveModel::invalidSpotifyPlaylistSentence)));
        });
        return;
    }
    auto start = std::make_shared<Start>();
    start->app = StreamApp::spotify;
    start->reference = QRVNLiveModel::spotifyURI(reference)->uri;
    start->fadeIn = fadeIn;
    start->token = std::move(token);
    start->done = std::move(done);
    start->id = nextStart_++;
    auto& app_ = state(StreamApp::spotify);
    ++app_.generation;
    app_.rampRunning = false;
    // The same hold as for a track, but released once the open command succeeds; no song or
    // position is confirmed for a playlist.
    app_.hold = Hold{start->id, limited(level)};
    // Carries the player's answer on shuffle from the queue's side to the done callback, which
    // runs only after the work has finished.
    auto taken = std::make_shared<bool>(true);
    sendLevel(StreamApp::spotify, 0, start->token, [this, start, shuffle, taken](std::optional<StreamError> error) {
        if (!startIsCurrent(*start)) {
            return;
        }
        if (error) {
            start->done(error);
            return;
        }
        const std::string uri = start->reference;
        // Shuffle and open travel as one piece of work, so no other command from the queue can
        // come between them.
        enqueue(
            StreamApp::spotify, start->token,
            [shuffle, taken, uri](MusicPlayer& player) {
                // A player that refuses shuffle still plays the playlist, in its own order.
                *taken = player.setShuffle(shuffle);
                player.openURI(uri);
            },
            [this, start, taken](std::optional<StreamError> error) {
                if (!startIsCurrent(*start)) {
                    return;
                }
                if (error) {
                    start->done(error);
                    return;
                }
                // A refused shuffle is only a note to the user; the start goes on and done doesn't
                // report it as an error.
                if (!*taken && noteHandler_) {
                    noteHandler_(std::string(shuffleRefusedSentence));
                }
                auto& app_ = state(StreamApp::spotify);
                // As for a track, the newest aim is taken and the hold dropped before the fade-in,
                // and done follows when that ramp ends.
                const std::int64_t wanted = app_.hold->wanted;
                app_.hold.reset();
                rampReporting(StreamApp::spotify, 0, wanted, start->fadeIn, start->token,
                              [start](std::optional<StreamError> error, std::int64_t) { start->done(error); });
            });
    });
}

} // namespace QRVNLiveEngine
