/*
 * Supplies the preview's players by media kind: audio gets one over a sound file opened on a
 * worker thread, anything else one over a video surface. Both answer a duration request when
 * opening ends, or on a later turn if it already has. Their common base ticks on the executor to
 * report the time, and the end of the file is noticed only on such a tick, so it is reported only
 * while a time observer is set. A sound's worker never touches the preview directly: its result is
 * posted to the executor through a shared landing.
 */
#include "QRVNLiveEngine/Preview/SystemPreviewPlatform.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Audio/SoundFilePlayer.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Playback/MediaFactory.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace QRVNLiveEngine {

namespace {

// What both players share: the observers, their timer on the executor, and a liveness token
// that callbacks posted earlier hold weakly.
class PlayerBase : public PreviewPlatformPlayer {
public:
    explicit PlayerBase(QRVNSupport::Executor& executor) : executor_(executor) {}
    ~PlayerBase() override { stopTimer(); }

    void setTimeObserver(double intervalSeconds, std::function<void(double)> observer) override {
        observer_ = std::move(observer);
        interval_ = intervalSeconds;
        // The old timer goes before a new one starts, so that replacing the observer never leaves
        // two chains of ticks running.
        stopTimer();
        if (observer_) {
            tick();
        }
    }
    void setEndObservers(std::function<void()> ended, std::function<void(std::string)> failed) override {
        ended_ = std::move(ended);
        failed_ = std::move(failed);
    }
    void cancelPendingSeeks() override {} // seeks here end on their own next turn

protected:
    virtual double currentSeconds() const = 0;
    // Called on each tick: true when the file just ended.
    virtual bool endedSinceLastTick() = 0;

    // Runs `work` on the executor's next turn unless this player is gone by then.
    void later(std::function<void()> work) {
        // The token is held weakly: once the player is destroyed the lock fails and `work`, which
        // may capture a raw `this`, is not run.
        executor_.post([alive = std::weak_ptr<bool>(alive_), work = std::move(work)] {
            if (alive.lock()) {
                work();
            }
        });
    }
    void reportEnd() {
        if (ended_) {
            ended_();
        }
    }
    void reportFailure(const std::string& error) {
        if (failed_) {
            failed_(error);
        }
    }

    QRVNSupport::Executor& executor_;

private:
    void tick() {
        // Each timer fires once and the tick sets the next, so removing the observer is enough to
        // end the chain.
        timer_ = executor_.schedule(QRVNSupport::duration(interval_), [this, alive = std::weak_ptr<bool>(alive_)] {
            if (!alive.lock()) {
                return;
            }
            // Cleared before the callbacks, so that timer_ afterwards tells whether one of them
            // set a new observer, which starts its own timer; only without one does the chain go
            // on from here.
            timer_.reset();
            if (endedSinceLastTick()) {
                reportEnd();
            }
            if (observer_) {
                observer_(currentSeconds());
                if (!timer_) {
                    tick();
                }
            }
        });
    }
    void stopTimer() {
        if (timer_) {
            executor_.cancel(*timer_);
            timer_.reset();
        }
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::function<void(double)> observer_;
    std::function<void()> ended_;
    std::function<void(std::string)> failed_;
    double interval_ = 0.05;
    std::optional<QRVNSupport::Executor::TimerID> timer_;
};

// Where a sound opened on its worker lands: the executor while the preview waits for it, none
// once the preview is gone. The worker holds it, never the preview.
struct SoundLanding {
    // Guards `executor`, which the worker reads while the main thread may be clearing it.
    std::mutex mutex;
    QRVNSupport::Executor* executor = nullptr;
    std::function<void(std::shared_ptr<SoundFilePlayer>, std::string)> landed;
};

// While opening_ is true the status is unknown, and device, volume and mute are only remembered
// for opened() to apply. Once it is false, a null player_ means failure and error_ holds the
// reason. A play() or seek() made while opening reaches no player and isn't kept for later.
class SoundPreview final : public PlayerBase {
public:
    // The file is checked, opened and probed on a worker of its own, as a share that stopped
    // answering holds an open for as long as it likes.
    SoundPreview(QRVNSupport::Executor& executor, const std::filesystem::path& file)
        : PlayerBase(executor), landing_(std::make_shared<SoundLanding>()) {
        landing_->executor = &executor;
        // Captures a raw `this`: the destructor clears the function on the main thread, where it
        // is also called, so it isn't run for a preview that is gone.
        landing_->landed = [this](std::shared_ptr<SoundFilePlayer> player, std::string error) {
            opened(std::move(player), std::move(error));
        };
        SoundFilePlayer::Options options;
        options.mixer = AudioOutputMixer::shared(); // made on the main thread
        // On the file's own thread: previewing a file whose open hangs again and again holds one.
        QRVNSupport::FileWork::post(file.string(), [landing = landing_, file, options = std::move(options),
                                                    hold = QRVNSupport::expectPost(executor)](bool onFileThread) mutable {
            std::shared_ptr<SoundFilePlayer> player;
            std::string error;
            // Without a file thread the file isn't opened at all, and the refusal's sentence
            // becomes the error.
            if (!onFileThread) {
                error = QRVNSupport::FileWork::refusal().sentence();
            } else {
                try {
                    player = std::make_shared<SoundFilePlayer>(file, std::move(options));
                } catch (const std::exception& failure) {
                    // The exception must not leave the worker, so its text travels as the error
                    // beside a null player.
                    error = failure.what();
                }
            }
            // The destructor takes the same lock, so the executor can't be withdrawn between the
            // check and the post. It is taken only after the open, so that an open that hangs
            // doesn't hold up the destructor.
            std::lock_guard lock(landing->mutex);
            if (landing->executor == nullptr) {
                return; // the preview went: the player goes with this work
            }
            landing->executor->post([landing, player = std::move(player), error = std::move(error)]() mutable {
                if (landing->landed) { // on the main thread, where the preview clears it
                    landing->landed(std::move(player), std::move(error));
                }
            });
        });
    }
    ~SoundPreview() override {
        // An open still running will find no executor and drop its player; a result already posted
        // will find no `landed` and do the same.
        std::lock_guard lock(landing_->mutex);
        landing_->executor = nullptr;
        landing_->landed = nullptr;
    }

