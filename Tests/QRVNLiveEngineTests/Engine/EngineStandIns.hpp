/*
 * Replaces the engine's outputs and media players with objects that a test can inspect and steer.
 * RecordingOutputs stores what the engine hands it and lets a test report health back. ClockMedia
 * makes sounds and videos that decode nothing: each works out its position from a base position
 * plus the virtual time passed since it was started, so it moves when the test advances the clock.
 * The clock is held by reference and must outlive the factory and its players. Settings on the
 * factory, such as lengths, take effect for players made afterwards.
 */
#pragma once

// Stand-ins at the engine's seams: an output manager that records what it is given, and
// players that follow the virtual clock.

#include "QRVNLiveEngine/Outputs/OutputManaging.hpp"
#include "QRVNLiveEngine/Playback/MediaFactory.hpp"
#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/OutsideWork.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace EngineStandIns {

// A cue that plays its kind when GOne by hand, with nothing else set.
inline QRVNLiveModel::Cue manualCue(std::string name, QRVNLiveModel::CueKind kind) {
    // The id is random, so two cues made with the same name are still distinct; a test that needs
    // the id has to read it from the cue.
    return QRVNLiveModel::Cue(QRVNSupport::UUID::random(), std::move(name), "", std::move(kind),
                              QRVNLiveModel::Follow::manual, 0, true, std::nullopt, std::nullopt, std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

using QRVNSupport::UUID;

class RecordingOutputs final : public QRVNLiveEngine::OutputManaging {
public:
    // Holds copies of one apply() call's arguments. Each call replaces the one before, so
    // applyCount is the way to tell whether a new one arrived.
    struct Applied {
        QRVNShowStage::OutputScene scene;
        std::map<UUID, QRVNLiveModel::LayerKind> kinds;
        QRVNLiveEngine::VideoPlayerMap surfaces;
        QRVNLiveEngine::LayerRoutes routes;
        QRVNLiveEngine::LyricPartPictures lyricParts;
        std::optional<UUID> lyricLayerID;
    };
    struct Stage {
        QRVNLiveModel::ConfidenceState confidence;
        std::optional<QRVNLiveModel::TimerState> timer;
        std::optional<std::string> nextCueName;
    };

    void configure(const QRVNLiveModel::OutputSetup& setup) override { configured.push_back(setup); }
    void apply(const QRVNShowStage::OutputScene& scene, const std::map<UUID, QRVNLiveModel::LayerKind>& kinds,
               const QRVNLiveEngine::VideoPlayerMap& surfaces, const QRVNLiveEngine::LayerRoutes& routes,
               const QRVNLiveEngine::LyricPartPictures& lyricParts, const std::optional<UUID>& lyricLayerID) override {
        last = Applied{scene, kinds, surfaces, routes, lyricParts, lyricLayerID};
        ++applyCount;
    }
    // The wall time is dropped, so a test sees what the stage was told but not for which moment.
    void updateStage(const QRVNLiveModel::ConfidenceState& confidence, const std::optional<QRVNLiveModel::TimerState>& timer,
                     const std::optional<std::string>& nextCueName, QRVNSupport::WallTime) override {
        stage = Stage{confidence, timer, nextCueName};
    }
    // The scene an output with this destination id shows.
    QRVNShowStage::OutputScene routedScene(const std::string& destination) const {
        QRVNShowStage::OutputScene scene = last.scene;
        // A layer without a route goes to every destination; one with a route stays only if the
        // route contains this destination. With L1 routed to {"A"} and L2 without a route,
        // destination "B" gets L2 alone. The filtering works on a copy, so `last` keeps the full
        // scene.
        std::erase_if(scene.layers, [&](const QRVNShowStage::SceneLayer& layer) {
            const auto route = last.routes.find(layer.id());
            return route != last.routes.end() && !route->second.contains(destination);
        });
        return scene;
    }
    QRVNShowStage::OutputScene programScene() const override {
        // With nothing selected the scene is filtered for the id "_program", so a layer whose
        // route does not contain that id is left out.
        return routedScene(selection.value_or("_program"));
    }
    std::optional<std::string> programOutputID() const override { return selection; }
    std::string programOutputName() const override {
        return selection ? "Output " + *selection : "Composition preview — no output";
    }
    std::optional<std::string> programOutputSelection() const override { return selection; }
    void setProgramOutputSelection(std::optional<std::string> outputID) override { selection = std::move(outputID); }
    std::vector<QRVNLiveModel::OutputHealth> health() const override { return outputs; }
    void setOnHealthChange(HealthHandler handler) override { onHealth = std::move(handler); }
    void identify(const std::string& screenID, double seconds) override { identified.emplace_back(screenID, seconds); }
    void setTestPattern(std::optional<QRVNLiveModel::OutputTestPattern> pattern, const std::string& screenID) override {
        patterns.emplace_back(pattern, screenID);
    }
    void clearDiagnostics() override { ++diagnosticsCleared; }
    void closeAll() override { ++closed; }

    // Reports a new health list as the output manager would.
    void report(std::vector<QRVNLiveModel::OutputHealth> health) {
        // The list is stored before the handler runs, so a handler that calls health() already
        // gets the new one.
        outputs = std::move(health);
        if (onHealth) {
            onHealth(outputs);
        }
    }

    std::vector<QRVNLiveModel::OutputSetup> configured;
    Applied last;
    int applyCount = 0;
    // Empty until the first updateStage(), which lets a test tell "never updated" from "updated
    // with nothing".
    std::optional<Stage> stage;
    std::optional<std::string> selection;
    std::vector<QRVNLiveModel::OutputHealth> outputs;
    HealthHandler onHealth;
    std::vector<std::pair<std::string, double>> identified;
    std::vector<std::pair<std::optional<QRVNLiveModel::OutputTestPattern>, std::string>> patterns;
    int diagnosticsCleared = 0;
    int closed = 0;
};

// A sound file on the virtual clock: it plays from its current time at real speed and stops at
// its end unless it loops forever.
class ClockSound final : public QRVNLiveEngine::SoundPlayer {
public:
    ClockSound(QRVNSupport::VirtualTime& time, double duration, std::string file) : file(std::move(file)), time_(time), duration_(duration) {}

    double duration() const override { return duration_; }
    double currentTime() const override {
        // While paused the base position is the answer; while running, the time since startedAt_
        // is added to it.
        if (!startedAt_) {
            return position_;
        }
        const double now = position_ + QRVNSupport::seconds(time_.now() - *startedAt_);
        // A negative loop count means looping forever. The sound plays up to the loop's end and
        // then wraps within the range: with a range of 2 to 10, a raw position of 13 reads 2 +
        // fmod(11, 8) = 5. Without a range the whole file loops. A range of no length is not
        // wrapped, which also avoids fmod by zero.
        if (numberOfLoops_ < 0) {
            const double in = loopIn.value_or(0);
            const double out = loopOut.value_or(duration_);
            return now < out || out - in <= 0 ? now : in + std::fmod(now - in, out - in);
        }
        // A count of zero or more plays once through, whatever its value, and the position then
        // stays at the duration.
        return std::min(now, duration_);
    }
    void setCurrentTime(double seconds) override {
        position_ = seconds;
        // A running sound must restart its elapsed time along with the new base. After 5 seconds
        // of play, a jump to 20 would otherwise read 25.
        if (startedAt_) {
            startedAt_ = time_.now();
        }
    }
    int numberOfLoops() const override { return numberOfLoops_; }
    void setNumberOfLoops(int loops) override { numberOfLoops_ = loops; }
    void setLoopRange(double in, double out) override {
        loopIn = in;
        loopOut = out;
    }
    void setDevice(std::optional<std::string> uid) override { device = std::move(uid); }
    // Reaching the end makes this false without clearing startedAt_, so moving the position back
    // afterwards lets the sound play on without another play().
    bool isPlaying() const override { return startedAt_ && (numberOfLoops_ < 0 || currentTime() < duration_); }
    void prepare() override { prepared = true; }
    void play() override {
        // A second play() must not move the start, or the time played so far would be lost.
        if (!startedAt_) {
            startedAt_ = time_.now();
        }
    }
    void pause() override {
        // Read the position before clearing startedAt_; the other way round, the elapsed time
        // would be gone. A looping sound keeps its wrapped position.
        position_ = currentTime();
        startedAt_.reset();
    }
    void stop() override {
        // Stopping keeps the position and does not rewind; the flag is how a test tells a stop
        // from a pause.
        pause();
        stopped = true;
    }
    double volume() const override { return volume_; }
    void setVolume(double level) override { volume_ = level; }
    void fadeVolume(double level, double seconds) override {
        // The volume jumps to its target at once and the length is merely recorded, so tests check
        // the fade through `fades` and not by sampling volume().
        fades.emplace_back(level, seconds);
        volume_ = level;
    }
    void setMeteringEnabled(bool enabled) override { metering = enabled; }
    void updateMeters() override {}
    double averagePower(int) const override { return power; }

    std::string file;
    std::optional<double> loopIn;
    std::optional<double> loopOut;
    std::optional<std::string> device;
    bool prepared = false;
    bool stopped = false;
    bool metering = false;
    // A test sets the level here, and averagePower() returns it for whichever channel is asked.
    double power = -160;
    std::vector<std::pair<double, double>> fades;

private:
    QRVNSupport::VirtualTime& time_;
    double duration_;
    double position_ = 0;
    int numberOfLoops_ = 0;
    double volume_ = 1;
    std::optional<QRVNSupport::MonotonicTime> startedAt_;
};

// A video on the virtual clock; prepare answers on the next turn, or never when `hang` is set.
class ClockVideo final : public QRVNLiveEngine::VideoPlayer {
public:
    ClockVideo(QRVNSupport::VirtualTime& time, UUID id, std::filesystem::path file, double duration)
        : file(std::move(file)), time_(time), id_(id), duration_(duration) {}

    const UUID& id() const override { return id_; }
    void prepare(double, std::function<void(const PrepareResult&)> done) override {
        // Keeps the callback in pendingPrepare without answering, so a test can see what happens
        // while a video is not ready, or answer later by calling it.
        if (hang) {
            pendingPrepare = std::move(done);
            return;
        }
        QRVNLiveEngine::VideoSurfaceInfo info;
        info.durationSeconds = duration_;
        info.pixelWidth = 1920;
        info.pixelHeight = 1080;
        // Posting lets the caller return before the answer arrives. The task carries its own
        // copies of the callback and the info, so it does not need the video to be alive still.
        time_.post([done = std::move(done), info] { done(info); });
    }
    void play() override {
        if (!startedAt_) {
            startedAt_ = time_.now();
        }
    }
    void pause() override {
        position_ = currentSeconds();
        startedAt_.reset();
        // Counts each call, including a pause of a video that was not playing.
        ++pauses;
    }
    void seek(double seconds, std::function<void()> done) override {
        position_ = seconds;
        if (startedAt_) {
            startedAt_ = time_.now();
        }
        seeks.push_back(seconds);
        // Seeking finishes at once: the callback runs before seek() returns, so callers must be
        // ready for that.
        if (done) {
            done();
        }
    }
    // The position is not held at the duration and does not wrap when loops are set; it grows for
    // as long as the clock does. The video never calls onEnd itself, so a test calls it to end the
    // playback.
    double currentSeconds() const override {
        return startedAt_ ? position_ + QRVNSupport::seconds(time_.now() - *startedAt_) : position_;
    }
    bool isPlaying() const override { return startedAt_.has_value(); }
    void setVolume(double level, bool muted) override {
        // std::clamp would pass NaN through, as each comparison with it is false, so NaN becomes
        // silence first. Other levels are limited to 0 to 1: 1.5 is stored as 1.
        volume_ = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
        this->muted = muted;
    }
    double volume() const override { return volume_; }
    bool loops() const override { return loops_; }
    void setLoops(bool loops) override { loops_ = loops; }
    void setOnEnd(std::function<void()> onEnd) override { this->onEnd = std::move(onEnd); }
    void setAudioOutputDeviceUID(std::optional<std::string> uid) override { device = std::move(uid); }
    QImage currentFrame() const override { return {}; }

    std::filesystem::path file;
    bool hang = false;
    bool muted = false;
    int pauses = 0;
    std::vector<double> seeks;
    std::optional<std::string> device;
    std::function<void()> onEnd;
    std::function<void(const PrepareResult&)> pendingPrepare;

private:
    QRVNSupport::VirtualTime& time_;
    UUID id_;
    double duration_;
    double position_ = 0;
    double volume_ = 1;
    bool loops_ = false;
    std::optional<QRVNSupport::MonotonicTime> startedAt_;
};

class ClockMedia final : public QRVNLiveEngine::MediaFactory {
public:
    explicit ClockMedia(QRVNSupport::VirtualTime& time) : time_(time) {}

    std::shared_ptr<QRVNLiveEngine::VideoPlayer> makeVideo(const UUID& id, const std::filesystem::path& file) override {
        auto video = std::make_shared<ClockVideo>(time_, id, file, videoSeconds);
        // The flag is copied as the video is made, so set hangVideos before the cue is prepared;
        // afterwards change `hang` on the video itself.
        video->hang = hangVideos;
        // The list shares ownership, so a test can still examine a player after the engine has let
        // go of it.
        videos.push_back(video);
        return video;
    }
    std::shared_ptr<QRVNLiveEngine::SoundPlayer> openSound(const std::filesystem::path& file) override {
        if (!std::filesystem::exists(file)) {
            throw QRVNLiveEngine::SoundPlayerError("The file couldn't be opened.");
        }
        return makeSound(file);
    }
    // With `opensOnFileThreads` the file is looked at on its own thread, as the application's
    // players do, and its player is made on the turn the answer lands.
    void openSoundLater(const std::filesystem::path& file, std::function<void(SoundOpening)> done) override {
        if (!opensOnFileThreads) {
            MediaFactory::openSoundLater(file, std::move(done));
            return;
        }
        // The work may run on another thread and outlast this factory. It therefore captures the
        // clock directly, and a weak pointer to alive_ by which it can tell whether `this` may
        // still be used.
        QRVNSupport::FileWork::post(file.string(), [this, &time = time_, alive = std::weak_ptr<bool>(alive_), file,
                                                    done = std::move(done),
                                                    hold = QRVNSupport::expectPost(time_)](bool onFileThread) {
            std::error_code error;
            // The overload with an error code does not throw on this thread; a file that can't be
            // examined counts as not there.
            const bool there = onFileThread && std::filesystem::exists(file, error);
            std::optional<QRVNSupport::FileRefusal> notLookedAt;
            // When the work was not given a file thread, the file has not been looked at, so the
            // refusal is passed on as the reason and not as a missing file.
            if (!onFileThread) {
                notLookedAt = QRVNSupport::FileWork::refusal();
            }
            if (alive.expired()) {
                return;
            }
            time.post([this, alive, file, done, there, notLookedAt] {
                // Checked again because the factory may have been destroyed between the post and
                // this turn. makeSound() adds to `sounds` through `this`, so it must come after
                // the check.
                if (alive.expired()) {
                    return;
                }
                if (there) {
                    done(SoundOpening(std::shared_ptr<QRVNLiveEngine::SoundPlayer>(makeSound(file))));
                } else if (notLookedAt) {
                    done(SoundOpening(QRVNLiveEngine::SoundOpenFailure{notLookedAt->sentence(), notLookedAt}));
                } else {
                    done(SoundOpening(QRVNLiveEngine::SoundOpenFailure{"The file couldn't be opened.", std::nullopt}));
                }
            });
        });
    }
    bool preparesAhead() const override { return ahead; }
    // Opens on the next turn, as a worker would answer.
    void openSoundAhead(const std::filesystem::path& file,
                        std::function<void(std::shared_ptr<QRVNLiveEngine::SoundPlayer>)> done) override {
        std::shared_ptr<QRVNLiveEngine::SoundPlayer> sound;
        // This way of opening reports failure as a null player, so the exception from openSound()
        // ends here and the callback still gets its answer.
        try {
            sound = openSound(file);
        } catch (const QRVNLiveEngine::SoundPlayerError&) {
        }
        time_.post([sound, done = std::move(done)] { done(sound); });
    }
    void grabFrame(const std::filesystem::path& file, double seconds, QSize bounds,
                   std::function<void(std::optional<QImage>)> done) override {
        grabs.emplace_back(file, seconds);
        // Each request is recorded first, whether or not it is served. Without a grabber the
        // answer is "no frame", given before this call returns.
        if (grabber) {
            grabber(file, seconds, bounds, std::move(done));
        } else {
            done(std::nullopt);
        }
    }

    double videoSeconds = 30;
    bool hangVideos = false;
    bool opensOnFileThreads = false;
    bool ahead = false; // prepares cues ahead of GO, as the application's players do
    std::map<std::string, double> soundSeconds;
    std::vector<std::shared_ptr<ClockVideo>> videos;
    std::vector<std::shared_ptr<ClockSound>> sounds;
    std::vector<std::pair<std::filesystem::path, double>> grabs;
    std::function<void(const std::filesystem::path&, double, QSize, std::function<void(std::optional<QImage>)>)> grabber;

private:
    std::shared_ptr<ClockSound> makeSound(const std::filesystem::path& file) {
        const std::string name = file.filename().string();
        // Lengths are looked up by bare file name, so "Audio/rain.wav" is found under "rain.wav",
        // and files of the same name in different folders share a length. A name without an entry
        // lasts 60 seconds.
        const auto length = soundSeconds.find(name);
        auto sound = std::make_shared<ClockSound>(time_, length == soundSeconds.end() ? 60 : length->second, name);
        sounds.push_back(sound);
        return sound;
    }

    QRVNSupport::VirtualTime& time_;
    // The factory is the sole owner, and others hold weak pointers, so these expire when it is
    // destroyed. The value true is never read.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace EngineStandIns
