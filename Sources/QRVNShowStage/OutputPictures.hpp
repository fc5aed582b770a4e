#pragma once

#include "QRVNLiveModel/Live/ConfidenceState.hpp"
#include "QRVNLiveModel/Outputs/OutputSetup.hpp"
#include "QRVNLiveModel/Live/TimerState.hpp"

#include <QDateTime>
#include <QImage>
#include <QString>

#include <optional>

// The still pictures the outputs show in place of or beside the live scene: the four test
// patterns, the screen identification card and the stage display. Each is a new 1920 × 1080
// picture drawn in a 1280 × 720 space; no value only when no bitmap could be made. Any thread:
// the output manager draws the stage picture on its worker.
namespace QRVNShowStage::OutputPictures {

std::optional<QImage> pattern(QRVNLiveModel::OutputTestPattern pattern);
std::optional<QImage> identify(const QString& name, QRVNLiveModel::ScreenRole role);
// `date` gives the clock text, in the user's locale and time zone.
std::optional<QImage> stage(const QRVNLiveModel::ConfidenceState& confidence,
                            const std::optional<QRVNLiveModel::TimerState>& timer,
                            const std::optional<QString>& nextCueName, const QDateTime& date);

// The platform colours these pictures use.
inline const QColor systemOrange{255, 149, 0};
inline const QColor systemRed{255, 59, 48};

} // namespace QRVNShowStage::OutputPictures
