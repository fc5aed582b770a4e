// One execution of a cue: pre-wait, progression gate, actions raced against the play duration,
// post-wait, and the failure handling that records how it ended.
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"

#include "QRVNShowCore/Scheduler/PlayDurationRace.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <utility>

namespace QRVNShowCore {

// Begins the chain of one execution. Each step continues from the callback of the one before: the
// accepted entry, the pre-wait, the gate, the running entry, the actions, the post-wait and the
// closing entry. Errors along the way lead to fail, and run->done is called only from the callback
// of the closing entry, so history is recorded before the caller hears the result.
void CueScheduler::execute(const std::shared_ptr<ExecutionRun>& run) {
    const MonotonicInstant accepted = clock_->now();
    record(run->snapshot, run->onEvent, ExecutionPhase::accepted, accepted, std::nullopt,
           [this, run] { afterAccepted(run); });
}

void CueScheduler::afterAccepted(const std::shared_ptr<ExecutionRun>& run) {
    // The execution may have been cancelled while the accepted entry was being recorded. It then
    // ends as stopped, without waiting or starting an action.
    if (run->token().isCancelled()) {
        fail(run, cancellationError());
        return;
    }
    try {
        // Keeps the planned start in the run, because the running entry, the action pre-waits and
        // the cue's play duration are all based on it. Scheduled at 100 s with a pre-wait of 3 s,
        // it is 103 s.
        run->start = run->snapshot.scheduledAt.advanced(run->snapshot.timing.preWait);
    } catch (...) {
        fail(run, std::current_exception());
        return;
    }
    if (clock_->now() < run->start) {
        clock_->sleep(run->start, run->token(), guarded([this, run](std::exception_ptr error) {
                          if (error) {
                              fail(run, std::move(error));
                          } else {
                              passGate(run);
                          }
                      }));
    } else {
        passGate(run);
    }
}

// Reached once the planned start has come. The gate can hold the cue for longer, but run->start
// stays unchanged.
void CueScheduler::passGate(const std::shared_ptr<ExecutionRun>& run) {
    waitForProgressionPermission(run->snapshot, run->onEvent, run->token(),
                                 [this, run](std::exception_ptr error) {
                                     // Permission and cancellation can arrive together. The second
                                     // check keeps a cue that was cancelled meanwhile from being
                                     // recorded as running.
                                     if (!error && run->token().isCancelled()) {
                                         error = cancellationError();
                                     }
                                     if (error) {
                                         fail(run, std::move(error));
                                         return;
                                     }
                                     // Stamped with the planned start, so after a hold it comes before the
                                     // `held` entry's time.
                                     record(run->snapshot, run->onEvent, ExecutionPhase::running, run->start,
                                            std::nullopt, [this, run] { runCueActions(run); });
                                 });
}

// Starts the actions, limited by the cue's play duration if it has one. Both paths share one
// completion: an error goes to fail, and outputs go to actionsDone.
void CueScheduler::runCueActions(const std::shared_ptr<ExecutionRun>& run) {
    auto finished = guarded([this, run](Outputs outputs, std::exception_ptr error) {
        if (error) {
            fail(run, std::move(error));
        } else {
            actionsDone(run, std::move(outputs));
        }
    });
    const std::optional<DurationValue> playDuration = run->snapshot.timing.playDuration;
    if (!playDuration) {
        runActions(run->snapshot.actions, run->snapshot.id, run->start, executors_, clock_, run->token(),
                   std::move(finished));
        return;
    }
    MonotonicInstant end;
    try {
        // Measured from the planned start, so time spent held at the gate uses up the play
        // duration. With a start at 103 s, a duration of 10 s and a hold until 108 s, 5 s are
        // left.
        end = run->start.advanced(*playDuration);
    } catch (...) {
        fail(run, std::current_exception());
        return;
    }
    auto work = guarded([this, run](QRVNSupport::CancellationToken token, OutputsCompletion done) {
        // The race's token becomes the caller token of runActions, so cancelling it ends the
        // collection and stops the registered actions, while run->token() remains the token of the
        // whole cue.
        runActions(run->snapshot.actions, run->snapshot.id, run->start, executors_, clock_, std::move(token),
                   std::move(done));
    });
    // The duration won: every action of the cue is told to stop, and the cue ends once they have.
    auto durationReached = guarded([this, run](std::function<void(Outputs)> settled) {
        // The handles are collected before the executors are told to cancel, so the wait below
        // covers the tasks that were active when the duration ran out.
        std::vector<std::shared_ptr<Task>> handles = cancelActionTasks(run->snapshot.id);
        executors_.cancel(run->snapshot.actions,
                          guarded([handles = std::move(handles), settled = std::move(settled)]() mutable {
                              Task::whenAllFinished(std::move(handles), [settled = std::move(settled)] {
                                  // This one output stands for the whole cue; outputs of actions
                                  // that had already finished are not included. It counts as a
                                  // success, so the cue's post-wait still follows.
                                  settled({ActionExecutionOutput{"Cue ended at declared play duration"}});
                              });
                          }));
    });
    PlayDurationRace<Outputs>::start(run->token(), std::move(work), clock_, end, std::move(durationReached),
                                     std::move(finished));
}

// Joins the outputs into the detail of the completed entry and applies the cue's post-wait, which
// counts from the moment the actions ended.
void CueScheduler::actionsDone(const std::shared_ptr<ExecutionRun>& run, Outputs outputs) {
    const MonotonicInstant doneAt = clock_->now();
    std::optional<std::string> detail;
    for (const ActionExecutionOutput& output : outputs) {
        // Outputs "A" and "B" give "A", a line break and "B". With no outputs the detail stays
        // empty as an optional, which differs from an empty string.
        detail = detail ? *detail + "\n" + output.detail : output.detail;
    }
    const DurationValue postWait = run->snapshot.timing.postWait;
    if (postWait.seconds() == 0) {
        complete(run, doneAt, std::move(detail));
        return;
    }
    MonotonicInstant target;
    try {
        target = doneAt.advanced(postWait);
    } catch (...) {
        // An overflowing post-wait fails the cue even though its actions succeeded.
        fail(run, std::current_exception());
        return;
    }
    clock_->sleep(target, run->token(),
                  guarded([this, run, detail = std::move(detail)](std::exception_ptr error) {
                      if (error) {
                          fail(run, std::move(error));
                      } else {
                          // Stamped with the time at which the sleep really ended, which can be
                          // later than the target.
                          complete(run, clock_->now(), detail);
                      }
                  }));
}

// The history entry and the result carry the same instant, so the two agree on when the cue
// completed.
void CueScheduler::complete(const std::shared_ptr<ExecutionRun>& run, MonotonicInstant at,
                            std::optional<std::string> detail) {
    record(run->snapshot, run->onEvent, ExecutionPhase::completed, at, std::move(detail), [run, at] {
        run->done(CueExecutionResult{run->snapshot, at}, nullptr);
    });
}

// MARK: Failure handling

void CueScheduler::fail(const std::shared_ptr<ExecutionRun>& run, std::exception_ptr error) {
    enum class Kind { stop, action, actionTiming, cueDeadline, other };
    Kind kind = Kind::other;
    // The failures are copied out of the handlers because the caught references are in scope only
    // there, while the switch below needs them.
    std::optional<ActionTaskFailure> actionFailure;
    std::optional<ActionTaskTimingFailure> timingFailure;
    try {
        std::rethrow_exception(error);
    } catch (const QRVNSupport::CancellationError&) {
        kind = Kind::stop;
    } catch (const ActionTaskFailure& failure) {
        kind = Kind::action;
        actionFailure = failure;
    } catch (const ActionTaskTimingFailure& failure) {
        kind = Kind::actionTiming;
        timingFailure = failure;
    } catch (const MonotonicTimelineError& timeline) {
        // Only the overflow case is treated as a cue deadline. Another timeline error keeps the
        // kind other and is closed with its own description.
        if (timeline.errorCase() == MonotonicTimelineError::Case::deadlineOverflow) {
            kind = Kind::cueDeadline;
        }
    } catch (...) {
    }

    const CueExecutionSnapshot& snapshot = run->snapshot;
    if (kind == Kind::stop) {
        std::string detail = "Execution cancelled";
        // A stop may have left its reason under the execution ID. The reason is taken and erased,
        // so the entry does not outlive the execution; without one the general text is used.
        if (const auto found = stopDetails_.find(snapshot.id); found != stopDetails_.end()) {
            detail = std::move(found->second);
            stopDetails_.erase(found);
        }
        record(snapshot, run->onEvent, ExecutionPhase::stopped, clock_->now(), std::move(detail),
               [run] { run->done(std::nullopt, cancellationError()); });
        return;
    }
    // Set for failures but not for stops, and before the switch, because the policies below can go
    // on in callbacks after this function has returned.
    run->task->failureHandling = true;
    switch (kind) {
    case Kind::action:
        failWithPolicy(run, *actionFailure);
        return;
    // Takes no account of the failure policy: even an action set to continueWithWarning ends the
    // cue as failed when its deadline overflows.
    case Kind::actionTiming:
        closeFailed(run, timingFailure->detail,
                    std::make_exception_ptr(SchedulerError::invalidTiming(
                        snapshot.cueID, timingFailure->actionID, timingFailure->detail)));
        return;
    // The overflow came from the cue's own pre-wait, play duration or post-wait, so the error
    // names no action.
    case Kind::cueDeadline: {
        const std::string detail = "Cue deadline exceeds the monotonic timeline";
        closeFailed(
            run, detail,
            std::make_exception_ptr(SchedulerError::invalidTiming(snapshot.cueID, std::nullopt, detail)));
        return;
    }
    // A stop has already returned above; it is listed so that the switch names each kind.
    case Kind::stop:
    case Kind::other:
        break;
    }
    // An error nobody foresaw still closes the execution, or the cue would show as running for ever.
    closeFailed(run, describeError(error), error);
}

// Picks the policy that applies and carries it out. If the action holds and the cue has stopScene,
// the scene stops; if the action has useVerifiedFallback, the fallback runs whatever the cue says.
void CueScheduler::failWithPolicy(const std::shared_ptr<ExecutionRun>& run,
                                  const ActionTaskFailure& failure) {
    const CueExecutionSnapshot& snapshot = run->snapshot;
    // An action that holds on failure defers to its cue; any other action policy overrides it.
    const ShowFailurePolicy policy =
        failure.action.failurePolicy.policyCase() == ShowFailurePolicy::Case::holdOnRequiredFailure
            ? snapshot.failurePolicy
            : failure.action.failurePolicy;
    switch (policy.policyCase()) {
    case ShowFailurePolicy::Case::continueWithWarning:
        // The cue counts as completed, with the failure only in its detail. This goes straight to
        // complete, so the cue's post-wait is not applied.
        complete(run, clock_->now(), "Warning: " + failure.detail);
        return;
    case ShowFailurePolicy::Case::holdOnRequiredFailure:
        holdAfterFailure(run, failure);
        return;
    case ShowFailurePolicy::Case::stopScene: {
        std::vector<std::shared_ptr<Task>> handles = cancelActionTasks(snapshot.id);
        // Copied to shared storage because the failure belongs to the stack frame of fail, which
        // is gone when the callbacks below run.
        auto closing = std::make_shared<ActionTaskFailure>(failure);
        // The order matters: this cue's actions are cancelled and waited for, then the scene's
        // active executions are stopped, and only then is this cue recorded as failed.
        executors_.cancel(
            snapshot.actions, guarded([this, run, closing, handles = std::move(handles)]() mutable {
                Task::whenAllFinished(
                    std::move(handles), guarded([this, run, closing] {
                        stopActiveExecutions(
                            run->snapshot.sceneID, run->snapshot.id,
                            "Stopped after a required scene action failed", guarded([this, run, closing] {
                                closeFailed(
                                    run, closing->detail,
                                    std::make_exception_ptr(SchedulerError::actionFailed(
                                        run->snapshot.cueID, closing->action.actionID, closing->detail)));
                            }));
                    }));
            }));
        return;
    }
    case ShowFailurePolicy::Case::useVerifiedFallback: {
        auto failed = std::make_shared<ActionTaskFailure>(failure);
        // The dereference relies on this policy case carrying a fallback cue ID.
        executors_.executeVerifiedFallback(*policy.fallbackCueID(), failure.action, clock_->now(),
                                           run->token(), guarded([this, run, failed](ActionOutcome outcome) {
                                               if (outcome.error) {
                                                   // When the fallback fails as well, the cue holds and
                                                   // reports the original action failure, not the
                                                   // fallback's error.
                                                   holdAfterFailure(run, *failed);
                                                   return;
                                               }
                                               complete(run, clock_->now(),
                                                        outcome.output
                                                            ? outcome.output->detail
                                                            : std::string("Verified fallback completed"));
                                           }));
        return;
    }
    }
}

void CueScheduler::holdAfterFailure(const std::shared_ptr<ExecutionRun>& run,
                                    const ActionTaskFailure& failure) {
    // Set before the failed entry is recorded, so progression is already held when the callbacks
    // of that entry and run->done are called.
    progressionHeld_ = true;
    closeFailed(run, failure.detail,
                std::make_exception_ptr(SchedulerError::actionFailed(
                    run->snapshot.cueID, failure.action.actionID, failure.detail)));
}

// Common end of failed executions. The detail goes into the history and the error to the caller,
// which hears of it only after the entry has been recorded.
void CueScheduler::closeFailed(const std::shared_ptr<ExecutionRun>& run, std::string detail,
                               std::exception_ptr error) {
    record(run->snapshot, run->onEvent, ExecutionPhase::failed, clock_->now(), std::move(detail),
           [run, error] { run->done(std::nullopt, error); });
}

} // namespace QRVNShowCore
