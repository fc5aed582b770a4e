#pragma once

#include "QRVNSupport/Clock.hpp"

#include <cstdint>
#include <functional>

namespace QRVNSupport {

// Runs work on one thread in order: the main thread's event loop in the application, a
// virtual-time loop in tests. Timed work waits on the executor's monotonic clock.
class Executor {
public:
    using Task = std::function<void()>;
    using TimerID = std::uint64_t;

    virtual ~Executor() = default;
    // Any thread may post; the task runs on the executor's thread after the tasks before it.
    virtual void post(Task task) = 0;
    // Executor thread only. A zero or negative delay runs on the next turn.
    virtual TimerID schedule(Duration delay, Task task) = 0;
    // Executor thread only. Cancelling a timer that already ran is harmless.
    virtual void cancel(TimerID timer) = 0;
    virtual const MonotonicClock& clock() const = 0;
};

} // namespace QRVNSupport
