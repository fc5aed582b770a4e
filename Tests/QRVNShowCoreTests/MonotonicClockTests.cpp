/*
 * Checks monotonic instants and the continuous clock without real waiting. Virtual time stands in
 * for both the executor and, in most tests, the clock source, so a test moves time by hand and
 * then inspects what happened. Sleeps report through a completion taking an exception pointer,
 * which a probe turns into an outcome and an end time. Several tests finish by checking that no
 * timer is left scheduled, whether the sleep was reached, cancelled or refused.
 */
#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"

#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

using namespace QRVNShowCore;
using QRVNSupport::CancellationError;
using QRVNSupport::CancellationSource;
using QRVNSupport::CancellationToken;
using QRVNSupport::VirtualTime;

namespace {

constexpr double limit = MonotonicInstant::maximumSupportedSeconds;

enum class Outcome { pending, reached, cancelled, outOfRange };

// Maps a completion's argument to an outcome: null means the target was reached. Rethrowing is the
// way to learn the type behind an exception_ptr. An exception of another type leaves this function
// uncaught instead of being counted as an outcome.
Outcome outcomeOf(const std::exception_ptr& error) {
    if (!error) {
        return Outcome::reached;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return Outcome::cancelled;
    } catch (const MonotonicTimelineError& timelineError) {
        // A different timeline error fails the test here, yet the outcome is still outOfRange
        // because EXPECT_EQ does not stop the function.
        EXPECT_EQ(timelineError, MonotonicTimelineError::sleepDurationOutOfRange());
        return Outcome::outOfRange;
    }
}

// Records when and how one sleep ended.
struct SleepProbe {
    Outcome outcome = Outcome::pending;
    // Reading of the clock under test, not of virtual time; it stays empty while the sleep is
    // pending.
    std::optional<double> endedAt;

    // The returned callback keeps the probe's address and a reference to the clock, so both must
    // stay alive and in place until the sleep has ended.
    MonotonicClock::SleepCompletion completion(const MonotonicClock& clock) {
        return [this, &clock](std::exception_ptr error) {
            outcome = outcomeOf(error);
            endedAt = clock.now().seconds();
        };
    }
};

} // namespace

TEST(MonotonicInstant, AdvancedByChecksTheTimelineLimit) {
    struct Case {
        double start;
        double by;
        std::optional<double> expected; // none: deadlineOverflow
    };
    // Near 2^62 doubles are 512 apart below and 1024 apart above, so the steps of 1024 are exact:
    // limit - 1024 + 2048 gives limit + 1024, which is over the limit, and no rounding hides it.
    const Case cases[] = {
        {0, 0, 0},
        {1.5, 2.25, 3.75},
        {limit - 1024, 1024, limit},      // exactly 2^62 is accepted
        {limit - 1024, 2048, std::nullopt},
        {limit * 2, 0, limit * 2},        // zero never checks the limit
        {limit * 2, 1, std::nullopt},
        {limit, 1e300, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.by);
        const MonotonicInstant start(c.start);
        if (c.expected) {
            EXPECT_EQ(start.advanced(DurationValue(c.by)).seconds(), *c.expected);
        } else {
            try {
                (void)start.advanced(DurationValue(c.by));
                // Reached only if advanced returned normally; without it a missing exception would
                // pass unnoticed.
                ADD_FAILURE() << "no overflow";
            } catch (const MonotonicTimelineError& error) {
                EXPECT_EQ(error, MonotonicTimelineError::deadlineOverflow());
            }
        }
    }
}

TEST(MonotonicInstant, ComparesAndHashesByNumber) {
    EXPECT_EQ(MonotonicInstant(-0.0), MonotonicInstant::zero());
    // Negative and positive zero compare equal but differ in their bits, so a hash of the raw bits
    // would break the rule that equal keys have equal hashes.
    EXPECT_EQ(std::hash<MonotonicInstant>()(MonotonicInstant(-0.0)), std::hash<MonotonicInstant>()(MonotonicInstant(0)));
    EXPECT_LT(MonotonicInstant(1), MonotonicInstant(2));
    EXPECT_GE(MonotonicInstant(2), MonotonicInstant(2));
    EXPECT_EQ(MonotonicInstant::maximumSupportedSeconds, 4611686018427387904.0);
}

