#pragma once

#include "QRVNShowCore/Actions/ActionExecutorRegistry.hpp"
#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Scheduler/CueExecutionSnapshot.hpp"
#include "QRVNShowCore/Scheduler/CueExecutionState.hpp"
#include "QRVNShowCore/Scheduler/ExecutionHistoryEntry.hpp"
#include "QRVNShowCore/Timing/MonotonicClock.hpp"
#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QRVNShowCore {

// Fires show-core cues and runs their actions on one clock, keeping the history of every execution.
// Every operation, every completion handed to it and every cancellation of a token given to it
// belongs on the executor thread that drives the clock; an operation that waits lets the others run
// in between, so nothing is locked. A completion may come before the call that started the work
// returns, and cancelling runs hooks at once, so every operation settles its tables before it
// cancels or starts anything.
class CueScheduler {
public:
    // Told of each history entry of an execution as it is recorded; the execution goes on once
    // `done` is called.
    using EventHandler = std::function<void(const ExecutionHistoryEntry& entry, std::function<void()> done)>;
    // The results (fired cue first, then its follower) or an error, never both.
    using FireCompletion =
        std::function<void(std::vector<CueExecutionResult> results, std::exception_ptr error)>;
    // How many executions an All Stop found, or its error.
    using AllStopCompletion = std::function<void(std::size_t stopped, std::exception_ptr error)>;

    // Without a registry, the built-in set on this same clock. New execution, action and entry ids
    // come from `identifiers`.
    explicit CueScheduler(std::shared_ptr<MonotonicClock> clock,
                          std::optional<ActionExecutorRegistry> executors = std::nullopt,
                          ShowIdentifierSource identifiers = randomIdentifiers());
    ~CueScheduler();
    CueScheduler(const CueScheduler&) = delete;
    CueScheduler& operator=(const CueScheduler&) = delete;

    // The whole history, oldest first.
    const std::vector<ExecutionHistoryEntry>& history() const { return entries_; }
    bool isProgressionHeld() const { return progressionHeld_; }
    // Only sets the flag: running executions and actions go on.
    void holdProgression() { progressionHeld_ = true; }
    // Clears the flag and releases every parked execution.
    void resumeProgression();

    // The running executions, earliest scheduled first.
    std::vector<ActiveCueExecution> activeCueExecutions() const;
    // Told whenever an execution leaves that list, which can be after its last history entry (its
    // actions' bookkeeping ends later), so a copy of the list can be read again then.
    std::uint64_t addActiveExecutionsListener(std::function<void()> listener);
    void removeActiveExecutionsListener(std::uint64_t id) { activeExecutionsListeners_.erase(id); }

    // Fires `cue` (and, by its progression, the cue that follows it) and completes once every
    // execution has ended. Cancelling `token` stops the executions; the fire then fails with
    // QRVNSupport::CancellationError. Other errors: SchedulerError, or an execution's own error.
    void fire(std::optional<Cue> cue, CuePreflightState preflight, std::optional<Cue> followCue,
              CuePreflightState followPreflight, EventHandler onEvent, QRVNSupport::CancellationToken token,
              FireCompletion done);

    // Stops every execution, every action and every parked execution, and keeps fires that began
    // before it from starting more. Without confirmation nothing happens and it fails with
    // allStopConfirmationRequired. A held show stays held.
    void allStop(bool confirmed, AllStopCompletion done);

    // Stops one running execution; `done` gets true once it and its action tasks have ended and
    // its records are dropped, false at once for an id that is not active. The id is copied, since
    // the history it may come from grows while the stop runs.
    void stopExecution(QRVNSupport::UUID executionID, std::function<void(bool)> done);

    // `after` advanced by `delay`; an overflow fails with invalidTiming naming the cue.
    static MonotonicInstant deadline(MonotonicInstant after, DurationValue delay,
                                     const QRVNSupport::UUID& cueID);

    const MonotonicClock& clock() const { return *clock_; }
    const ActionExecutorRegistry& executors() const { return executors_; }

    // The handle of one running execution or action: cancelled through its source, and telling
    // whoever waits for it when it has ended.
    class Task {
    public:
        QRVNSupport::CancellationSource cancellation;
        // Set when an execution enters its failure handling: a scene stop does not wait for it, so
        // two executions stopping each other's scene never wait for each other.
        bool failureHandling = false;

