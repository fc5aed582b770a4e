#pragma once

// The run of show's few glyphs beyond the icon set, stroked by the icon set's rule.

#include <QColor>
#include <QRectF>

class QPainter;

namespace QRVNLive::RunOfShow::Glyphs {

enum class Glyph { link, stack, repeat, ellipsis };

// Strokes the glyph centred in `rect` at `sizePoints` square.
void paint(QPainter& painter, Glyph glyph, const QRectF& rect, double sizePoints, const QColor& color);

} // namespace QRVNLive::RunOfShow::Glyphs
