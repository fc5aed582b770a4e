#include "QRVNShowCore/CueScheduler.hpp"

#include "QRVNShowCore/SchedulerError.hpp"

#include <algorithm>
#include <utility>

namespace QRVNShowCore {

CueScheduler::CueScheduler(std::shared_ptr<MonotonicClock> clock, std::optional<ActionExecutorRegistry> executors)
    : clock_(std::move(clock)),
      executors_(executors ? std::move(*executors) : ActionExecutorRegistry::core(clock_)) {}

void CueScheduler::resumeProgression() {
    progressionHeld_ = false;
    std::map<QRVNSupport::UUID, HoldWaiter> waiters;
    waiters.swap(holdWaiters_);
    for (auto& entry : waiters) {
        entry.second(nullptr);
    }
}

std::vector<ActiveCueExecution> CueScheduler::activeCueExecutions() const {
    const MonotonicInstant now = clock_->now();
    std::vector<const CueExecutionSnapshot*> snapshots;
    for (const auto& entry : activeSnapshots_) {
        snapshots.push_back(&entry.second);
    }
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
        if (error.errorCase() != MonotonicTimelineError::Case::deadlineOverflow) {
            throw;
        }
        throw SchedulerError::invalidTiming(cueID, std::nullopt, "Scheduled deadline exceeds the monotonic timeline");
    }
}

void CueScheduler::parkForHold(const QRVNSupport::UUID& waiterID, HoldWaiter waiter) {
    holdWaiters_[waiterID] = std::move(waiter);
}

bool CueScheduler::unparkForHold(const QRVNSupport::UUID& waiterID) { return holdWaiters_.erase(waiterID) > 0; }

} // namespace QRVNShowCore
