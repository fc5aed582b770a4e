/*
 * Drives one preview from file to playhead: load() makes a platform player, waits for its
 * duration, polls its status until ready and seeks to the start position; play() and seek() do
 * nothing before it is ready. Callbacks carry the generation they were made under and a weak
 * handle to this object, so answers from a replaced load or for a destroyed player are dropped.
 * Seeks run one at a time with the newest request waiting, and playback asked for meanwhile starts
 * when the last seek ends.
 */
#include "QRVNLiveEngine/Preview/MediaPreviewPlayer.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

namespace QRVNLiveEngine {

namespace {
const char* const missingFile = "The media file is missing. Relink it before previewing.";
const char* const corruptFile = "The file couldn\u2019t be opened because it isn\u2019t in the correct format.";
const char* const stoppedPlaying = "The media could not continue playing. Check the file and try again.";
const char* const headphonesGone =
    "The Headphones output is disconnected. Choose an available output in Settings \u2192 Sound.";
} // namespace

MediaPreviewPlayer::MediaPreviewPlayer(QRVNSupport::Executor& executor, PreviewPlatform& platform)
    : executor_(executor), platform_(platform) {}

MediaPreviewPlayer::~MediaPreviewPlayer() {
    // Cleared first, so that stop() doesn't call into an owner that may itself be going away.
    onChange_ = nullptr;
    stop();
}

// The listener runs inside this call, when the caller may still have other fields to update, so it
// can see old and new state mixed.
template <class T> void MediaPreviewPlayer::set(T& field, T value) {
    if (field == value) {
        return; // an unchanged value notifies nobody
    }
    field = std::move(value);
    if (onChange_) {
        onChange_();
    }
}

void MediaPreviewPlayer::load(const std::optional<std::filesystem::path>& file, double startSeconds,
                              std::optional<double> knownDuration) {
    stop();
    if (!file) {
        set(error_, std::optional<std::string>(missingFile));
        return;
    }
    // Taken after stop(), which draws a new generation; an earlier copy would make this load's own
    // callbacks look stale.
    const QRVNSupport::UUID token = generation_;
    startSeconds_ = startSeconds;
    set(isLoading_, true);
    // A known duration that is not a finite number of 0 or more counts as 0.
    set(duration_, knownDuration && std::isfinite(*knownDuration) && *knownDuration > 0 ? *knownDuration : 0.0);
    player_ = platform_.makePlayer(*file);
    player_->setMuted(true);
    if (onChange_) {
        onChange_();
    }
    const std::weak_ptr<MediaPreviewPlayer*> weak = self_;
    player_->setTimeObserver(timeInterval, [weak, token](double seconds) {
        const auto self = weak.lock();
        // Ticks during a seek are ignored, as they would pull position_ back from the target that
        // seek() already shows.
        if (!self || (*self)->generation_ != token || (*self)->seeks_.isSeeking || !std::isfinite(seconds)) {
            return;
        }
        (*self)->set((*self)->position_, std::max(0.0, seconds));
    });
    player_->setEndObservers(
        [weak, token] {
            const auto self = weak.lock();
            if (!self || (*self)->generation_ != token) {
                return;
            }
            MediaPreviewPlayer& me = **self;
            // A start still waiting on a seek is dropped, or that seek's callback would set the
            // ended file playing again.
            me.playAfterSeek_ = false;
            me.set(me.isPlaying_, false);
            me.set(me.position_, me.duration_);
        },
        [weak, token](const std::string&) {
            const auto self = weak.lock();
            if (!self || (*self)->generation_ != token) {
                return;
            }
            (*self)->pause();
            (*self)->set((*self)->error_, std::optional<std::string>(stoppedPlaying));
        });
    player_->loadDuration([weak, token](std::optional<double> seconds, std::string failure) {
        const auto self = weak.lock();
        if (!self || (*self)->generation_ != token) {
            return;
        }
        MediaPreviewPlayer& me = **self;
        if (!seconds) {
            me.fail(failure);
            return;
        }
        // A duration that isn't finite leaves the caller's known one in place.
        if (std::isfinite(*seconds)) {
            me.set(me.duration_, std::max(0.0, *seconds));
        }
        me.checkStatus(token, statusChecks);
    });
}

void MediaPreviewPlayer::checkStatus(QRVNSupport::UUID token, int sleepsLeft) {
    statusTimer_.reset();
    if (generation_ != token || !player_) {
        return;
    }
    // The status is polled every 0.05 s for up to 100 waits, so a player that stays unknown gets
    // about 5 seconds and then fails with the corruptFile sentence.
    const PreviewPlatformPlayer::Status status = player_->status();
    if (status == PreviewPlatformPlayer::Status::unknown && sleepsLeft > 0) {
        const std::weak_ptr<MediaPreviewPlayer*> weak = self_;
        statusTimer_ = executor_.schedule(QRVNSupport::duration(0.05), [weak, token, sleepsLeft] {
            if (const auto self = weak.lock()) {
                (*self)->checkStatus(token, sleepsLeft - 1);
            }
        });
        return;
    }
    if (status == PreviewPlatformPlayer::Status::readyToPlay) {
        set(isLoading_, false);
        set(isReady_, true);
        // Comes after isReady_ is set, as seek() returns at once without it.
        seek(startSeconds_, true);
        return;
    }
    const std::string description = status == PreviewPlatformPlayer::Status::failed ? player_->error() : std::string();
    fail(description.empty() ? std::string(corruptFile) : description);
}

void MediaPreviewPlayer::fail(const std::string& description) {
    // The not-ready player stays, as the views show its empty picture with the sentence.
    set(isLoading_, false);
    set(error_, std::optional<std::string>("Couldn\u2019t preview this file: " + description));
}

void MediaPreviewPlayer::stop() {
    // A new generation comes first, so that callbacks set off or left over by the steps below are
    // already stale.
    generation_ = QRVNSupport::UUID::random();
    pause();
    if (statusTimer_) {
        executor_.cancel(*statusTimer_);
        statusTimer_.reset();
    }
    if (player_) {
        player_->setTimeObserver(timeInterval, nullptr);
        player_->setEndObservers(nullptr, nullptr);
        player_->cancelPendingSeeks();
        player_.reset();
        if (onChange_) {
            onChange_();
        }
    }
    // The callback of a seek cut short here is dropped by its token and never clears isSeeking;
    // without this reset the next load's seeks would wait forever.
    seeks_ = PreviewSeekQueue();
    set(isReady_, false);
    set(isLoading_, false);
    set(soundEnabled_, false);
    set(position_, 0.0);
    set(duration_, 0.0);
    set(error_, std::optional<std::string>());
}

void MediaPreviewPlayer::pause() {
    if (player_) {
        player_->pause();
    }
    playAfterSeek_ = false;
    set(isPlaying_, false);
}

void MediaPreviewPlayer::play() {
    if (!isReady_ || !player_) {
        return;
    }
    // The last 0.02 s count as the end: with a duration of 10, a position of 9.99 starts again
    // from 0 while 9.9 plays on.
    if (!(duration_ - 0.02 > position_)) {
        seek(0, true); // at the end: from the beginning
    }
    set(isPlaying_, true);
    // True also when the restart above has just begun its seek; the player then starts from the
    // seek's callback, not from the old position.
    if (seeks_.isSeeking) {
        playAfterSeek_ = true;
    } else {
        player_->play();
    }
}

void MediaPreviewPlayer::seek(double seconds, bool precise) {
    if (!isReady_ || !std::isfinite(seconds)) {
        return;
    }
    // With a duration of 10, 12 becomes 10 and -3 becomes 0; with an unknown duration of 0 every
    // target is 0.
    const double target = std::clamp(seconds, 0.0, std::max(0.0, duration_));
    set(position_, target);
    const PreviewSeekQueue::Request request{target, precise};
    if (seeks_.isSeeking) {
        // Overwrites an older waiting request: of seeks to 2, 5 and 9 made while the first still
        // runs, 2 is followed by 9 and 5 is dropped.
        seeks_.pending = request;
    } else {
        seeks_.isSeeking = true;
        performSeek(request);
    }
}

void MediaPreviewPlayer::performSeek(PreviewSeekQueue::Request request) {
    if (!player_) {
        return;
    }
    const QRVNSupport::UUID token = generation_;
    const std::weak_ptr<MediaPreviewPlayer*> weak = self_;
    // An interrupted seek moves the queue on just as a finished one does, so the result is
    // ignored.
    player_->seek(request.seconds, request.precise ? 0 : 0.06, [weak, token](bool) {
        const auto self = weak.lock();
        if (!self || (*self)->generation_ != token) {
            return;
        }
        MediaPreviewPlayer& me = **self;
        if (!me.seeks_.pending) {
            me.seeks_.isSeeking = false;
            if (me.playAfterSeek_) {
                me.playAfterSeek_ = false;
                if (me.player_) {
                    me.player_->play();
                }
            }
            return;
        }
        const PreviewSeekQueue::Request next = *me.seeks_.pending;
        me.seeks_.pending.reset();
        // isSeeking stays true from one seek to the next, so playback waits for the whole chain.
        me.performSeek(next);
    });
}

void MediaPreviewPlayer::setSound(bool enabled, const std::optional<std::string>& deviceUID, float volume) {
    if (!player_) {
        return;
    }
    if (enabled && deviceUID && !platform_.isDevicePresent(*deviceUID)) {
        set(soundEnabled_, false);
        player_->setMuted(true);
        set(error_, std::optional<std::string>(headphonesGone));
        return;
    }
    player_->setOutputDevice(deviceUID);
    // NaN is handled apart because std::clamp would hand it through unchanged.
    player_->setVolume(std::isnan(volume) ? 0.0F : std::clamp(volume, 0.0F, 1.0F));
    // Comes last, so that sound being turned on is first heard on the chosen device at the chosen
    // level.
    player_->setMuted(!enabled);
    set(soundEnabled_, enabled);
}

} // namespace QRVNLiveEngine
