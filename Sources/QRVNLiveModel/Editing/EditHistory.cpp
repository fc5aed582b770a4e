/*
 * Keeps undo and redo as two stacks of whole shows. The current show is on neither stack: the
 * caller passes it in and must keep the show it gets back, or the stacks no longer match what is
 * open.
 */
#include "QRVNLiveModel/Editing/EditHistory.hpp"

#include <algorithm>

namespace QRVNLiveModel {

EditHistory::EditHistory(std::int64_t limit) : limit_(std::max<std::int64_t>(limit, 1)) {}

Show EditHistory::apply(const ShowEdit& edit, const Show& show) {
    if (isLocked)
        throw ShowEditError::locked();
    Show edited = edit.apply(show);
    if (edited == show)
        return show;
    undoStack_.push_back(show);
    // With a limit of 100, the 101st edit drops the oldest step. Undo and redo only move steps
    // between the stacks, so nothing else needs trimming.
    if (static_cast<std::int64_t>(undoStack_.size()) > limit_)
        undoStack_.erase(undoStack_.begin());
    redoStack_.clear();
    return edited;
}

std::optional<Show> EditHistory::undo(const Show& current) {
    if (!canUndo())
        return std::nullopt;
    Show previous = std::move(undoStack_.back());
    undoStack_.pop_back();
    redoStack_.push_back(current);
    return previous;
}

std::optional<Show> EditHistory::redo(const Show& current) {
    if (!canRedo())
        return std::nullopt;
    Show next = std::move(redoStack_.back());
    redoStack_.pop_back();
    undoStack_.push_back(current);
    return next;
}

void EditHistory::rewrite(const std::function<Show(const Show&)>& change) {
    for (std::vector<Show>* steps : {&undoStack_, &redoStack_})
        for (Show& step : *steps)
            step = change(step);
}

} // namespace QRVNLiveModel
