/*
 * Measures and paints one line of capitals with the same font, so the size hint fits what is
 * drawn; the stored text keeps its own case and is uppercased only for measuring and painting.
 */
#include "QRVNLive/Controls/Caps.hpp"

#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace QRVNLive {

QFont capsFont(double sizePoints) {
    using namespace QRVNShowStage::FontAliases;
    QFont font = systemFont(sizePoints, QFont::Bold, Width::condensed);
    // At size 11 the letters stand 0.13 × 11 = 1.43 further apart.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.13 * sizePoints);
    return font;
}

Caps::Caps(QString text, double sizePoints, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), size_(sizePoints), color_(color) {
    setFont(capsFont(size_));
    setAccessibleName(text_);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Caps::setText(QString text) {
    text_ = std::move(text);
    setAccessibleName(text_);
    // A new text has a new width, so the layout must ask again; a new colour needs only a repaint.
    updateGeometry();
    update();
}

void Caps::setColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

QSize Caps::sizeHint() const {
    const QFontMetricsF metrics(capsFont(size_));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_.toUpper()))),
            static_cast<int>(std::ceil(metrics.height()))};
}

// Zero width lets a layout squeeze the label, and paintEvent then shortens the text with an
// ellipsis.
QSize Caps::minimumSizeHint() const { return {0, sizeHint().height()}; }

void Caps::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(capsFont(size_));
    painter.setPen(color_.value_or(treePalette(this).bright));
    const QString shown = painter.fontMetrics().elidedText(text_.toUpper(), Qt::ElideRight, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

} // namespace QRVNLive
