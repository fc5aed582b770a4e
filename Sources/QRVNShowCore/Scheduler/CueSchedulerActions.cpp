// The actions of one execution: each in a task of its own, started together, their outcomes
// collected in list order.
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"

#include "QRVNShowCore/Scheduler/PlayDurationRace.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <utility>

namespace QRVNShowCore {

// One call of runActions: the outcome channel and its collector.
struct CueScheduler::ActionRun {
    // What one action task reports: its order and output, or the error that ends the collection
    // (an ActionTaskFailure, an ActionTaskTimingFailure or a cancellation).
    struct Outcome {
        // Position in the action list. It restores list order at the end, because outcomes arrive
        // in the order the actions finish.
        std::size_t order = 0;
        std::optional<ActionExecutionOutput> output;
        std::exception_ptr error;
    };

    QRVNSupport::CancellationToken caller;
    QRVNSupport::CancellationToken::HookID hook = 0;
    // Outcomes wait here until the collector may read. An action that completes inside the start
    // loop of runActions leaves its outcome here, and the later drain picks it up.
    std::deque<Outcome> channel;
    // No more outcomes are taken (the caller was cancelled); those already written still count.
    bool closed = false;
    // Stays false until runActions has stored the hook ID, because finish needs that ID to remove
    // the hook.
    bool reading = false;
    // True while the loop in drain runs. A nested call returns at once and leaves its outcome to
    // the outer loop, so two loops never take from the channel together.
    bool draining = false;
    bool finished = false;
    // Successes still needed before the run can finish. It starts at the number of actions and
    // relies on each action reporting once.
    std::size_t remaining = 0;
    std::vector<Outcome> successes;
    OutputsCompletion done;

    // Late outcomes are dropped: after close, or once the result has been delivered, nothing more
    // enters the channel.
    void write(Outcome outcome) {
        if (closed || finished) {
            return;
        }
        channel.push_back(std::move(outcome));
        drain();
    }

    void close() {
        closed = true;
        drain();
    }

    // The collector: the first outcome that is not a success decides.
    void drain() {
        if (!reading || draining || finished) {
            return;
        }
        draining = true;
        while (!finished) {
            if (channel.empty()) {
                // An empty channel only means waiting while it is open. Once it is closed nothing
                // more can arrive, so the run ends as cancelled instead of staying pending.
                if (closed) {
                    finish({}, cancellationError());
                }
                break;
            }
            Outcome outcome = std::move(channel.front());
            channel.pop_front();
            // Cancellation of the caller outranks whatever was taken from the channel, so even a
            // queued success ends the run as cancelled.
            if (caller.isCancelled()) {
                finish({}, cancellationError());
                break;
            }
            --remaining;
            if (outcome.error) {
                finish({}, std::move(outcome.error));
                break;
            }
            successes.push_back(std::move(outcome));
            if (remaining == 0) {
                // If actions 0, 1 and 2 finish as 2, 0, 1, the sort brings their outputs back to
                // 0, 1, 2. An action without output is skipped below, so the result can be shorter
                // than the action list.
                std::sort(successes.begin(), successes.end(),
                          [](const Outcome& a, const Outcome& b) { return a.order < b.order; });
                Outputs outputs;
                for (Outcome& each : successes) {
                    if (each.output) {
                        outputs.push_back(std::move(*each.output));
                    }
                }
                finish(std::move(outputs), nullptr);
            }
        }
        draining = false;
    }

