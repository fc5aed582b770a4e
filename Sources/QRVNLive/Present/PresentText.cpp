#include "QRVNLive/Present/PresentText.hpp"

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

QColor rgbColor(std::uint32_t rgb) { return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

} // namespace QRVNLive::Present
