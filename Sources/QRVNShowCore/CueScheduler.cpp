/*
 * Keeps the records of running cue executions, parks executions at the progression gate and winds
 * them down when they are stopped. An execution's records sit in several maps keyed by its id, and
 * they are dropped only when the id is marked terminal and no action task is listed for it. A stop
 * runs as a chain of callbacks: executor cancellation, the execution's own Task, its action tasks
 * in turn, then the clean-up. Callbacks may run at once or later, so state is copied or taken out
 * of the maps before they are called.
 */
#include "QRVNShowCore/CueScheduler.hpp"

#include "QRVNShowCore/SchedulerError.hpp"

#include <algorithm>
#include <utility>

namespace QRVNShowCore {

// clock_ is declared before executors_ in the class, so it is already set when the built-in
// registry is made from it. The parameter has been moved from by then.
CueScheduler::CueScheduler(std::shared_ptr<MonotonicClock> clock, std::optional<ActionExecutorRegistry> executors)
    : clock_(std::move(clock)),
      executors_(executors ? std::move(*executors) : ActionExecutorRegistry::core(clock_)) {}

void CueScheduler::resumeProgression() {
    progressionHeld_ = false;
    std::map<QRVNSupport::UUID, HoldWaiter> waiters;
    // Swapped out before the calls, so a waiter that parks again while being resumed lands in the
    // emptied member and is not called by this loop.
    waiters.swap(holdWaiters_);
    for (auto& entry : waiters) {
        entry.second(nullptr);
    }
}

std::vector<ActiveCueExecution> CueScheduler::activeCueExecutions() const {
    // Read once, so that elapsed times in one report all refer to the same instant.
    const MonotonicInstant now = clock_->now();
    std::vector<const CueExecutionSnapshot*> snapshots;
    for (const auto& entry : activeSnapshots_) {
        snapshots.push_back(&entry.second);
    }
    // Executions with equal start times keep the id order of the map.
    std::stable_sort(snapshots.begin(), snapshots.end(), [](const CueExecutionSnapshot* a, const CueExecutionSnapshot* b) {
        return a->scheduledAt < b->scheduledAt;
    });
    std::vector<ActiveCueExecution> report;
    report.reserve(snapshots.size());
    for (const CueExecutionSnapshot* snapshot : snapshots) {
        ActiveCueExecution execution{snapshot->id,
                                     snapshot->cueID,
                                     snapshot->title,
                                     snapshot->scheduledAt,
                                     ActiveCueExecution::elapsedSince(snapshot->scheduledAt, now),
                                     {},
                                     {}};
        std::vector<const ActionExecutionSnapshot*> actions;
        const auto running = activeActionSnapshots_.find(snapshot->id);
        // With an entry here the report covers just the actions in it, sorted by id. Without one
        // it takes the actions of the execution's own snapshot, in their stored order.
        if (running != activeActionSnapshots_.end()) {
            for (const auto& action : running->second) {
                actions.push_back(&action.second);
            }
            // UUID byte order is the order of their upper-case texts.
            std::sort(actions.begin(), actions.end(), [](const ActionExecutionSnapshot* a, const ActionExecutionSnapshot* b) {
                return a->actionID.bytes() < b->actionID.bytes();
            });
        } else {
            for (const auto& action : snapshot->actions) {
                actions.push_back(&action);
            }
        }
        for (const ActionExecutionSnapshot* action : actions) {
            // Both lists grow together, so index k in each refers to the same action.
            execution.actionTargets.push_back(action->target);
            execution.actionExecutionIDs.push_back(action->id);
        }
        report.push_back(std::move(execution));
    }
    return report;
}

MonotonicInstant CueScheduler::deadline(MonotonicInstant after, DurationValue delay, const QRVNSupport::UUID& cueID) {
    try {
        return after.advanced(delay);
    } catch (const MonotonicTimelineError& error) {
        // Only an overflow is translated; other timeline errors pass through unchanged.
        if (error.errorCase() != MonotonicTimelineError::Case::deadlineOverflow) {
            throw;
        }
        throw SchedulerError::invalidTiming(cueID, std::nullopt, "Scheduled deadline exceeds the monotonic timeline");
    }
}

void CueScheduler::parkForHold(const QRVNSupport::UUID& waiterID, HoldWaiter waiter) {
    // Ids must be unique among parked waiters, since a second one under the same id replaces the
    // first without calling it.
    holdWaiters_[waiterID] = std::move(waiter);
}

bool CueScheduler::unparkForHold(const QRVNSupport::UUID& waiterID) { return holdWaiters_.erase(waiterID) > 0; }

void CueScheduler::Task::finish() {
    if (finished_) {
        return;
    }
    // Set before the waiters run, so a waiter that calls finish returns at once and one that calls
    // whenFinished is served immediately. The loop uses only the local list.
    finished_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
        waiter();
    }
}

