#pragma once

#include "QRVNSupport/Clock.hpp"

#include <algorithm>
#include <chrono>

namespace QRVNSupport {

// The wait before work the system refused is tried again: a second after the first failure,
// doubled at each failure in a row up to half a minute, and a second again once the work landed or
// was asked afresh.
class Backoff {
public:
    static constexpr Duration first = std::chrono::seconds(1);
    static constexpr Duration longest = std::chrono::seconds(30);

    // The wait before the next try; the one after it is doubled.
    Duration next() {
        const auto wait = wait_;
        wait_ = std::min(wait * 2, longest);
        return wait;
    }
    // The wait `next` answers now.
    Duration upcoming() const { return wait_; }
    void reset() { wait_ = first; }

private:
    Duration wait_ = first;
};

} // namespace QRVNSupport