    // Delivers the result once. The finished flag is set before the completion runs, so a write or
    // close coming from inside it returns without effect. Removing the hook means that a later
    // cancellation of the caller no longer reaches this run, and moving the completion into a
    // local releases its captures when this call returns.
    void finish(Outputs outputs, std::exception_ptr error) {
        finished = true;
        channel.clear();
        caller.removeHook(hook);
        auto completion = std::move(done);
        done = nullptr;
        completion(std::move(outputs), std::move(error));
    }
};

void CueScheduler::runActions(const std::vector<ActionExecutionSnapshot>& actions,
                              const QRVNSupport::UUID& executionID, MonotonicInstant cueScheduledAt,
                              const ActionExecutorRegistry& executors, std::shared_ptr<MonotonicClock> clock,
                              QRVNSupport::CancellationToken caller, OutputsCompletion done) {
    // Without this early return an empty list would never complete: drain finishes successfully
    // only after taking an outcome, and no action would write one.
    if (actions.empty()) {
        done({}, nullptr);
        return;
    }
    auto collector = std::make_shared<ActionRun>();
    collector->caller = caller;
    collector->remaining = actions.size();
    collector->done = std::move(done);

    // Both tables hold every action before the first one starts: an action may end at once.
    auto& tasks = activeActionTasks_[executionID];
    auto& snapshots = activeActionSnapshots_[executionID];
    // Entries left under the same execution ID are removed, so the tables describe this call only.
    tasks.clear();
    snapshots.clear();
    // Keeps a handle for each list position, so the start loop below does not depend on the table,
    // which is keyed by action ID and may have changed once an action has ended.
    std::vector<std::shared_ptr<Task>> started;
    started.reserve(actions.size());
    for (const ActionExecutionSnapshot& action : actions) {
        snapshots.insert_or_assign(action.id, action);
        auto task = std::make_shared<Task>();
        tasks[action.id] = task;
        started.push_back(std::move(task));
    }

    // The registry and the list are copied to shared storage because both arrive by reference,
    // while actions can wait and complete long after this call has returned.
    auto shared = std::make_shared<const ActionExecutorRegistry>(executors);
    auto list = std::make_shared<const std::vector<ActionExecutionSnapshot>>(actions);
    for (std::size_t order = 0; order < list->size(); ++order) {
        // Points at one element but shares ownership of the whole list, so a running action keeps
        // its snapshot valid without a copy of its own.
        std::shared_ptr<const ActionExecutionSnapshot> action(list, &(*list)[order]);
        std::shared_ptr<Task> task = started[order];
        // Shared by the copies of the callback below. Without it, with two actions, one that
        // completed twice would bring the remaining count to 0 while the other was still running.
        auto reported = std::make_shared<bool>(false);
        run(action, cueScheduledAt, shared, clock, task->cancellation.token(),
            guarded([this, collector, task, reported, order, executionID,
                     action](std::optional<ActionExecutionOutput> output, std::exception_ptr error) {
                if (*reported) {
                    return; // an executor that completed twice
                }
                *reported = true;
                if (!error) {
                    // An action may succeed without an output. The empty optional still counts
                    // towards the end of the run.
                    collector->write(ActionRun::Outcome{order, std::move(output), nullptr});
                } else if (isCancellation(error)) {
                    // Cancellation is passed on unwrapped, so that fail records the cue as
                    // stopped. Wrapped in an ActionTaskFailure it would be handled by the failure
                    // policy.
                    collector->write(ActionRun::Outcome{order, std::nullopt, cancellationError()});
                } else {
                    // A deadline overflow becomes a timing failure, which fail reports as invalid
                    // timing without consulting a failure policy. Other errors become an
                    // ActionTaskFailure carrying the action's snapshot, from which the policy is
                    // read.
                    bool overflow = false;
                    try {
                        std::rethrow_exception(error);
                    } catch (const MonotonicTimelineError& timeline) {
                        overflow = timeline.errorCase() == MonotonicTimelineError::Case::deadlineOverflow;
                    } catch (...) {
                    }
                    collector->write(ActionRun::Outcome{
                        order, std::nullopt,
                        overflow
                            ? std::make_exception_ptr(ActionTaskTimingFailure(
                                  action->actionID, "Action deadline exceeds the monotonic timeline"))
                            : std::make_exception_ptr(ActionTaskFailure(*action, describeError(error)))});
                }
                // The outcome is written before the task is marked finished, so whoever waits on
                // the task goes on only after the collector has been given the result.
                actionTaskFinished(executionID, action->id);
                task->finish();
            }));
    }

    // The caller's cancellation ends the collection and stops every action still registered.
    std::weak_ptr<ActionRun> weakCollector = collector;
    collector->hook = caller.onCancel(guarded([this, weakCollector, executionID] {
        if (auto stopped = weakCollector.lock()) {
            // Written and closed before the tasks are cancelled, so whatever the stopped actions
            // still report is dropped. The order 0 is a filler: an outcome with an error never
            // reaches the sort.
            stopped->write(ActionRun::Outcome{0, std::nullopt, cancellationError()});
            stopped->close();
        }
        (void)cancelActionTasks(executionID);
    }));
    // Reading begins only now that the hook ID is stored. Had an early outcome ended the run
    // before, finish would have removed hook 0 and left the real one registered.
    collector->reading = true;
    collector->drain();
}

// MARK: One action

void CueScheduler::run(std::shared_ptr<const ActionExecutionSnapshot> action, MonotonicInstant cueScheduledAt,
                       std::shared_ptr<const ActionExecutorRegistry> executors,
                       std::shared_ptr<MonotonicClock> clock, QRVNSupport::CancellationToken token,
                       OutputCompletion done) {
    MonotonicInstant start;
    try {
        // Counted from the planned cue start, not from the current time, so delays do not add up.
        // With a cue start at 103 s and a pre-wait of 2 s the action starts at 105 s. An overflow
        // is reported through the completion, not thrown to the caller.
        start = cueScheduledAt.advanced(action->timing.preWait);
    } catch (...) {
        done(std::nullopt, std::current_exception());
        return;
    }

    // State for the chain of callbacks that follows. The stages are static and take the shared
    // pointer, so each pending callback keeps the state alive until it has run.
    struct Steps {
        std::shared_ptr<const ActionExecutionSnapshot> action;
        MonotonicInstant start;
        std::shared_ptr<const ActionExecutorRegistry> executors;
        std::shared_ptr<MonotonicClock> clock;
        QRVNSupport::CancellationToken token;
        OutputCompletion done;

        // Runs the executor, limited by the play duration if there is one. Both paths end in
        // afterGuardedStage, where the action's failure policy can still turn an error into a
        // warning.
        static void guardedStage(const std::shared_ptr<Steps>& steps) {
            const std::optional<DurationValue> playDuration = steps->action->timing.playDuration;
            if (!playDuration) {
                steps->executors->execute(
                    *steps->action, steps->start, steps->token, [steps](ActionOutcome outcome) {
                        afterGuardedStage(steps, std::move(outcome.output), std::move(outcome.error));
                    });
                return;
            }
            MonotonicInstant deadline;
            try {
                // The duration also counts from the planned start: with a start at 105 s and a
                // duration of 4 s the deadline is 109 s, even if the executor was reached at 106
                // s.
                deadline = steps->start.advanced(*playDuration);
            } catch (...) {
                afterGuardedStage(steps, std::nullopt, std::current_exception());
                return;
            }
            using Output = std::optional<ActionExecutionOutput>;
            // The executor gets the token handed over by the race, not the one in steps, so the
            // race can stop the work without the whole action being cancelled.
            auto work = [steps](QRVNSupport::CancellationToken token,
                                PlayDurationRace<Output>::Completion finished) {
                steps->executors->execute(*steps->action, steps->start, std::move(token),
                                          [finished = std::move(finished)](ActionOutcome outcome) {
                                              finished(std::move(outcome.output), std::move(outcome.error));
                                          });
            };
            // Reaching the duration is a normal end. The executor is told to cancel this action
            // first, and only its callback settles the race, with an ordinary output instead of an
            // error.
            auto durationReached = [steps](std::function<void(Output)> settled) {
                steps->executors->cancel({*steps->action}, [settled = std::move(settled)] {
                    settled(ActionExecutionOutput{"Ended at declared play duration"});
                });
            };
            PlayDurationRace<Output>::start(steps->token, std::move(work), steps->clock, deadline,
                                            std::move(durationReached),
                                            [steps](Output output, std::exception_ptr error) {
                                                afterGuardedStage(steps, std::move(output), std::move(error));
                                            });
        }

        // Applies the action's own policy, then the post-wait. Under continueWithWarning an error
        // becomes an output starting with "Warning: " and the action goes on as a success,
        // post-wait included.
        static void afterGuardedStage(const std::shared_ptr<Steps>& steps,
                                      std::optional<ActionExecutionOutput> output, std::exception_ptr error) {
            if (error) {
                // Cancellation and deadline overflow pass on whatever the policy says: a stop must
                // not turn into a warning, and impossible timing is reported as such.
                bool passesOn = isCancellation(error);
                try {
                    std::rethrow_exception(error);
                } catch (const MonotonicTimelineError& timeline) {
                    passesOn =
                        passesOn || timeline.errorCase() == MonotonicTimelineError::Case::deadlineOverflow;
                } catch (...) {
                }
                if (passesOn || steps->action->failurePolicy.policyCase() !=
                                    ShowFailurePolicy::Case::continueWithWarning) {
                    steps->done(std::nullopt, std::move(error));
                    return;
                }
                output = ActionExecutionOutput{"Warning: " + describeError(error)};
            }
            const DurationValue postWait = steps->action->timing.postWait;
            if (postWait.seconds() == 0) {
                steps->done(std::move(output), nullptr);
                return;
            }
            MonotonicInstant target;
            try {
                // Unlike the pre-wait, the post-wait counts from the moment the work ended.
                target = steps->clock->now().advanced(postWait);
            } catch (...) {
                steps->done(std::nullopt, std::current_exception());
                return;
            }
            steps->clock->sleep(target, steps->token,
                                [steps, output = std::move(output)](std::exception_ptr error) {
                                    // A post-wait that is cut short reports the error, and the
                                    // output already obtained is dropped.
                                    if (error) {
                                        steps->done(std::nullopt, std::move(error));
                                    } else {
                                        steps->done(output, nullptr);
                                    }
                                });
        }
    };

    // The clock and token are copied, not moved, because the lines below still use them.
    auto steps = std::make_shared<Steps>(
        Steps{std::move(action), start, std::move(executors), clock, token, std::move(done)});
    // A start that has already been reached is not slept for: at 106 s an action planned for 105 s
    // begins at once, still with 105 s as its start.
    if (clock->now() < start) {
        clock->sleep(start, token, [steps](std::exception_ptr error) {
            if (error) {
                steps->done(std::nullopt, std::move(error));
            } else {
                Steps::guardedStage(steps);
            }
        });
    } else {
        Steps::guardedStage(steps);
    }
}

} // namespace QRVNShowCore
