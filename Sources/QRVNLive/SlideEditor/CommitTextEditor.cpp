/*
 * Wraps a plain text edit and leaves draft and commit to state_. Typing reaches it through
 * textChanged, and focus changes through the event filter. Text from outside goes to the state
 * first, and the edit then shows the state's draft.
 */
#include "QRVNLive/SlideEditor/CommitTextEditor.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QFocusEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace QRVNLive {

namespace {

// A focus that leaves for a menu or another window comes back; only a real move ends editing.
bool isRealFocusMove(Qt::FocusReason reason) {
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace

CommitTextEditor::CommitTextEditor(AppModel& model, const QString& text, const QString& placeholder, int heightPoints,
                                   CommitTextEditorState::Commit onCommit, QWidget* parent)
    : QWidget(parent), state_(model, text, std::move(onCommit)), edit_(new QPlainTextEdit(this)),
      placeholder_(placeholder) {
    setFixedHeight(heightPoints);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 6, 5, 6);
    layout->addWidget(edit_);
    edit_->setFrameShape(QFrame::NoFrame);
    edit_->viewport()->setAutoFillBackground(false);
    edit_->setAutoFillBackground(false);
    edit_->document()->setDocumentMargin(2);
    QFont font = edit_->font();
    font.setPixelSize(14);
    edit_->setFont(font);
    // Tab moves the focus on, which ends editing, and doesn't insert a tab character.
    edit_->setTabChangesFocus(true);
    edit_->setPlaceholderText(placeholder);
    edit_->installEventFilter(this);
    showDraft();
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText() in showDraft() also emits textChanged; the flag keeps that from counting
        // as typing.
        if (showing_) {
            return;
        }
        state_.edit(edit_->toPlainText());
        update();
    });
}

// The edit is deleted by QWidget's destructor, after state_ is gone, so its events must stop
// coming here first.
CommitTextEditor::~CommitTextEditor() { edit_->removeEventFilter(this); }

void CommitTextEditor::setText(const QString& text) {
    state_.setText(text);
    // Equal text is left alone because setPlainText() would reset the cursor and the undo history.
    if (edit_->toPlainText() != state_.draft()) {
        showDraft();
    }
}

void CommitTextEditor::showDraft() {
    showing_ = true;
    edit_->setPlainText(state_.draft());
    showing_ = false;
    update();
}

bool CommitTextEditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_) {
        if (event->type() == QEvent::FocusIn) {
            state_.focusIn();
            update();
        } else if (event->type() == QEvent::FocusOut &&
                   isRealFocusMove(static_cast<QFocusEvent*>(event)->reason())) {
            state_.focusOut();
            update();
        }
    }
    // The focus events are only observed; passing them on lets the edit handle them too.
    return QWidget::eventFilter(watched, event);
}

void CommitTextEditor::paintEvent(QPaintEvent*) {
    const Palette colors = treePalette(this);
    QPainter painter(this);
    painter.fillRect(rect(), colors.raised);
    // The border is stronger while the state counts as focused, which includes the time a menu is
    // open.
    painter.setPen(QPen(withOpacity(colors.ink, state_.isFocused() ? 0.4 : 0.16), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace QRVNLive
