#pragma once

#include "QRVNLiveModel/Show/CueKind.hpp"

#include <QColor>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace QRVNLive::Icon {

// The glyphs of the house icon set, in this order.
enum class Kind {
    slides, video, image, audio, music, playlist, timer, message, graphic, clear,
    play, pause, stop, plus, close, check, warning, dash, search, chevronDown,
    chevronRight, library, inspector, history, headphones, speaker, mute, screen, clicker, holding,
    skip, grid, list, gear, folder, lock, unlock, grip, pencil,
};
inline constexpr int kindCount = 39;

// The glyph's outline in a square rectangle; every part is stroked, nothing is filled.
QPainterPath path(Kind kind, const QRectF& rect);
// The stroke weight follows the size, with a floor so small icons stay legible.
double lineWidth(double sizePoints);
Kind forCue(QRVNLiveModel::CueKind::Case kind);
// Strokes the glyph centred in `rect` at `sizePoints` square.
void paint(QPainter& painter, Kind kind, const QRectF& rect, double sizePoints, const QColor& color);

} // namespace QRVNLive::Icon
