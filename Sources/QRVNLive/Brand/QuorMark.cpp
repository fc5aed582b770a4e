/*
 * Builds the mark from points given as fractions of a square. polyline scales the points into
 * place, outline turns an open line into a filled band of a given width, and path merges the six
 * pieces into one shape that a caller fills in a single colour.
 */
#include "QRVNLive/Brand/QuorMark.hpp"

#include <QPainterPathStroker>

#include <algorithm>
#include <initializer_list>

namespace QRVNLive::QuorMark {

namespace {

QPainterPath polyline(const QRectF& square, std::initializer_list<QPointF> points, bool closed) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    bool first = true;
    for (const QPointF& p : points) {
        // Fractions may leave the range 0 to 1: a y of -0.03 in a square of side 100 lies 3 above
        // its top edge.
        const QPointF at(square.left() + p.x() * square.width(), square.top() + p.y() * square.height());
        if (first) {
            path.moveTo(at);
            first = false;
        } else {
            path.lineTo(at);
        }
    }
    if (closed) {
        path.closeSubpath();
    }
    return path;
}

QPainterPath outline(const QPainterPath& line, double width, double miterLimit) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    // The limit must leave room for the brackets' right angles, or their corners would be cut off.
    stroker.setMiterLimit(miterLimit);
    QPainterPath stroked = stroker.createStroke(line);
    stroked.setFillRule(Qt::WindingFill);
    return stroked;
}

} // namespace

QPainterPath path(const QRectF& rect) {
    // A rect 200 wide and 100 high at the origin gives side 100 and a square from x 50 to 150.
    const double side = std::min(rect.width(), rect.height());
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    // Two corner brackets framing a cue's play arrow, a cap above, and two rails under it.
    const QPainterPath pieces[] = {
        outline(polyline(square, {{0.08, 0.34}, {0.08, 0.92}, {0.42, 0.92}}, false), broadWidth(side), 8),
        outline(polyline(square, {{0.58, 0.08}, {0.92, 0.08}, {0.92, 0.66}}, false), broadWidth(side), 8),
        polyline(square, {{0.26, 0.30}, {0.52, 0.30}, {0.72, 0.50}, {0.52, 0.70}, {0.26, 0.70}}, true),
        polyline(square, {{0.12, -0.03}, {0.34, -0.03}, {0.42, 0.08}, {0.34, 0.19}, {0.12, 0.19}, {0.04, 0.08}}, true),
        outline(polyline(square, {{0.52, 0.80}, {0.80, 0.80}}, false), thinWidth(side), 10),
        outline(polyline(square, {{0.52, 0.90}, {0.80, 0.90}}, false), thinWidth(side), 10),
    };
    QPainterPath mark = pieces[0];
    for (std::size_t i = 1; i < std::size(pieces); ++i) {
        // Uniting dissolves the edges where pieces overlap.
        mark = mark.united(pieces[i]);
    }
    mark.setFillRule(Qt::WindingFill);
    return mark;
}

} // namespace QRVNLive::QuorMark
