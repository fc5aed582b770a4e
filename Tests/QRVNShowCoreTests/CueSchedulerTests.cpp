/*
 * Checks how a cue scheduler holds, reports, times and stops executions, without firing a cue. A
 * derived probe writes straight into the scheduler's protected tables and ends tasks on demand, so
 * each test picks the exact state a query or stop call meets. Virtual time moves only when a test
 * advances it, which lets elapsed times and deadlines be compared exactly. The stop tests also
 * share a list, written by a registry's cancel handler, that shows which actions the executors
 * were told about and how often.
 */
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"

#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"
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
    // Indexing creates an empty entry when none exists, and that matters: an execution with an
    // empty entry reports no actions, while one without an entry reports every action of its
    // snapshot. Calling this just to look therefore changes the report.
    std::map<UUID, ActionExecutionSnapshot>& runningActions(const UUID& executionID) {
        return activeActionSnapshots_[executionID];
    }

    // Tasks that end only when the test says so, as a stubborn executor would.
    std::shared_ptr<Task> startExecutionTask(const UUID& executionID) {
        // No work is attached to the task. It only marks the execution as running until
        // endExecutionTask is called for the same id.
        auto task = std::make_shared<Task>();
        activeExecutions_[executionID] = task;
        return task;
    }
    void endExecutionTask(const UUID& executionID) {
        // The shared pointer is copied first so the task outlives its table entry and can still be
        // finished. The id is marked terminal before the cleanup call, which keeps the snapshot
        // while action tasks of this execution remain.
        auto task = activeExecutions_.at(executionID);
        activeExecutions_.erase(executionID);
        terminalExecutions_.insert(executionID);
        task->finish();
        cleanUpExecutionIfFinished(executionID);
    }
    std::shared_ptr<Task> startActionTask(const UUID& executionID, const ActionExecutionSnapshot& action) {
        auto task = std::make_shared<Task>();
        // Both tables are keyed by the id of this one action run, not by its actionID, so
        // endActionTask must be given action.id.
        activeActionTasks_[executionID][action.id] = task;
        activeActionSnapshots_[executionID].emplace(action.id, action);
        return task;
    }
    void endActionTask(const UUID& executionID, const UUID& actionID) {
        // Taking a copy keeps the task alive whatever actionTaskFinished does to the table. The at
        // calls throw for an action that was never started, so a wrong id fails the test at once.
        auto task = activeActionTasks_.at(executionID).at(actionID);
        actionTaskFinished(executionID, actionID);
        task->finish();
    }
    std::optional<std::string> stopDetail(const UUID& executionID) const {
        // Returns a copy of the text, so a value read during cancellation stays valid after the
        // scheduler drops the entry.
        const auto found = stopDetails_.find(executionID);
        return found == stopDetails_.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    bool isTracked(const UUID& executionID) const { return activeSnapshots_.contains(executionID); }
};

// A registry whose cancellation notice records the action ids it was told of.
ActionExecutorRegistry recordingCancellations(const std::shared_ptr<MonotonicClock>& clock,
                                              std::shared_ptr<std::vector<std::vector<UUID>>> told) {
    ActionExecutorRegistry core = ActionExecutorRegistry::core(clock);
    ActionExecutorRegistry::OptionalHandlers others;
    // The list is captured as a shared pointer, so the handler can outlive the function that built
    // it. Calling done before returning means a stop is never left waiting for this notice, only
    // for the tasks themselves.
    others.cancel = [told](const std::vector<ActionExecutionSnapshot>& actions, std::function<void()> done) {
        std::vector<UUID> ids;
        for (const auto& action : actions) {
            ids.push_back(action.id);
        }
        told->push_back(ids);
        done();
    };
    // One forwarding handler fills all three required slots, so execution behaves as in the core
    // set and only cancellation differs.
    auto pass = [core](const ActionExecutionSnapshot& action, MonotonicInstant at, QRVNSupport::CancellationToken token,
                       ActionExecutorRegistry::Completion done) { core.execute(action, at, std::move(token), std::move(done)); };
    return ActionExecutorRegistry(pass, pass, pass, others);
}