        bool isFinished() const { return finished_; }
        // Runs the waiters once, in the order they came.
        void finish();
        // At once when already finished.
        void whenFinished(std::function<void()> waiter);
        // Waits for each task in turn, then calls `done`.
        static void whenAllFinished(std::vector<std::shared_ptr<Task>> tasks, std::function<void()> done);
        // Drops the waiters without running them (their owner is gone).
        void abandon() { waiters_.clear(); }

    private:
        bool finished_ = false;
        std::vector<std::function<void()>> waiters_;
    };

protected:
    using Outputs = std::vector<ActionExecutionOutput>;
    using OutputsCompletion = std::function<void(Outputs outputs, std::exception_ptr error)>;
    using ResultCompletion =
        std::function<void(std::optional<CueExecutionResult> result, std::exception_ptr error)>;
    using OutputCompletion =
        std::function<void(std::optional<ActionExecutionOutput> output, std::exception_ptr error)>;
    using Completion = std::function<void(std::exception_ptr error)>;

    // An action of the cue failed; `detail` describes its error.
    struct ActionTaskFailure : std::exception {
        ActionExecutionSnapshot action;
        std::string detail;
        ActionTaskFailure(ActionExecutionSnapshot failed, std::string text)
            : action(std::move(failed)), detail(std::move(text)) {}
        const char* what() const noexcept override { return detail.c_str(); }
    };
    // An action's own deadline lies beyond the timeline; `actionID` is the document action's id.
    struct ActionTaskTimingFailure : std::exception {
        QRVNSupport::UUID actionID;
        std::string detail;
        ActionTaskTimingFailure(const QRVNSupport::UUID& id, std::string text)
            : actionID(id), detail(std::move(text)) {}
        const char* what() const noexcept override { return detail.c_str(); }
    };

    // One execution as it runs: its snapshot, its task, its planned start and who waits for it.
    struct ExecutionRun {
        CueExecutionSnapshot snapshot;
        EventHandler onEvent;
        std::shared_ptr<Task> task;
        MonotonicInstant start;
        ResultCompletion done;

        QRVNSupport::CancellationToken token() const { return task->cancellation.token(); }
    };
    struct ActionRun;

    static std::exception_ptr cancellationError();
    static bool isCancellation(const std::exception_ptr& error);

    // Runs one execution as a task of its own, registered in the tables while it runs.
    void runTracked(CueExecutionSnapshot snapshot, std::uint64_t commandGeneration, EventHandler onEvent,
                    QRVNSupport::CancellationToken caller, ResultCompletion done);
    CueExecutionSnapshot snapshotOf(const Cue& cue, MonotonicInstant scheduledAt);
    void exitTracked(QRVNSupport::UUID executionID);

    // One execution from its acceptance to its closing entry.
    void execute(const std::shared_ptr<ExecutionRun>& run);
    void afterAccepted(const std::shared_ptr<ExecutionRun>& run);
    void passGate(const std::shared_ptr<ExecutionRun>& run);
    void runCueActions(const std::shared_ptr<ExecutionRun>& run);
    void actionsDone(const std::shared_ptr<ExecutionRun>& run, Outputs outputs);
    void complete(const std::shared_ptr<ExecutionRun>& run, MonotonicInstant at,
                  std::optional<std::string> detail);
    // The failure handling: sorts the error, records the closing entry and ends the execution.
    void fail(const std::shared_ptr<ExecutionRun>& run, std::exception_ptr error);
    void failWithPolicy(const std::shared_ptr<ExecutionRun>& run, const ActionTaskFailure& failure);
    void holdAfterFailure(const std::shared_ptr<ExecutionRun>& run, const ActionTaskFailure& failure);
    void closeFailed(const std::shared_ptr<ExecutionRun>& run, std::string detail, std::exception_ptr error);

