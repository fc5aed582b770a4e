#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The 1920 × 1080 pictures the live engine puts on the audience layers for text cues: message
// banner, lower third, corner and full-screen countdowns, and the holding card of the safe
// slide. Pure functions of their texts; no value only when no bitmap could be made.
namespace QRVNShowStage::TextCards {

std::optional<QImage> banner(const QString& text);
std::optional<QImage> lowerThird(const QString& title, const QString& subtitle);
std::optional<QImage> countdown(const QString& label, const QString& value);
std::optional<QImage> countdownFull(const QString& label, const QString& value, const std::optional<QImage>& logo);
// Opaque black, the others are transparent.
std::optional<QImage> holding(const QString& title, const QString& subtitle);

// The font size at which a countdown value is drawn: the start size, or smaller so that the
// glyphs fit the maximum width.
double centeredTimeSize(const QString& value, double startSize, double maximumWidth);

} // namespace QRVNShowStage::TextCards
