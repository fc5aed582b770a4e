/*
 * Turns operator commands into changes of the running show. Commands enter through perform, which
 * carries out one and then publishes the new state once. GO and direct choices lead to fire, which
 * starts a cue together with those tied to it, works out Next and notes which cue follows when the
 * last of them finishes. Followers come back through releaseOrHold, which fires them or, while
 * follows are held, queues them for GO. The held queue, the playback group and Next are shared by
 * these paths, so the order in which they are cleared and read matters.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

#include "QRVNLiveModel/Show/CueRangeSelection.hpp"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::Cue;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::Follow;
using QRVNLiveModel::HistoryEntry;
using Case = QRVNLiveModel::EngineCommand::Case;

// Each case leaves the switch by break and not by return, so that publish at the end is reached
// even when the command had no effect. After shutdown nothing is done or published.
void LiveEngine::perform(const EngineCommand& command) {
    if (shutDown_) {
        return;
    }
    switch (command.kind()) {
    case Case::fire: {
        const Cue* cue = show_.cue(command.get<EngineCommand::Fire>()->cueID);
        if (cue && cue->isEnabled) {
            const Cue chosen = *cue;
            cancelPlaybackGroup();
            // Must come before fire, which takes the front of the held queue as Next when the
            // queue is not empty; a skipped cue would otherwise be armed again.
            discardHeldFollowers("chose " + chosen.name);
            fire(chosen, std::nullopt, false);
        }
        break;
    }
    case Case::setNext: {
        const auto& cueID = command.get<EngineCommand::SetNext>()->cueID;
        // No cue ID is a valid request: it leaves Next empty, and a GO then reports the end of the
        // show.
        if (!cueID) {
            discardHeldFollowers("set Next to the end of the show");
            cancelPlaybackGroup();
            state_.nextCueID.reset();
            break;
        }
        const Cue* cue = show_.cue(*cueID);
        // An unknown or disabled cue changes nothing: Next, the held queue and the playback group
        // all stay as they were.
        if (cue && cue->isEnabled) {
            discardHeldFollowers("set Next to " + cue->name);
            cancelPlaybackGroup();
            state_.nextCueID = QRVNLiveModel::armTarget(show_, *cueID);
        }
        break;
    }
    case Case::stop:
        if (const RunPtr target = run(command.get<EngineCommand::Stop>()->runID)) {
            stop(target, 0.5);
        }
        break;
    case Case::pause:
        if (const RunPtr target = run(command.get<EngineCommand::Pause>()->runID)) {
            pause(target);
        }
        break;
    case Case::resume:
        if (const RunPtr target = run(command.get<EngineCommand::Resume>()->runID)) {
            resume(target);
        }
        break;
    case Case::seek: {
        const auto* seekTo = command.get<EngineCommand::Seek>();
        const RunPtr target = run(seekTo->runID);
        // Infinite and NaN positions are dropped here, before they can reach the run's clock.
        if (target && std::isfinite(seekTo->seconds)) {
            seek(target, seekTo->seconds);
        }
        break;
    }
    case Case::clear: {
        const auto* clearing = command.get<EngineCommand::Clear>();
        clear(clearing->target, finiteFade(clearing->fade), false);
        break;
    }
    case Case::setHolding:
        setHolding(command.get<EngineCommand::SetHolding>()->on);
        break;
    case Case::goToSlide:
        showSlide(command.get<EngineCommand::GoToSlide>()->index);
        break;
    case Case::goToDeckSlide: {
        const auto* deckSlide = command.get<EngineCommand::GoToDeckSlide>();
        showDeckSlide(deckSlide->cueID, deckSlide->index);
        break;
    }
    case Case::showDeckBackground:
        showDeckBackground(command.get<EngineCommand::ShowDeckBackground>()->cueID);
        break;
    case Case::setMasterLevel:
        setMasterLevel(command.get<EngineCommand::SetMasterLevel>()->level);
        break;
    case Case::setMuted: {
        const bool muted = command.get<EngineCommand::SetMuted>()->muted;
        state_.isMuted = muted;
        applyLevels();
        log(HistoryEntry::Kind::mode, muted ? "House muted" : "House unmuted");
        break;
    }
    case Case::setTalkOver:
        setTalkOver(command.get<EngineCommand::SetTalkOver>()->on);
        break;
    case Case::adjustTimer: {
        const double seconds = command.get<EngineCommand::AdjustTimer>()->seconds;
        if (timer_ && std::isfinite(seconds)) {
            // Adjustments add up: 30 followed by -10 leaves the timer 20 away from where it began.
            timer_->adjust += seconds;
        }
        break;
    }
    case Case::sendMessage: {
        const auto* message = command.get<EngineCommand::SendMessage>();
        sendMessage(message->text, message->target, std::nullopt, std::nullopt);
        break;
    }
    case Case::clearMessage:
        clearMessage(command.get<EngineCommand::ClearMessage>()->target);
        break;
    case Case::selectProgramOutput:
        outputs_->setProgramOutputSelection(command.get<EngineCommand::SelectProgramOutput>()->outputID);
        break;
    case Case::go:
        go();
        break;
    case Case::pauseAll:
        for (const RunPtr& each : activeRuns()) {
            if (!each->isPaused()) {
                pause(each);
            }
        }
        // The loop covers active runs only; a group's driver that has already ended needs its
        // clock held separately.
        pauseGroupDriver(true);
        log(HistoryEntry::Kind::stopped, "Paused everything");
        break;
    case Case::resumeAll:
        for (const RunPtr& each : activeRuns()) {
            if (each->isPaused()) {
                resume(each);
            }
        }
        pauseGroupDriver(false);
        log(HistoryEntry::Kind::fired, "Resumed everything");
        break;
    case Case::toggleHold:
        // Switching the hold off does not fire what was queued meanwhile; those cues wait for GO
        // or are discarded by another choice.
        state_.isHeld = !state_.isHeld;
        log(HistoryEntry::Kind::mode, state_.isHeld ? "Follows paused" : "Follows resumed");
        break;
    case Case::panic:
        panic();
        break;
    case Case::nextSlide:
        moveSlide(1);
        break;
    case Case::previousSlide:
        moveSlide(-1);
        break;
    case Case::toggleTimerPause:
        if (timer_) {
            // A timer that belongs to a live run is paused through that run, so the two stay in
            // step. Only a timer whose run is gone toggles by itself.
            if (const RunPtr owner = run(timer_->runID)) {
                if (owner->isPaused()) {
                    resume(owner);
                } else {
                    pause(owner);
                }
            } else {
                timer_->togglePause();
            }
        }
        break;
    case Case::resetTimer:
        if (timer_) {
            timer_->reset();
        }
        break;
    case Case::skipTrack:
        skipTrack();
        break;
    }
    publish();
}

void LiveEngine::pauseGroupDriver(bool paused) {
    // A driver that already ended still times its step; only its clock is left to hold, since
    // what it played is gone (its music application may play another cue's song by now).
    const RunPtr driver = playbackGroup_ ? playbackGroup_->driver : nullptr;
    // A driver still in runs_ is paused and resumed like other runs, so handling it here as well
    // would count its pause twice.
    if (!driver || runs_.contains(driver->id)) {
        return;
    }
    // Only the first pause sets the start time. Paused at 10 seconds and resumed at 14, the driver
    // gains 4 in pausedTotal, however many pause commands came between.
    if (paused && !driver->pausedAt) {
        driver->pausedAt = now();
    } else if (!paused && driver->pausedAt) {
        driver->pausedTotal += QRVNSupport::seconds(now() - *driver->pausedAt);
        driver->pausedAt.reset();
    }
}

void LiveEngine::setMasterLevel(double level) {
    // NaN is tested first because clamp would pass it through. Otherwise 1.5 becomes 1 and -0.2
    // becomes 0.
    state_.masterLevel = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
    applyLevels();
}

// Talk over is one entry in a set of reasons to dip the music. The music ramps only when the set
// changes between empty and not empty, so ending talk over while another entry remains leaves it
// dipped.
void LiveEngine::setTalkOver(bool on) {
    if (on == dippers_.contains(talkOverID())) {
        return;
    }
    const bool wasDipped = !dippers_.empty();
    if (on) {
        dippers_.insert(talkOverID());
    } else {
        dippers_.erase(talkOverID());
    }
    if (wasDipped != !dippers_.empty()) {
        rampMusic(dipFade);
    }
    log(HistoryEntry::Kind::mode, on ? "Talk over — music dipped" : "Talk over ended — music back up");
}

// Tries the choices in a fixed order: a group step waiting for release, then the oldest held
// follower that can still fire, then Next. The outcome is recorded on each path, including those
// where nothing starts.
void LiveEngine::go() {
    using Outcome = QRVNLiveModel::GoOutcome;
    // The lockout reads the monotonic clock, so a wall clock set back cannot block GO.
    const QRVNSupport::MonotonicTime pressed = now();
    // A press that is locked out does not update lastGo_, so repeated presses cannot stretch the
    // lockout.
    if (lastGo_ && QRVNSupport::seconds(pressed - *lastGo_) < goLockout) {
        goOutcome_ = Outcome{Outcome::Kind::lockedOut, std::nullopt};
        return;
    }
    lastGo_ = pressed;
    if (playbackGroup_ && playbackGroup_->pendingIndex) {
        const auto& waiting = playbackGroup_->steps[static_cast<std::size_t>(*playbackGroup_->pendingIndex)];
        // Read before releaseHeldGroupStep runs, because waiting is a reference into the group
        // which that call works on.
        goOutcome_ = Outcome{Outcome::Kind::releasedHeldStep, waiting.firstCueID()};
        notedDisabledNext_.reset();
        releaseHeldGroupStep();
        return;
    }
    cancelPlaybackGroup();
    while (!heldFollowers_.empty()) {
        const UUID held = heldFollowers_.front();
        // Taken out before firing, so fire sees only what is still queued: with A and B held, GO
        // fires A and Next becomes B. Held cues since removed or disabled are dropped and the loop
        // tries the following one.
        heldFollowers_.erase(heldFollowers_.begin());
        const Cue* cue = show_.cue(held);
        if (cue && cue->isEnabled) {
            const Cue released = *cue;
            goOutcome_ = Outcome{Outcome::Kind::releasedHeldCue, released.id};
            notedDisabledNext_.reset();
            log(HistoryEntry::Kind::fired, "Released held cue: " + released.name);
            fire(released, std::nullopt, false);
            return;
        }
    }
    const Cue* next = state_.nextCueID ? show_.cue(*state_.nextCueID) : nullptr;
    if (!next) {
        goOutcome_ = Outcome{Outcome::Kind::endOfShow, std::nullopt};
        notedDisabledNext_.reset();
        log(HistoryEntry::Kind::warning, "GO pressed at the end of the show");
        return;
    }
    if (!next->isEnabled) {
        // A disabled cue stays Next; the press does nothing, which the history says once.
        goOutcome_ = Outcome{Outcome::Kind::nextDisabled, next->id};
        // Remembers which cue was reported, so repeated presses log it once. The other outcomes
        // past the lockout reset this, and the same cue can then be reported again.
        if (notedDisabledNext_ != next->id) {
            notedDisabledNext_ = next->id;
            log(HistoryEntry::Kind::warning, "GO did nothing: the Next cue, " + next->name + ", is disabled");
        }
        return;
    }
    goOutcome_ = Outcome{Outcome::Kind::fired, next->id};
    notedDisabledNext_.reset();
    fire(Cue(*next), std::nullopt, false);
}

// Starts the given cue and everything chained to it, unless a playback group takes over.
// asFollower marks a cue fired by the end of another one, which must not pull Next backwards.
void LiveEngine::fire(const Cue& first, std::optional<std::int64_t> requestedSlideIndex, bool backgroundOnly,
                      bool asFollower) {
    if (!first.isEnabled) {
        return;
    }
    cancelPlaybackGroup();
    // A request for a certain slide or for the background alone bypasses the group and fires the
    // cue itself.
    if (!backgroundOnly && !requestedSlideIndex) {
        if (const QRVNLiveModel::CueGroup* group = show_.cueGroup(first.id)) {
            if (beginPlaybackGroup(*group)) {
                return;
            }
        }
    }

    // The cues that start now: the first and every enabled cue that starts with the previous one.
    const std::vector<const Cue*> cues = show_.allCues();
    std::vector<Cue> starting{first};
    std::optional<UUID> follower;
    UUID standing = first.id;
    // Walks down the cue list from the first cue. Take A, then B and C with the previous one, C
    // disabled, then D after the previous one: A and B start, C is stepped over without ending the
    // chain, and D becomes the follower. A cue that is not in the list starts alone.
    for (;;) {
        const auto at = std::ranges::find_if(cues, [&](const Cue* cue) { return cue->id == standing; });
        if (at == cues.end() || at + 1 == cues.end()) {
            break;
        }
        const Cue& after = **(at + 1);
        if (after.follow == Follow::withPrevious) {
            if (after.isEnabled) {
                starting.push_back(after);
            }
            standing = after.id;
            continue;
        }
        if (after.follow == Follow::afterPrevious) {
            follower = after.id;
        }
        break;
    }
    const std::optional<UUID> next =
        heldFollowers_.empty() ? firstManualCue(standing) : std::optional<UUID>(heldFollowers_.front());
    // A late follower may fire after the operator has gone on past it: Next stays ahead then.
    const auto place = [&cues](const std::optional<UUID>& cueID) {
        const auto at = cueID ? std::ranges::find_if(cues, [&](const Cue* cue) { return cue->id == *cueID; }) : cues.end();
        return at - cues.begin();
    };
    if (!asFollower || place(next) >= place(state_.nextCueID)) {
        state_.nextCueID = next;
    }

    const UUID group = UUID::random();
    for (std::size_t index = 0; index < starting.size(); ++index) {
        const Cue& cue = starting[index];
        auto run = std::make_shared<Run>(cue, now());
        // The slide index and background-only request apply to the chosen cue, not to those
        // starting with it.
        if (index == 0) {
            if (requestedSlideIndex) {
                run->slideIndex = *requestedSlideIndex;
            }
            run->isBackgroundOnly = backgroundOnly;
        }
        run->group = group;
        runs_[run->id] = run;
        const bool last = index + 1 == starting.size();
        // The follower hangs on the last cue started, so it waits for that run and not for the
        // others. In a chain of A and B with D after, D is tied to B.
        if (last && follower) {
            afterFinish_[run->id] = *follower;
        } else {
            afterFinish_.erase(run->id);
        }
        visualRoutes_[run->id] = pictureDestinations(cue);
        runOrder_.push_back(run->id);
        state_.lastFiredCueID = cue.id;
        state_.firedCueIDs.insert(cue.id);
        trackSchedule(cue, wallNow());
        log(HistoryEntry::Kind::fired, numberLabel(cue.id) + cue.name);
        startFiredRun(run);
    }
}

void LiveEngine::startFiredRun(const RunPtr& run) {
    const double preWait = run->cue.preWait;
    // A wait that is zero, negative, infinite or NaN counts as none, and the run begins within
    // this call.
    if (!(std::isfinite(preWait) && preWait > 0)) {
        begin(run);
        return;
    }
    run->waitingUntil = now() + QRVNSupport::duration(clampedDelay(preWait));
    // The delayed start happens long after perform has published, so the task publishes for
    // itself. The waiting time is cleared before begin, so the run no longer counts as waiting
    // when it starts.
    run->tasks.push_back(runTask(run, preWait, [](LiveEngine& engine, const RunPtr& waiting) {
        waiting->waitingUntil.reset();
        engine.begin(waiting);
        engine.publish();
    }));
}

// Checks the cue when it falls due, as it may have been removed or disabled since fire noted it.
void LiveEngine::releaseOrHold(const UUID& cueID) {
    const Cue* cue = show_.cue(cueID);
    if (!cue || !cue->isEnabled) {
        return;
    }
    if (!state_.isHeld) {
        fire(Cue(*cue), std::nullopt, false, true);
        return;
    }
    // A cue that comes due twice while held is queued once, so one GO is enough to release it.
    if (std::ranges::find(heldFollowers_, cueID) == heldFollowers_.end()) {
        heldFollowers_.push_back(cueID);
    }
    // Next shows the oldest held cue, the one that go tries first.
    state_.nextCueID = heldFollowers_.front();
    log(HistoryEntry::Kind::mode, "Held for GO: " + cue->name);
}

// Logs each dropped cue before emptying the queue. Next is left alone, so it is up to the caller
// to set it afterwards.
void LiveEngine::discardHeldFollowers(const std::string& reason) {
    for (const UUID& held : heldFollowers_) {
        const Cue* cue = show_.cue(held);
        log(HistoryEntry::Kind::warning,
            "Skipped held cue: " + (cue ? cue->name : std::string("Removed cue")) + " — " + reason);
    }
    heldFollowers_.clear();
}

} // namespace QRVNLiveEngine
