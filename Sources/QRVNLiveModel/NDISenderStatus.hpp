#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace QRVNLiveModel {

// The counters of one network feed sender, as the output health reports them.
struct NDISenderStatus {
    bool isSending = false;
    std::int64_t connections = 0;
    std::uint64_t videoFrames = 0;
    std::uint64_t audioFrames = 0;
    std::uint64_t droppedVideoFrames = 0;
    std::uint64_t droppedAudioFrames = 0;
    double framesPerSecond = 0;
    std::optional<std::string> lastError;

    friend bool operator==(const NDISenderStatus&, const NDISenderStatus&) = default;
};

} // namespace QRVNLiveModel
