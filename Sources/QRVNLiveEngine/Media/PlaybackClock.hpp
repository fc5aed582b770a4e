#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>

namespace QRVNLiveEngine {

// The media time of one video surface: a monotonic host clock plus an anchor. The surface
// moves it on the main thread; the decode thread and picture readers read it from anywhere.
class PlaybackClock {
public:
    using HostSeconds = std::function<double()>; // monotonic, thread-safe

    explicit PlaybackClock(HostSeconds hostSeconds);

    // Media seconds now, never past the limit.
    double seconds() const;
    bool isRunning() const;
    // Raised by every set(): readers notice jumps, pauses and starts.
    std::uint64_t generation() const;
    double limit() const;

    void set(double mediaSeconds, bool running);
    void setLimit(double seconds);
    double hostSeconds() const { return hostSeconds_(); }

private:
    HostSeconds hostSeconds_;
    mutable std::mutex lock_;
    double anchorMedia_ = 0;
    double anchorHost_ = 0;
    bool running_ = false;
    double limit_ = std::numeric_limits<double>::infinity();
    std::uint64_t generation_ = 0;
};

} // namespace QRVNLiveEngine
