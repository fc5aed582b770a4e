#pragma once

#include "QRVNShowCore/Timing/MonotonicClock.hpp"
#include "QRVNSupport/Executor.hpp"

namespace QRVNShowCore {

// The show core's clock over a continuous source (QRVNSupport::SystemContinuousClock in the
// application, which keeps counting while the computer sleeps): seconds since this clock was made.
// Two such clocks have different origins, so their instants are never mixed. Sleeps run as timers
// on the executor, so `sleep` and cancellation belong on the executor's thread; a hook fired from
// another thread posts there.
class ContinuousMonotonicClock final : public MonotonicClock {
public:
    // The executor's timers stop while the computer sleeps, so a sleep re-reads the source at
    // least once a second and a target passed during a suspend ends within a second of waking.
    static constexpr double longestTimerStepSeconds = 1.0;

    // The executor and the source must outlive the clock and every sleep on it.
    ContinuousMonotonicClock(QRVNSupport::Executor& executor, const QRVNSupport::MonotonicClock& source);

    MonotonicInstant now() const override;
    void sleep(MonotonicInstant target, QRVNSupport::CancellationToken token, SleepCompletion done) override;

private:
    QRVNSupport::Executor& executor_;
    const QRVNSupport::MonotonicClock& source_;
    QRVNSupport::MonotonicTime origin_;
};

} // namespace QRVNShowCore
