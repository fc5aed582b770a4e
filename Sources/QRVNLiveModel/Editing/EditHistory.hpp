#pragma once

// Snapshot undo and redo of the open show, and the Show Mode lock on editing. Each step keeps a
// whole Show; shows share their unchanged parts, so 100 steps cost little more than the changes.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Editing/ShowEdit.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace QRVNLiveModel {

class EditHistory {
public:
    static constexpr std::int64_t applicationLimit = 100;

    // A limit below 1 counts as 1.
    explicit EditHistory(std::int64_t limit = applicationLimit);

    const std::vector<Show>& undoStack() const { return undoStack_; }
    const std::vector<Show>& redoStack() const { return redoStack_; }
    std::int64_t limit() const { return limit_; }

    // While true, edits, undo and redo are refused; the steps are kept for later.
    bool isLocked = false;

    bool canUndo() const { return !isLocked && !undoStack_.empty(); }
    bool canRedo() const { return !isLocked && !redoStack_.empty(); }

    // The show to keep, or throws ShowEditError (locked, or the edit's own refusal) and changes
    // nothing. An edit that changes nothing returns `show` and keeps both stacks.
    Show apply(const ShowEdit& edit, const Show& show);
    // The show to go back to or forward to; absent when locked or there is none.
    std::optional<Show> undo(const Show& current);
    std::optional<Show> redo(const Show& current);
    // Every step kept, changed by `change` (the media a copy stored under other names), so an undo
    // or a redo never brings back a path the show no longer has.
    void rewrite(const std::function<Show(const Show&)>& change);

private:
    std::vector<Show> undoStack_;
    std::vector<Show> redoStack_;
    std::int64_t limit_;
};

} // namespace QRVNLiveModel
