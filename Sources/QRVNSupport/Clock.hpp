#pragma once

#include <chrono>

namespace QRVNSupport {

using Duration = std::chrono::nanoseconds;
using MonotonicTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Every duration, time-out and lockout reads a monotonic clock; the wall clock is only for shown
// times and clock targets. Both are injected so that tests run on virtual time.
class MonotonicClock {
public:
    virtual ~MonotonicClock() = default;
    virtual MonotonicTime now() const = 0;
};

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual WallTime now() const = 0;
};

class SystemMonotonicClock final : public MonotonicClock {
public:
    MonotonicTime now() const override { return std::chrono::steady_clock::now(); }
};

class SystemWallClock final : public WallClock {
public:
    WallTime now() const override { return std::chrono::system_clock::now(); }
};

inline double seconds(Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

inline Duration duration(double seconds) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(seconds));
}

} // namespace QRVNSupport
