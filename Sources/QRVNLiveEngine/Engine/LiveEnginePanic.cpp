/*
 * Handles the panic button and the safe slide. A first press fades everything and notes in
 * panicFaded_ what was there; when the fade is over, settlePanic stops just what was noted. A
 * second press in time goes to stopEverything, which clears all of it without that note.
 * setHolding reads and changes the same note, so that a safe slide raised again during the fade
 * survives it.
 */
#include "QRVNLiveEngine/Engine/LiveEngine.hpp"


#include <QPointer>

namespace QRVNLiveEngine {

using QRVNLiveModel::HistoryEntry;
using QRVNLiveModel::MessageTarget;
using QRVNLiveModel::PanicState;
using QRVNShowStage::SceneColor;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;

namespace {
constexpr double holdingDissolve = 0.6;

// Ends what a run plays at once, without a fade and without its follower.
void silence(Run& run) {
    // Tasks are cancelled before the players stop, so that a step still scheduled finds itself
    // cancelled rather than playing on.
    run.cancelTasks();
    for (AudioPlayback* playback : run.allAudio()) {
        playback->player->stop();
    }
    if (run.video) {
        run.video->pause();
    }
    // Closed directly rather than through endNetworkInput, which could leave a fading tail behind.
    if (run.ndi) {
        run.ndi->close();
    }
    if (run.ndiAudio) {
        run.ndiAudio->stop();
    }
}
} // namespace

void LiveEngine::panic() {
    cancelPlaybackGroup();
    outputs_->clearDiagnostics();
    // The second-press window is measured on the monotonic clock; the state shows its wall-clock end.
    if (!state_.panic.isIdle() && panicWindowEnd_ && now() < *panicWindowEnd_) {
        // Without this the pending settle would still run after the hard stop.
        if (panicTask_) {
            panicTask_->cancel();
        }
        stopEverything(0);
        state_.panic = PanicState::idle();
        log(HistoryEntry::Kind::panic, "Panic — hard stop");
        return;
    }
    log(HistoryEntry::Kind::panic, "Panic — fading everything out");
    heldFollowers_.clear();
    afterFinish_.clear();
    state_.panic = PanicState::fading(wallNow() + QRVNSupport::duration(panicWindow));
    panicWindowEnd_ = now() + QRVNSupport::duration(panicWindow);
    // Comes before the loop over the runs: the tails that endNetworkInput adds there already have
    // the panic's fade and need no second one.
    fadeNetworkTails(panicFade);

    // Only what fades now is stopped when the fade is over: cues fired, the safe slide raised
    // and messages sent during the fade stay.
    PanicFaded faded;
    faded.stageMessage = state_.stageMessage.has_value();
    faded.audienceMessage = state_.audienceMessage.has_value();
    faded.holding = state_.holdingOn;
    for (const auto& placed : stack_.allEntries()) {
        faded.layers.insert(placed.entry.layerID);
    }
    for (const auto& [id, surface] : surfaces_) {
        faded.surfaces.insert(id);
    }
    // The runs are only faded here. They stay registered until settlePanic removes them.
    for (const RunPtr& run : activeRuns()) {
        faded.runs.insert(run->id);
        stopStream(run, panicFade);
        // The network poll ends with the run's tasks before its receiver is moved into a tail, so
        // only the tail drains it from then on.
        run->cancelTasks();
        endNetworkInput(*run, panicFade);
        for (AudioPlayback* playback : run->allAudio()) {
            playback->isFadingOut = true;
            playback->player->fadeVolume(0, panicFade);
        }
        if (run->video) {
            rampVideo(run->video, 0, panicFade);
        }
    }
    panicFaded_ = std::move(faded);
    stack_.clearAll(panicFade);
    panicTask_ = after(panicFade, [self = QPointer<LiveEngine>(this)] {
        if (!self) {
            return;
        }
        self->settlePanic();
        self->state_.panic = PanicState::idle();
        self->publish();
    });
}

void LiveEngine::settlePanic() {
    if (!panicFaded_) {
        return;
    }
    // Taken out and reset before anything is stopped. A moved-from optional still counts as
    // filled, so without the reset the fade would look unsettled to setHolding.
    const PanicFaded faded = std::move(*panicFaded_);
    panicFaded_.reset();
    outputs_->clearDiagnostics();
    for (const RunPtr& run : activeRuns()) {
        // If A and B were playing at the press and C was fired during the fade, only A and B are
        // noted, and C plays on.
        if (!faded.runs.contains(run->id)) {
            continue;
        }
        silence(*run);
        if (run->stream && !run->simulated && streamRemote_) {
            streamRemote_->pause(*run->stream, [](std::optional<StreamError>) {});
        }
        runs_.erase(run->id);
        std::erase(runOrder_, run->id);
        afterFinish_.erase(run->id);
        dippers_.erase(run->id);
        // The timer and the active deck are dropped only if they belong to this run; a newer cue
        // may have taken them during the fade.
        if (timer_ && timer_->runID == run->id) {
            timer_.reset();
        }
        if (activeDeckRunID_ == run->id) {
            activeDeckRunID_.reset();
        }
    }
    // The change is made on a copy and handed over once through setSurfaces. A noted surface that
    // has already gone is simply not found.
    VideoPlayerMap surfaces = surfaces_;
    for (const UUID& id : faded.surfaces) {
        if (const auto found = surfaces.find(id); found != surfaces.end()) {
            found->second->pause();
            surfaces.erase(found);
        }
    }
    setSurfaces(std::move(surfaces));
    // Cleared by the noted ids and not by kind, so an entry added later under its own id stays.
    for (const UUID& layer : faded.layers) {
        stack_.clearLayer(layer, 0);
    }
    if (faded.holding) {
        state_.holdingOn = false;
    }
    if (faded.stageMessage) {
        clearMessage(MessageTarget::stage);
    }
    if (faded.audienceMessage) {
        clearMessage(MessageTarget::audience);
    }
}

// The fade applies to the pictures on the stack alone. Runs, surfaces and network sound stop at
// once whatever its value.
void LiveEngine::stopEverything(double fade) {
    panicFaded_.reset();
    cancelPlaybackGroup();
    outputs_->clearDiagnostics();
    for (const RunPtr& run : activeRuns()) {
        silence(*run);
        if (run->stream && !run->simulated && streamRemote_) {
            streamRemote_->pause(*run->stream, [](std::optional<StreamError>) {});
        }
    }
    for (const auto& [id, surface] : surfaces_) {
        surface->pause();
    }
    runs_.clear();
    runOrder_.clear();
    afterFinish_.clear();
    heldFollowers_.clear();
    visualRoutes_.clear();
    supersededDestinations_.clear();
    dippers_.clear();
    // Ramps are cancelled before the map is emptied, since afterwards nothing here could reach
    // them.
    for (const auto& [id, ramp] : videoRamps_) {
        ramp.cancel();
    }
    videoRamps_.clear();
    videoRampTokens_.clear();
    // Tails belong to inputs their runs have already let go of, so silencing the runs above
    // doesn't reach them.
    stopNetworkTails();
    keptSurfaces_.clear();
    setSurfaces({});
    timer_.reset();
    activeDeckRunID_.reset();
    stack_.clearAll(finiteFade(fade));
    state_.holdingOn = false;
    clearMessage(MessageTarget::stage);
    clearMessage(MessageTarget::audience);
}

void LiveEngine::setHolding(bool on) {
    if (on) {
        outputs_->clearDiagnostics();
    }
    // During a panic fade the safe slide's picture is dissolving: raising it again brings it back.
    const bool fadedAway = panicFaded_ && panicFaded_->holding;
    // While the slide dissolves in a panic, holdingOn is still true but the slide counts as down.
    // Asking for it raises it anew, and asking for it to go returns early and lets the dissolve
    // finish.
    const bool up = state_.holdingOn && !fadedAway;
    if (on == up) {
        return;
    }
    // Taken out of the note, or settlePanic would set holdingOn to false under the slide just
    // raised.
    if (fadedAway) {
        panicFaded_->holding = false;
    }
    state_.holdingOn = on;
    if (!on) {
        stack_.clearKind(LayerKind::holding, holdingDissolve);
        log(HistoryEntry::Kind::holding, "Safe slide down");
        return;
    }
    std::optional<QImage> picture;
    const QRVNLiveModel::HoldingScreen& holding = show_.holding;
    if (holding.mediaID) {
        if (const auto* item = show_.media(*holding.mediaID)) {
            // Up at once with the title card while the picture is read, which then takes its place.
            picture = loadImage(item->fileName, [self = QPointer<LiveEngine>(this), name = item->fileName] {
                // The slide may have been lowered while the file was being read, and then the
                // picture must not be put up.
                if (!self || !self->state_.holdingOn) {
                    return;
                }
                // Asks by name again: during this callback the lookup answers with the result that
                // has just landed. If the read failed, the title card stays.
                if (const auto landed = self->loadImage(name)) {
                    self->stack_.update(SceneContent::still(StillImage::make(UUID::random(), *landed)),
                                        LayerKind::holding, std::nullopt);
                }
            });
        }
    }
    // Reached both when no picture is set and when it is still being read. An empty title falls
    // back to the show's own.
    if (!picture) {
        const std::string& title = holding.title.empty() ? show_.title.str() : holding.title;
        picture = makeHoldingCard ? makeHoldingCard(title, holding.subtitle) : std::nullopt;
    }
    // When neither picture can be drawn the audience sees black, never the show underneath.
    const SceneContent content = picture ? SceneContent::still(StillImage::make(UUID::random(), *picture))
                                         : SceneContent::color(SceneColor::black);
    // Shown without a run id, so the slide belongs to no cue and isn't tied to any run's end.
    stack_.show(content, LayerKind::holding, std::nullopt, holdingDissolve, SceneScaling::fit, std::nullopt);
    log(HistoryEntry::Kind::holding, "Safe slide up");
    if (!picture) {
        log(HistoryEntry::Kind::warning, "Safe slide picture couldn't be drawn — showing black");
    }
}

} // namespace QRVNLiveEngine
