#pragma once

#include "QRVNLiveModel/Live/TimeText.hpp"

#include <QString>

#include <cstdint>
#include <optional>

// The one place where seconds and clock times become text and typed times are read back, so
// the same time reads the same in every view, on the stage picture and in the ready check.
// Pure functions, safe on any thread.
namespace QRVNShowStage::TimeText {

// "m:ss" under an hour, else "h:mm:ss"; below zero with the minus sign U+2212. A value that is
// not finite or too large for whole seconds in 64 bits reads "--:--".
QString duration(double seconds);
// The timer's whole seconds live with the engine state the agent service reads too.
using QRVNLiveModel::TimeText::timerSeconds;
QString timer(double seconds, bool isCountUp);
// 12-hour clock text, "7:05 PM"; minutes past a day wrap to the next one.
QString clock(std::int64_t minuteOfDay);
// "90", "1:30", "1:00:05" (pieces may carry their own sign and fraction). Plain decimal numbers
// only; a result that is not finite gives no value.
std::optional<double> seconds(const QString& typed);
// "19:30", "7:30 pm", "12 AM"; no value for anything that is not a clock time.
std::optional<int> minuteOfDay(const QString& typed);

} // namespace QRVNShowStage::TimeText
