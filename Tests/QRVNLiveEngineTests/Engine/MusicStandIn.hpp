/*
 * Plays the part of two music applications by keeping a small state for each and scheduling each
 * answer on the virtual clock. Tests script an application through app(), the engine calls the
 * remote's methods, and the effects land in `log` and in the list of levels. Starts, levels and
 * ramps meet in two shared fields: `holding` sends level changes to `wanted`, and `generation`
 * tells an older ramp that it has been replaced. Scheduled tasks use a plain `this`, so the object
 * has to outlive them.
 */
#pragma once

// A music application on the virtual clock behind the engine's stream remote: every call
// answers after a latency, statuses follow a script, and status reads can hang. It keeps the
// remote's volume rules: a start holds its silence until the song is confirmed, and a level
// asked for meanwhile only changes where the fade-in ends; a new ramp or level replaces the
// ramp in flight.

#include "QRVNLiveEngine/Music/StreamRemote.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace EngineStandIns {

class StandInMusic final : public QRVNLiveEngine::StreamRemote {
public:
    using StreamApp = QRVNLiveEngine::StreamApp;
    using StreamStatus = QRVNLiveEngine::StreamStatus;
    using StreamError = QRVNLiveEngine::StreamError;

    // The first six fields are the script a test may set at any time; the ones after them are the
    // state that the calls keep up to date.
    struct App {
        bool running = true;
        bool hung = false;           // status reads never answer
        double confirmAfter = 0.5;   // seconds from the start until the song is confirmed
        double confirmedOffset = 0;  // the confirmed position less the start position
        std::optional<std::string> startError;
        std::optional<std::string> reportsReference; // the song the player says it plays, once set

        std::int64_t volume = 100;
        // Where the fade-in will end. It is read when the song is confirmed, so changes made
        // during the hold take effect.
        std::int64_t wanted = 0;
        // Set when a track starts and cleared by its confirmation, its failure, its cancellation
        // or a pause.
        bool holding = false;
        bool playing = false;
        std::string reference;
        // Seconds into the song as of `playingSince`. While playing, the time since then is added
        // on reading; while paused, this is the position itself.
        double position = 0;
        // Stays set after a pause. Being empty therefore means that nothing was ever played, and
        // status then answers with nothing.
        std::optional<QRVNSupport::MonotonicTime> playingSince;
        std::uint64_t generation = 0; // a new ramp or level replaces the ramp in flight
        // Status reads asked but not yet answered. Reads that hang stay counted.
        int pendingReads = 0;
        // The highest count reached, which shows whether reads were allowed to pile up.
        int mostPendingReads = 0;
        std::vector<std::pair<double, std::int64_t>> volumes; // (seconds, level) as set
    };

    explicit StandInMusic(QRVNSupport::VirtualTime& time) : time_(time), start_(time.now()) {}

