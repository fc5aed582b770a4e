/*
 * Plays a cue group step by step: the enabled cues of a step start together, and one of them, the
 * driver, decides when the step is over. A step ends when the driver's group duration runs out,
 * seen by the tick, or when the driver finishes naturally. Both ways lead to one delayed advance,
 * which starts the next step, wraps round, holds it for GO or ends the group. playbackGroup_ is
 * the shared state: calls and tasks that carry another group are ignored, and clearing it cancels
 * the group.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::Cue;
using QRVNLiveModel::HistoryEntry;

// index must point at an existing step. It counts from 0 while the reported step counts from 1, so
// index 0 of 3 steps reads as step 1 of 3.
QRVNLiveModel::CueGroupPlaybackState GroupPlayback::snapshot() const {
    QRVNLiveModel::CueGroupPlaybackState state;
    state.groupID = group.id;
    state.name = group.name;
    state.cueID = steps[static_cast<std::size_t>(index)].firstCueID();
    state.step = static_cast<int>(index + 1);
    state.stepCount = static_cast<int>(steps.size());
    state.repeats = group.repeats;
    state.waitingForGO = pendingIndex.has_value();
    // The clock stands still while the driver is paused or the next step is held for GO.
    state.stepClockRuns = driver && !driver->isPaused() && !pendingIndex;
    return state;
}

// Gives nullopt both for an unknown id and for the last cue of the show.
std::optional<Cue> LiveEngine::cueAfter(const UUID& cueID) const {
    const std::vector<const Cue*> cues = show_.allCues();
    const auto at = std::ranges::find_if(cues, [&](const Cue* cue) { return cue->id == cueID; });
    if (at == cues.end() || at + 1 == cues.end()) {
        return std::nullopt;
    }
    return **(at + 1);
}

// Returns true on every path, also when the group fails validation or has nothing to play.
bool LiveEngine::beginPlaybackGroup(const QRVNLiveModel::CueGroup& fired) {
    QRVNLiveModel::CueGroup group;
    try {
        group = show_.validatedCueGroup(fired);
    } catch (const std::exception&) {
        log(HistoryEntry::Kind::warning, fired.name + " cannot play — check its cue group in Ready Check");
        return true;
    }
    std::vector<QRVNLiveModel::CueGroupStep> steps = show_.playbackSteps(group);
    const std::vector<Cue> cues = show_.cues(group);
    if (steps.empty() || cues.empty()) {
        return true;
    }
    // The group's last cue decides what comes after it: the first manual cue becomes the next cue,
    // and a cue that directly follows with afterPrevious is remembered, to be released when the
    // group ends.
    const UUID last = cues.back().id;
    const std::optional<Cue> after = cueAfter(last);
    const std::optional<UUID> outsideFollower =
        after && after->follow == QRVNLiveModel::Follow::afterPrevious ? std::optional<UUID>(after->id) : std::nullopt;
    playbackGroup_ = std::make_shared<GroupPlayback>(group, std::move(steps), firstManualCue(last), outsideFollower);
    log(HistoryEntry::Kind::mode, group.name + " · " + (group.repeats ? "repeating group" : "cue group"));
    playGroupStep(std::shared_ptr<GroupPlayback>(playbackGroup_), 0);
    return true;
}

void LiveEngine::playGroupStep(const std::shared_ptr<GroupPlayback>& asked, std::int64_t index) {
    // Held here: a cue that fails to start cancels the group, which lets go of the engine's reference.
    const std::shared_ptr<GroupPlayback> playback = asked;
    if (playback != playbackGroup_ || index < 0 || index >= static_cast<std::int64_t>(playback->steps.size())) {
        return;
    }
    // A step started directly, such as one released by GO, replaces an advance that is still
    // waiting.
    if (playback->advanceTask) {
        playback->advanceTask->cancel();
        playback->advanceTask.reset();
    }
    playback->index = index;
    // A fresh value for each start of a step, so an advance asked for by an earlier step no longer
    // matches and does nothing.
    playback->generation = UUID::random();
    playback->pendingIndex.reset();
    playback->driver.reset();
    playback->runIDs.clear();
    state_.nextCueID = playback->nextCueID;

    const QRVNLiveModel::CueGroupStep step = playback->steps[static_cast<std::size_t>(index)];
    const UUID together = UUID::random();
    for (const Cue& cue : step.cues) {
        // A cue that failed to start cancelled the group: the rest of the step stays unstarted.
        if (playback != playbackGroup_) {
            break;
        }
        if (!cue.isEnabled) {
            continue;
        }
        // The run is registered and listed in runIDs before it starts. If it fails at once,
        // groupRunFinished can then recognise it as part of this group and cancel the group.
        auto run = std::make_shared<Run>(cue, now());
        run->group = together;
        runs_[run->id] = run;
        playback->runIDs.insert(run->id);
        if (cue.id == step.driver.id) {
            playback->driver = run;
        }
        afterFinish_.erase(run->id);
        visualRoutes_[run->id] = pictureDestinations(cue);
        runOrder_.push_back(run->id);
        state_.lastFiredCueID = cue.id;
        state_.firedCueIDs.insert(cue.id);
        trackSchedule(cue, wallNow());
        log(HistoryEntry::Kind::fired, numberLabel(cue.id) + cue.name);
        startFiredRun(run);
    }
    if (!show_.groupCueHasEnd(step.driver)) {
        log(HistoryEntry::Kind::warning,
            step.driver.name + " has no group duration or natural end. GO takes over after the group.");
    }
}

// Only one advance can be waiting at a time, and none is accepted while a step is held. Repeated
// ticks after the duration has passed therefore have no further effect.
void LiveEngine::advancePlaybackGroup(const std::shared_ptr<GroupPlayback>& asked, bool endingCurrentStep) {
    const std::shared_ptr<GroupPlayback> playback = asked;
    if (playback != playbackGroup_ || playback->advanceTask || playback->pendingIndex) {
        return;
    }
    // Never inside the call that asks for it: the advance is a task of its own, for this step only.
    playback->advanceTask = after(groupAdvanceDelay, [self = QPointer<LiveEngine>(this),
                                                      weak = std::weak_ptr<GroupPlayback>(playback),
                                                      generation = playback->generation, endingCurrentStep] {
        const std::shared_ptr<GroupPlayback> group = weak.lock();
        if (!self || !group || group != self->playbackGroup_ || group->generation != generation) {
            return;
        }
        group->advanceTask.reset();
        if (endingCurrentStep) {
            // Emptied first, so these stops do not count as the step ending early.
            const std::set<UUID> ending = std::move(group->runIDs);
            // A moved-from set is not guaranteed to be empty, so it is cleared explicitly.
            group->runIDs.clear();
            group->driver.reset();
            for (const RunPtr& run : self->activeRuns()) {
                if (ending.contains(run->id) && self->isRegistered(*run)) {
                    self->stop(run, 0.1);
                }
            }
        }
        // With 3 steps, index 2 gives 3, which is past the end: a repeating group goes back to 0,
        // any other group ends here.
        auto next = group->index + 1;
        if (next >= static_cast<std::int64_t>(group->steps.size())) {
            if (!group->group.repeats) {
                self->playbackGroup_.reset();
                self->state_.nextCueID = group->nextCueID;
                // Reached only when a group that does not repeat has played to its end; a
                // cancelled group does not release its follower.
                if (group->outsideFollowerID) {
                    self->releaseOrHold(*group->outsideFollowerID);
                }
                self->publish();
                return;
            }
            next = 0;
        }
        // While the show is held, the step is only noted. It starts when releaseHeldGroupStep() is
        // called, and until then the next cue points at its first cue.
        if (self->state_.isHeld) {
            const QRVNLiveModel::CueGroupStep& held = group->steps[static_cast<std::size_t>(next)];
            group->pendingIndex = next;
            self->state_.nextCueID = held.firstCueID();
            self->log(HistoryEntry::Kind::mode, "Held for GO: " + held.cues.front().name);
        } else {
            self->playGroupStep(group, next);
        }
        self->publish();
    });
}

// Ends steps whose driver has a group duration. A paused or waiting driver is skipped, so its step
// cannot time out in that state.
void LiveEngine::tickPlaybackGroup() {
    const std::shared_ptr<GroupPlayback> playback = playbackGroup_;
    if (!playback || !playback->driver) {
        return;
    }
    const Run& driver = *playback->driver;
    if (!hasGroupDuration(driver.cue) || driver.isPaused() || driver.waitingUntil) {
        return;
    }
    if (driver.wallElapsed(now()) >= *driver.cue.groupDuration) {
        advancePlaybackGroup(playback, true);
    }
}

// A run of the current step that ends unnaturally cancels the whole group. A natural end advances
// it only if the run is the driver and has no group duration; with a duration, the tick decides
// instead.
void LiveEngine::groupRunFinished(const Run& run, bool naturally) {
    const std::shared_ptr<GroupPlayback> playback = playbackGroup_;
    if (!playback || !playback->runIDs.contains(run.id)) {
        return;
    }
    if (!naturally) {
        cancelPlaybackGroup();
        return;
    }
    if (playback->driver && playback->driver->id == run.id && !hasGroupDuration(run.cue) && show_.groupCueHasEnd(run.cue)) {
        advancePlaybackGroup(playback, false);
    }
}

void LiveEngine::releaseHeldGroupStep() {
    const std::shared_ptr<GroupPlayback> playback = playbackGroup_;
    if (!playback || !playback->pendingIndex) {
        return;
    }
    // Copied out first, because playGroupStep() clears pendingIndex.
    const std::int64_t index = *playback->pendingIndex;
    log(HistoryEntry::Kind::fired,
        "Released held group step: " + playback->steps[static_cast<std::size_t>(index)].cues.front().name);
    playGroupStep(playback, index);
}

// Running cues are not stopped. The next cue is put back only if a step was held, since holding
// had pointed it at a cue inside the group.
void LiveEngine::cancelPlaybackGroup() {
    if (!playbackGroup_) {
        return;
    }
    if (playbackGroup_->advanceTask) {
        playbackGroup_->advanceTask->cancel();
    }
    if (playbackGroup_->pendingIndex) {
        state_.nextCueID = playbackGroup_->nextCueID;
    }
    playbackGroup_.reset();
}

} // namespace QRVNLiveEngine
