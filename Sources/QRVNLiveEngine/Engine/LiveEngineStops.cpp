/*
 * Stops, pauses, resumes and repositions runs, and clears the program by target. stop fades a
 * run's sound, video and stream and then hands it to finish; clear and clearLayer pick the runs
 * concerned and call it for each. pause and resume mirror each other around pausedAt, across
 * timer, sound, video and stream. The loops that stop runs ask isRegistered before each stop,
 * since an earlier stop may already have ended the run.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"
#include "QRVNLiveEngine/Engine/EngineFades.hpp"

#include "QRVNShowStage/TimeText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::ClearTarget;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::HistoryEntry;
using QRVNLiveModel::MessageTarget;

namespace {
// Larger than the tolerance with which tick() calls a sound finished. With an out point of 60, a
// seek goes no further than 59.95, while tick() ends the run from 59.98, so seeking to the end
// still leaves a moment to play.
constexpr double outPointMargin = 0.05;

} // namespace

void LiveEngine::stopPlayer(AudioPlayback& playback, double fade) {
    // Set first so that tick() doesn't start the cue's own fade on top of this one.
    playback.isFadingOut = true;
    playback.player->fadeVolume(0, std::max(fade, shortestFade));
    // The player stops once its fade is over, whatever became of its run.
    after(fade + 0.05, [player = playback.player] { player->stop(); });
}

void LiveEngine::stop(const RunPtr& run, double fade) {
    // Made finite once, here, so that stream, sound, video and finish all work with the same
    // length.
    fade = finiteFade(fade);
    log(HistoryEntry::Kind::stopped, "Stopped " + run->cue.name);
    // Before the tasks go: cancelling them lets go of an unconfirmed start's task.
    stopStream(run, fade);
    run->cancelTasks();
    for (AudioPlayback* playback : run->allAudio()) {
        stopPlayer(*playback, fade);
    }
    // Each now ends with this stop's fade.
    run->audioTails.clear();
    if (run->video) {
        rampVideo(run->video, 0, fade);
    }
    // Without its owner the timer must go too, or tick() would keep counting and drawing it.
    if (timer_ && timer_->runID == run->id) {
        timer_.reset();
    }
    finish(run, true, fade, false);
}

void LiveEngine::pause(const RunPtr& run) {
    // A second pause keeps the first moment; overwriting it would make resume count too little
    // paused time.
    if (run->pausedAt) {
        return;
    }
    run->pausedAt = now();
    if (timer_ && timer_->runID == run->id) {
        timer_->pause();
    }
    for (AudioPlayback* playback : run->allAudio()) {
        playback->isPaused = true;
        playback->player->pause();
    }
    if (run->video) {
        run->video->pause();
    }
    if (run->ndiAudio) {
        run->ndiAudio->setPaused(true);
    }
    // A simulated run has nothing playing in the stream app, so the remote is left alone. An error
    // from the remote changes nothing here.
    if (run->stream && !run->simulated && streamRemote_) {
        streamRemote_->pause(*run->stream, [](std::optional<StreamError>) {});
    }
}

void LiveEngine::resume(const RunPtr& run) {
    if (!run->pausedAt) {
        return;
    }
    // Paused at 10 and resumed at 25 adds 15 seconds, and further pauses add up. The sum must be
    // taken before pausedAt is reset.
    run->pausedTotal += QRVNSupport::seconds(now() - *run->pausedAt);
    run->pausedAt.reset();
    if (timer_ && timer_->runID == run->id) {
        timer_->resume();
    }
    for (AudioPlayback* playback : run->allAudio()) {
        playback->isPaused = false;
        playback->player->play();
    }
    if (run->video) {
        run->video->play();
    }
    if (run->ndiAudio) {
        run->ndiAudio->setPaused(false);
    }
    if (run->stream && !run->simulated && streamRemote_) {
        streamRemote_->play(*run->stream, [](std::optional<StreamError>) {});
    }
    // Pause All also held the clock of a step whose driver has ended: it goes on with the step's
    // runs, once none of them is paused any more. A cue outside the step leaves it held.
    if (playbackGroup_ && playbackGroup_->runIDs.contains(run->id)) {
        const bool stepPaused = std::ranges::any_of(playbackGroup_->runIDs, [this](const UUID& id) {
            const auto found = runs_.find(id);
            // A run of the step that has already ended is no longer in the map and counts as not
            // paused, so it can't hold the clock.
            return found != runs_.end() && found->second->isPaused();
        });
        if (!stepPaused) {
            pauseGroupDriver(false);
        }
    }
}

// The time counts from the cue's start, not the file's, and a negative one becomes 0. Sound is
// tried first, then video, then stream, and only the first that applies is moved.
void LiveEngine::seek(const RunPtr& run, double seconds) {
    const double target = std::max(seconds, 0.0);
    bool moved = false;
    if (run->audio) {
        const AudioPlayback& playback = *run->audio;
        // std::clamp needs its lower bound no higher than its upper. For a clip from 10 to 10.02,
        // the out point less the margin is 9.97, so the in point, 10, takes its place.
        const double highest = std::max(playback.inPoint, playback.outPoint - outPointMargin);
        playback.player->setCurrentTime(std::clamp(playback.inPoint + target, playback.inPoint, highest));
        moved = true;
    } else if (const auto* video = run->cue.kind.get<CueKind::Case::video>(); run->video && video) {
        // With an in point of 4 and an out point of 12, a target of 5 goes to 9 in the file, and a
        // target of 10 is held at 11.95.
        double position = video->inPoint + target;
        if (video->outPoint) {
            position = std::min(position, *video->outPoint - outPointMargin);
        }
        run->video->seek(position, {});
        moved = true;
    } else if (run->stream && !run->simulated && streamRemote_) {
        const auto* track = run->cue.kind.streamTrack();
        // A single track may start partway in, so its start is worked into the position; without
        // one the target is used as it stands.
        const double position = track ? StreamRemote::absolutePosition(target, track->startAt) : target;
        streamRemote_->seek(*run->stream, position, [](std::optional<StreamError>) {});
        moved = true;
    }
    if (moved) {
        log(HistoryEntry::Kind::fired,
            run->cue.name + " moved to " + QRVNShowStage::TimeText::duration(target).toStdString());
    }
}

void LiveEngine::clear(ClearTarget target, double fade, bool preservingGroup) {
    log(HistoryEntry::Kind::clear, "Cleared " + std::string(QRVNLiveModel::rawValue(target)));
    switch (target) {
    case ClearTarget::slides:
        clearLayer(LayerKind::slides, fade);
        break;
    // Media covers two layers, so a picture or video placed on the background goes as well.
    case ClearTarget::media:
        clearLayer(LayerKind::media, fade);
        clearLayer(LayerKind::background, fade);
        break;
    case ClearTarget::graphics:
        clearLayer(LayerKind::graphics, fade);
        break;
    case ClearTarget::music:
        for (const RunPtr& run : activeRuns()) {
            if (run->cue.kind.isMusic() && isRegistered(*run)) {
                stop(run, fade);
            }
        }
        break;
    case ClearTarget::messages:
        for (const RunPtr& run : activeRuns()) {
            if (run->cue.kind.kind() == CueKind::Case::message && isRegistered(*run)) {
                stop(run, fade);
            }
        }
        // A message can be up without a run of its own, so stopping the message runs isn't enough.
        // Clearing also cancels a pending timed removal.
        clearMessage(MessageTarget::stage);
        clearMessage(MessageTarget::audience);
        break;
    case ClearTarget::everything:
        if (!preservingGroup) {
            cancelPlaybackGroup();
        }
        outputs_->clearDiagnostics();
        // Dropped before the runs are stopped, so no cue is left queued to follow one of them.
        heldFollowers_.clear();
        afterFinish_.clear();
        for (const RunPtr& run : activeRuns()) {
            if (isRegistered(*run)) {
                stop(run, fade);
            }
        }
        // Takes down what is on the stack without a run; the stops above reach only what belongs
        // to one.
        stack_.clearAll(fade);
        state_.holdingOn = false;
        clearMessage(MessageTarget::stage);
        clearMessage(MessageTarget::audience);
        break;
    }
}

void LiveEngine::clearLayer(LayerKind layer, double fade) {
    // Runs whose picture is on the layer, and runs whose cue belongs there (a waiting one too),
    // stopped in the order they were fired.
    std::set<UUID> ids;
    // The stack knows what is showing; the second loop adds runs by their cue, which also catches
    // those with nothing on the layer yet.
    for (const auto& placed : stack_.allEntries()) {
        if (placed.kind == layer && placed.entry.runID) {
            ids.insert(*placed.entry.runID);
        }
    }
    for (const RunPtr& run : activeRuns()) {
        const CueKind& kind = run->cue.kind;
        bool belongs = false;
        switch (kind.kind()) {
        case CueKind::Case::slides:
            belongs = layer == LayerKind::slides;
            break;
        case CueKind::Case::video:
            belongs = kind.get<CueKind::Case::video>()->layer == layer;
            break;
        case CueKind::Case::image:
            belongs = kind.get<CueKind::Case::image>()->layer == layer;
            break;
        case CueKind::Case::timer: {
            const auto* timerCue = kind.get<CueKind::Case::timer>();
            // A countdown shown to the audience can use two layers: with a backdrop, clearing
            // either graphics or background stops it; without one, only graphics does.
            const bool backdrop = timerCue->effectiveLook().backdrop.kind() != QRVNLiveModel::CountdownBackdrop::Case::none;
            belongs = timerCue->showOnAudience && (layer == LayerKind::graphics || (layer == LayerKind::background && backdrop));
            break;
        }
        case CueKind::Case::graphic:
            belongs = layer == LayerKind::graphics;
            break;
        default:
            break;
        }
        if (belongs) {
            ids.insert(run->id);
        }
    }
    // The set is sorted by id, so the runs are walked again to stop them in their own order.
    for (const RunPtr& run : activeRuns()) {
        if (ids.contains(run->id) && isRegistered(*run)) {
            stop(run, fade);
        }
    }
    // Pictures placed on the layer without a run are still there at this point.
    stack_.clearKind(layer, fade);
}

} // namespace QRVNLiveEngine
