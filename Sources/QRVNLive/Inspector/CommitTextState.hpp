#pragma once

// The committing text field's rules apart from any widget: a draft the operator types, the text
// last known to be in the owner's hands, and the pending edit left with the app model while typing.
// One typed value reaches the owner once, however many of Return, focus loss, an outside click and
// the app model's pending-edit run see it. Main thread only.

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace QRVNLive {

class AppModel;

class CommitTextState {
public:
    // Called with the draft as typed; answers a sentence when the text does not read, which goes
    // to the status line and marks the field.
    using Commit = std::function<std::optional<QString>(const QString&)>;

    CommitTextState(AppModel& model, QString text, Commit onCommit);
    // Withdraws its own pending edit: a draft never outlives its field.
    ~CommitTextState();
    CommitTextState(const CommitTextState&) = delete;
    CommitTextState& operator=(const CommitTextState&) = delete;

    const QString& draft() const { return draft_; }
    const QString& committed() const { return core_->committed; }
    const QString& text() const { return text_; }
    bool isFocused() const { return focused_; }
    // True after a commit the owner could not read, until the next commit or stored change.
    bool isWarning() const { return core_->warning; }

    // The owner stored a new value: it is committed; the draft follows unless the field has focus
    // and was typed in.
    void setText(const QString& text);
    void setCommit(Commit onCommit) { core_->onCommit = std::move(onCommit); }
    // A keystroke while focused (or a programmatic edit).
    void edit(const QString& draft);
    void focusIn();
    // Focus left for any reason: commits a changed draft.
    void focusOut();
    // Return or an outside click: commits a changed draft and ends editing. Once committed the
    // draft shows the stored text again, unless the text did not read.
    void finish();
    // The field is thrown away: its draft and pending edit go with it.
    void discard();
    // Called whenever draft, committed or the warning changed, for the widget to follow.
    void setChanged(std::function<void()> changed) { core_->changed = std::move(changed); }

private:
    struct Core {
        AppModel* model;
        QString committed;
        Commit onCommit;
        bool warning = false;
        std::function<void()> changed;
        void deliver(const QString& value);
    };
    void commitDraft();

    std::shared_ptr<Core> core_;
    QString text_;
    QString draft_;
    bool focused_ = false;
};

} // namespace QRVNLive
