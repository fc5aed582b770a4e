/*
 * Draws the application icon in memory and saves it. render paints from back to front, tile, rim,
 * then mark, and returns a null image when the pixels can't be allocated; write then reports false
 * without calling Snapshot::writePNG.
 */
#include "QRVNLive/Capture/AppIcon.hpp"

#include "QRVNLive/Brand/QuorMark.hpp"
#include "QRVNLive/Capture/Snapshot.hpp"

#include <QPainter>
#include <QPainterPath>

namespace QRVNLive::AppIcon {

QImage render() {
    constexpr int canvas = 1024;
    constexpr double tile = 824;
    constexpr double radius = 186;
    constexpr double rim = 6;
    QImage image(canvas, canvas, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        return image;
    }
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Leaves a transparent margin of (1024 - 824) / 2 = 100 on each side.
    const QRectF tileRect((canvas - tile) / 2, (canvas - tile) / 2, tile, tile);
    QPainterPath tilePath;
    tilePath.addRoundedRect(tileRect, radius, radius);
    painter.fillPath(tilePath, Qt::black);
    // The rim lies wholly inside the tile's edge.
    QPen rimPen(QColor(255, 255, 255, 36), rim, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    rimPen.setMiterLimit(10);
    painter.setPen(rimPen);
    painter.setBrush(Qt::NoBrush);
    // A pen straddles its path, so the path moves in by half the rim, 3, and the radius drops to
    // 183 to keep the corners concentric.
    painter.drawRoundedRect(tileRect.adjusted(rim / 2, rim / 2, -rim / 2, -rim / 2), radius - rim / 2, radius - rim / 2);
    painter.setPen(Qt::NoPen);
    const QRectF markFrame(canvas / 2.0 - 280 + 34, canvas / 2.0 - 280 + 14, 560, 560);
    painter.fillPath(QuorMark::path(markFrame), Qt::white);
    return image;
}

bool write(const QString& path) {
    const QImage image = render();
    return !image.isNull() && Snapshot::writePNG(image, path);
}

} // namespace QRVNLive::AppIcon
