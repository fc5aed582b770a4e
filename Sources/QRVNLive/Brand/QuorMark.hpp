#pragma once

#include <QPainterPath>
#include <QRectF>

namespace QRVNLive::QuorMark {

// The product's mark as one filled outline, fitted to the largest square centred in `rect`.
QPainterPath path(const QRectF& rect);
// Stroke widths of the mark's two line styles for a square of side `side`.
inline double broadWidth(double side) { return 0.095 * side; }
inline double thinWidth(double side) { return 0.05 * side; }

} // namespace QRVNLive::QuorMark
