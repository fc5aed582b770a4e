#pragma once

#include "QRVNShowCore/ActionExecutorRegistry.hpp"
#include "QRVNShowCore/CueExecutionSnapshot.hpp"
#include "QRVNShowCore/ExecutionHistoryEntry.hpp"
#include "QRVNShowCore/MonotonicClock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace QRVNShowCore {

// Fires show-core cues and runs their actions on one clock, keeping the history of every execution.
// Every operation runs on the executor thread that drives the clock; an operation that waits lets
// the others run in between, so nothing is locked.
class CueScheduler {
public:
    // Without a registry, the built-in set on this same clock.
    explicit CueScheduler(std::shared_ptr<MonotonicClock> clock,
                          std::optional<ActionExecutorRegistry> executors = std::nullopt);

    // The whole history, oldest first.
    const std::vector<ExecutionHistoryEntry>& history() const { return entries_; }
    bool isProgressionHeld() const { return progressionHeld_; }
    // Only sets the flag: running executions and actions go on.
    void holdProgression() { progressionHeld_ = true; }
    // Clears the flag and releases every parked execution.
    void resumeProgression();

    // The running executions, earliest scheduled first.
    std::vector<ActiveCueExecution> activeCueExecutions() const;

    // Stops one running execution; `done` gets true once it and its action tasks have ended and
    // its records are dropped, false at once for an id that is not active.
    void stopExecution(const QRVNSupport::UUID& executionID, std::function<void(bool)> done);

    // `after` advanced by `delay`; an overflow fails with invalidTiming naming the cue.
    static MonotonicInstant deadline(MonotonicInstant after, DurationValue delay, const QRVNSupport::UUID& cueID);

    const MonotonicClock& clock() const { return *clock_; }
    const ActionExecutorRegistry& executors() const { return executors_; }

    // The handle of one running execution or action: cancelled through its source, and telling
    // whoever waits for it when it has ended.
    class Task {
    public:
        QRVNSupport::CancellationSource cancellation;

        bool isFinished() const { return finished_; }
        // Runs the waiters once, in the order they came.
        void finish();
        // At once when already finished.
        void whenFinished(std::function<void()> waiter);

    private:
        bool finished_ = false;
        std::vector<std::function<void()>> waiters_;
    };

protected:
    // An action task reports its end; the last one of a terminal execution drops its records.
    void actionTaskFinished(const QRVNSupport::UUID& executionID, const QRVNSupport::UUID& actionID);
    // Cancels the execution's action tasks and returns them; they leave the tables as they end.
    std::vector<std::shared_ptr<Task>> cancelActionTasks(const QRVNSupport::UUID& executionID);
    void cleanUpExecutionIfFinished(const QRVNSupport::UUID& executionID);

    // Resumed with null on release, or with an error (an All Stop, the waiter's own cancellation).
    using HoldWaiter = std::function<void(std::exception_ptr)>;

    // Parks an execution at the progression gate under an id of the caller's choosing.
    void parkForHold(const QRVNSupport::UUID& waiterID, HoldWaiter waiter);
    // Takes a parked waiter back without resuming it; false when it is no longer parked.
    bool unparkForHold(const QRVNSupport::UUID& waiterID);

    std::shared_ptr<MonotonicClock> clock_;
    // Callbacks that outlive the scheduler see this expire and do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<QRVNSupport::UUID, std::shared_ptr<Task>> activeExecutions_;
    std::map<QRVNSupport::UUID, std::map<QRVNSupport::UUID, std::shared_ptr<Task>>> activeActionTasks_;
    ActionExecutorRegistry executors_;
    std::vector<ExecutionHistoryEntry> entries_;
    std::map<QRVNSupport::UUID, CueExecutionSnapshot> activeSnapshots_;
    std::map<QRVNSupport::UUID, std::map<QRVNSupport::UUID, ActionExecutionSnapshot>> activeActionSnapshots_;
    std::set<QRVNSupport::UUID> terminalExecutions_;
    std::map<QRVNSupport::UUID, std::string> stopDetails_;
    std::map<QRVNSupport::UUID, HoldWaiter> holdWaiters_;
    bool progressionHeld_ = false;
    std::uint64_t stopGeneration_ = 0;
};

} // namespace QRVNShowCore