ActionExecutionSnapshot actionSnapshot(const UUID& actionID, ActionTarget target) {
    // The run id is random while actionID comes from the caller, which lets a test fix the sort
    // order and still tell two runs apart.
    return ActionExecutionSnapshot{UUID::random(), actionID, UUID::random(), "Action",
                                   ActionPayload::internalCommand("x"), CueTiming(), std::move(target),
                                   ActionConcurrencyPolicy::mix, ShowFailurePolicy()};
}

CueExecutionSnapshot executionAt(double scheduledAt, std::vector<ActionExecutionSnapshot> actions = {}) {
    Cue cue;
    cue.id = UUID::random();
    cue.title = "Cue at " + std::to_string(scheduledAt);
    CueExecutionSnapshot snapshot = CueExecutionSnapshot::make(cue, MonotonicInstant(scheduledAt), UUID::random());
    // Actions are set after make, so the snapshot holds exactly the given ones although the cue
    // itself has none.
    snapshot.actions = std::move(actions);
    return snapshot;
}

// Member order matters: the clock is built from time and the scheduler from the clock. Destruction
// runs in reverse, so the scheduler goes first.
struct Fixture {
    VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    SchedulerProbe scheduler{clock};
};

// Meant for literals known to parse, because the result is dereferenced directly.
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
    // Moving off zero first makes a wait counted from the timeline's start, ending at 2, differ
    // from one counted from now, ending at 7.
    fixture.time.advance(5.0);
    std::optional<ActionOutcome> audio;
    fixture.scheduler.executors().execute(
        ActionExecutionSnapshot{UUID::random(), UUID::random(), UUID::random(), "Audio",
                                QRVNShowCoreTests::samplePayloadOfEveryCase()[2], CueTiming(), ActionTarget(),
                                ActionConcurrencyPolicy::replace, ShowFailurePolicy()},
        MonotonicInstant(0), {}, [&audio](ActionOutcome outcome) { audio = std::move(outcome); });
    // The outcome must already be there, as no time has run since the call. This is an assertion
    // because rethrowing a null exception pointer is undefined.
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
    // Holding is a flag, not a count: after two holds a single resume releases progression.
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
    // Unparking removes the waiter without calling it and returns true only the first time. Of
    // four parked waiters, resume then finds three.
    EXPECT_TRUE(fixture.scheduler.unparkForHold(taken));
    EXPECT_FALSE(fixture.scheduler.unparkForHold(taken));
    fixture.scheduler.resumeProgression();
    EXPECT_EQ(released, 3);
    EXPECT_EQ(fixture.scheduler.parkedCount(), 0u);
    EXPECT_FALSE(fixture.scheduler.isProgressionHeld());
}

TEST(CueScheduler, ReportsRunningExecutionsEarliestFirst) {
    Fixture fixture;
    // With now at 4, the execution scheduled at 3 has run for 1 second and the one at 5 still lies
    // ahead.
    fixture.time.advance(4.0);
    const UUID high = uuid("F0000000-0000-4000-8000-000000000000");
    const UUID low = uuid("10000000-0000-4000-8000-000000000000");
    // The high id comes first in run order, so sorting by id text visibly swaps the two actions.
    const CueExecutionSnapshot later = executionAt(5.0, {actionSnapshot(high, ActionTarget::timer(high)),
                                                         actionSnapshot(low, ActionTarget::timer(low))});
    CueExecutionSnapshot earlier = executionAt(3.0, {actionSnapshot(high, ActionTarget::timer(high)),
                                                     actionSnapshot(low, ActionTarget::timer(low))});
    // The later execution is added first, so the expected order cannot come from insertion.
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
    // Ids line up with targets by position: the low action is actions[1], so its run id comes
    // first.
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
    // The limit is inclusive: a deadline exactly at the maximum is accepted.
    EXPECT_EQ(CueScheduler::deadline(top, DurationValue::zero(), cue), top);
    EXPECT_EQ(CueScheduler::deadline(MonotonicInstant(1), DurationValue(2.5), cue), MonotonicInstant(3.5));
    try {
        (void)CueScheduler::deadline(top, DurationValue(2048), cue);
        ADD_FAILURE() << "no error";
    } catch (const SchedulerError& error) {
        EXPECT_EQ(error, SchedulerError::invalidTiming(cue, std::nullopt, "Scheduled deadline exceeds the monotonic timeline"));
    }
}

