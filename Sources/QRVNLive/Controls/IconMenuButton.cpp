/*
 * Paints one icon in a fixed frame, dimmed while disabled, and leaves the reaction to whoever
 * listens to `clicked`. Return and Enter raise that same signal.
 */
#include "QRVNLive/Controls/IconMenuButton.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QKeyEvent>
#include <QPainter>

namespace QRVNLive {

IconMenuButton::IconMenuButton(Icon::Kind icon, double glyphPoints, QSize frame, const QString& name, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), glyph_(glyphPoints), frame_(frame) {
    setAccessibleName(name);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(frame_);
    setCursor(Qt::PointingHandCursor);
}

void IconMenuButton::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : 0.35);
    const QRectF bounds(rect());
    Icon::paint(painter, icon_, bounds, glyph_, palette.bright);
    if (hasFocus()) {
        // Opacity is painter state and would carry over into the focus mark, so it is set back to
        // full first.
        painter.setOpacity(1);
        drawFocusMark(painter, bounds, palette);
    }
}

void IconMenuButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() does nothing on a disabled button; returning afterwards keeps the base class
        // from handling the key as well.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace QRVNLive