    // An application is created with the default script on first use, so a test can change it
    // before the engine makes any call.
    App& app(StreamApp which) { return apps_[which]; }
    double seconds() const { return QRVNSupport::seconds(time_.now() - start_); }
    // Log lines since the given count, e.g. "spotify volume 0", "music pause".
    std::vector<std::string> logSince(std::size_t count) const {
        // The count is capped at the log's length, so a count that is too large gives an empty
        // list instead of an iterator past the end.
        return std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(std::min(count, log.size())), log.end());
    }
    // The highest level set after the given moment.
    std::int64_t loudestSince(StreamApp which, double since) {
        std::int64_t loudest = 0;
        for (const auto& [at, level] : apps_[which].volumes) {
            // A level set exactly at `since` counts as well. With no level in the range, the
            // result is 0.
            if (at >= since) {
                loudest = std::max(loudest, level);
            }
        }
        return loudest;
    }

    void isRunning(StreamApp which, std::function<void(bool)> answer) override {
        // `running` is read when the answer is given, so a change made during the latency shows.
        later([this, which, answer = std::move(answer)] { answer(apps_[which].running); });
    }

    void startTrack(StreamApp which, std::string reference, double startAt, double fadeIn, std::int64_t level,
                    QRVNSupport::CancellationToken token, std::function<void(const StreamStatus&)> confirmed,
                    Done done) override {
        // With the default script, a call at second 0 starts at 0.05 and is confirmed at 0.55. A
        // fade-in of 1 second then takes its first step at 0.60 and reaches the level at 1.55;
        // without a fade-in the level is set at 0.55.
        later([=, this] {
            App& a = apps_[which];
            // Checked before the log line is written, so a start refused here leaves no trace in
            // the log.
            if (!a.running) {
                done(StreamError(appName(which) + " isn't running"));
                return;
            }
            note(which, "start " + reference + " at " + number(startAt) + " to " + std::to_string(level));
            setLevel(which, 0);
            a.holding = true;
            a.wanted = level;
            a.reference = reference;
            a.position = startAt;
            a.playing = true;
            a.playingSince = time_.now();
            time_.schedule(QRVNSupport::duration(a.confirmAfter), [=, this] {
                App& a = apps_[which];
                // A failure may cross a cancellation: it is answered all the same.
                if (a.startError) {
                    a.holding = false;
                    done(StreamError(*a.startError));
                    return;
                }
                // A cancelled start goes quiet: neither `confirmed` nor `done` is called.
                if (token.isCancelled()) {
                    a.holding = false;
                    return;
                }
                // The position is set anew, so the time spent waiting for confirmation isn't
                // counted. A start at 30 with an offset of 2 is confirmed at 32.
                a.position = startAt + a.confirmedOffset;
                a.playingSince = time_.now();
                a.holding = false;
                confirmed(currentStatus(which));
                // The confirmation callback may itself cancel the token, so it is checked again
                // before the fade-in begins.
                if (token.isCancelled()) {
                    return;
                }
                // The target is `wanted`, not the level first asked for: started at 70 and changed
                // to 40 during the hold, the song fades up to 40. If the ramp is cancelled or
                // replaced, `done` is never called.
                stepRamp(which, ++a.generation, 0, a.wanted, fadeIn, token, [done](std::int64_t) { done(std::nullopt); });
            });
        });
    }

    void startPlaylist(std::string reference, bool shuffle, double fadeIn, std::int64_t level,
                       QRVNSupport::CancellationToken token, Done done) override {
        // Playlists have no hold and no confirmation: the ramp begins as soon as the start has
        // been logged, and a level asked for during it replaces it.
        later([=, this] {
            App& a = apps_[StreamApp::spotify];
            if (!a.running) {
                done(StreamError("Spotify isn't running"));
                return;
            }
            note(StreamApp::spotify, "playlist " + reference + (shuffle ? " shuffled" : "") + " to " + std::to_string(level));
            setLevel(StreamApp::spotify, 0);
            a.reference = reference;
            a.playing = true;
            a.playingSince = time_.now();
            stepRamp(StreamApp::spotify, ++a.generation, 0, level, fadeIn, token, [done](std::int64_t) { done(std::nullopt); });
        });
    }

    void status(StreamApp which, std::function<void(std::optional<StreamStatus>)> answer) override {
        App& a = apps_[which];
        // Logged when asked, not after the latency as the other calls are, so reads that hang
        // appear in the log too.
        note(which, "status");
        ++a.pendingReads;
        a.mostPendingReads = std::max(a.mostPendingReads, a.pendingReads);
        if (a.hung) {
            // Kept so a test can answer a read later by hand. Doing so doesn't lower
            // `pendingReads`.
            hungReads.push_back(std::move(answer));
            return;
        }
        later([this, which, answer = std::move(answer)] {
            App& a = apps_[which];
            --a.pendingReads;
            if (!a.running || !a.playingSince) {
                answer(std::nullopt);
                return;
            }
            answer(currentStatus(which));
        });
    }

    void setVolume(StreamApp which, std::int64_t level, Done done) override {
        later([=, this] {
            App& a = apps_[which];
            note(which, "volume " + std::to_string(level));
            // Ends any ramp in flight at its next step, and that ramp's `done` is never called.
            ++a.generation;
            if (a.holding) {
                a.wanted = level;
            } else {
                setLevel(which, level);
            }
            done(std::nullopt);
        });
    }

    void ramp(StreamApp which, std::int64_t from, std::int64_t to, double seconds, QRVNSupport::CancellationToken token,
              std::function<void(std::int64_t)> done) override {
        later([=, this] {
            App& a = apps_[which];
            // `from` appears in the log but doesn't steer the ramp, which starts from the level
            // actually set. With the volume at 50, a ramp 70>0 begins at 50.
            note(which, "ramp " + std::to_string(from) + ">" + std::to_string(to) + " over " + number(seconds));
            if (a.holding) {
                // During the hold the target alone changes. The start's own fade-in does the rest,
                // and this ramp's `done` is not called.
                a.wanted = to;
                return;
            }
            const std::uint64_t generation = ++a.generation;
            stepRamp(which, generation, a.volume, to, seconds, token, std::move(done));
        });
    }

    void pause(StreamApp which, Done done) override { command(which, "pause", [this, which] { stopPlaying(which); }, std::move(done)); }
    void play(StreamApp which, Done done) override {
        command(which, "play", [this, which] {
            App& a = apps_[which];
            // When already playing, `playingSince` has to stay: moving it without adding the
            // elapsed seconds to `position` would turn the song back.
            if (!a.playing) {
                a.playing = true;
                a.playingSince = time_.now();
            }
        }, std::move(done));
    }
    // Writes the log line and nothing more; the song and its position stay as they were.
    void nextTrack(StreamApp which, Done done) override { command(which, "next", [] {}, std::move(done)); }
    void seek(StreamApp which, double position, Done done) override {
        command(which, "seek " + number(position), [this, which, position] {
            App& a = apps_[which];
            a.position = position;
            // While playing, counting starts again from the new position. While paused, the
            // position stands still and needs no new moment.
            if (a.playing) {
                a.playingSince = time_.now();
            }
        }, std::move(done));
    }

    // Seconds from a call to its effect and answer. Read when the call is made, so a change
    // applies to later calls.
    double latency = 0.05;
    std::vector<std::string> log;
    std::vector<std::function<void(std::optional<StreamStatus>)>> hungReads;

