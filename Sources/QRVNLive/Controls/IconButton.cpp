/*
 * Draws a fixed square button with one icon and runs an optional callback when clicked. The
 * setters store a value and ask for a repaint; colours are worked out during painting from the
 * palette and the active flag. Return and Enter go through click(), so keyboard and mouse reach
 * the callback by the same `clicked` signal.
 */
#include "QRVNLive/Controls/IconButton.hpp"

#include "QRVNLive/Controls/FocusMark.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QKeyEvent>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

IconButton::IconButton(Icon::Kind icon, QString help, double sizePoints, bool active, std::function<void()> action,
                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), size_(sizePoints), active_(active) {
    setToolTip(help);
    setAccessibleName(help);
    setFocusPolicy(Qt::StrongFocus);
    // Rounds to the nearest whole side, so 27.5 gives 28; sizeHint() rounds the same way and must
    // stay in step with this fixed size.
    const int side = static_cast<int>(std::lround(size_));
    setFixedSize(side, side);
    if (action) {
        connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    }
}

void IconButton::setIcon(Icon::Kind icon) {
    icon_ = icon;
    update();
}

void IconButton::setActive(bool active) {
    active_ = active;
    update();
}

QSize IconButton::sizeHint() const {
    const int side = static_cast<int>(std::lround(size_));
    return {side, side};
}

void IconButton::paintEvent(QPaintEvent*) {
    const Palette palette = treePalette(this);
    QPainter painter(this);
    const QRectF bounds = QRectF(rect());
    if (active_) {
        painter.fillRect(bounds, palette.hl);
    }
    painter.setPen(QPen(active_ ? palette.hl : withOpacity(palette.ink, 0.16), 1));
    // The half-unit inset keeps the 1-wide pen inside the widget; on the bare bounds its outer
    // half would be clipped.
    painter.drawRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5));
    Icon::paint(painter, icon_, bounds, 0.42 * size_, active_ ? palette.hlInk : palette.bright);
    if (hasFocus()) {
        drawFocusMark(painter, bounds, palette);
    }
}

void IconButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace QRVNLive
