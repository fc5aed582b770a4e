#include "QRVNShowCore/CueScheduler.hpp"

#include "QRVNShowCore/ContinuousMonotonicClock.hpp"
#include "QRVNShowCore/SchedulerError.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace QRVNShowCore;
using QRVNSupport::UUID;
using QRVNSupport::VirtualTime;

namespace {

// Reaches the tables that firing fills, so the queries can be checked on their own.
class SchedulerProbe : public CueScheduler {
public:
    using CueScheduler::CueScheduler;
    using CueScheduler::parkForHold;
    using CueScheduler::unparkForHold;

    std::size_t parkedCount() const { return holdWaiters_.size(); }
    void track(const CueExecutionSnapshot& snapshot) { activeSnapshots_.emplace(snapshot.id, snapshot); }
    std::map<UUID, ActionExecutionSnapshot>& runningActions(const UUID& executionID) {
        return activeActionSnapshots_[executionID];
    }
};

ActionExecutionSnapshot actionSnapshot(const UUID& actionID, ActionTarget target) {
    return ActionExecutionSnapshot{UUID::random(), actionID, UUID::random(), "Action",
                                   ActionPayload::internalCommand("x"), CueTiming(), std::move(target),
                                   ActionConcurrencyPolicy::mix, ShowFailurePolicy()};
}

CueExecutionSnapshot executionAt(double scheduledAt, std::vector<ActionExecutionSnapshot> actions = {}) {
    Cue cue;
    cue.id = UUID::random();
    cue.title = "Cue at " + std::to_string(scheduledAt);
    CueExecutionSnapshot snapshot = CueExecutionSnapshot::make(cue, MonotonicInstant(scheduledAt), UUID::random());
    snapshot.actions = std::move(actions);
    return snapshot;
}

struct Fixture {
    VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time);
    SchedulerProbe scheduler{clock};
};

UUID uuid(const char* text) { return *UUID::parse(text); }

} // namespace

TEST(CueScheduler, StartsEmptyAndReleased) {
    Fixture fixture;
    EXPECT_TRUE(fixture.scheduler.history().empty());
    EXPECT_FALSE(fixture.scheduler.isProgressionHeld());
    EXPECT_TRUE(fixture.scheduler.activeCueExecutions().empty());
}

TEST(CueScheduler, WithoutRegistryUsesTheBuiltInSetOnItsOwnClock) {
    Fixture fixture;
    fixture.time.advance(5.0);
    std::optional<ActionOutcome> audio;
    fixture.scheduler.executors().execute(
        ActionExecutionSnapshot{UUID::random(), UUID::random(), UUID::random(), "Audio",
                                QRVNShowCoreTests::samplePayloadOfEveryCase()[2], CueTiming(), ActionTarget(),
                                ActionConcurrencyPolicy::replace, ShowFailurePolicy()},
        MonotonicInstant(0), {}, [&audio](ActionOutcome outcome) { audio = std::move(outcome); });
    ASSERT_TRUE(audio && audio->error);
    try {
        std::rethrow_exception(audio->error);
    } catch (const ActionExecutorError& error) {
        EXPECT_EQ(error, ActionExecutorError::missingExecutor(CueType::localAudio));
    }

    std::optional<double> waitedUntil;
    fixture.scheduler.executors().execute(
        ActionExecutionSnapshot{UUID::random(), UUID::random(), UUID::random(), "Wait",
                                      ActionPayload::wait(DurationValue(2)), CueTiming(), ActionTarget(),
                                      ActionConcurrencyPolicy::replace, ShowFailurePolicy()},
        fixture.scheduler.clock().now(), {},
        [&](ActionOutcome outcome) {
            EXPECT_FALSE(outcome.error);
            waitedUntil = fixture.scheduler.clock().now().seconds();
        });
    fixture.time.runUntil([&] { return waitedUntil.has_value(); });
    EXPECT_EQ(waitedUntil, 7.0); // five seconds into the scheduler's clock, plus the two-second wait
}

TEST(CueScheduler, HoldAndResumeProgression) {
    Fixture fixture;
    fixture.scheduler.holdProgression();
    fixture.scheduler.holdProgression();
    EXPECT_TRUE(fixture.scheduler.isProgressionHeld());
    fixture.scheduler.resumeProgression();
    EXPECT_FALSE(fixture.scheduler.isProgressionHeld());
    fixture.scheduler.resumeProgression(); // no waiters: only clears the flag
    EXPECT_FALSE(fixture.scheduler.isProgressionHeld());
}

