#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNLiveModel/Editing/ShowEditError.hpp"

namespace QRVNLive {

bool AppModel::edit(const ShowEdit& edit) { return !editRefusal(edit).has_value(); }

std::optional<std::string> AppModel::editRefusal(const ShowEdit& edit) {
    if (!show_) {
        return std::string();
    }
    if (history_.isLocked && !landingDrawnSlides_) {
        std::string sentence = QRVNLiveModel::ShowEditError::locked().what();
        setStatus(sentence);
        return sentence;
    }
    std::optional<Show> result;
    // Slides asked for before Show Mode land through it, as an undoable step like any other.
    const bool locked = history_.isLocked;
    history_.isLocked = false;
    try {
        result = history_.apply(edit, *show_);
        history_.isLocked = locked;
    } catch (const std::exception& error) {
        history_.isLocked = locked;
        std::string sentence = error.what();
        setStatus(sentence);
        services_.desktop->beep();
        return sentence;
    }
    historyMutated();
    commit(std::move(*result), edit.touchedCueIDs());
    return std::nullopt;
}

void AppModel::commit(Show show, const std::set<UUID>& touched) {
    const std::optional<Show> previous = show_;
    setShow(std::move(show));
    if (engine_) {
        engine_->apply(*show_, touched);
    }
    std::vector<UUID> closed;
    for (const auto& itemID : slideEditors_) {
        const auto* item = show_->media(itemID);
        if (!item || !item->deck || !item->deck->made) {
            services_.editors->close(itemID);
            setSlideEditorSelection(itemID, std::nullopt);
            closed.push_back(itemID);
            continue;
        }
        const QRVNLiveModel::DeckInfo* before = nullptr;
        if (previous) {
            if (const auto* old = previous->media(itemID); old && old->deck) {
                before = &*old->deck;
            }
        }
        std::optional<UUID> selected;
        if (const auto found = slideEditorSelection_.find(itemID); found != slideEditorSelection_.end()) {
            selected = found->second;
        }
        setSlideEditorSelection(itemID, item->deck->editorSelection(selected, before));
        services_.editors->setTitle(itemID, "Slides — " + item->name);
    }
    for (const auto& itemID : closed) {
        slideEditors_.erase(itemID);
    }
    ++commitGeneration_;
    // A Save As under way lands with it.
    if (!savesAs_.empty()) {
        publishLatestShow();
    }
    saves_->edited();
    scheduleSave();
}

void AppModel::undo() {
    if (!show_) {
        return;
    }
    auto restored = history_.undo(*show_);
    if (!restored) {
        return;
    }
    historyMutated();
    bool pagesRestored = false;
    for (const auto& itemID : slideEditors_) {
        const auto* item = restored->media(itemID);
        if (services_.editors->isVisible(itemID) && item && item->deck && !item->deck->made) {
            pagesRestored = true;
        }
    }
    std::set<UUID> touched;
    for (const auto* cue : show_->allCues()) {
        touched.insert(cue->id);
    }
    commit(std::move(*restored), touched);
    setStatus(pagesRestored ? "Undone — original imported pages restored; slide editor closed" : "Undone");
}

void AppModel::redo() {
    if (!show_) {
        return;
    }
    auto restored = history_.redo(*show_);
    if (!restored) {
        return;
    }
    historyMutated();
    std::set<UUID> touched;
    for (const auto* cue : show_->allCues()) {
        touched.insert(cue->id);
    }
    commit(std::move(*restored), touched);
    setStatus("Redone");
}

void AppModel::setLocked(bool locked) {
    if (locked == history_.isLocked) {
        return;
    }
    if (locked) {
        // What the operator was typing belongs to the show before editing goes off. Slides still
        // being drawn are not waited for: they are stored when they land (landDrawnSlides).
        runPendingEdit();
    }
    history_.isLocked = locked;
    historyMutated();
    if (locked && renaming_) {
        cancelRename();
    }
    setStatus(std::string(locked ? showModeStatus : editModeStatus));
}

void AppModel::stagePendingEdit(const void* owner, std::function<void()> apply) {
    pendingEdit_ = PendingEdit{owner, std::move(apply)};
}

void AppModel::withdrawPendingEdit(const void* owner) {
    if (pendingEdit_ && pendingEdit_->owner == owner) {
        pendingEdit_.reset();
    }
}

void AppModel::runPendingEdit() {
    if (!pendingEdit_) {
        return;
    }
    auto apply = std::move(pendingEdit_->apply);
    pendingEdit_.reset();
    if (apply) {
        apply();
    }
}

// MARK: autosave

void AppModel::scheduleSave() {
    cancelAutosave();
    // A fresh change is a fresh start for the tries of a save that failed.
    saves_->cancelRetry();
    std::weak_ptr<AppModel> weak = weak_from_this();
    saveTimer_ = services_.executor.schedule(QRVNSupport::duration(autosaveDelaySeconds), [weak] {
        if (auto model = weak.lock()) {
            model->saveTimer_.reset();
            emit model->savePendingChanged();
            // While the show's disk can't take it, each edit is kept on this computer too.
            if (model->kept_->active()) {
                model->keepOnThisComputer();
            }
            model->autosaveNow();
        }
    });
    emit savePendingChanged();
    // Each edit starts that wait again: while edits come, a run of them is still kept on this
    // computer within Limits::keptWithin of its first, and "kept" isn't said of it meanwhile.
    if (kept_->active()) {
        kept_->owe([weak] {
            if (auto model = weak.lock()) {
                model->keepOnThisComputer();
            }
        });
        sayKept(changesKeptHere());
    }
}

void AppModel::cancelAutosave() {
    if (!saveTimer_) {
        return;
    }
    services_.executor.cancel(*saveTimer_);
    saveTimer_.reset();
    emit savePendingChanged();
}

void AppModel::autosaveNow() {
    // A show saved elsewhere meanwhile is never saved over unasked: the status line says so.
    if (!show_ || !package_ || saves_->held()) {
        return;
    }
    // The main thread only takes the copy-on-write snapshot; encoding and writing happen on the
    // worker, so a live show does not stall while it saves.
    const auto generation = commitGeneration_;
    const auto showID = show_->id;
    const auto savedFolder = *package_;
    postShowWrite(
        [generation, showID, savedFolder](AppModel& model, const std::optional<WriteFailure>& failure) {
            // Another show opened meanwhile (or the same one from another folder): this save says
            // nothing of it.
            if (!model.show_ || model.show_->id != showID || !model.package_ ||
                !model.package_->holdsSameFolder(savedFolder)) {
                return;
            }
            if (failure) {
                if (failure->changedElsewhere) {
                    model.holdSavesForChange("Autosave failed", failure->sentence);
                } else if (failure->fromSystem && model.saves_->changes()) {
                    model.retrySave("Autosave failed", failure->sentence, failure->diskGone);
                } else {
                    model.saveFailed("Autosave failed: " + failure->sentence);
                }
                return;
            }
            // A change committed while the worker wrote is not in the file yet.
            model.saveLanded(generation == model.commitGeneration_);
        },
        false);
}

void AppModel::drainSaves() {
    looksQueue_->drain();
    saveQueue_->drain();
    kept_->queue().drain();
    for (const auto& [number, run] : savesAs_) {
        run.queue->drain();
    }
}

void AppModel::sayUnsavedAtQuit(const std::string& save) {
    const std::string sentence = unsavedAtQuit(save);
    saveFailed(sentence);
    if (engine_) {
        engine_->warn(sentence);
    }
}

std::string AppModel::unsavedAtQuit(const std::string& save) {
    return "The last changes may not have been saved: " + save +
           " hadn't landed when Quorvane quit, so the show is kept as it was last saved.";
}

std::string AppModel::unsavedAtQuitOnStderr(const std::string& save, bool keptSaid) const {
    // Where the changes are is said once: by the line that says they are kept on this computer.
    if (keptSaid) {
        return "The last changes may not have been saved: " + save + " hadn't landed when Quorvane quit.";
    }
    return unsavedAtQuit(save);
}

} // namespace QRVNLive
