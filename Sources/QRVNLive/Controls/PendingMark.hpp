#pragma once

// The small progress arc a picture being read on a worker shows in its place.

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRectF>

namespace QRVNLive {

inline void paintPendingMark(QPainter& painter, QPointF centre) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgbF(0.7f, 0.7f, 0.7f), 2, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(centre - QPointF(7, 7), QSizeF(14, 14)), 90 * 16, -270 * 16);
    painter.restore();
}

} // namespace QRVNLive
