/*
 * Sends commands to the engine and keeps the model's own state in step with them: the selection,
 * the deck shown in the slides view, and the auditions. It also joins the engine's readiness rows
 * with the MIDI ones, and switches the center view when the running deck's cue asks for it.
 * Without an engine the readiness lists are empty and commands go nowhere.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLive/Model/CueDescription.hpp"

namespace QRVNLive {

void AppModel::perform(const EngineCommand& command) {
    using QRVNLiveModel::ClearTarget;
    if (command.get<EngineCommand::Fire>() || command.get<EngineCommand::Go>()) {
        setSlidesDeckCueID(std::nullopt);
    }
    const auto* clear = command.get<EngineCommand::Clear>();
    // Auditions are stopped before the engine is looked for, so this works with no engine too.
    if ((clear && clear->target == ClearTarget::everything) || command.get<EngineCommand::Panic>()) {
        services_.auditions->stopAll();
    }
    // The pending edit lands before the command, and before the next cue is read, since an edit
    // may change which cue that is.
    runPendingEdit();
    const std::optional<UUID> nextBefore = engine_ ? engine_->state().nextCueID : std::nullopt;
    if (!engine_) {
        return;
    }
    // The engine may publish during perform, and a listener may drop it; keep it for the call.
    const auto engine = engine_;
    engine->perform(command);
    // The selection follows a Go only if it stood on the cue that was next. With B selected and
    // next, a Go that makes C next selects C; with D selected, D stays. An engine replaced during
    // the call leaves the selection alone.
    if (command.get<EngineCommand::Go>() && selectedCueID_ == nextBefore && engine_ == engine) {
        if (const auto next = engine->state().nextCueID) {
            setSelectedCueID(next);
        }
    }
}

std::vector<QRVNLiveModel::ReadyItem> AppModel::readyItems() const {
    if (!engine_) {
        return {};
    }
    auto items = engine_->readyItems();
    auto midiItems = services_.midiReadyRows(midi_->settings(), midi_->sources());
    items.insert(items.end(), midiItems.begin(), midiItems.end());
    return items;
}

std::vector<QRVNLiveModel::ReadyItem> AppModel::lastReadyItems() const {
    if (!engine_) {
        return {};
    }
    auto items = engine_->lastReadyItems();
    // The MIDI rows are built anew here as well; only the engine's part is the last result.
    auto midiItems = services_.midiReadyRows(midi_->settings(), midi_->sources());
    items.insert(items.end(), midiItems.begin(), midiItems.end());
    return items;
}

void AppModel::recheckReady() {
    if (engine_) {
        engine_->recheckReady();
    }
}

void AppModel::followOperatorView() {
    if (!engine_) {
        return;
    }
    const auto& state = engine_->state();
    const QRVNLiveModel::RunningCue* active = nullptr;
    std::set<UUID> running;
    for (const auto& run : state.running) {
        running.insert(run.id);
        // Matched by cue, but remembered as a run, so two runs of one cue have separate ids for
        // the follow to compare. If several match, the last in the list is taken.
        if (state.activeDeckCueID && run.cueID == *state.activeDeckCueID) {
            active = &run;
        }
    }
    std::optional<QRVNLiveModel::CueOperatorView> requested;
    if (active && show_) {
        if (const auto* cue = show_->cue(active->cueID)) {
            requested = cue->operatorView;
        }
    }
    const auto activeRunID = active ? std::optional(active->id) : std::nullopt;
    const auto activeCueID = active ? std::optional(active->cueID) : std::nullopt;
    const auto answer = operatorViewFollow_.update(activeRunID, running, requested);
    // No answer means the view stays where the operator has it.
    if (!answer) {
        return;
    }
    // Raised only around these setters, so the view changes made here can be told from others.
    applyingOperatorView_ = true;
    if (*answer == QRVNLiveModel::CueOperatorView::slides) {
        setSlidesDeckCueID(activeCueID);
        setCenter(CenterView::slides);
    } else {
        setCenter(CenterView::cues);
    }
    applyingOperatorView_ = false;
}

std::string AppModel::describe(const QRVNLiveModel::Cue& cue) const {
    return CueDescription::describe(cue, show_ ? &*show_ : nullptr);
}

std::string AppModel::length(const QRVNLiveModel::Cue& cue) const {
    return CueDescription::length(cue, show_ ? &*show_ : nullptr);
}

} // namespace QRVNLive