void CueScheduler::Task::whenFinished(std::function<void()> waiter) {
    if (finished_) {
        waiter();
    } else {
        waiters_.push_back(std::move(waiter));
    }
}

namespace {

// Waits for each task in turn, then calls `done`.
void waitInTurn(std::vector<std::shared_ptr<CueScheduler::Task>> tasks, std::size_t index, std::function<void()> done) {
    if (index >= tasks.size()) {
        done();
        return;
    }
    // Holds its own handle because the vector is moved into the callback. For two tasks the index
    // goes 0, 1, and at 2 `done` runs; if they have already finished, all this happens before the
    // first call returns.
    auto task = tasks[index];
    task->whenFinished([tasks = std::move(tasks), index, done = std::move(done)]() mutable {
        waitInTurn(std::move(tasks), index + 1, std::move(done));
    });
}

} // namespace

void CueScheduler::stopExecution(const QRVNSupport::UUID& executionID, std::function<void(bool)> done) {
    const auto found = activeSnapshots_.find(executionID);
    if (found == activeSnapshots_.end()) {
        done(false);
        return;
    }
    // A copy, because cancelling can end tasks at once and their clean-up may erase the map entry.
    const CueExecutionSnapshot snapshot = found->second;
    // Written before any cancellation, so the ending execution finds it.
    stopDetails_[executionID] = "Stopped by operator";
    std::shared_ptr<Task> execution;
    if (const auto task = activeExecutions_.find(executionID); task != activeExecutions_.end()) {
        execution = task->second;
        execution->cancellation.cancel();
    }
    std::vector<std::shared_ptr<Task>> actions = cancelActionTasks(executionID);
    std::weak_ptr<bool> alive = alive_;
    auto finishStop = [this, alive, executionID, done] {
        // The callback uses `this`, so it must not go on once the scheduler is gone; `done` is not
        // called then.
        if (alive.expired()) {
            return;
        }
        terminalExecutions_.insert(executionID);
        cleanUpExecutionIfFinished(executionID);
        done(true);
    };
    // Moves its captured list out, so it can be called only once.
    auto waitForActions = [actions = std::move(actions), finishStop]() mutable {
        waitInTurn(std::move(actions), 0, finishStop);
    };
    executors_.cancel(snapshot.actions, [execution, waitForActions = std::move(waitForActions)]() mutable {
        if (execution) {
            execution->whenFinished(std::move(waitForActions));
        } else {
            waitForActions();
        }
    });
}

void CueScheduler::actionTaskFinished(const QRVNSupport::UUID& executionID, const QRVNSupport::UUID& actionID) {
    const auto tasks = activeActionTasks_.find(executionID);
    if (tasks != activeActionTasks_.end()) {
        tasks->second.erase(actionID);
    }
    if (const auto snapshots = activeActionSnapshots_.find(executionID); snapshots != activeActionSnapshots_.end()) {
        snapshots->second.erase(actionID);
    }
    // The outer entry goes with its last task, because the clean-up reads its mere presence as
    // actions still running.
    if (tasks != activeActionTasks_.end() && tasks->second.empty()) {
        activeActionTasks_.erase(tasks);
        activeActionSnapshots_.erase(executionID);
        cleanUpExecutionIfFinished(executionID);
    }
}

std::vector<std::shared_ptr<CueScheduler::Task>> CueScheduler::cancelActionTasks(const QRVNSupport::UUID& executionID) {
    std::vector<std::shared_ptr<Task>> cancelled;
    const auto tasks = activeActionTasks_.find(executionID);
    if (tasks == activeActionTasks_.end()) {
        return cancelled;
    }
    for (const auto& entry : tasks->second) {
        cancelled.push_back(entry.second);
    }
    // Cancelling may end a task at once and change the map, so the handles are taken first.
    for (const auto& task : cancelled) {
        task->cancellation.cancel();
    }
    return cancelled;
}

void CueScheduler::cleanUpExecutionIfFinished(const QRVNSupport::UUID& executionID) {
    // Both the end of the execution and the end of its last action lead here, in either order; the
    // later one passes this test and drops the records.
    if (!terminalExecutions_.contains(executionID) || activeActionTasks_.contains(executionID)) {
        return;
    }
    activeSnapshots_.erase(executionID);
    activeActionSnapshots_.erase(executionID);
    terminalExecutions_.erase(executionID);
    stopDetails_.erase(executionID);
}

} // namespace QRVNShowCore
