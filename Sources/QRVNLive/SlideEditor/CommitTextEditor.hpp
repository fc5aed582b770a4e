#pragma once

// The panel's multi-line editor: a draft over the owner's text, written when focus leaves or when
// the app model runs its pending edit first. Return is a line break; no key commits.

#include "QRVNLive/SlideEditor/CommitTextEditorState.hpp"

#include <QWidget>

class QPlainTextEdit;

namespace QRVNLive {

class CommitTextEditor final : public QWidget {
    Q_OBJECT

public:
    CommitTextEditor(AppModel& model, const QString& text, const QString& placeholder, int heightPoints,
                     CommitTextEditorState::Commit onCommit, QWidget* parent = nullptr);
    ~CommitTextEditor() override;

    void setText(const QString& text);
    // Before the editor goes to another box or slide: a changed draft reaches its own owner.
    void commitIfChanged() { state_.commitIfChanged(); }
    const CommitTextEditorState& state() const { return state_; }
    QPlainTextEdit* editor() const { return edit_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showDraft();

    CommitTextEditorState state_;
    QPlainTextEdit* edit_;
    QString placeholder_;
    bool showing_ = false;
};

} // namespace QRVNLive
