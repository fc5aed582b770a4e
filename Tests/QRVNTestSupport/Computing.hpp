#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace QRVNTestSupport {

// Spends about `span` of the calling thread's processor time, however loaded the machine: work
// that moves without saying so (a page drawn, a picture decoded). Stops early once `stop` is set.
inline void computeFor(std::chrono::nanoseconds span, const std::atomic<bool>* stop = nullptr) {
    const auto used = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    const auto end = used() + span;
    volatile std::uint64_t sink = 0;
    while ((stop == nullptr || !*stop) && used() < end)
        for (int i = 0; i < 10000; ++i)
            sink = sink + i;
}

} // namespace QRVNTestSupport