namespace {

// The list must be declared before the scheduler, whose registry copies the pointer during
// construction. The execution is built but not tracked; each test does that itself.
struct StopFixture {
    VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> clock = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    std::shared_ptr<std::vector<std::vector<UUID>>> told = std::make_shared<std::vector<std::vector<UUID>>>();
    SchedulerProbe scheduler{clock, recordingCancellations(clock, told)};
    CueExecutionSnapshot execution =
        executionAt(1.0, {actionSnapshot(UUID::random(), ActionTarget()), actionSnapshot(UUID::random(), ActionTarget())});

    std::vector<UUID> allActionIDs() const { return {execution.actions[0].id, execution.actions[1].id}; }
};

} // namespace

TEST(CueScheduler, StoppingAnIdNeverFiredChangesNothing) {
    StopFixture fixture;
    fixture.scheduler.track(fixture.execution);
    std::optional<bool> stopped;
    fixture.scheduler.stopExecution(UUID::random(), [&stopped](bool result) { stopped = result; });
    // The answer arrives within the call, since there is nothing to wait for.
    EXPECT_EQ(stopped, false);
    EXPECT_TRUE(fixture.told->empty());
    EXPECT_TRUE(fixture.scheduler.isTracked(fixture.execution.id));
}

TEST(CueScheduler, StopWritesItsSentenceBeforeCancellingAndWaitsForTheExecution) {
    StopFixture fixture;
    const UUID id = fixture.execution.id;
    fixture.scheduler.track(fixture.execution);
    auto task = fixture.scheduler.startExecutionTask(id);
    std::optional<std::string> seenOnCancel;
    // This callback runs inside the cancel call and captures the detail at that moment. If the
    // scheduler cancelled before writing the sentence, seenOnCancel would be empty.
    task->cancellation.token().onCancel([&] { seenOnCancel = fixture.scheduler.stopDetail(id); });

    std::optional<bool> stopped;
    fixture.scheduler.stopExecution(id, [&stopped](bool result) { stopped = result; });
    EXPECT_EQ(seenOnCancel, "Stopped by operator");
    EXPECT_FALSE(stopped); // the execution has not ended yet
    fixture.scheduler.endExecutionTask(id);
    EXPECT_EQ(stopped, true);
    EXPECT_FALSE(fixture.scheduler.isTracked(id));
    EXPECT_FALSE(fixture.scheduler.stopDetail(id));
    // Neither action had a task, yet both are listed in run order, so the notice is drawn from the
    // snapshot and not from the running actions.
    EXPECT_EQ(*fixture.told, (std::vector<std::vector<UUID>>{fixture.allActionIDs()}));
}

TEST(CueScheduler, StopAfterTheExecutionEndedWaitsForItsLastActions) {
    StopFixture fixture;
    const UUID id = fixture.execution.id;
    fixture.scheduler.track(fixture.execution);
    fixture.scheduler.startExecutionTask(id);
    // Only the second action gets a task, and that alone keeps the execution tracked once its own
    // task has ended.
    auto action = fixture.scheduler.startActionTask(id, fixture.execution.actions[1]);
    fixture.scheduler.endExecutionTask(id);
    EXPECT_TRUE(fixture.scheduler.isTracked(id)); // an action task still runs

    std::vector<bool> results;
    fixture.scheduler.stopExecution(id, [&results](bool result) { results.push_back(result); });
    EXPECT_TRUE(action->cancellation.isCancelled());
    // A second stop entering while the first waits is also true and tells the executors again.
    fixture.scheduler.stopExecution(id, [&results](bool result) { results.push_back(result); });
    EXPECT_TRUE(results.empty());
    // Ending the last action triggers the cleanup, which answers both waiting stops within this
    // call.
    fixture.scheduler.endActionTask(id, fixture.execution.actions[1].id);
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(*fixture.told, (std::vector<std::vector<UUID>>{fixture.allActionIDs(), fixture.allActionIDs()}));
    EXPECT_FALSE(fixture.scheduler.isTracked(id));

    // One entering after the first returned finds nothing to stop.
    fixture.scheduler.stopExecution(id, [&results](bool result) { results.push_back(result); });
    EXPECT_EQ(results, (std::vector<bool>{true, true, false}));
}
