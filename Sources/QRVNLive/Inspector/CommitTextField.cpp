/*
 * Joins a line edit, a unit label and a painted frame into one field, and passes typing and focus
 * on to state_, which holds the draft and decides what is committed. Typed text goes to
 * state_.edit and then to follow; changes that state_ reports arrive at follow as well, which
 * brings the line edit and the unit into step with the draft. Return and a click outside both end
 * in finish, while a plain focus loss goes through the line edit's focusOutEvent. A field under a
 * discarded root skips that last commit.
 */
#include "QRVNLive/Inspector/CommitTextField.hpp"

#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

namespace QRVNLive {

namespace {
constexpr const char* discardedProperty = "qrvnDiscarded";
}

// The mark is set before anything else, so a focus loss that comes later, while the editor is
// taken down, finds it through isDiscarded and commits nothing.
void markDiscarded(QWidget& root, AppModel& model) {
    root.setProperty(discardedProperty, true);
    for (auto* field : root.findChildren<CommitTextField*>()) {
        field->discard();
    }
    // Other editors stage their pending edit under their own widget.
    for (auto* widget : root.findChildren<QWidget*>()) {
        model.withdrawPendingEdit(widget);
    }
}

// Climbs from the widget itself through its parents, so one mark on a root covers everything below
// it.
bool isDiscarded(const QWidget* widget) {
    for (; widget != nullptr; widget = widget->parentWidget()) {
        if (widget->property(discardedProperty).toBool()) {
            return true;
        }
    }
    return false;
}

class CommitLineEdit final : public QLineEdit {
public:
    CommitLineEdit(CommitTextField& owner) : QLineEdit(&owner), owner_(owner) {}

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        owner_.state_.focusIn();
        owner_.outsideClick_->setEditing(true);
        owner_.update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QLineEdit::focusOutEvent(event);
        // A window that merely went inactive keeps the field editing.
        if (event->reason() == Qt::ActiveWindowFocusReason) {
            return;
        }
        owner_.outsideClick_->setEditing(false);
        // Returns before state_.focusOut, which would commit the draft.
        if (isDiscarded(this)) {
            return;
        }
        owner_.state_.focusOut();
        owner_.update();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            owner_.finish();
            event->accept();
            return;
        }
        // Arrows are taken only when a handler is set: Up passes 1 and Down -1. Otherwise they go
        // to QLineEdit as usual.
        if (owner_.arrows_ && (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)) {
            owner_.arrows_(event->key() == Qt::Key_Up ? 1 : -1);
            event->accept();
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    CommitTextField& owner_;
};

CommitTextField::CommitTextField(AppModel& model, const QString& text, const QString& placeholder, FieldFace face,
                                 Unit unit, CommitTextState::Commit onCommit, QWidget* parent)
    : QWidget(parent), state_(model, text, std::move(onCommit)), unit_(std::move(unit)) {
    using namespace QRVNShowStage::FontAliases;
    edit_ = new CommitLineEdit(*this);
    edit_->setFrame(false);
    edit_->setPlaceholderText(placeholder);
    edit_->setFont(face == FieldFace::mono ? systemFont(13, QFont::Medium, Width::standard, Design::monospaced)
                                           : systemFont(14, QFont::Normal));
    edit_->setText(text);
    edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
    edit_->setStyleSheet(QStringLiteral("background: transparent;"));
    unitLabel_ = new MoodLabel({}, systemFont(11, QFont::Normal), MoodLabel::Role::muted, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    row->addWidget(edit_, 1);
    row->addWidget(unitLabel_);
    setFixedHeight(32);
    // Focus given to the field as a whole lands in the line edit.
    setFocusProxy(edit_);
    outsideClick_ = new CommitOnOutsideClick(*this, [this] { finish(); });
    // textEdited fires for the user's typing but not for setText, so the text that follow writes
    // doesn't come back as an edit.
    connect(edit_, &QLineEdit::textEdited, this, [this](const QString& typed) {
        state_.edit(typed);
        follow();
    });
    state_.setChanged([this] { follow(); });
    follow();
}

CommitTextField::~CommitTextField() = default;

QLineEdit* CommitTextField::lineEdit() const { return edit_; }

void CommitTextField::setArrowKeys(std::function<void(int)> arrows) { arrows_ = std::move(arrows); }

void CommitTextField::setText(const QString& text) { state_.setText(text); }

void CommitTextField::finish() {
    // Must come before clearFocus: it marks the state as unfocused, so the focusOut that
    // clearFocus sets off returns early and the draft isn't delivered a second time.
    state_.finish();
    outsideClick_->setEditing(false);
    if (edit_->hasFocus()) {
        edit_->clearFocus();
    }
    update();
}

void CommitTextField::follow() {
    // Setting the text moves the cursor to the end, so equal text is left alone while the user
    // types in the middle.
    if (edit_->text() != state_.draft()) {
        edit_->setText(state_.draft());
    }
    // Computed from the draft, so the unit changes with each keystroke; without a unit function,
    // or with an empty result, the label is hidden.
    const QString unit = unit_ ? unit_(state_.draft()) : QString();
    unitLabel_->setText(unit);
    unitLabel_->setVisible(!unit.isEmpty());
    update();
}

QSize CommitTextField::sizeHint() const { return {160, 32}; }

void CommitTextField::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), palette.raised);
    // The text follows the window's mood and the warning; set only when it differs, as a change repaints.
    const QColor textColor = state_.isWarning() ? palette.warn : palette.text;
    if (edit_->palette().color(QPalette::Text) != textColor ||
        edit_->palette().color(QPalette::PlaceholderText) != palette.muted) {
        QPalette colors = edit_->palette();
        colors.setColor(QPalette::Text, textColor);
        colors.setColor(QPalette::PlaceholderText, palette.muted);
        edit_->setPalette(colors);
    }
    // A warning wins over focus, which only makes the ink border stronger.
    const QColor border = state_.isWarning() ? palette.warn
                                             : withOpacity(palette.ink, state_.isFocused() ? 0.40 : 0.16);
    painter.setPen(QPen(border, 1));
    // The half-unit inset keeps the whole one-wide line inside the widget: at 160 by 32 it runs
    // from 0.5 to 159.5 and 31.5.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace QRVNLive
