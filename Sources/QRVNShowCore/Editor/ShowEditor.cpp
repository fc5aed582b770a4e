/*
 * Guards a show document and is where edits to it are accepted, logged, undone and redone. An edit
 * passes the mode and quick-change checks, is made on a copy, validated and compared, and only
 * then replaces the current show. Each accepted change leaves a frame with the document before and
 * after it; undo and redo move that frame between two stacks and restore one of its snapshots.
 * Records are only ever appended, so an undo adds an entry to the log and does not take one away.
 */
#include "QRVNShowCore/Editor/ShowEditor.hpp"

#include <cmath>
#include <utility>

namespace QRVNShowCore {

ShowEditor::ShowEditor(ShowDocument show, ShowWorkspaceMode mode, ShowIdentifierSource identifiers)
    : show_(std::move(show)), mode_(mode), identifiers_(std::move(identifiers)) {}

// The result is later than the previous time even if the clock stood still or went back. With a
// previous time of 100.4, an edit at 100.9 gets 101, because 100.9 is not past the next whole
// second, while an edit at 101.5 keeps 101.5.
ShowDate ShowEditor::nextModificationTime(ShowDate previous, ShowDate at) {
    // Seconds since 2001 and since 1970 differ by a whole number, so rounding down either gives the
    // same moment; the smaller number keeps more of the fraction.
    const ShowDate floorPlusOne{std::floor(previous.secondsSinceReferenceDate) + 1};
    // A time that is not finite would make the show unsavable.
    if (std::isfinite(at.secondsSinceReferenceDate) && at > floorPlusOne) {
        return at;
    }
    return floorPlusOne;
}

// The checks run from cheap to costly and throw before a member holding the show or its history is
// changed. In Show mode a routine edit is refused whatever its kind.
ShowEditRecord ShowEditor::apply(const ShowEditCommand& command, ShowEditIntent intent,
                                 const ShowEditPreflight& preflight, const ShowEditIDSet& activeTimerIDs, ShowDate at) {
    const bool structural = command.isStructural();
    if (mode_ == ShowWorkspaceMode::show && intent == ShowEditIntent::routine) {
        throw ShowEditingError::structuralEditingLocked();
    }
    if (intent == ShowEditIntent::quickChange) {
        if (!command.isQuickChangeSafe()) {
            throw ShowEditingError::commandNotAllowedAsQuickChange();
        }
        // An active timer may not be replaced while in Show mode, even though timer updates are
        // otherwise allowed as quick changes.
        if (const auto* upsert = command.as<ShowEditCommand::UpsertTimer>();
            upsert && mode_ == ShowWorkspaceMode::show && activeTimerIDs.contains(upsert->timer.id)) {
            throw ShowEditingError::commandNotAllowedAsQuickChange();
        }
        switch (preflight.preflightCase()) {
        // A quick change needs a preflight that really passed, so a verdict of notRequired is
        // refused as well.
        case ShowEditPreflight::Case::notRequired: throw ShowEditingError::preflightRequired();
        case ShowEditPreflight::Case::blocked: throw ShowEditingError::preflightBlocked(preflight.reason());
        case ShowEditPreflight::Case::passed: break;
        }
    }

    // The change is made on a copy, so whatever the step had done before it failed is simply dropped.
    ShowDocument changed = show_;
    ShowEditIDSet affectedIDs;
    try {
        // The current show is checked once, before the first edit builds on it, so a fault it
        // already had also surfaces as invalidGraph. Afterwards the flag stays true, because each
        // later state was validated before it was stored.
        if (!showValidated_) {
            show_.validateForPersistence();
            showValidated_ = true;
        }
        affectedIDs = mutate(changed, command);
        changed.validateForPersistence();
    } catch (const ShowValidationError& error) {
        throw ShowEditingError::invalidGraph(error);
    }
    // Compared before the new modification time is set, so that the time alone cannot count as a
    // change.
    if (changed == show_) {
        throw ShowEditingError::noChange();
    }

    changed.modifiedAt = nextModificationTime(show_.modifiedAt, at);
    ShowEditRecord record{identifiers_(), changed.modifiedAt, intent, std::string(command.summary()),
                          std::move(affectedIDs), structural};
    // Both snapshots are copied before the changed show is moved into place. The frame can state
    // that its earlier document is valid, since that was established above.
    undoFrames_.push_back(HistoryFrame{show_, changed, record, true});
    // A new edit starts from the current show, so the undone changes no longer follow on from it.
    redoFrames_.clear();
    records_.push_back(record);
    show_ = std::move(changed);
    return record;
}

void ShowEditor::checkFrameMayBeReplayed(const HistoryFrame& frame, const ShowEditIDSet& activeCueIDs,
                                         const ShowEditIDSet& activeTimerIDs) const {
    // Collects every active id the change touched, so the error can name them all and not just the
    // first. This runs before the mode check, so in Show mode an active item is reported in
    // preference to the lock. Redo goes through it too.
    ShowEditIDSet touchedActive;
    for (const auto& id : frame.record.affectedIDs) {
        if (activeCueIDs.contains(id) || activeTimerIDs.contains(id)) {
            touchedActive.insert(id);
        }
    }
    if (!touchedActive.empty()) {
        throw ShowEditingError::unsafeUndo(std::move(touchedActive));
    }
    if (mode_ == ShowWorkspaceMode::show && frame.record.intent != ShowEditIntent::quickChange) {
        throw ShowEditingError::structuralEditingLocked();
    }
}

ShowEditRecord ShowEditor::step(Direction direction, const ShowEditIDSet& activeCueIDs,
                                const ShowEditIDSet& activeTimerIDs, ShowDate at) {
    // The same code serves both directions by swapping the roles of the stacks. The frame itself
    // crosses over unchanged, so it can be undone and redone repeatedly.
    auto& from = direction == Direction::undo ? undoFrames_ : redoFrames_;
    auto& to = direction == Direction::undo ? redoFrames_ : undoFrames_;
    if (from.empty()) {
        throw direction == Direction::undo ? ShowEditingError::nothingToUndo() : ShowEditingError::nothingToRedo();
    }
    // Checked before anything moves, so a refusal leaves both stacks as they were.
    checkFrameMayBeReplayed(from.back(), activeCueIDs, activeTimerIDs);

    HistoryFrame frame = std::move(from.back());
    from.pop_back();
    ShowDocument restored = direction == Direction::undo ? frame.before : frame.after;
    // Counts on from the current show and not from the snapshot. If the show stands at 205 and the
    // snapshot at 200, an undo at 203.5 is stamped 206, so the time never goes back.
    restored.modifiedAt = nextModificationTime(show_.modifiedAt, at);

    // The summary is taken from the original edit's record, so prefixes do not pile up: "Undo:
    // Rename show" is followed by "Redo: Rename show".
    ShowEditRecord record{identifiers_(), restored.modifiedAt, frame.record.intent,
                          (direction == Direction::undo ? "Undo: " : "Redo: ") + frame.record.summary,
                          frame.record.affectedIDs, frame.record.isStructural};
    show_ = std::move(restored);
    // A later snapshot was validated before its frame was made. An earlier one may not have been
    // if the frame came from an adopted document, so its own flag is restored and the next edit
    // checks it if needed.
    showValidated_ = direction == Direction::undo ? frame.beforeValidated : true;
    to.push_back(std::move(frame));
    records_.push_back(record);
    return record;
}

ShowEditRecord ShowEditor::undo(const ShowEditIDSet& activeCueIDs, const ShowEditIDSet& activeTimerIDs, ShowDate at) {
    return step(Direction::undo, activeCueIDs, activeTimerIDs, at);
}

ShowEditRecord ShowEditor::redo(const ShowEditIDSet& activeCueIDs, const ShowEditIDSet& activeTimerIDs, ShowDate at) {
    return step(Direction::redo, activeCueIDs, activeTimerIDs, at);
}

// Takes over a whole document changed elsewhere as one undoable step. It must have the same show
// id, and it keeps its own modification time. The record is routine and structural, so this step
// cannot be undone or redone in Show mode.
ShowEditRecord ShowEditor::adoptExternalTransaction(ShowDocument show, std::string summary,
                                                    ShowEditIDSet affectedIDs) {
    if (mode_ == ShowWorkspaceMode::show) {
        throw ShowEditingError::structuralEditingLocked();
    }
    if (show.id != show_.id) {
        throw ShowEditingError::identityMismatch(show.id);
    }
    try {
        show.validateForPersistence();
    } catch (const ShowValidationError& error) {
        throw ShowEditingError::invalidGraph(error);
    }
    if (show == show_) {
        throw ShowEditingError::noChange();
    }

    ShowEditRecord record{identifiers_(), show.modifiedAt, ShowEditIntent::routine, std::move(summary),
                          std::move(affectedIDs), true};
    // Stores whether the outgoing show had been validated, which may not be so if no edit was
    // applied yet.
    undoFrames_.push_back(HistoryFrame{show_, show, record, showValidated_});
    redoFrames_.clear();
    records_.push_back(record);
    show_ = std::move(show);
    showValidated_ = true;
    return record;
}

} // namespace QRVNShowCore
