#pragma once

#include <optional>

namespace QRVNLiveModel {

// The rules that keep an operator's in and out points of a sound or video cue valid. Any thread.
class MediaTrim {
public:
    // An in point at least 0.1 s before the out point (or the end) where there is room, never
    // below 0.
    static double inPoint(double proposed, std::optional<double> outPoint, std::optional<double> duration);
    // An out point at least 0.1 s after the in point; nothing (play to the end) within 1 ms of
    // the end or past it.
    static std::optional<double> outPoint(std::optional<double> proposed, double inPoint,
                                          std::optional<double> duration);
};

} // namespace QRVNLiveModel