    void loadDuration(std::function<void(std::optional<double>, std::string)> done) override {
        durationDone_ = std::move(done);
        // While the file is opening, opened() gives the answer. Afterwards it waits a turn, as
        // callbacks must not come from inside the call that asked.
        if (!opening_) {
            later([this] {
                // Two requests in one turn post twice but leave only the newer callback; the first
                // turn answers it and the second finds none.
                if (durationDone_) {
                    answerDuration();
                }
            });
        }
    }
    Status status() const override {
        return opening_ ? Status::unknown : player_ ? Status::readyToPlay : Status::failed;
    }
    std::string error() const override { return error_; }
    void play() override {
        if (player_) {
            player_->play();
            playing_ = true;
        }
    }
    void pause() override {
        if (player_) {
            player_->pause();
        }
        playing_ = false;
    }
    void setMuted(bool muted) override {
        muted_ = muted;
        apply();
    }
    void setVolume(float volume) override {
        volume_ = volume;
        apply();
    }
    void setOutputDevice(std::optional<std::string> deviceUID) override {
        device_ = std::move(deviceUID); // kept for a player still opening
        if (player_) {
            player_->setDevice(device_);
        }
    }
    void seek(double seconds, double, std::function<void(bool)> done) override {
        if (player_) {
            player_->setCurrentTime(seconds);
        }
        // The sound player gives no completion of its own, so `done` is posted, always as
        // finished, even when there is no player to move.
        later([done = std::move(done)] { done(true); });
    }

private:
    double currentSeconds() const override { return player_ ? player_->currentTime() : 0; }
    // play() sets playing_ and pause() clears it, so a player found stopped while it still holds
    // has reached its end. Clearing it here reports each end once.
    bool endedSinceLastTick() override {
        if (playing_ && player_ && !player_->isPlaying()) {
            playing_ = false; // the player stopped by itself at the end
            return true;
        }
        return false;
    }
    void apply() {
        if (player_) {
            // Muting sends a level of 0 and leaves volume_ alone: at 0.5, muting sends 0 and
            // unmuting sends 0.5 again.
            player_->setVolume(muted_ ? 0.0 : static_cast<double>(volume_));
        }
    }

    void opened(std::shared_ptr<SoundFilePlayer> player, std::string error) {
        player_ = std::move(player);
        error_ = std::move(error);
        opening_ = false;
        if (player_) {
            // What was remembered while opening is applied before the duration is answered, as the
            // caller may start using the player from that callback.
            player_->setDevice(device_);
            apply();
        }
        if (durationDone_) {
            answerDuration();
        }
    }
    void answerDuration() {
        // Emptied before the call, so that the callback can ask again without its new request
        // being wiped, and no request is answered twice.
        auto done = std::exchange(durationDone_, nullptr);
        if (player_) {
            done(player_->duration(), {});
        } else {
            done(std::nullopt, error_);
        }
    }

