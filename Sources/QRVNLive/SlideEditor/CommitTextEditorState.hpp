#pragma once

// The multi-line committing editor's rules apart from its widget: the draft, the owner's text and
// the pending edit left with the app model while the operator types. No key commits; the owner
// hears of the draft when focus leaves or when the app model runs the pending edit first. Main
// thread only.

#include <QString>

#include <functional>

namespace QRVNLive {

class AppModel;

class CommitTextEditorState {
public:
    // Holds no widget: the app model may run it after the editor is gone.
    using Commit = std::function<void(const QString&)>;

    CommitTextEditorState(AppModel& model, QString text, Commit onCommit);
    // Withdraws its own pending edit; what is left typed goes nowhere (see commitIfChanged).
    ~CommitTextEditorState();
    CommitTextEditorState(const CommitTextEditorState&) = delete;
    CommitTextEditorState& operator=(const CommitTextEditorState&) = delete;

    const QString& draft() const { return draft_; }
    const QString& text() const { return text_; }
    bool isFocused() const { return focused_; }
    bool showsPlaceholder() const { return draft_.isEmpty(); }

    // The owner's value changed: the draft follows unless the operator is typing.
    void setText(const QString& text);
    // The operator changed the draft.
    void edit(const QString& draft);
    void focusIn();
    // Focus left: its own pending edit goes unrun, and a changed draft reaches the owner once.
    void focusOut();
    // The editor is about to show another box or slide: a changed draft reaches its own owner.
    void commitIfChanged();

private:
    AppModel& model_;
    QString text_;
    QString draft_;
    Commit onCommit_;
    bool focused_ = false;
};

} // namespace QRVNLive
