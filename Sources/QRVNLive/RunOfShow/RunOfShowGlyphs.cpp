/*
 * Draws four small line glyphs as stroked paths. outline() gives each shape in a unit square, and
 * paint() centres a square in the target rectangle, maps the path into it and strokes it, leaving
 * the painter's state as it was.
 */
#include "QRVNLive/RunOfShow/RunOfShowGlyphs.hpp"

#include "QRVNLive/Icons/Icon.hpp"

#include <QPainter>
#include <QPainterPath>

namespace QRVNLive::RunOfShow::Glyphs {

namespace {

// Outlines in a unit square; the painter scales them.
QPainterPath outline(Glyph glyph) {
    QPainterPath path;
    switch (glyph) {
    case Glyph::link:
        // Two rounded links crossing at the middle.
        path.addRoundedRect(QRectF(0.08, 0.36, 0.5, 0.28), 0.14, 0.14);
        path.addRoundedRect(QRectF(0.42, 0.36, 0.5, 0.28), 0.14, 0.14);
        break;
    case Glyph::stack:
        path.addRect(QRectF(0.12, 0.34, 0.76, 0.52));
        path.moveTo(0.22, 0.24);
        path.lineTo(0.78, 0.24);
        path.moveTo(0.32, 0.14);
        path.lineTo(0.68, 0.14);
        break;
    case Glyph::repeat:
        path.moveTo(0.14, 0.5);
        path.lineTo(0.14, 0.3);
        path.lineTo(0.8, 0.3);
        path.moveTo(0.68, 0.18);
        path.lineTo(0.8, 0.3);
        path.lineTo(0.68, 0.42);
        path.moveTo(0.86, 0.5);
        path.lineTo(0.86, 0.7);
        path.lineTo(0.2, 0.7);
        path.moveTo(0.32, 0.58);
        path.lineTo(0.2, 0.7);
        path.lineTo(0.32, 0.82);
        break;
    case Glyph::ellipsis:
        // Three small circles of radius 0.05 on the middle line. With no brush set in paint(),
        // their outlines are stroked.
        for (double x : {0.2, 0.5, 0.8}) {
            path.addEllipse(QPointF(x, 0.5), 0.05, 0.05);
        }
        break;
    }
    return path;
}

} // namespace

void paint(QPainter& painter, Glyph glyph, const QRectF& rect, double sizePoints, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(rect.center().x() - sizePoints / 2, rect.center().y() - sizePoints / 2, sizePoints, sizePoints);
    QTransform toSquare;
    toSquare.translate(square.x(), square.y());
    toSquare.scale(sizePoints, sizePoints);
    QPen pen(color, Icon::lineWidth(sizePoints), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The path is mapped and the painter is not scaled, so the pen keeps its width in points. For
    // a 24 by 24 rectangle at (100, 0) and size 16, the square starts at (104, 4) and the path
    // point (0.5, 0.5) lands on (112, 12).
    painter.drawPath(toSquare.map(outline(glyph)));
    painter.restore();
}

} // namespace QRVNLive::RunOfShow::Glyphs
