#include "QRVNShowStage/PictureCanvas.hpp"

#include <QFontMetricsF>

namespace QRVNShowStage {

PictureCanvas::PictureCanvas(QSize pixels, Alpha alpha, double unitsToPixels)
    : image_(pixels, alpha == Alpha::transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) {
    if (image_.isNull() || !(unitsToPixels > 0))
        return;
    image_.fill(alpha == Alpha::transparent ? QColor(Qt::transparent) : QColor(Qt::black));
    width_ = pixels.width() / unitsToPixels;
    height_ = pixels.height() / unitsToPixels;
    painter_ = std::make_unique<QPainter>(&image_);
    painter_->setRenderHint(QPainter::Antialiasing, true);
    painter_->setRenderHint(QPainter::TextAntialiasing, true);
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter_->scale(unitsToPixels, unitsToPixels);
}

PictureCanvas::~PictureCanvas() = default;

QRectF PictureCanvas::rect(double x, double y, double width, double height) const {
    return QRectF(x, height_ - y - height, width, height);
}

void PictureCanvas::fill(double x, double y, double width, double height, const QColor& color) {
    if (painter_)
        painter_->fillRect(rect(x, y, width, height), color);
}

void PictureCanvas::text(const QString& text, const QFont& font, const QColor& color, const QRectF& rect,
                         Qt::Alignment horizontal) {
    if (!painter_ || text.isEmpty())
        return;
    QPainter& painter = *painter_;
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.setFont(font);
    painter.setPen(color);
    const QFontMetricsF metrics(font);
    double top = rect.top();
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (top >= rect.bottom())
            break;
        const QString shown = metrics.elidedText(line, Qt::ElideRight, rect.width());
        painter.drawText(QRectF(rect.left(), top, rect.width(), metrics.height()),
                         static_cast<int>(horizontal | Qt::AlignTop) | Qt::TextSingleLine, shown);
        top += metrics.lineSpacing();
    }
    painter.restore();
}

std::optional<QImage> PictureCanvas::finish() {
    if (!painter_)
        return std::nullopt;
    painter_->end();
    painter_.reset();
    return image_;
}

} // namespace QRVNShowStage
