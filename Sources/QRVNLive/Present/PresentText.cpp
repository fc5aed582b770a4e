#include "QRVNLive/Present/PresentText.hpp"

#include "QRVNShowStage/FontAliases.hpp"

#include <QAbstractScrollArea>

namespace QRVNLive::Present {

namespace FontAliases = QRVNShowStage::FontAliases;

// The house's points, one pixel each, as in every other view: Qt's own points drew the Present
// views a third larger, which cut their captions and titles.
QFont systemFont(double points, QFont::Weight weight) { return FontAliases::systemFont(points, weight); }

QFont condensedFont(double points, QFont::Weight weight) {
    return FontAliases::systemFont(points, weight, FontAliases::Width::condensed);
}

QFont monoFont(double points, QFont::Weight weight) {
    return FontAliases::systemFont(points, weight, FontAliases::Width::standard, FontAliases::Design::monospaced);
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
