#pragma once

// A built-in background's first frame drawn in vectors, so a card looks right before its loop
// movie exists: the base colour, then three radial glows of 55 % opacity fading to nothing at
// 0.55 × the width, at the loop's phase-0 centres with y turned downward.

#include "QRVNLiveModel/Show/TimerCue.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>

#include <array>

class QPainter;

namespace QRVNLive::Library {

struct StillColors {
    QColor base;
    std::array<QColor, 3> glows;
};
StillColors stillColors(QRVNLiveModel::BuiltInBackdrop backdrop);
// The glow centres as fractions of the picture, origin top left.
std::array<QPointF, 3> stillCentres();
double stillRadius(double width);
void drawBackdropStill(QPainter& painter, const QRectF& rect, QRVNLiveModel::BuiltInBackdrop backdrop);

} // namespace QRVNLive::Library
