#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace QRVNLiveModel {

// The counters and last problem of one network feed's sender, carried in the output health.
struct NDISenderStatus {
    bool isSending = true;            // from creation until close
    std::int64_t connections = 0;     // receivers connected as of the last send
    std::uint64_t videoFrames = 0;    // pictures the runtime accepted
    std::uint64_t audioFrames = 0;    // sound frames handed to the runtime
    std::uint64_t droppedVideoFrames = 0; // pictures replaced by a newer one before they went out
    std::uint64_t droppedAudioFrames = 0; // sound frames pushed out of a full queue
    double framesPerSecond = 0;       // measured picture rate
    std::optional<std::string> lastError; // cleared by the next accepted picture

    friend bool operator==(const NDISenderStatus&, const NDISenderStatus&) = default;
};

} // namespace QRVNLiveModel