    std::shared_ptr<SoundLanding> landing_;
    bool opening_ = true;
    std::function<void(std::optional<double>, std::string)> durationDone_;
    std::optional<std::string> device_;
    std::shared_ptr<SoundFilePlayer> player_;
    std::string error_;
    bool playing_ = false;
    bool muted_ = false;
    float volume_ = 1;
};

// The status leaves unknown once, when the surface's prepare ends, and duration_ or error_ is
// filled in the same step. Unlike the sound preview, settings go straight to the surface, which
// exists from the start.
class VideoPreview final : public PlayerBase {
public:
    VideoPreview(QRVNSupport::Executor& executor, const std::filesystem::path& file, const QRVNSupport::MonotonicClock* clock)
        : PlayerBase(executor), surface_(VideoSurface::make(QRVNSupport::UUID::random(), file, VideoSurface::Options{clock, nullptr})) {
        // Only noted here; the next tick reports it through endedSinceLastTick(), the same way as
        // for sound.
        surface_->setOnEnd([this] { ended_ = true; });
        // The surface tells it from the event loop, never inside a call of ours.
        surface_->setOnFailure([this](const std::string& error) { reportFailure(error); });
        surface_->prepare(5, [this](const VideoSurface::PrepareResult& result) {
            if (const auto* info = std::get_if<VideoSurfaceInfo>(&result)) {
                status_ = Status::readyToPlay;
                duration_ = info->durationSeconds;
            } else {
                status_ = Status::failed;
                error_ = std::get<VideoSurfaceError>(result).what();
            }
            // The status is settled by now, so a caller that checks it from inside this answer
            // finds ready or failed and has no need to poll.
            if (durationDone_) {
                answerDuration();
            }
        });
    }
    ~VideoPreview() override {
        // The surface is shared and may outlive this preview, so these two callbacks with their
        // raw `this` are taken off it.
        surface_->setOnEnd(nullptr);
        surface_->setOnFailure(nullptr);
    }

    void loadDuration(std::function<void(std::optional<double>, std::string)> done) override {
        durationDone_ = std::move(done);
        // Before prepare ends, its callback gives the answer; afterwards the answer waits for the
        // next turn.
        if (status_ != Status::unknown) {
            later([this] { answerDuration(); });
        }
    }
    Status status() const override { return status_; }
    std::string error() const override { return error_; }
    void play() override { surface_->play(); }
    void pause() override { surface_->pause(); }
    void setMuted(bool muted) override {
        muted_ = muted;
        // The surface takes level and mute together, so each setter sends the other's remembered
        // value along.
        surface_->setVolume(volume_, muted_);
    }
    void setVolume(float volume) override {
        volume_ = volume;
        surface_->setVolume(volume_, muted_);
    }
    void setOutputDevice(std::optional<std::string> deviceUID) override {
        surface_->setAudioOutputDeviceUID(deviceUID ? std::optional<QString>(QString::fromStdString(*deviceUID)) : std::nullopt);
    }
    void seek(double seconds, double, std::function<void(bool)> done) override {
        // The surface's callback carries no result, so the seek is always reported as finished;
        // the tolerance isn't passed on.
        surface_->seek(seconds, [done = std::move(done)] { done(true); });
    }
    const std::shared_ptr<VideoSurface>& surface() const { return surface_; }
    QImage currentFrame() const override { return surface_->currentFrame(); }

private:
    double currentSeconds() const override { return surface_->currentSeconds(); }
    // Reads and clears the flag in one step, so one end gives one report.
    bool endedSinceLastTick() override { return std::exchange(ended_, false); }
    void answerDuration() {
        auto done = std::move(durationDone_);
        durationDone_ = nullptr;
        // Requests made in the same turn each post an answer but share one callback, so a later
        // turn can find it already used.
        if (!done) {
            return;
        }
        if (status_ == Status::readyToPlay) {
            done(duration_, {});
        } else {
            done(std::nullopt, error_);
        }
    }

    std::shared_ptr<VideoSurface> surface_;
    Status status_ = Status::unknown;
    std::string error_;
    double duration_ = 0;
    std::function<void(std::optional<double>, std::string)> durationDone_;
    bool ended_ = false;
    bool muted_ = false;
    double volume_ = 1;
};

} // namespace

std::unique_ptr<PreviewPlatformPlayer> SystemPreviewPlatform::makePlayer(const std::filesystem::path& file) {
    // Whatever isn't audio takes the video path, so a file that can't be shown there is reported
    // through that player's status and error, not here.
    if (QRVNLiveModel::ShowPackage::mediaKind(file) == QRVNLiveModel::MediaKind::audio) {
        return std::make_unique<SoundPreview>(executor_, file);
    }
    return std::make_unique<VideoPreview>(executor_, file, videoClock_);
}

bool SystemPreviewPlatform::isDevicePresent(const std::string& deviceUID) const {
    return AudioDevices::isPresent(QString::fromStdString(deviceUID));
}

} // namespace QRVNLiveEngine
