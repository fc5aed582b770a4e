/*
 * Runs fired cues as tracked executions and ends them on completion, failure or a stop. fire
 * checks the hold and the cues, takes snapshots and hands each to runTracked, which enters the run
 * in the tables, starts it and reports its end. A snapshot stays in its table until the execution
 * is marked terminal and its last action task has gone, whichever comes second. Work goes on
 * through callbacks that may run at once, so code that cancels or notifies works from copies of
 * the tables. No lock is taken here, so calls must not overlap between threads.
 */
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"

#include "QRVNShowCore/Scheduler/SchedulerError.hpp"
#include "QRVNSupport/Assert.hpp"

#include <algorithm>
#include <utility>

namespace QRVNShowCore {

// The default registry is built from the member clock_, since the parameter has been moved from by
// then; clock_ therefore has to be declared before executors_ in the class. An empty identifier
// source is replaced by random identifiers.
CueScheduler::CueScheduler(std::shared_ptr<MonotonicClock> clock,
                           std::optional<ActionExecutorRegistry> executors, ShowIdentifierSource identifiers)
    : clock_(std::move(clock)),
      executors_(executors ? std::move(*executors) : ActionExecutorRegistry::core(clock_)),
      ids_(identifiers ? std::move(identifiers) : randomIdentifiers()) {}

CueScheduler::~CueScheduler() {
    // Goes first, so that a callback arriving during or after the teardown finds its weak copy
    // expired and leaves the scheduler's members alone.
    alive_.reset();
    // Waiters that would call back into this scheduler hold the tasks that hold them.
    for (auto& entry : activeExecutions_) {
        entry.second->abandon();
    }
    for (auto& execution : activeActionTasks_) {
        for (auto& entry : execution.second) {
            entry.second->abandon();
        }
    }
}

void CueScheduler::resumeProgression() {
    // The flag is cleared and the map emptied before any waiter is called. A waiter may go on with
    // its cue, and if that leads to a new hold, the new waiter is parked in the fresh map rather
    // than in the one being walked.
    progressionHeld_ = false;
    std::map<QRVNSupport::UUID, HoldWaiter> waiters;
    waiters.swap(holdWaiters_);
    for (auto& entry : waiters) {
        entry.second(nullptr);
    }
}

// Builds the report from the snapshot table, so a cue whose own run has ended is still listed
// while one of its actions is running. Executions come in order of their scheduled time; equal
// times keep the table's order.
std::vector<ActiveCueExecution> CueScheduler::activeCueExecutions() const {
    const MonotonicInstant now = clock_->now();
    std::vector<const CueExecutionSnapshot*> snapshots;
    for (const auto& entry : activeSnapshots_) {
        snapshots.push_back(&entry.second);
    }
    std::stable_sort(snapshots.begin(), snapshots.end(),
                     [](const CueExecutionSnapshot* a, const CueExecutionSnapshot* b) {
                         return a->scheduledAt < b->scheduledAt;
                     });
    std::vector<ActiveCueExecution> report;
    report.reserve(snapshots.size());
    for (const CueExecutionSnapshot* snapshot : snapshots) {
        // The scheduled time stands as the start. A follower scheduled for 12 is therefore listed
        // with zero elapsed when the clock reads 10, and with 3 seconds at 15.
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
            std::sort(actions.begin(), actions.end(),
                      [](const ActionExecutionSnapshot* a, const ActionExecutionSnapshot* b) {
                          return a->actionID.bytes() < b->actionID.bytes();
                      });
        } else {
            // With no action under way, the report falls back to all the snapshot's actions in run
            // order.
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

// Adds the delay to an instant and turns an overflow into an invalidTiming error that names the
// cue. Other timeline errors are thrown on unchanged, so callers need a catch that takes more than
// SchedulerError.
MonotonicInstant CueScheduler::deadline(MonotonicInstant after, DurationValue delay,
                                        const QRVNSupport::UUID& cueID) {
    try {
        return after.advanced(delay);
    } catch (const MonotonicTimelineError& error) {
        if (error.errorCase() != MonotonicTimelineError::Case::deadlineOverflow) {
            throw;
        }
        throw SchedulerError::invalidTiming(cueID, std::nullopt,
                                            "Scheduled deadline exceeds the monotonic timeline");
    }
}

// Parking under an id that is already in use replaces the earlier waiter without calling it.
void CueScheduler::parkForHold(const QRVNSupport::UUID& waiterID, HoldWaiter waiter) {
    holdWaiters_[waiterID] = std::move(waiter);
}

// True means the waiter was still parked and has been dropped without a call. False means there
// was none under that id, for instance because a resume or a stop had already taken it.
bool CueScheduler::unparkForHold(const QRVNSupport::UUID& waiterID) {
    return holdWaiters_.erase(waiterID) > 0;
}

// Stops one execution and calls done(true) after the executors, the execution's task and its
// action tasks have ended, in that order. An unknown or already cleaned-up id gives done(false) at
// once. The id is taken by value, because a reference into a table could be left dangling by the
// cleanup.
void CueScheduler::stopExecution(QRVNSupport::UUID executionID, std::function<void(bool)> done) {
    const auto found = activeSnapshots_.find(executionID);
    if (found == activeSnapshots_.end()) {
        done(false);
        return;
    }
    // A copy, since cancelling below may end the execution and erase the table's entry.
    const CueExecutionSnapshot snapshot = found->second;
    // Written before any cancellation, so the ending execution finds it.
    stopDetails_[executionID] = "Stopped by operator";
    std::shared_ptr<Task> execution;
    // There may be no task: exitTracked drops it when the cue's run ends, while the snapshot stays
    // for actions that are still running. The stop then waits for those actions alone.
    if (const auto task = activeExecutions_.find(executionID); task != activeExecutions_.end()) {
        execution = task->second;
        execution->cancellation.cancel();
    }
    std::vector<std::shared_ptr<Task>> actions = cancelActionTasks(executionID);
    std::weak_ptr<bool> alive = alive_;
    auto finishStop = [this, alive, executionID, done] {
        if (alive.expired()) {
            return;
        }
        // Often exitTracked has cleaned up already. The mark set here is then taken out again by
        // the cleanup, which finds no snapshot and tells no listener a second time.
        terminalExecutions_.insert(executionID);
        cleanUpExecutionIfFinished(executionID);
        done(true);
    };
    auto waitForActions = [actions = std::move(actions), finishStop]() mutable {
        Task::whenAllFinished(std::move(actions), finishStop);
    };
    executors_.cancel(snapshot.actions,
                      guarded([execution, waitForActions = std::move(waitForActions)]() mutable {
                          if (execution) {
                              execution->whenFinished(std::move(waitForActions));
                          } else {
                              waitForActions();
                          }
                      }));
}

// Takes one ended action out of both tables. When the last one goes, the execution's empty entries
// are removed as well, because cleanUpExecutionIfFinished treats a remaining entry in
// activeActionTasks_ as work still running.
void CueScheduler::actionTaskFinished(QRVNSupport::UUID executionID, QRVNSupport::UUID actionID) {
    const auto tasks = activeActionTasks_.find(executionID);
    if (tasks != activeActionTasks_.end()) {
        tasks->second.erase(actionID);
    }
    if (const auto snapshots = activeActionSnapshots_.find(executionID);
        snapshots != activeActionSnapshots_.end()) {
        snapshots->second.erase(actionID);
    }
    if (tasks != activeActionTasks_.end() && tasks->second.empty()) {
        activeActionTasks_.erase(tasks);
        activeActionSnapshots_.erase(executionID);
        cleanUpExecutionIfFinished(executionID);
    }
}

// Returns the handles it cancelled, so a caller can wait for them even after actionTaskFinished
// has removed them from the table. With no action running the list is empty, and waiting on it
// ends at once.
std::vector<std::shared_ptr<CueScheduler::Task>>
CueScheduler::cancelActionTasks(QRVNSupport::UUID executionID) {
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

// Called from each place that may be the last to let go of an execution. It does nothing until
// both conditions hold: the execution is marked terminal and has no entry for running actions. A
// repeated call is allowed.
void CueScheduler::cleanUpExecutionIfFinished(QRVNSupport::UUID executionID) {
    if (!terminalExecutions_.contains(executionID) || activeActionTasks_.contains(executionID)) {
        return;
    }
    // Only the call that really removes the snapshot notifies the listeners; the mark and the stop
    // sentence are erased either way, so that a repeated call leaves nothing behind.
    const bool left = activeSnapshots_.erase(executionID) > 0;
    activeActionSnapshots_.erase(executionID);
    terminalExecutions_.erase(executionID);
    stopDetails_.erase(executionID);
    if (left) {
        // A copy: a listener may add or remove listeners.
        const auto listeners = activeExecutionsListeners_;
        for (const auto& entry : listeners) {
            entry.second();
        }
    }
}

// Ids count up, because emplace would keep the old listener and drop the new one if a key came
// twice.
std::uint64_t CueScheduler::addActiveExecutionsListener(std::function<void()> listener) {
    const std::uint64_t id = nextListenerID_++;
    activeExecutionsListeners_.emplace(id, std::move(listener));
    return id;
}

// The flag is set and the list moved out before any waiter runs. A waiter that calls whenFinished
// on the same task is then called at once, instead of being added to a list that is being walked.
// A second finish does nothing.
void CueScheduler::Task::finish() {
    if (finished_) {
        return;
    }
    finished_ = true;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
        waiter();
    }
}

// The waiter may run inside this call or later from finish, so callers must have their state ready
// before calling.
void CueScheduler::Task::whenFinished(std::function<void()> waiter) {
    if (finished_) {
        waiter();
    } else {
        waiters_.push_back(std::move(waiter));
    }
}

// Waits for the tasks one after another; one that ended early passes its turn on at once, so the
// order does not matter for the result. The shared list keeps the tasks alive until the walk is
// over, and an empty list calls done at once.
void CueScheduler::Task::whenAllFinished(std::vector<std::shared_ptr<Task>> tasks,
                                         std::function<void()> done) {
    auto shared = std::make_shared<std::vector<std::shared_ptr<Task>>>(std::move(tasks));
    forEachInTurn(
        shared->size(),
        [shared](std::size_t index, std::function<void()> next) {
            (*shared)[index]->whenFinished(std::move(next));
        },
        std::move(done));
}

// Runs step for 0 up to count - 1, each after the one before has called next, and then done. A
// step has to call next once: if it drops it, the walk is released and done is not called. The
// walk lives through the reference held in next.
void CueScheduler::forEachInTurn(std::size_t count,
                                 std::function<void(std::size_t, std::function<void()>)> step,
                                 std::function<void()> done) {
    struct Walk : std::enable_shared_from_this<Walk> {
        std::size_t count = 0;
        std::size_t index = 0;
        bool driving = false;
        bool resumed = false;
        std::function<void(std::size_t, std::function<void()>)> step;
        std::function<void()> done;

        void drive() {
            // Steps that answer at once are looped over rather than nested, so a long list does
            // not deepen the stack. With count 2 and both answering at once, step 0 sets resumed,
            // the loop runs step 1, and the third pass finds index 2 and finishes. A step that
            // answers later leaves resumed false; the loop ends and its next call starts a new
            // one.
            if (driving) {
                resumed = true; // called at once from inside a step: the loop below goes on
                return;
            }
            driving = true;
            do {
                resumed = false;
                if (index == count) {
                    driving = false;
                    // Moved out before the call, so whatever done holds is released when it
                    // returns, even if the walk is still referenced.
                    auto finished = std::move(done);
                    done = nullptr;
                    if (finished) {
                        finished();
                    }
                    return;
                }
                const std::size_t current = index++;
                step(current, [self = shared_from_this()] { self->drive(); });
            } while (resumed);
            driving = false;
        }
    };
    auto walk = std::make_shared<Walk>();
    walk->count = count;
    walk->step = std::move(step);
    walk->done = std::move(done);
    walk->drive();
}

// MARK: Firing

namespace {

// The cue as it may run, or the error that refuses it.
std::exception_ptr refusal(const std::optional<Cue>& cue, const CuePreflightState& preflight) {
    if (!cue) {
        return std::make_exception_ptr(SchedulerError::missingNext());
    }
    // The missing cue is ruled out first, since this test and the next read from it.
    if (!cue->isEnabled) {
        return std::make_exception_ptr(SchedulerError::disabledNext(cue->id));
    }
    if (preflight.stateCase() == CuePreflightState::Case::blocked) {
        return std::make_exception_ptr(SchedulerError::blockedNext(cue->id, preflight.text()));
    }
    return nullptr;
}

// A source cancelled together with `parent` until the hook is removed.
struct ChildCancellation {
    QRVNSupport::CancellationSource source;
    QRVNSupport::CancellationToken parent;
    QRVNSupport::CancellationToken::HookID hook = 0;

    explicit ChildCancellation(QRVNSupport::CancellationToken of) : parent(std::move(of)) {
        // The hook holds a copy of the source and not this object, so it does not depend on where
        // the object lives.
        hook = parent.onCancel([child = source] { child.cancel(); });
    }
    void unlink() const { parent.removeHook(hook); }
};

} // namespace

std::exception_ptr CueScheduler::cancellationError() {
    return std::make_exception_ptr(QRVNSupport::CancellationError());
}

// Rethrows to learn the type, so the pointer must not be null; runTracked tests for that before
// asking.
bool CueScheduler::isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QRVNSupport::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Replaces the random action ids from make with ids from the scheduler's own source. The
// execution's id is drawn first, then one for each action in run order, so a cue with two enabled
// actions uses three.
CueExecutionSnapshot CueScheduler::snapshotOf(const Cue& cue, MonotonicInstant scheduledAt) {
    CueExecutionSnapshot snapshot = CueExecutionSnapshot::make(cue, scheduledAt, ids_());
    for (ActionExecutionSnapshot& action : snapshot.actions) {
        action.id = ids_();
    }
    return snapshot;
}

// Fires a cue and, unless its progression is manual or no follow cue is given, the follower too.
// done receives one result, or two with the fired cue's first; on an error it receives an empty
// list, even if the fired cue had completed.
void CueScheduler::fire(std::optional<Cue> cue, CuePreflightState preflight, std::optional<Cue> followCue,
                        CuePreflightState followPreflight, EventHandler onEvent,
                        QRVNSupport::CancellationToken token, FireCompletion done) {
    if (progressionHeld_) {
        done({}, std::make_exception_ptr(SchedulerError::showHeld()));
        return;
    }
    if (auto refused = refusal(cue, preflight)) {
        done({}, refused);
        return;
    }
    // Remembered so that an All Stop between this point and a later start can be noticed: allStop
    // changes the number, and runTracked refuses a start that carries the old one.
    const std::uint64_t generation = stopGeneration_;
    const MonotonicInstant now = clock_->now();
    CueExecutionSnapshot first = snapshotOf(*cue, now);
    const CueProgression progression = cue->timing.progression;
    const bool follows =
        progression.progressionCase() != CueProgression::Case::manual && followCue.has_value();

    if (!follows) {
        runTracked(
            std::move(first), generation, std::move(onEvent), std::move(token),
            [done = std::move(done)](std::optional<CueExecutionResult> result, std::exception_ptr error) {
                if (error) {
                    done({}, error);
                } else {
                    done({std::move(*result)}, nullptr);
                }
            });
        return;
    }
    // The follower is checked before anything starts, so a disabled or blocked one refuses the
    // whole fire and the first cue does not run either.
    if (!followCue->isEnabled) {
        done({}, std::make_exception_ptr(SchedulerError::disabledNext(followCue->id)));
        return;
    }
    if (followPreflight.stateCase() == CuePreflightState::Case::blocked) {
        done({}, std::make_exception_ptr(SchedulerError::blockedNext(followCue->id, followPreflight.text())));
        return;
    }
    // Dereferenced without a test, so every progression other than manual must supply a delay.
    const DurationValue delay = *progression.delay();

    if (progression.progressionCase() == CueProgression::Case::startAfterThis) {
        auto follower = std::make_shared<Cue>(std::move(*followCue));
        runTracked(std::move(first), generation, onEvent, token,
                   guarded([this, follower, delay, generation, onEvent, token,
                            done](std::optional<CueExecutionResult> result, std::exception_ptr error) {
                       if (error) {
                           done({}, error);
                           return;
                       }
                       // An All Stop may come as the first cue completes. That cue then has a good
                       // result, but the follower must not start.
                       if (stopGeneration_ != generation) {
                           done({}, cancellationError());
                           return;
                       }
                       MonotonicInstant at;
                       try {
                           // The delay counts from the completion, not from the fire: completed at
                           // 20 with a delay of 3 schedules the follower for 23.
                           at = deadline(result->completedAt, delay, follower->id);
                       } catch (...) {
                           done({}, std::current_exception());
                           return;
                       }
                       // The follower's snapshot is taken only now, but from the cue handed to
                       // fire, so edits made in between do not reach it.
                       runTracked(snapshotOf(*follower, at), generation, onEvent, token,
                                  [first = std::move(*result), done](std::optional<CueExecutionResult> second,
                                                                     std::exception_ptr error) {
                                      if (error) {
                                          done({}, error);
                                      } else {
                                          done({first, std::move(*second)}, nullptr);
                                      }
                                  });
                   }));
        return;
    }

    // Together with the next one: both start at once, the follower scheduled `delay` later.
    MonotonicInstant followerAt;
    try {
        // Worked out before either cue starts, so an overflow refuses both.
        followerAt = deadline(now, delay, followCue->id);
    } catch (...) {
        done({}, std::current_exception());
        return;
    }
    CueExecutionSnapshot second = snapshotOf(*followCue, followerAt);
    if (stopGeneration_ != generation) {
        done({}, cancellationError());
        return;
    }
    struct Pair {
        std::optional<CueExecutionResult> results[2];
        std::exception_ptr errors[2];
        bool ended[2] = {false, false};
        bool started = false;
        bool completed = false;
        ChildCancellation children[2];
        FireCompletion done;

        explicit Pair(const QRVNSupport::CancellationToken& token)
            : children{ChildCancellation(token), ChildCancellation(token)} {}

        // The fired cue's outcome first: its failure stops the follower, the follower's failure
        // waits for the fired cue.
        void settle() {
            // Waits until both runs have been started. The first may end inside its own runTracked
            // call, and settling then would cancel a follower that has not been entered yet.
            if (!started || completed || !ended[0]) {
                return;
            }
            if (errors[0] && !ended[1]) {
                // Cancelling may end the follower at once and call settle again from inside, so
                // this call returns straight after. The later call reports the first cue's error,
                // not the cancellation it caused.
                children[1].source.cancel();
                return;
            }
            if (!ended[1]) {
                return;
            }
            completed = true;
            children[0].unlink();
            children[1].unlink();
            auto finished = std::move(done);
            if (errors[0]) {
                finished({}, errors[0]);
            } else if (errors[1]) {
                finished({}, errors[1]);
            } else {
                finished({std::move(*results[0]), std::move(*results[1])}, nullptr);
            }
        }
    };
    auto pair = std::make_shared<Pair>(token);
    pair->done = std::move(done);
    CueExecutionSnapshot snapshots[2] = {std::move(first), std::move(second)};
    for (int index = 0; index < 2; ++index) {
        // Each run has a child source: the caller's cancellation reaches both, while the first
        // cue's failure can stop the follower alone.
        runTracked(std::move(snapshots[index]), generation, onEvent, pair->children[index].source.token(),
                   [pair, index](std::optional<CueExecutionResult> result, std::exception_ptr error) {
                       pair->ended[index] = true;
                       pair->results[index] = std::move(result);
                       pair->errors[index] = std::move(error);
                       pair->settle();
                   });
    }
    pair->started = true;
    // Needed when both runs ended during the loop, since their own calls were turned away while
    // started was false.
    pair->settle();
}

void CueScheduler::runTracked(CueExecutionSnapshot snapshot, std::uint64_t commandGeneration,
                              EventHandler onEvent, QRVNSupport::CancellationToken caller,
                              ResultCompletion done) {
    // Tested again here because an All Stop may have come since the caller took the number;
    // nothing has been entered in the tables yet.
    if (stopGeneration_ != commandGeneration) {
        done(std::nullopt, cancellationError());
        return;
    }
    const QRVNSupport::UUID id = snapshot.id;
    auto task = std::make_shared<Task>();
    // Entered before the run starts, so that a stop coming from inside it finds both the task and
    // the snapshot.
    activeExecutions_[id] = task;
    activeSnapshots_.insert_or_assign(id, snapshot);

    auto run = std::make_shared<ExecutionRun>();
    run->snapshot = std::move(snapshot);
    run->onEvent = std::move(onEvent);
    run->task = task;
    // Shared because done is built before the hook exists but has to remove it; the id is filled
    // in below.
    auto hook = std::make_shared<QRVNSupport::CancellationToken::HookID>(0);
    // Called while the run is alive (its last step holds it), so a weak reference to it is enough.
    std::weak_ptr<ExecutionRun> ended = run;
    run->done = [this, id, task, caller, hook, ended,
                 done = std::move(done)](std::optional<CueExecutionResult> result, std::exception_ptr error) {
        caller.removeHook(*hook);
        // Wakes those waiting for the execution before the tables are cleaned, so a stop may do
        // its cleanup first. cleanUpExecutionIfFinished accepts either order.
        task->finish();
        if (!error) {
            exitTracked(id);
            done(std::move(result), nullptr);
            return;
        }
        // An ordinary failure is reported at once and cancels no action here. Actions still
        // running keep the snapshot in its table until the last one ends.
        if (!isCancellation(error)) {
            exitTracked(id);
            done(std::nullopt, error);
            return;
        }
        task->cancellation.cancel();
        // After a cancellation the report waits for the executors and then for each action task,
        // so the caller hears of it when nothing of the execution is running.
        std::vector<std::shared_ptr<Task>> handles = cancelActionTasks(id);
        const auto self = ended.lock();
        executors_.cancel(self ? self->snapshot.actions : std::vector<ActionExecutionSnapshot>{},
                          guarded([this, id, handles = std::move(handles), done]() mutable {
                              Task::whenAllFinished(std::move(handles), guarded([this, id, done] {
                                                        exitTracked(id);
                                                        done(std::nullopt, cancellationError());
                                                    }));
                          }));
    };
    // The caller's cancellation reaches the execution only through this hook.
    std::weak_ptr<ExecutionRun> weakRun = run;
    *hook = caller.onCancel(guarded([this, weakRun] {
        // A weak reference, so the caller's token does not keep an ended run alive. Nobody waits
        // for this cancel; the run's own done cancels again and waits.
        if (auto stopped = weakRun.lock()) {
            stopped->task->cancellation.cancel();
            executors_.cancel(stopped->snapshot.actions, [] {});
        }
    }));
    // Comes last: if the run ends inside this call, done already finds the hook's id and the table
    // entries.
    execute(run);
}

// The mark has to be set before the cleanup, which otherwise does nothing. With actions still
// running, the cleanup is left to actionTaskFinished.
void CueScheduler::exitTracked(QRVNSupport::UUID executionID) {
    activeExecutions_.erase(executionID);
    stopDetails_.erase(executionID);
    terminalExecutions_.insert(executionID);
    cleanUpExecutionIfFinished(executionID);
}

// MARK: All Stop

void CueScheduler::allStop(bool confirmed, AllStopCompletion done) {
    if (!confirmed) {
        // Without confirmation nothing is changed, and the count is 0.
        done(0, std::make_exception_ptr(SchedulerError::allStopConfirmationRequired()));
        return;
    }
    // Raised before any cancellation, because a completion that runs during it compares numbers. A
    // fire that remembered 4 finds 5 and does not start its follower.
    ++stopGeneration_; // wraps to 0 after the largest value
    const std::map<QRVNSupport::UUID, std::shared_ptr<Task>> executions = activeExecutions_;
    auto snapshots = std::make_shared<std::vector<CueExecutionSnapshot>>();
    for (const auto& entry : activeSnapshots_) {
        snapshots->push_back(entry.second);
    }
    for (const CueExecutionSnapshot& snapshot : *snapshots) {
        stopDetails_[snapshot.id] = "Stopped by guarded All Stop";
    }
    // Cancelling may end executions at once and change the tables; the copies stay.
    for (const auto& entry : executions) {
        entry.second->cancellation.cancel();
    }
    auto actionTasks = std::make_shared<std::vector<std::shared_ptr<Task>>>();
    for (const CueExecutionSnapshot& snapshot : *snapshots) {
        for (auto& task : cancelActionTasks(snapshot.id)) {
            actionTasks->push_back(std::move(task));
        }
    }
    auto executionTasks = std::make_shared<std::vector<std::shared_ptr<Task>>>();
    for (const auto& entry : executions) {
        executionTasks->push_back(entry.second);
    }
    forEachInTurn(
        snapshots->size(),
        [this, snapshots](std::size_t index, std::function<void()> next) {
            executors_.cancel((*snapshots)[index].actions, guarded(std::move(next)));
        },
        guarded([this, snapshots, executionTasks, actionTasks, done = std::move(done)]() mutable {
            // Parked waiters are ended before the waits below, as an execution that is still
            // parked could not finish. The hold itself is not lifted: progressionHeld_ keeps its
            // value.
            std::map<QRVNSupport::UUID, HoldWaiter> waiters;
            waiters.swap(holdWaiters_);
            for (auto& entry : waiters) {
                entry.second(cancellationError());
            }
            Task::whenAllFinished(*executionTasks, guarded([this, snapshots, actionTasks, done]() mutable {
                Task::whenAllFinished(*actionTasks, guarded([this, snapshots, done] {
                    for (const CueExecutionSnapshot& snapshot : *snapshots) {
                        terminalExecutions_.insert(snapshot.id);
                        cleanUpExecutionIfFinished(snapshot.id);
                    }
                    // Counts the executions listed when the stop began, including those whose cue
                    // had ended while actions ran on.
                    done(snapshots->size(), nullptr);
                }));
            }));
        }));
}

// MARK: Scene stops

void CueScheduler::stopActiveExecutions(const QRVNSupport::UUID& sceneID, const QRVNSupport::UUID& excluding,
                                        const std::string& detail, std::function<void()> done) {
    // Copies the scene's executions before cancelling changes the table. The one excluded is named
    // by its execution id, so another execution of the same cue is still stopped. The stop
    // generation is not raised, so fires in other scenes go on.
    auto targets = std::make_shared<std::vector<CueExecutionSnapshot>>();
    for (const auto& entry : activeSnapshots_) {
        if (entry.second.sceneID == sceneID && entry.second.id != excluding) {
            targets->push_back(entry.second);
        }
    }
    forEachInTurn(
        targets->size(),
        [this, targets, detail](std::size_t index, std::function<void()> next) {
            const CueExecutionSnapshot& target = (*targets)[index];
            // A target cleaned up meanwhile would keep the sentence for ever.
            if (activeSnapshots_.contains(target.id)) {
                stopDetails_[target.id] = detail;
            }
            if (const auto task = activeExecutions_.find(target.id); task != activeExecutions_.end()) {
                // Holds its own reference, because cancelling may end the execution and erase the
                // entry that was found.
                const std::shared_ptr<Task> execution = task->second;
                execution->cancellation.cancel();
            }
            (void)cancelActionTasks(target.id);
            executors_.cancel(target.actions, guarded(std::move(next)));
        },
        guarded([this, targets, done = std::move(done)]() mutable {
            // Waits only after all targets have been cancelled, and for the executions alone;
            // their action tasks may still be ending when done is called.
            forEachInTurn(
                targets->size(),
                [this, targets](std::size_t index, std::function<void()> next) {
                    const auto task = activeExecutions_.find((*targets)[index].id);
                    // An execution in its own failure handling may be waiting for this one.
                    if (task == activeExecutions_.end() || task->second->failureHandling) {
                        next();
                        return;
                    }
                    task->second->whenFinished(std::move(next));
                },
                std::move(done));
        }));
}

// MARK: Progression gate and history

void CueScheduler::record(const CueExecutionSnapshot& snapshot, const EventHandler& onEvent,
                          ExecutionPhase phase, MonotonicInstant timestamp, std::optional<std::string> detail,
                          std::function<void()> then) {
    // The handler is given this local entry and not the stored one, so records added while it runs
    // cannot move it.
    const ExecutionHistoryEntry entry{ids_(), snapshot.id, snapshot.cueID,   snapshot.title,
                                      phase,  timestamp,   std::move(detail)};
    entries_.push_back(entry);
    if (onEvent) {
        // The next step is passed to the handler, so the execution stays at this phase until the
        // handler calls it. With no handler it goes on at once.
        onEvent(entry, guarded(std::move(then)));
    } else {
        then();
    }
}

// Lets a cue go on at once, with no history entry, unless progression is held. Otherwise it
// records the hold and parks until a resume, which gives no error, or a cancellation, which gives
// one.
void CueScheduler::waitForProgressionPermission(const CueExecutionSnapshot& snapshot,
                                                const EventHandler& onEvent,
                                                QRVNSupport::CancellationToken token, Completion done) {
    if (!progressionHeld_) {
        done(nullptr);
        return;
    }
    record(snapshot, onEvent, ExecutionPhase::held, clock_->now(), "Show progression held",
           [this, token, done = std::move(done)]() mutable {
               // Both conditions are read again, since the handler may have taken its time.
               // Cancellation is tested first, so a cue that was cancelled and then resumed does
               // not go on.
               if (token.isCancelled()) {
                   done(cancellationError());
                   return;
               }
               if (!progressionHeld_) {
                   done(nullptr); // resumed while the entry was being told
                   return;
               }
               const QRVNSupport::UUID waiterID = ids_();
               auto hook = std::make_shared<QRVNSupport::CancellationToken::HookID>(0);
               // Parked before the hook is set, so a cancellation finds something to end. The
               // waiter removes the hook first, so a later cancellation of the token no longer
               // calls it.
               holdWaiters_[waiterID] = [token, hook, done = std::move(done)](std::exception_ptr error) {
                   token.removeHook(*hook);
                   done(std::move(error));
               };
               *hook = token.onCancel(guarded([this, waiterID] {
                   const auto parked = holdWaiters_.find(waiterID);
                   // Whoever takes the waiter out of the map calls it. If a resume or All Stop has
                   // swapped the map away, this finds nothing and done is not called twice.
                   if (parked == holdWaiters_.end()) {
                       return;
                   }
                   HoldWaiter waiter = std::move(parked->second);
                   holdWaiters_.erase(parked);
                   waiter(cancellationError());
               }));
           });
}

} // namespace QRVNShowCore