TEST(MonotonicInstantDeathTest, RefusesNegativeAndNonFiniteSeconds) {
    // NaN fails every ordered comparison, so a check written as "reject if below zero" would let
    // it through; it needs its own case beside -1 and infinity.
    for (double bad : {-1.0, std::nan(""), double(INFINITY)}) {
        EXPECT_DEATH((void)MonotonicInstant(bad), "assertion failed") << bad;
    }
}

TEST(ContinuousMonotonicClock, CountsFromItsOwnOriginAndNeverDecreases) {
    VirtualTime time;
    // Moves the source away from zero before the clock exists, so a clock passing on the raw
    // source reading would show 100 instead of 0.
    time.advance(100.0);
    ContinuousMonotonicClock clock(time, time.clock());
    EXPECT_EQ(clock.now(), MonotonicInstant::zero());
    double last = 0;
    for (double step : {0.001, 0.5, 0.0, 2.0}) {
        time.advance(step);
        const double now = clock.now().seconds();
        EXPECT_GE(now, last);
        last = now;
    }
    // The steps add up to 0.001 + 0.5 + 0 + 2 = 2.501; the zero step allows equal readings in a
    // row.
    EXPECT_DOUBLE_EQ(last, 2.501);
    ContinuousMonotonicClock later(time, time.clock());
    EXPECT_EQ(later.now(), MonotonicInstant::zero());
}

