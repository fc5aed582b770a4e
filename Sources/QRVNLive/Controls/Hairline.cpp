/*
 * Paints a thin line that is fixed at one point across and stretches along its direction, taking
 * its colour from the palette at each paint so that it follows the current one.
 */
#include "QRVNLive/Controls/Hairline.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QPainter>

namespace QRVNLive {

Hairline::Hairline(LineDirection direction, double strength, QWidget* parent) : QWidget(parent), strength_(strength) {
    if (direction == LineDirection::vertical) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

void Hairline::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(treePalette(this).ink, strength_));
}

} // namespace QRVNLive
