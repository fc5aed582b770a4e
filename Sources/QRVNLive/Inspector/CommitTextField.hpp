#pragma once

// The one-line field that commits on Return, on focus loss or on a click outside it, once per
// changed text, and leaves a pending edit with the app model while the operator types.

#include "QRVNLive/Inspector/CommitTextState.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace QRVNLive {

class CommitOnOutsideClick;
class CommitLineEdit;

enum class FieldFace { standard, mono };

// An editor being thrown away (another cue, another tab) drops what is typed in it rather than
// committing it as its focus goes.
void markDiscarded(QWidget& root, AppModel& model);
bool isDiscarded(const QWidget* widget);

class CommitTextField final : public QWidget {
    Q_OBJECT
public:
    using Unit = std::function<QString(const QString&)>;

    CommitTextField(AppModel& model, const QString& text, const QString& placeholder, FieldFace face, Unit unit,
                    CommitTextState::Commit onCommit, QWidget* parent = nullptr);
    ~CommitTextField() override;

    // The owner's stored text changed.
    void setText(const QString& text);
    void setCommit(CommitTextState::Commit onCommit) { state_.setCommit(std::move(onCommit)); }
    // Up and Down arrows, consumed: the number box steps with them.
    void setArrowKeys(std::function<void(int direction)> arrows);
    QLineEdit* lineEdit() const;
    // Drops what is typed and the pending edit, for an editor that goes away.
    void discard() { state_.discard(); }
    const CommitTextState& state() const { return state_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class CommitLineEdit;
    void follow();
    void finish();

    CommitTextState state_;
    CommitLineEdit* edit_;
    QLabel* unitLabel_;
    Unit unit_;
    CommitOnOutsideClick* outsideClick_;
    std::function<void(int)> arrows_;
};

} // namespace QRVNLive
