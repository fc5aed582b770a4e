/*
 * Draws the label's text itself, taking the palette anew at each paint, so a new role needs only a
 * repaint. The base paintEvent is not called, so text is drawn without QLabel's own handling.
 */
#include "QRVNLive/Inspector/MoodLabel.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QPainter>

namespace QRVNLive {

MoodLabel::MoodLabel(const QString& text, const QFont& font, Role role, QWidget* parent)
    : QLabel(text, parent), role_(role) {
    setFont(font);
}

void MoodLabel::setRole(Role role) {
    role_ = role;
    update();
}

void MoodLabel::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(role_ == Role::warn ? palette.warn : role_ == Role::muted ? palette.muted : palette.text);
    // Qt takes alignment and wrapping in one int.
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    painter.drawText(contentsRect(), flags, text());
}

} // namespace QRVNLive
