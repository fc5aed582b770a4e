#include "QRVNLive/Inspector/CommitTextState.hpp"

#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive {

CommitTextState::CommitTextState(AppModel& model, QString text, Commit onCommit)
    : core_(std::make_shared<Core>(Core{&model, text, std::move(onCommit), false, {}})), text_(text),
      draft_(std::move(text)) {}

CommitTextState::~CommitTextState() { core_->model->withdrawPendingEdit(core_.get()); }

void CommitTextState::Core::deliver(const QString& value) {
    committed = value;
    std::optional<QString> refusal = onCommit ? onCommit(value) : std::nullopt;
    warning = refusal.has_value();
    if (refusal) {
        model->setStatus(refusal->toStdString());
    }
    if (changed) {
        changed();
    }
}

void CommitTextState::setText(const QString& text) {
    const bool differs = text != text_;
    // Focus alone is no typing: an untouched draft follows, so its focus leaving hands back nothing.
    const bool untouched = draft_ == text_;
    text_ = text;
    core_->committed = text;
    if (differs) {
        core_->warning = false;
    }
    if (!focused_ || untouched) {
        draft_ = text;
    }
    if (core_->changed) {
        core_->changed();
    }
}

void CommitTextState::edit(const QString& draft) {
    draft_ = draft;
    if (!focused_) {
        return;
    }
    const void* owner = core_.get();
    if (draft_ == text_) {
        // Back at the stored text: nothing of ours is left to commit.
        core_->model->withdrawPendingEdit(owner);
        return;
    }
    core_->model->stagePendingEdit(owner, [core = core_, value = draft_] {
        if (value != core->committed) {
            core->deliver(value);
        }
    });
}

void CommitTextState::discard() {
    core_->model->withdrawPendingEdit(core_.get());
    focused_ = false;
    draft_ = core_->committed;
}

void CommitTextState::focusIn() { focused_ = true; }

void CommitTextState::commitDraft() {
    core_->model->withdrawPendingEdit(core_.get());
    if (draft_ == core_->committed) {
        return;
    }
    core_->deliver(draft_);
    // Editing is over: the field shows what the owner stored (a clamped or unchanged value), but
    // keeps text that did not read, marked, so the operator can mend it.
    if (!core_->warning && draft_ != text_) {
        draft_ = text_;
        core_->committed = text_;
        if (core_->changed) {
            core_->changed();
        }
    }
}

void CommitTextState::focusOut() {
    if (!focused_) {
        return;
    }
    focused_ = false;
    commitDraft();
}

void CommitTextState::finish() {
    focused_ = false;
    commitDraft();
}

} // namespace QRVNLive
