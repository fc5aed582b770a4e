/*
 * Judges live commands against the session's present state, records them and carries out the
 * accepted ones. route() is the way through: it reads the clock, asks rejectionOf() for a refusal
 * and targetOf() for the target, stores the entry, and then either reports the refusal at once or
 * hands over to carryOut(). The session's callbacks are turned into an effect or an error, from
 * which route() builds the outcome. Between commands the router keeps the history and the time of
 * the last accepted GO, which drives the repeat lockout.
 */
#include "QRVNShowCore/Session/ShowCommandRouter.hpp"

#include <algorithm>
#include <utility>

namespace QRVNShowCore {

using QRVNSupport::UUID;

// The destination clearer may be empty; commands to clear a destination are then refused.
ShowCommandRouter::ShowCommandRouter(std::shared_ptr<ShowSession> session, std::shared_ptr<MonotonicClock> clock,
                                     GoRepeatLockout goRepeatLockout, DestinationClearer destinationClearer,
                                     ShowIdentifierSource identifiers)
    : session_(std::move(session)), clock_(std::move(clock)), goRepeatLockout_(goRepeatLockout),
      destinationClearer_(std::move(destinationClearer)), identifiers_(std::move(identifiers)) {}

// Reads the session as it is now, so it has to run before the command is carried out: afterwards
// the next or current cue may be another one.
ShowCommandTarget ShowCommandRouter::targetOf(const ShowCommand& command) const {
    switch (command.commandCase()) {
    case ShowCommand::Case::fireCue: return ShowCommandTarget::cue(command.id());
    case ShowCommand::Case::clearDestination: return ShowCommandTarget::destination(command.id());
    case ShowCommand::Case::stopExecution: return ShowCommandTarget::execution(command.id());
    case ShowCommand::Case::allStop: return ShowCommandTarget::allActiveCues();
    case ShowCommand::Case::go:
        // A GO takes no id, so its target is looked up; with no next cue the entry still gets a
        // target, `unavailable`.
        return session_->nextCueID() ? ShowCommandTarget::cue(*session_->nextCueID()) : ShowCommandTarget::unavailable();
    case ShowCommand::Case::hold:
    case ShowCommand::Case::resume: return ShowCommandTarget::showProgression();
    case ShowCommand::Case::clearCurrentCue:
        return session_->currentCueID() ? ShowCommandTarget::cue(*session_->currentCueID())
                                        : ShowCommandTarget::unavailable();
    }
    return ShowCommandTarget::unavailable();
}

// Returns nothing when the command may run. It changes no state, and the order of the checks
// decides which reason is reported when several apply.
std::optional<ShowCommandRejection> ShowCommandRouter::rejectionOf(const ShowCommand& command,
                                                                   MonotonicInstant receivedAt) const {
    const UUID& id = command.id();
    switch (command.commandCase()) {
    case ShowCommand::Case::fireCue: {
        if (!session_->cue(id)) {
            return ShowCommandRejection::cueNotFound(id);
        }
        // Comes after the lookup and before the cue's own state: an unknown cue is reported as not
        // found even during a hold, and a disabled cue during a hold is reported as held.
        if (session_->isHeld()) {
            return ShowCommandRejection::cueUnavailable(id, "Show progression is held");
        }
        if (!session_->isCueRunnable(id)) {
            return ShowCommandRejection::cueUnavailable(id, "Cue or containing scene is disabled");
        }
        // Only a blocked state refuses the cue, with the preflight's own text as the reason. A cue
        // without a preflight entry passes.
        const auto preflight = session_->preflightStates().find(id);
        if (preflight != session_->preflightStates().end() &&
            preflight->second.stateCase() == CuePreflightState::Case::blocked) {
            return ShowCommandRejection::cueUnavailable(id, preflight->second.text());
        }
        return std::nullopt;
    }
    case ShowCommand::Case::clearDestination: {
        const auto& destinations = session_->show().destinations;
        // The id is checked before the clearer, so an unknown destination is reported as not found
        // even when no clearer is set.
        if (std::none_of(destinations.begin(), destinations.end(),
                         [&](const ShowDestination& destination) { return destination.id == id; })) {
            return ShowCommandRejection::destinationNotFound(id);
        }
        if (!destinationClearer_) {
            return ShowCommandRejection::destinationClearUnavailable(id);
        }
        return std::nullopt;
    }
    case ShowCommand::Case::stopExecution: {
        const auto& active = session_->activeExecutions();
        // Only executions active right now can be stopped; the id is that of the execution, not of
        // its cue.
        if (std::none_of(active.begin(), active.end(),
                         [&](const ActiveCueExecution& execution) { return execution.id == id; })) {
            return ShowCommandRejection::executionNotFound(id);
        }
        return std::nullopt;
    }
    case ShowCommand::Case::allStop:
        return command.confirmed() ? std::nullopt : std::optional(ShowCommandRejection::allStopConfirmationRequired());
    case ShowCommand::Case::go: {
        // The end of the show has its own case, so it is told apart before the session is asked
        // for a general reason.
        if (!session_->nextCueID()) {
            return ShowCommandRejection::missingNext();
        }
        if (const auto reason = session_->goUnavailableReason()) {
            return ShowCommandRejection::goUnavailable(*reason);
        }
        // Counts from the last accepted GO; before the first one there is no lockout. With that GO
        // at 12.0 seconds and 250 ms, the end is 12.25: a GO at 12.2 is refused, one at 12.25
        // passes. Refused attempts don't move the start, so repeated presses can't prolong the
        // lockout.
        if (lastAcceptedGoAt_) {
            const double end =
                lastAcceptedGoAt_->seconds() + static_cast<double>(goRepeatLockout_.milliseconds()) / 1000.0;
            if (receivedAt.seconds() < end) {
                return ShowCommandRejection::repeatLockout(MonotonicInstant(end));
            }
        }
        return std::nullopt;
    }
    case ShowCommand::Case::hold:
        // Hold and resume mirror each other: each is refused when the show is already in the state
        // it asks for.
        return session_->isHeld() ? std::optional(ShowCommandRejection::alreadyHeld()) : std::nullopt;
    case ShowCommand::Case::resume:
        return session_->isHeld() ? std::nullopt : std::optional(ShowCommandRejection::notHeld());
    case ShowCommand::Case::clearCurrentCue:
        return session_->currentCueID() ? std::nullopt : std::optional(ShowCommandRejection::noCurrentCue());
    }
    return std::nullopt;
}

void ShowCommandRouter::route(const ShowCommand& command, const ShowCommandSource& source,
                              std::function<void(ShowCommandDispatchResult)> done) {
    // Read once, so the lockout check, the history entry and the start of the next lockout share
    // one instant.
    const MonotonicInstant receivedAt = clock_->now();
    const auto rejection = rejectionOf(command, receivedAt);
    // Rejected commands get an identifier and a target too.
    ShowCommandHistoryEntry entry{identifiers_(), command, source, receivedAt, targetOf(command),
                                  rejection ? ShowCommandDisposition::rejected(*rejection)
                                            : ShowCommandDisposition::accepted()};
    // Stored before any callback runs, so `done` already finds the entry in the history. It is a
    // copy, because the local entry is moved into the result below.
    history_.push_back(entry);
    if (rejection) {
        // A refusal is reported before route() returns, so callers must be ready for `done` to run
        // inside the call.
        done(ShowCommandDispatchResult{std::move(entry), ShowCommandExecutionOutcome::notExecuted()});
        return;
    }
    if (command.commandCase() == ShowCommand::Case::go) {
        // Before the GO runs, and also when it then fails.
        lastAcceptedGoAt_ = receivedAt;
    }
    // The callback owns the entry and `done`, since the session may finish after route() has
    // returned and its locals are gone.
    carryOut(command, [entry = std::move(entry), done = std::move(done)](std::optional<ShowCommandEffect> effect,
                                                                         std::exception_ptr error) {
        if (error) {
            done(ShowCommandDispatchResult{entry, ShowCommandExecutionOutcome::failed(ShowSession::renderError(error))});
        } else {
            // Without an error carryOut() passes an effect, which this dereference relies on; a
            // new command must keep to that pairing.
            done(ShowCommandDispatchResult{entry, ShowCommandExecutionOutcome::completed(std::move(*effect))});
        }
    });
}

// Ends in `done` with either an effect or an error. It trusts route() to have run the checks,
// though the session can still report a failure.
void ShowCommandRouter::carryOut(const ShowCommand& command,
                                 std::function<void(std::optional<ShowCommandEffect>, std::exception_ptr)> done) {
    // Copied because the callbacks below may outlive the command reference.
    const UUID id = command.id();
    switch (command.commandCase()) {
    case ShowCommand::Case::go:
        session_->go({}, [done = std::move(done)](std::vector<CueExecutionResult> results, std::exception_ptr error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            std::vector<UUID> cueIDs;
            // The effect names the cues the session reports as executed, in its order, rather than
            // the target noted on arrival.
            for (const auto& result : results) {
                cueIDs.push_back(result.snapshot.cueID);
            }
            done(ShowCommandEffect::fired(std::move(cueIDs)), nullptr);
        });
        return;
    case ShowCommand::Case::fireCue:
        session_->fireCue(id, {}, [done = std::move(done)](std::optional<CueExecutionResult> result, std::exception_ptr error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            done(ShowCommandEffect::fired({result->snapshot.cueID}), nullptr);
        });
        return;
    case ShowCommand::Case::hold:
        // Hold and resume finish within the call, so their effect is reported straight away.
        session_->holdProgression();
        done(ShowCommandEffect::held(), nullptr);
        return;
    case ShowCommand::Case::resume:
        session_->resumeProgression();
        done(ShowCommandEffect::resumed(), nullptr);
        return;
    case ShowCommand::Case::clearCurrentCue:
        try {
            // The id comes from the session, which tells what it really cleared.
            const UUID cleared = session_->clearCurrentCue();
            done(ShowCommandEffect::clearedCurrentCue(cleared), nullptr);
        } catch (...) {
            done(std::nullopt, std::current_exception());
        }
        return;
    case ShowCommand::Case::allStop:
        // The confirmation is passed on to the session as well. The count is converted because the
        // effect stores a signed 64-bit number.
        session_->allStop(command.confirmed(), [done = std::move(done)](std::size_t stopped, std::exception_ptr error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            done(ShowCommandEffect::stopped(static_cast<std::int64_t>(stopped)), nullptr);
        });
        return;
    case ShowCommand::Case::stopExecution:
        session_->stopExecution(id, [id, done = std::move(done)](bool found) {
            if (found) {
                done(ShowCommandEffect::stoppedExecution(id), nullptr);
            } else {
                // If the session doesn't find the execution, the rejection travels as an error:
                // the history entry stays accepted and the outcome becomes failed.
                done(std::nullopt, std::make_exception_ptr(ShowCommandRejection::executionNotFound(id)));
            }
        });
        return;
    case ShowCommand::Case::clearDestination:
        // Calling an empty std::function throws std::bad_function_call, so the condition is tested
        // here too and reported through `done`.
        if (!destinationClearer_) {
            done(std::nullopt, std::make_exception_ptr(ShowCommandRejection::destinationClearUnavailable(id)));
            return;
        }
        // The clearer reports only an error or none, so the id is captured to name the destination
        // in the effect.
        destinationClearer_(id, [id, done = std::move(done)](std::exception_ptr error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            done(ShowCommandEffect::clearedDestination(id), nullptr);
        });
        return;
    }
}

} // namespace QRVNShowCore
