#pragma once

#include "QRVNShowCore/Timing/MonotonicInstant.hpp"
#include "QRVNSupport/CancellationToken.hpp"

#include <exception>
#include <functional>

namespace QRVNShowCore {

// The clock of the show core's running side: reads the timeline and waits on it. Shared by the
// scheduler, every running executor and the command router.
class MonotonicClock {
public:
    // Called once: with null when the target was reached, otherwise with a MonotonicTimelineError
    // or a QRVNSupport::CancellationError.
    using SleepCompletion = std::function<void(std::exception_ptr)>;

    virtual ~MonotonicClock() = default;

    virtual MonotonicInstant now() const = 0;
    // Waits until `target`; cancelling `token` ends the wait early with a CancellationError. May
    // complete before returning (a target already reached, a wait out of range).
    virtual void sleep(MonotonicInstant target, QRVNSupport::CancellationToken token, SleepCompletion done) = 0;
};

} // namespace QRVNShowCore
