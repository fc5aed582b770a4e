#pragma once

#include <chrono>

#include <time.h>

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

// The continuous clock (CLOCK_BOOTTIME): monotonic like steady_clock, but it keeps counting while
// the computer sleeps, so a show's waits and deadlines hold across a suspend. Its time points are
// not comparable with steady_clock's.
class SystemContinuousClock final : public MonotonicClock {
public:
    MonotonicTime now() const override {
        timespec reading{};
        clock_gettime(CLOCK_BOOTTIME, &reading);
        return MonotonicTime(std::chrono::duration_cast<MonotonicTime::duration>(
            std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec)));
    }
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
