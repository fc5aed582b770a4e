#pragma once

// The fonts and palette tints the presenting views share.

#include <QColor>
#include <QFont>
#include <QString>

#include <cstdint>
#include <string>

class QAbstractScrollArea;
class QWidget;

namespace QRVNLive::Present {

QFont systemFont(double points, QFont::Weight weight = QFont::Normal);
QFont condensedFont(double points, QFont::Weight weight);
QFont monoFont(double points, QFont::Weight weight = QFont::Normal);

inline QString qs(const std::string& text) { return QString::fromStdString(text); }
// A scroll area that lets its parent's colour show through, whatever the window's palette.
void clearScrollBackground(QAbstractScrollArea& area);
// 0xRRGGBB as an opaque colour.
QColor rgbColor(std::uint32_t rgb);

} // namespace QRVNLive::Present
