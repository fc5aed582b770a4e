/*
 * Paints rectangles and wrapped text onto a bitmap for callers who count y upward from the bottom.
 * The constructor makes the bitmap and a painter scaled to the drawing space; rect() flips a
 * rectangle into the painter's y-down space, where text() expects its rectangle to be already.
 * painter_ is the one sign of validity: it is unset when construction fails and again after
 * finish(), and fill() and text() then do nothing.
 */
#include "QRVNShowStage/PictureCanvas.hpp"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace QRVNShowStage {

PictureCanvas::PictureCanvas(QSize pixels, Alpha alpha, double unitsToPixels)
    : image_(pixels, alpha == Alpha::transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) {
    // The negated test also turns away NaN; returning before painter_ is set leaves the canvas
    // invalid.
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

// painter_ is declared after image_ and so destroyed first, while the bitmap it paints on still
// exists.
PictureCanvas::~PictureCanvas() = default;

QRectF PictureCanvas::rect(double x, double y, double width, double height) const {
    // In a space 720 high, y = 100 and height = 50 give a top edge at 570.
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
    for (const QString& line : lines(text, font, rect.size())) {
        painter.drawText(QRectF(rect.left(), top, rect.width(), metrics.height()),
                         static_cast<int>(horizontal | Qt::AlignTop) | Qt::TextSingleLine, line);
        top += metrics.lineSpacing();
    }
    painter.restore();
}

QStringList PictureCanvas::lines(const QString& text, const QFont& font, QSizeF size) {
    const QFontMetricsF metrics(font);
    // Whole lines that fit; at least one, so a label in a tight rectangle still reads.
    const int most = std::max(1, int(std::floor(size.height() / metrics.lineSpacing())));
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    QStringList result;
    for (qsizetype p = 0; p < paragraphs.size() && result.size() < most; ++p) {
        const QString& paragraph = paragraphs[p];
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        // An empty paragraph still yields one line of no length, so blank lines keep their place.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(size.width());
            if (result.size() + 1 == most) {
                // The last line that fits: whatever is left, cut at its tail.
                QStringList rest{paragraph.mid(line.textStart())};
                rest += paragraphs.mid(p + 1);
                const QString left = rest.join(QLatin1Char(' ')).trimmed();
                result << metrics.elidedText(left, Qt::ElideRight, size.width());
                // result now holds `most` lines, which ends the loop over paragraphs too.
                break;
            }
            result << paragraph.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
    }
    return result;
}

std::optional<QImage> PictureCanvas::finish() {
    if (!painter_)
        return std::nullopt;
    // The painter ends before the image is returned, so the copy is not taken from a bitmap still
    // being painted. A second call finds no painter and gives no value.
    painter_->end();
    painter_.reset();
    return image_;
}

} // namespace QRVNShowStage