    // Appends the entry, then tells `onEvent` and waits for it.
    void record(const CueExecutionSnapshot& snapshot, const EventHandler& onEvent, ExecutionPhase phase,
                MonotonicInstant timestamp, std::optional<std::string> detail, std::function<void()> then);
    // The progression gate: at once when not held, else a `held` entry and a parked wait.
    void waitForProgressionPermission(const CueExecutionSnapshot& snapshot, const EventHandler& onEvent,
                                      QRVNSupport::CancellationToken token, Completion done);

    // Starts every action at once, each in its own task; the outputs come back in list order, or the
    // first failure or cancellation.
    void runActions(const std::vector<ActionExecutionSnapshot>& actions, const QRVNSupport::UUID& executionID,
                    MonotonicInstant cueScheduledAt, const ActionExecutorRegistry& executors,
                    std::shared_ptr<MonotonicClock> clock, QRVNSupport::CancellationToken caller,
                    OutputsCompletion done);
    // One action: pre-wait, executor (raced against its play duration), warning policy, post-wait.
    static void run(std::shared_ptr<const ActionExecutionSnapshot> action, MonotonicInstant cueScheduledAt,
                    std::shared_ptr<const ActionExecutorRegistry> executors,
                    std::shared_ptr<MonotonicClock> clock, QRVNSupport::CancellationToken token,
                    OutputCompletion done);

    // An action task reports its end; the last one of a terminal execution drops its records.
    void actionTaskFinished(QRVNSupport::UUID executionID, QRVNSupport::UUID actionID);
    // Cancels the execution's action tasks and returns them; they leave the tables as they end.
    std::vector<std::shared_ptr<Task>> cancelActionTasks(QRVNSupport::UUID executionID);
    void cleanUpExecutionIfFinished(QRVNSupport::UUID executionID);
    // Stops every other execution of the scene and waits for those not in their failure handling.
    void stopActiveExecutions(const QRVNSupport::UUID& sceneID, const QRVNSupport::UUID& excluding,
                              const std::string& detail, std::function<void()> done);

    // Runs step(i, next) for i from 0 to count - 1, each after the one before has called `next`,
    // then `done`. Steps that call `next` at once do not deepen the stack.
    static void forEachInTurn(std::size_t count, std::function<void(std::size_t, std::function<void()>)> step,
                              std::function<void()> done);

    // Resumed with null on release, or with an error (an All Stop, the waiter's own cancellation).
    using HoldWaiter = std::function<void(std::exception_ptr)>;

    // Parks an execution at the progression gate under an id of the caller's choosing.
    void parkForHold(const QRVNSupport::UUID& waiterID, HoldWaiter waiter);
    // Takes a parked waiter back without resuming it; false when it is no longer parked.
    bool unparkForHold(const QRVNSupport::UUID& waiterID);

    // Wraps a callback so that it does nothing once the scheduler is gone.
    template <class F> auto guarded(F callback) {
        return [alive = std::weak_ptr<bool>(alive_),
                callback = std::move(callback)](auto&&... arguments) mutable {
            if (!alive.expired()) {
                callback(std::forward<decltype(arguments)>(arguments)...);
            }
        };
    }

    std::shared_ptr<MonotonicClock> clock_;
    // Callbacks that outlive the scheduler see this expire and do nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::map<QRVNSupport::UUID, std::shared_ptr<Task>> activeExecutions_;
    std::map<QRVNSupport::UUID, std::map<QRVNSupport::UUID, std::shared_ptr<Task>>> activeActionTasks_;
    ActionExecutorRegistry executors_;
    ShowIdentifierSource ids_;
    std::vector<ExecutionHistoryEntry> entries_;
    std::map<QRVNSupport::UUID, CueExecutionSnapshot> activeSnapshots_;
    std::map<QRVNSupport::UUID, std::map<QRVNSupport::UUID, ActionExecutionSnapshot>> activeActionSnapshots_;
    std::set<QRVNSupport::UUID> terminalExecutions_;
    std::map<QRVNSupport::UUID, std::string> stopDetails_;
    std::map<QRVNSupport::UUID, HoldWaiter> holdWaiters_;
    bool progressionHeld_ = false;
    std::uint64_t stopGeneration_ = 0;
    std::map<std::uint64_t, std::function<void()>> activeExecutionsListeners_;
    std::uint64_t nextListenerID_ = 0;
};

} // namespace QRVNShowCore
