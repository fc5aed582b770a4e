#pragma once

#include "QRVNShowCore/Editor/ShowEditCommand.hpp"
#include "QRVNShowCore/Editor/ShowEditIDSet.hpp"
#include "QRVNShowCore/Editor/ShowEditPreflight.hpp"
#include "QRVNShowCore/Editor/ShowEditRecord.hpp"
#include "QRVNShowCore/Editor/ShowEditingError.hpp"
#include "QRVNShowCore/Editor/ShowWorkspaceMode.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNShowCore/Document/ShowDocument.hpp"
#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"

#include <string>
#include <vector>

namespace QRVNShowCore {

// Owns one ShowDocument and changes it under the workspace mode's rules. Every change is made on a
// copy and kept only when the result validates and differs, so a refused call leaves document, undo
// and redo stacks and log exactly as they were. Undo frames hold whole documents; the document's
// shared lists keep that to the chunks a change touched.
//
// Nothing here waits: call it on the thread that owns the show (the executor thread). The caller
// passes the ids of the cues and timers that are running; the editor knows nothing of the scheduler.
// Not the live model's ShowEdit / EditHistory.
class ShowEditor {
public:
    // The document is taken as it is, not validated. Record ids come from `identifiers`.
    ShowEditor(ShowDocument show, ShowWorkspaceMode mode, ShowIdentifierSource identifiers = randomIdentifiers());

    ShowDocument document() const { return show_; }
    // Every change that took effect, oldest first.
    std::vector<ShowEditRecord> editHistory() const { return records_; }
    ShowWorkspaceMode workspaceMode() const { return mode_; }
    void setWorkspaceMode(ShowWorkspaceMode mode) { mode_ = mode; }

    // Throws ShowEditingError; an error of the command step that is not about the show's validity
    // passes through unchanged.
    ShowEditRecord apply(const ShowEditCommand& command, ShowEditIntent intent, const ShowEditPreflight& preflight,
                         const ShowEditIDSet& activeTimerIDs, ShowDate at);
    ShowEditRecord undo(const ShowEditIDSet& activeCueIDs, const ShowEditIDSet& activeTimerIDs, ShowDate at);
    ShowEditRecord redo(const ShowEditIDSet& activeCueIDs, const ShowEditIDSet& activeTimerIDs, ShowDate at);
    // Takes a whole document changed elsewhere, exactly as given (its own modification time too).
    ShowEditRecord adoptExternalTransaction(ShowDocument show, std::string summary, ShowEditIDSet affectedIDs);

    // The next modification time after `previous` for an edit made at `at`: `at` when it is later
    // than `previous` rounded down to a whole second plus one, else that time. An `at` that is not
    // a finite number counts as not later.
    static ShowDate nextModificationTime(ShowDate previous, ShowDate at);

    // How many frames each stack holds, for callers that enable their undo and redo buttons.
    std::size_t undoCount() const { return undoFrames_.size(); }
    std::size_t redoCount() const { return redoFrames_.size(); }

private:
    struct HistoryFrame {
        ShowDocument before;
        ShowDocument after;
        ShowEditRecord record;
        // Whether `before` passed the validation (`after` always has).
        bool beforeValidated = false;
    };

    enum class Direction { undo, redo };

    ShowEditRecord step(Direction direction, const ShowEditIDSet& activeCueIDs, const ShowEditIDSet& activeTimerIDs,
                        ShowDate at);
    void checkFrameMayBeReplayed(const HistoryFrame& frame, const ShowEditIDSet& activeCueIDs,
                                 const ShowEditIDSet& activeTimerIDs) const;
    // Carries one command out on `document` and returns the ids it touched. New ids (duplicated
    // cues and actions) come from the editor's identifier source.
    ShowEditIDSet mutate(ShowDocument& document, const ShowEditCommand& command) const;

    ShowDocument show_;
    // The current document has passed the validation. Validation depends on the document alone, so
    // a document it passed is not checked again (which halves the cost of an edit on a large show).
    bool showValidated_ = false;
    ShowWorkspaceMode mode_;
    ShowIdentifierSource identifiers_;
    std::vector<HistoryFrame> undoFrames_;
    std::vector<HistoryFrame> redoFrames_;
    std::vector<ShowEditRecord> records_;
};

} // namespace QRVNShowCore
