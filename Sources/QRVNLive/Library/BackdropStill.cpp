/*
 * Computes the colours and glow positions of a background from the loop's own palette and phase-0
 * centres, then paints them with QPainter, so the still follows whatever the loop defines.
 */
#include "QRVNLive/Library/BackdropStill.hpp"

#include "QRVNShowStage/BackdropLoops.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>

namespace QRVNLive::Library {

namespace {
QColor colour(const QRVNShowStage::BackdropLoops::RGB& rgb) { return QColor::fromRgbF(float(rgb.red), float(rgb.green), float(rgb.blue)); }
} // namespace

StillColors stillColors(QRVNLiveModel::BuiltInBackdrop backdrop) {
    const QRVNShowStage::BackdropLoops::Palette palette(backdrop);
    return {colour(palette.base), {colour(palette.glows[0]), colour(palette.glows[1]), colour(palette.glows[2])}};
}

std::array<QPointF, 3> stillCentres() {
    auto centres = QRVNShowStage::BackdropLoops::glowCentres(0);
    for (auto& centre : centres) {
        // A centre at height 0.3 becomes 0.7.
        centre.setY(1 - centre.y());
    }
    return centres;
}

double stillRadius(double width) { return 0.55 * width; }

void drawBackdropStill(QPainter& painter, const QRectF& rect, QRVNLiveModel::BuiltInBackdrop backdrop) {
    const auto colors = stillColors(backdrop);
    const auto centres = stillCentres();
    painter.save();
    painter.fillRect(rect, colors.base);
    // The radius follows the width alone, so glows stay circular in any shape of rect: 72 wide
    // gives 39.6.
    const double radius = stillRadius(rect.width());
    for (std::size_t i = 0; i < 3; ++i) {
        const QPointF centre(rect.left() + centres[i].x() * rect.width(), rect.top() + centres[i].y() * rect.height());
        QRadialGradient glow(centre, radius);
        QColor inner = colors.glows[i];
        inner.setAlphaF(0.55f);
        QColor outer = colors.glows[i];
        outer.setAlphaF(0);
        glow.setColorAt(0, inner);
        glow.setColorAt(1, outer);
        // Each glow fills the whole rect and blends over the earlier ones. Past the radius the
        // gradient repeats its last stop, which is fully transparent.
        painter.fillRect(rect, glow);
    }
    painter.restore();
}

} // namespace QRVNLive::Library
