/*
 * Draws a highlight frame at its own opacity, even over a dimmed control, and leaves the painter's
 * state as it was.
 */
#include "QRVNLive/Controls/FocusMark.hpp"

#include <QPainter>

namespace QRVNLive {

void drawFocusMark(QPainter& painter, const QRectF& bounds, const Palette& palette) {
    painter.save();
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(withOpacity(palette.hl, 0.9), 2));
    painter.drawRect(bounds.adjusted(2, 2, -2, -2));
    painter.restore();
}

} // namespace QRVNLive
