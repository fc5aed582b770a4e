#pragma once

#include "QRVNShowCore/MonotonicClock.hpp"
#include "QRVNSupport/Executor.hpp"

namespace QRVNShowCore {

// The show core's clock over the executor's monotonic clock: seconds since this clock was made.
// Two such clocks have different origins, so their instants are never mixed. Sleeps run as timers
// on the executor, so `sleep` and cancellation belong on the executor's thread; a hook fired from
// another thread posts there.
class ContinuousMonotonicClock final : public MonotonicClock {
public:
    // The executor must outlive the clock and every sleep on it.
    explicit ContinuousMonotonicClock(QRVNSupport::Executor& executor);

    MonotonicInstant now() const override;
    void sleep(MonotonicInstant target, QRVNSupport::CancellationToken token, SleepCompletion done) override;

private:
    QRVNSupport::Executor& executor_;
    QRVNSupport::MonotonicTime origin_;
};

} // namespace QRVNShowCore