private:
    static std::string appName(StreamApp which) { return which == StreamApp::spotify ? "Spotify" : "Apple Music"; }
    static std::string tag(StreamApp which) { return which == StreamApp::spotify ? "spotify" : "music"; }
    static std::string number(double value) {
        char text[32];
        // %g drops trailing zeros and keeps six significant digits: 2.0 is logged as "2" and 0.5
        // as "0.5". Expected log lines have to be written the same way.
        std::snprintf(text, sizeof text, "%g", value);
        return text;
    }

    void later(std::function<void()> task) { time_.schedule(QRVNSupport::duration(latency), std::move(task)); }
    void note(StreamApp which, const std::string& line) { log.push_back(tag(which) + " " + line); }
    void setLevel(StreamApp which, std::int64_t level) {
        App& a = apps_[which];
        a.volume = level;
        a.volumes.emplace_back(seconds(), level);
    }
    void stopPlaying(StreamApp which) {
        App& a = apps_[which];
        // The elapsed time is folded into the position: 5 seconds after starting at 10, it becomes
        // 15. The check on `playing` keeps a second pause from adding it again.
        if (a.playing && a.playingSince) {
            a.position += QRVNSupport::seconds(time_.now() - *a.playingSince);
        }
        a.playing = false;
        a.holding = false;
    }
    StreamStatus currentStatus(StreamApp which) const {
        const App& a = apps_.at(which);
        StreamStatus status;
        status.reference = a.reportsReference.value_or(a.reference);
        status.title = "Song";
        status.artist = "Band";
        // The position keeps growing with the clock and isn't capped at the duration below.
        status.position = a.playing && a.playingSince ? a.position + QRVNSupport::seconds(time_.now() - *a.playingSince) : a.position;
        status.duration = 300;
        status.volume = a.volume;
        status.isPlaying = a.playing;
        return status;
    }
    // Shared path of pause, play, next and seek. The effect comes before `done`, so the callback
    // sees the new state; an application that isn't running gets neither log line nor effect.
    void command(StreamApp which, const std::string& line, std::function<void()> effect, Done done) {
        later([=, this] {
            if (!apps_[which].running) {
                done(StreamError(appName(which) + " isn't running"));
                return;
            }
            note(which, line);
            effect();
            done(std::nullopt);
        });
    }
    // Steps of 50 ms, checked for cancellation and replacement between steps.
    void stepRamp(StreamApp which, std::uint64_t generation, std::int64_t from, std::int64_t to, double seconds,
                  QRVNSupport::CancellationToken token, std::function<void(std::int64_t)> done) {
        // Twenty steps a second and at least one, so a ramp of 0.02 seconds still takes a single
        // step. The cap on seconds keeps a huge value within the range of int.
        const int steps = std::max(1, static_cast<int>(std::lround(std::min(seconds, 1e4) * 20)));
        // The function refers to itself through a weak pointer, as a strong one would form a cycle
        // and never be freed. The scheduled task holds the strong pointer that keeps it alive
        // until the next step.
        auto step = std::make_shared<std::function<void(int)>>();
        *step = [=, this, weak = std::weak_ptr<std::function<void(int)>>(step)](int k) {
            App& a = apps_[which];
            if (token.isCancelled() || a.generation != generation) {
                return;
            }
            // Computed from the start each time, so rounding doesn't add up and the last step
            // lands exactly on `to`. From 0 to 70 in 0.2 seconds gives 18, 35, 53 and 70.
            const auto level = static_cast<std::int64_t>(std::lround(from + double(to - from) * k / steps));
            setLevel(which, level);
            if (k == steps) {
                done(level);
                return;
            }
            if (const auto next = weak.lock()) {
                time_.schedule(std::chrono::milliseconds(50), [next, k] { (*next)(k + 1); });
            }
        };
        // Without a duration, the last step runs straight away, so the level is set and `done`
        // called before this returns.
        if (seconds <= 0) {
            (*step)(steps);
            return;
        }
        time_.schedule(std::chrono::milliseconds(50), [step] { (*step)(1); });
    }

    QRVNSupport::VirtualTime& time_;
    QRVNSupport::MonotonicTime start_;
    // A map keeps references to its entries valid when others are added, so an App reference a
    // test holds stays good.
    std::map<StreamApp, App> apps_;
};

} // namespace EngineStandIns
