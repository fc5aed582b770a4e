#include "QRVNLive/Present/PresentText.hpp"

#include <QAbstractScrollArea>
#include <QFontDatabase>

namespace QRVNLive::Present {

QFont systemFont(double points, QFont::Weight weight) {
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont condensedFont(double points, QFont::Weight weight) {
    QFont font = systemFont(points, weight);
    font.setStretch(QFont::Condensed);
    return font;
}

QFont monoFont(double points, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

void clearScrollBackground(QAbstractScrollArea& area) {
    area.setAutoFillBackground(false);
    area.viewport()->setAutoFillBackground(false);
    QPalette clear = area.palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area.setPalette(clear);
    area.viewport()->setPalette(clear);
}

QColor rgbColor(std::uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

} // namespace QRVNLive::Present
