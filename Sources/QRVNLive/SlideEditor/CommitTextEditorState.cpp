/*
 * Keeps the typed draft apart from the owner's text: while focused, a differing draft is staged
 * with the app model, and losing focus withdraws that and calls the owner directly.
 */
#include "QRVNLive/SlideEditor/CommitTextEditorState.hpp"

#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

CommitTextEditorState::CommitTextEditorState(AppModel& model, QString text, Commit onCommit)
    : model_(model), text_(text), draft_(std::move(text)), onCommit_(std::move(onCommit)) {}

CommitTextEditorState::~CommitTextEditorState() { model_.withdrawPendingEdit(this); }

void CommitTextEditorState::setText(const QString& text) {
    text_ = text;
    if (!focused_) {
        draft_ = text;
    }
}

void CommitTextEditorState::edit(const QString& draft) {
    draft_ = draft;
    if (!focused_) {
        return;
    }
    if (draft_ == text_) {
        // Typed back to what is stored: nothing of ours is waiting any more.
        model_.withdrawPendingEdit(this);
        return;
    }
    // The callback and the words are copied in, so running this later never touches this object.
    model_.stagePendingEdit(this, [commit = onCommit_, value = draft_] {
        if (commit) {
            commit(value);
        }
    });
}

void CommitTextEditorState::focusIn() { focused_ = true; }

void CommitTextEditorState::focusOut() {
    if (!focused_) {
        return;
    }
    focused_ = false;
    commitIfChanged();
}

void CommitTextEditorState::commitIfChanged() {
    model_.withdrawPendingEdit(this);
    if (draft_ != text_ && onCommit_) {
        const QString value = draft_;
        // Set before the callback, so a call back into commitIfChanged finds nothing changed and
        // does not commit twice.
        text_ = value;
        onCommit_(value);
    }
}

} // namespace QRVNLive
