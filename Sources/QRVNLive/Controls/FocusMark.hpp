#pragma once

#include "QRVNLive/Theme/Mood.hpp"

#include <QRectF>

class QPainter;

namespace QRVNLive {

// The keyboard focus mark of the house controls: a highlight frame two points outside the
// control's border, inset so it stays inside the widget.
void drawFocusMark(QPainter& painter, const QRectF& bounds, const Palette& palette);

} // namespace QRVNLive
