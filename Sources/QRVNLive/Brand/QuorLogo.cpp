/*
 * Sizes and paints two widgets: the mark with its wordmark, and the mark alone. Both fill the
 * outline from QuorMark::path with the palette's text colour, looked up again on each paint.
 * QuorLogo::sizeHint and QuorLogo::paintEvent each spell out the same proportions and font, so a
 * change to one has to be made in the other, or the text no longer fits its width.
 */
#include "QRVNLive/Brand/QuorLogo.hpp"

#include "QRVNLive/Brand/QuorMark.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

namespace {
QFont wordmarkFont(double height) {
    using namespace QRVNShowStage::FontAliases;
    return systemFont(height, QFont::Black, Width::condensed);
}
} // namespace

QuorLogo::QuorLogo(double heightPoints, QWidget* parent) : QWidget(parent), height_(heightPoints) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(QStringLiteral("Quorvane"));
}

QString QuorLogo::wordmark() { return QStringLiteral("QUOR–VANE"); }

QSize QuorLogo::sizeHint() const {
    const QFontMetricsF metrics(wordmarkFont(height_));
    // Mark, gap and text in a row: at height 20 the mark takes 22 and the gap 7, so the text
    // starts at 29.
    const double width = 1.1 * height_ + 0.35 * height_ + metrics.horizontalAdvance(wordmark());
    const double height = std::max(1.1 * height_, metrics.height());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void QuorLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = treePalette(this).text;
    const double mark = 1.1 * height_;
    const double middle = height() / 2.0;
    painter.fillPath(QuorMark::path(QRectF(0, middle - mark / 2, mark, mark)), ink);
    painter.setFont(wordmarkFont(height_));
    painter.setPen(ink);
    // The rectangle runs past the widget's right edge, which left alignment makes harmless.
    painter.drawText(QRectF(mark + 0.35 * height_, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, wordmark());
}

QuorMarkView::QuorMarkView(double sidePoints, QWidget* parent) : QWidget(parent) {
    const int side = static_cast<int>(std::ceil(sidePoints));
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("Quorvane"));
}

void QuorMarkView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(QuorMark::path(QRectF(rect())), treePalette(this).text);
}

} // namespace QRVNLive
