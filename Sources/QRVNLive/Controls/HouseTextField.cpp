#include "QRVNLive/Controls/HouseTextField.hpp"

#include "QRVNLive/Controls/CommitOnOutsideClick.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace QRVNLive {

HouseTextField::HouseTextField(QString placeholder, TextFace face, std::function<void()> onCommit, QWidget* parent)
    : QLineEdit(parent), onCommit_(std::move(onCommit)) {
    using namespace QRVNShowStage::FontAliases;
    setPlaceholderText(placeholder);
    setFrame(false);
    setFont(face == TextFace::mono ? systemFont(14, QFont::Medium, Width::standard, Design::monospaced)
                                   : systemFont(14, QFont::Normal));
    setTextMargins(10, 0, 10, 0);
    setFixedHeight(34);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // A field left editing while its window went inactive gets no focus-out from clearFocus.
    outsideClick_ = new CommitOnOutsideClick(*this, [this] {
        clearFocus();
        outsideClick_->setEditing(false);
    });
}

void HouseTextField::paintEvent(QPaintEvent* event) {
    const Palette palette = treePalette(this);
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette.raised);
    }
    // Text and placeholder colours come from the window's palette (Base is raised there too).
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(withOpacity(palette.ink, 0.16), 1));
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void HouseTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    outsideClick_->setEditing(true);
}

void HouseTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    // Losing focus only because the window went inactive keeps the field editing.
    if (event->reason() != Qt::ActiveWindowFocusReason) {
        outsideClick_->setEditing(false);
    }
}

void HouseTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        clearFocus();
        if (onCommit_) {
            onCommit_();
        }
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace QRVNLive
