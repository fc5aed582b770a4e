#pragma once

// The library's text lines: the house text line in the library's sizes and palette roles.

#include "QRVNLive/Controls/TextLine.hpp"

#include <QFont>

namespace QRVNLive::Library {

enum class TextRole { text, muted, warn, bright, live, hl };

// The system font at a size in points (pixels at scale 1), as every house view uses it.
QFont libraryFont(double sizePoints, QFont::Weight weight = QFont::Normal, bool condensed = false, bool mono = false);
TextColor roleColor(TextRole role);
TextLine* textLine(const QString& text, double sizePoints, TextRole role, QFont::Weight weight = QFont::Normal,
                   QWidget* parent = nullptr);

} // namespace QRVNLive::Library
