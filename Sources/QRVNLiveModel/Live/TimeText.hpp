#pragma once

#include <cstdint>

namespace QRVNLiveModel::TimeText {

// The whole seconds a timer shows: a countdown rounds up (it shows 1 until it really reaches 0),
// a count-up and an overrun round down. Not finite gives 0; limited to ±2^62.
std::int64_t timerSeconds(double seconds, bool isCountUp);

} // namespace QRVNLiveModel::TimeText
