/*
 * Moves the show on at each tick and keeps the timer card and the messages current. tick() first
 * fades or finishes runs near their end, then polls streams, judges the timer, moves the playback
 * group, ends a talk over and measures the level, and publishes last so that one update carries it
 * all. updateAudienceTimer draws a new card only when its text or title has changed or a redraw
 * was asked for. sendMessage and clearMessage share messageTasks_, which holds at most one pending
 * removal for each target.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineFades.hpp"

#include "QRVNShowStage/TextCards.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;
using QRVNLiveModel::MessageTarget;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

namespace {
constexpr double messageDissolve = 0.4;
constexpr double timerDissolve = 0.4;
// A sound this close to its out point counts as finished, so the end isn't missed by a hair
// between two ticks.
constexpr double endTolerance = 0.02;
constexpr double soundEndFade = 0.3;
constexpr double meterFloorDb = -50;
} // namespace

void LiveEngine::tick() {
    ++tickCount_;
    for (const RunPtr& run : activeRuns()) {
        // Finishing one run may end another further down the list, hence the question for each.
        // Paused and waiting runs stay where they are.
        if (!isRegistered(*run) || run->pausedAt || run->waitingUntil) {
            continue;
        }
        if (const auto* playlist = run->cue.kind.get<CueKind::Case::playlist>()) {
            tickPlaylist(run, *playlist);
            // A playlist has its own step, so the sound and video tests below are not for it.
            continue;
        }
        if (run->audio) {
            AudioPlayback& playback = *run->audio;
            SoundPlayer& player = *playback.player;
            const auto* audioCue = run->cue.kind.get<CueKind::Case::audio>();
            const bool loopsForever = player.numberOfLoops() < 0;
            // With an out point of 60 and a fade of 3, the fade starts at the first tick from 57
            // on. isFadingOut keeps later ticks from starting it over, and looping sounds have no
            // end to fade towards. Marking the run as fading also makes newestLiveRun pass it
            // over.
            if (!(audioCue && audioCue->loops) && playback.fadeOut > 0 && !playback.isFadingOut && !loopsForever &&
                player.currentTime() >= playback.outPoint - playback.fadeOut) {
                run->fadingOut = true;
                playback.isFadingOut = true;
                player.fadeVolume(0, std::max(playback.fadeOut, shortestFade));
            }
            // A paused player isn't playing either, so without the isPaused test it would be taken
            // for finished. Otherwise a player that has stopped by itself, or is within the
            // tolerance of its out point, ends the run.
            if (!playback.isPaused && !loopsForever &&
                (!player.isPlaying() || player.currentTime() >= playback.outPoint - endTolerance)) {
                finish(run, false, soundEndFade, true);
                continue;
            }
        }
        // Only a video that has an out point and doesn't loop is watched here.
        if (const auto* video = run->cue.kind.get<CueKind::Case::video>();
            video && run->video && !video->loops && video->outPoint) {
            const double position = run->video->currentSeconds();
            const double fade = finiteFade(video->fadeOut);
            // Picture and sound go down together, once, over the last seconds before the out
            // point. With a fade of 0 this is skipped and the run is finished at the out point
            // itself.
            if (fade > 0 && !run->fadingOut && position >= *video->outPoint - fade) {
                run->fadingOut = true;
                rampVideo(run->video, 0, fade);
                stack_.clearRun(run->id, fade);
            }
            if (position >= *video->outPoint) {
                finish(run, !video->holdLastFrame, fade, true);
                continue;
            }
        }
    }

    pollStreams();

    if (timer_) {
        // A timer that counts up has no end, so its finish marks stay off.
        if (timer_->timer.mode.kind() == QRVNLiveModel::TimerMode::Case::countUp) {
            timer_->finishedJustNow = false;
            // Marks as unfinished again, so a countdown that gets more time after its end can
            // finish a second time.
            timer_->wasFinished = false;
        } else if (timer_->value() > 0) {
            timer_->finishedJustNow = false;
            timer_->wasFinished = false;
        } else {
            // finishedJustNow holds for a single tick: with values of 0.2, -0.1 and -0.4 at three
            // ticks it is false, true, false. The followers below rely on this to be released
            // once.
            const bool wasFinished = timer_->wasFinished;
            timer_->finishedJustNow = !wasFinished;
            timer_->wasFinished = true;
            if (!wasFinished) {
                if (const RunPtr owner = run(timer_->runID)) {
                    groupRunFinished(*owner, true);
                }
            }
        }
        // The timer is tested again because groupRunFinished may have changed what is running.
        if (timer_ && timer_->finishedJustNow) {
            if (const RunPtr owner = run(timer_->runID)) {
                if (const auto follower = afterFinish_.find(owner->id); follower != afterFinish_.end()) {
                    // The id is copied and the entry erased before the release, as erasing ends
                    // the iterator's use and releaseOrHold must not meet this follower again.
                    const UUID cueID = follower->second;
                    afterFinish_.erase(follower);
                    releaseOrHold(cueID);
                }
            }
        }
        updateAudienceTimer();
    }

    tickPlaybackGroup();

    // A talk over lowers music, so it is taken off once no active run is music.
    if (dippers_.contains(talkOverID())) {
        const bool musicPlays = std::ranges::any_of(activeRuns(), [&](const RunPtr& run) { return isMusic(*run); });
        if (!musicPlays) {
            dippers_.erase(talkOverID());
            log(HistoryEntry::Kind::mode, "Talk over ended with the music");
        }
    }

    // The meter shows the loudest player of all runs, not a sum.
    double meter = 0;
    for (const RunPtr& run : activeRuns()) {
        for (AudioPlayback* playback : run->allAudio()) {
            playback->player->updateMeters();
            const double power = playback->player->averagePower(0);
            // Maps decibels to 0 through 1: -50 and below give 0, -25 gives 0.5, and 0 and above
            // give 1. Not-a-number counts as silence.
            const double level = std::isnan(power) ? 0 : std::clamp((power - meterFloorDb) / -meterFloorDb, 0.0, 1.0);
            meter = std::max(meter, level);
        }
    }
    if (meter != meterLevel_) {
        meterLevel_ = meter;
        emit meterLevelChanged();
    }
    publish();
}

void LiveEngine::updateAudienceTimer() {
    if (!timer_ || !timer_->timer.showOnAudience) {
        return;
    }
    const bool countsUp = timer_->timer.mode.kind() == QRVNLiveModel::TimerMode::Case::countUp;
    // A countdown past its end stays at zero on the card.
    const double value = std::max(timer_->value(), 0.0);
    const std::string valueText = QRVNShowStage::TimeText::duration(
        static_cast<double>(QRVNShowStage::TimeText::timerSeconds(value, countsUp))).toStdString();
    std::string title = timer_->timer.title.value_or("");
    // The title is read from the show's present cue, so an edit appears while the timer runs. If
    // the cue is gone, the title the timer started with is kept.
    if (const QRVNLiveModel::Cue* live = show_.cue(timer_->cue.id)) {
        if (const auto* liveTimer = live->kind.get<CueKind::Case::timer>()) {
            title = liveTimer->title.value_or("");
        }
    }
    // Ticks come more often than the text changes; ticks that give the same text stop here and
    // cost no drawing.
    if (!redrawTimer_ && valueText == lastAudienceTimerText_ && title == lastAudienceTimerTitle_) {
        return;
    }
    redrawTimer_ = false;
    // An empty last text marks a card not shown yet, so this must be read before the text is
    // stored.
    const bool first = lastAudienceTimerText_.empty();
    lastAudienceTimerText_ = valueText;
    lastAudienceTimerTitle_ = title;
    const QRVNLiveModel::CountdownLook look = timer_->timer.effectiveLook();
    std::optional<QImage> picture;
    if (look.layout == QRVNLiveModel::CountdownLayout::fullScreen) {
        std::optional<QImage> logo;
        if (look.logoID) {
            if (const auto* item = show_.media(*look.logoID)) {
                // A logo still being read joins the card at the next tick after it lands.
                // (Asked at every tick: one waiter per read is enough.)
                std::function<void()> redraw;
                if (!decoding_.contains(item->fileName)) {
                    redraw = [self = QPointer<LiveEngine>(this)] {
                        if (self) {
                            self->redrawTimer_ = true;
                        }
                    };
                }
                logo = loadImage(item->fileName, std::move(redraw));
            }
        }
        picture = QRVNShowStage::TextCards::countdownFull(QString::fromStdString(title), QString::fromStdString(valueText), logo);
    } else {
        picture = QRVNShowStage::TextCards::countdown(QString::fromStdString(title), QString::fromStdString(valueText));
    }
    if (!picture) {
        return;
    }
    const SceneContent content = SceneContent::still(StillImage::make(UUID::random(), *picture));
    // The first card dissolves in; later ones replace it in place, without a dissolve at each
    // change. If another run has taken the graphics layer meanwhile, the timer leaves it alone.
    if (first) {
        stack_.show(content, LayerKind::graphics, timer_->runID, timerDissolve, SceneScaling::fit, std::nullopt);
    } else if (stack_.runID(LayerKind::graphics) == timer_->runID) {
        stack_.update(content, LayerKind::graphics, timer_->runID);
    }
}

void LiveEngine::sendMessage(const std::string& text, MessageTarget target, std::optional<double> duration,
                             std::optional<UUID> runID) {
    // Blank text works as a clear for that target.
    const std::string trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) {
        clearMessage(target);
        return;
    }
    // The old removal would otherwise hit the new message: one sent at 0 for 10 seconds and
    // replaced at 6 would take its successor down at 10.
    if (const auto pending = messageTasks_.find(target); pending != messageTasks_.end()) {
        pending->second.cancel();
        messageTasks_.erase(pending);
    }
    if (panicFaded_) {
        // A message sent during a panic fade stays after the fade.
        (target == MessageTarget::stage ? panicFaded_->stageMessage : panicFaded_->audienceMessage) = false;
    }
    // A stage message lives in the state only; an audience message is also drawn as a banner on
    // the messages layer.
    if (target == MessageTarget::stage) {
        state_.stageMessage = trimmed;
    } else {
        state_.audienceMessage = trimmed;
        if (!runID) {
            stack_.clearKind(LayerKind::messages, messageDissolve);
        }
        if (const auto picture = QRVNShowStage::TextCards::banner(QString::fromStdString(trimmed))) {
            stack_.show(SceneContent::still(StillImage::make(UUID::random(), *picture)), LayerKind::messages, runID,
                        messageDissolve, SceneScaling::fit, std::nullopt);
        }
    }
    log(HistoryEntry::Kind::message,
        (target == MessageTarget::stage ? "Stage message: " : "Audience message: ") + trimmed);
    // Without a finite duration the message stays until it is replaced or cleared.
    if (duration && std::isfinite(*duration)) {
        messageTasks_[target] = after(*duration, [self = QPointer<LiveEngine>(this), target] {
            if (self) {
                self->clearMessage(target);
                // clearMessage doesn't publish by itself, so the timed removal has to.
                self->publish();
            }
        });
    }
}

// Also called by the timed removal itself, whose own entry it then takes out of the map. Clearing
// a target without a message is harmless to the state, as the reset leaves it empty.
void LiveEngine::clearMessage(MessageTarget target) {
    if (const auto pending = messageTasks_.find(target); pending != messageTasks_.end()) {
        pending->second.cancel();
        messageTasks_.erase(pending);
    }
    if (target == MessageTarget::stage) {
        state_.stageMessage.reset();
    } else {
        state_.audienceMessage.reset();
        stack_.clearKind(LayerKind::messages, messageDissolve);
    }
}

} // namespace QRVNLiveEngine