TEST(ContinuousMonotonicClock, SleepEndsAtTheTargetOnVirtualTime) {
    VirtualTime time;
    ContinuousMonotonicClock clock(time, time.clock());
    SleepProbe probe;
    clock.sleep(MonotonicInstant(1.5), {}, probe.completion(clock));
    time.advance(1.4);
    EXPECT_EQ(probe.outcome, Outcome::pending);
    // This moves time to 1.6, past the target, yet the recorded end is 1.5: the timer runs at its
    // due time, not at the end of the advance.
    time.advance(0.2);
    EXPECT_EQ(probe.outcome, Outcome::reached);
    EXPECT_DOUBLE_EQ(*probe.endedAt, 1.5);
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST(ContinuousMonotonicClock, ReachedTargetReturnsAtOnceEvenWhenCancelled) {
    VirtualTime time;
    ContinuousMonotonicClock clock(time, time.clock());
    time.advance(3.0);
    CancellationSource cancelled;
    cancelled.cancel();
    // Covers targets before the current reading of 3 and exactly at it. Each probe lives for one
    // pass only, and no time is advanced, so the completion has to run inside the sleep call.
    for (double target : {0.0, 2.0, 3.0}) {
        SleepProbe probe;
        clock.sleep(MonotonicInstant(target), cancelled.token(), probe.completion(clock));
        EXPECT_EQ(probe.outcome, Outcome::reached) << target;
    }
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST(ContinuousMonotonicClock, WaitBeyondTheTimelineFailsBeforeSuspending) {
    VirtualTime time;
    time.advance(1.0);
    ContinuousMonotonicClock clock(time, time.clock());
    // The clock's origin is at virtual second 1, so it now reads 1 while virtual time is 2.
    time.advance(1.0);
    SleepProbe tooFar;
    // The wait is 1.5 * 2^62 less one second, still far above 2^62, and the error arrives before
    // the call returns.
    clock.sleep(MonotonicInstant(limit * 1.5), {}, tooFar.completion(clock));
    EXPECT_EQ(tooFar.outcome, Outcome::outOfRange);
    EXPECT_EQ(time.scheduledCount(), 0u);

    // Just inside the limit the wait starts, and cancelling it ends it.
    CancellationSource source;
    SleepProbe far;
    clock.sleep(MonotonicInstant(limit), source.token(), far.completion(clock));
    time.runUntilIdle();
    EXPECT_EQ(far.outcome, Outcome::pending);
    source.cancel();
    time.runUntilIdle();
    EXPECT_EQ(far.outcome, Outcome::cancelled);
    EXPECT_EQ(time.scheduledCount(), 0u);
}

TEST(ContinuousMonotonicClock, CancellingEndsTheSleepEarly) {
    VirtualTime time;
    ContinuousMonotonicClock clock(time, time.clock());
    CancellationSource source;
    SleepProbe probe;
    clock.sleep(MonotonicInstant(10), source.token(), probe.completion(clock));
    time.advance(4.0);
    source.cancel();
    // Runs the work that is ready without moving on to the target at 10, as the recorded end of
    // 4.0 shows.
    time.runUntilIdle();
    EXPECT_EQ(probe.outcome, Outcome::cancelled);
    EXPECT_DOUBLE_EQ(*probe.endedAt, 4.0);
    EXPECT_EQ(time.scheduledCount(), 0u);

    // Already cancelled before the call: ends without waiting.
    SleepProbe early;
    // The target is still 6 seconds ahead, so unlike a target already reached, cancellation
    // decides the outcome here.
    clock.sleep(MonotonicInstant(10), source.token(), early.completion(clock));
    EXPECT_EQ(early.outcome, Outcome::cancelled);
}

TEST(ContinuousMonotonicClock, ManySleepersEndInTargetOrder) {
    VirtualTime time;
    ContinuousMonotonicClock clock(time, time.clock());
    std::vector<int> order;
    // Started in the order 3, 1, 2 with targets 0.75, 0.25 and 0.5, so finishing in start order
    // would fail.
    for (int i : {3, 1, 2}) {
        clock.sleep(MonotonicInstant(i * 0.25), {}, [&order, i](std::exception_ptr error) {
            EXPECT_FALSE(error);
            order.push_back(i);
        });
    }
    time.advance(1.0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

namespace {

// A continuous source that the test can push forward, as if the computer had slept: the
// executor's timers (virtual time here) do not see the jump.
class SleepingComputer final : public QRVNSupport::MonotonicClock {
public:
    explicit SleepingComputer(const VirtualTime& time) : time_(time) {}
    // Advancing virtual time moves this reading too, while sleepFor moves only this reading and
    // fires no timer.
    QRVNSupport::MonotonicTime now() const override { return time_.now() + slept_; }
    void sleepFor(double seconds) { slept_ += QRVNSupport::duration(seconds); }

private:
    const VirtualTime& time_;
    QRVNSupport::Duration slept_{0};
};

} // namespace

// The clock goes on while the computer sleeps, so a sleep whose target passed during a suspend ends
// within a second of waking, not after the whole remaining time.
TEST(ContinuousMonotonicClock, SleepPastItsTargetDuringASuspendEndsWithinASecondOfWaking) {
    VirtualTime time;
    SleepingComputer computer(time);
    ContinuousMonotonicClock clock(time, computer);
    SleepProbe probe;
    clock.sleep(MonotonicInstant(10), {}, probe.completion(clock));
    time.advance(0.5);
    computer.sleepFor(3600); // an hour with the lid closed
    EXPECT_DOUBLE_EQ(clock.now().seconds(), 3600.5);
    // Taken from virtual time, which stands at 0.5 and did not see the hour, so the difference
    // below measures only the time the executor ran after waking.
    const double wokeAt = QRVNSupport::seconds(time.now().time_since_epoch());
    // Stops as soon as the sleep ends; a fixed advance would hide how long that took. A single
    // timer for the whole wait would have needed another 9.5 seconds.
    time.runUntil([&] { return probe.outcome != Outcome::pending; });
    EXPECT_EQ(probe.outcome, Outcome::reached);
    EXPECT_LE(QRVNSupport::seconds(time.now().time_since_epoch()) - wokeAt, ContinuousMonotonicClock::longestTimerStepSeconds);
    EXPECT_EQ(time.scheduledCount(), 0u);

    // Without a suspend, a long sleep still ends exactly at its target.
    const double target = clock.now().seconds() + 10;
    SleepProbe awake;
    clock.sleep(MonotonicInstant(target), {}, awake.completion(clock));
    time.advance(9.5);
    EXPECT_EQ(awake.outcome, Outcome::pending);
    time.advance(0.5);
    EXPECT_EQ(awake.outcome, Outcome::reached);
    EXPECT_DOUBLE_EQ(*awake.endedAt, target);
}