TEST(CueScheduler, ResumeReleasesEveryParkedExecution) {
    Fixture fixture;
    fixture.scheduler.holdProgression();
    int released = 0;
    const UUID taken = UUID::random();
    for (int i = 0; i < 3; ++i) {
        fixture.scheduler.parkForHold(UUID::random(), [&released](std::exception_ptr error) {
            EXPECT_FALSE(error);
            ++released;
        });
    }
    fixture.scheduler.parkForHold(taken, [](std::exception_ptr) { ADD_FAILURE() << "a taken waiter was resumed"; });
    EXPECT_TRUE(fixture.scheduler.unparkForHold(taken));
    EXPECT_FALSE(fixture.scheduler.unparkForHold(taken));
    fixture.scheduler.resumeProgression();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(fixture.scheduler.parkedCount(), 0u);
    EXPECT_FALSE(fixture.scheduler.isProgressionHeld());
}

TEST(CueScheduler, ReportsRunningExecutionsEarliestFirst) {
    Fixture fixture;
    fixture.time.advance(4.0);
    const UUID high = uuid("F0000000-0000-4000-8000-000000000000");
    const UUID low = uuid("10000000-0000-4000-8000-000000000000");
    const CueExecutionSnapshot later = executionAt(5.0, {actionSnapshot(high, ActionTarget::timer(high)),
                                                         actionSnapshot(low, ActionTarget::timer(low))});
    CueExecutionSnapshot earlier = executionAt(3.0, {actionSnapshot(high, ActionTarget::timer(high)),
                                                     actionSnapshot(low, ActionTarget::timer(low))});
    fixture.scheduler.track(later);
    fixture.scheduler.track(earlier);
    // The earlier one has its running actions: reported by action id text, not run order.
    auto& running = fixture.scheduler.runningActions(earlier.id);
    for (const auto& action : earlier.actions) {
        running.emplace(action.id, action);
    }

    const std::vector<ActiveCueExecution> report = fixture.scheduler.activeCueExecutions();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0].id, earlier.id);
    EXPECT_EQ(report[0].startedAt, MonotonicInstant(3.0));
    EXPECT_EQ(report[0].elapsed, DurationValue(1.0));
    EXPECT_EQ(report[0].actionTargets, (std::vector<ActionTarget>{ActionTarget::timer(low), ActionTarget::timer(high)}));
    EXPECT_EQ(report[0].actionExecutionIDs, (std::vector<UUID>{earlier.actions[1].id, earlier.actions[0].id}));
    // Scheduled in the future: elapsed is zero; no action entry: every action of its snapshot.
    EXPECT_EQ(report[1].id, later.id);
    EXPECT_EQ(report[1].cueID, later.cueID);
    EXPECT_EQ(report[1].title, later.title);
    EXPECT_EQ(report[1].elapsed, DurationValue::zero());
    EXPECT_EQ(report[1].actionTargets, (std::vector<ActionTarget>{ActionTarget::timer(high), ActionTarget::timer(low)}));

    // All action tasks of the earlier one ended: no targets and no ids.
    running.clear();
    const std::vector<ActiveCueExecution> drained = fixture.scheduler.activeCueExecutions();
    EXPECT_TRUE(drained[0].actionTargets.empty());
    EXPECT_TRUE(drained[0].actionExecutionIDs.empty());
}

TEST(CueScheduler, DeadlineBeyondTheTimelineIsInvalidTiming) {
    const UUID cue = UUID::random();
    const MonotonicInstant top(MonotonicInstant::maximumSupportedSeconds);
    EXPECT_EQ(CueScheduler::deadline(top, DurationValue::zero(), cue), top);
    EXPECT_EQ(CueScheduler::deadline(MonotonicInstant(1), DurationValue(2.5), cue), MonotonicInstant(3.5));
    try {
        (void)CueScheduler::deadline(top, DurationValue(2048), cue);
        ADD_FAILURE() << "no error";
    } catch (const SchedulerError& error) {
        EXPECT_EQ(error, SchedulerError::invalidTiming(cue, std::nullopt, "Scheduled deadline exceeds the monotonic timeline"));
    }
}
