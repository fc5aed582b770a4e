/*
 * Provides one steady clock for the process, constructed on first use.
 */
#include "QRVNSupport/Silence.hpp"

namespace QRVNSupport {

const MonotonicClock& steadyClock() {
    static const SystemMonotonicClock clock;
    return clock;
}

} // namespace QRVNSupport
