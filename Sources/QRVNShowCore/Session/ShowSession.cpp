/*
 * Keeps the marks of a running show in step with the scheduler that does the firing. A GO checks
 * the next cue, moves the current and next marks, then hands the cue to the scheduler; the phases
 * reported back pass through the event handler into consume(), which records them and updates the
 * per-cue states. The GO's completion then settles the marks, or moves them back after a failure.
 * After construction, observed fields change through assign(), setState() or an explicit notify().
 * Callbacks may outlive the session, so they lock a weak pointer and still answer their caller
 * when it is gone.
 */
#include "QRVNShowCore/Session/ShowSession.hpp"

#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <algorithm>
#include <utility>

namespace QRVNShowCore {

using QRVNSupport::UUID;

namespace {

// Tells the error's type by rethrowing it. The pointer must not be null, since rethrowing a null
// one is undefined; the completions here call it only once they know there is an error.
bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const QRVNSupport::CancellationError&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// The session owns this and subscriptions hold it weakly, so a subscription may outlive its
// session. One id counter serves all fields, and the inner map is ordered by id, so a field's
// listeners are called in the order they were added.
struct ShowSession::Subscription::Registry {
    std::uint64_t nextID = 1;
    std::map<Field, std::map<std::uint64_t, std::function<void()>>> listeners;
};

ShowSession::Subscription& ShowSession::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // The listener held so far must end before its field and id are overwritten, or nothing
        // could remove it any more. The move then leaves the other side without a registry, so its
        // destructor ends nothing.
        cancel();
        registry_ = std::move(other.registry_);
        field_ = other.field_;
        id_ = other.id_;
    }
    return *this;
}

void ShowSession::Subscription::cancel() {
    if (const auto registry = registry_.lock()) {
        registry->listeners[field_].erase(id_);
    }
    // Without a registry a second cancel does nothing, so an explicit call followed by the
    // destructor is fine.
    registry_.reset();
}

std::shared_ptr<ShowSession> ShowSession::make(ShowDocument show, std::shared_ptr<CueScheduler> scheduler) {
    // The constructor is private, which rules out make_shared. The listener is added only after
    // this, because a weak pointer to the session needs a shared owner to exist first.
    auto session = std::shared_ptr<ShowSession>(new ShowSession(std::move(show), std::move(scheduler)));
    // An execution can leave the scheduler's list after its last entry was told here.
    session->activeExecutionsListener_ =
        session->scheduler_->addActiveExecutionsListener([weak = std::weak_ptr<ShowSession>(session)] {
            // The scheduler may be shared and live longer; a strong pointer here would keep the
            // session alive for as long as the listener stays registered.
            if (const auto session = weak.lock()) {
                session->refreshActiveExecutions();
            }
        });
    return session;
}

ShowSession::~ShowSession() {
    if (activeExecutionsListener_) {
        scheduler_->removeActiveExecutionsListener(*activeExecutionsListener_);
    }
}

// The order is built from show_, not from the moved-from parameter, which relies on show_ being
// declared before order_. The first marks are written directly, as no listener can exist yet.
ShowSession::ShowSession(ShowDocument show, std::shared_ptr<CueScheduler> scheduler)
    : show_(std::move(show)), order_(show_), scheduler_(std::move(scheduler)),
      registry_(std::make_shared<Subscription::Registry>()) {
    if (const auto first = order_.firstRunnableCue()) {
        selectedCueID_ = first->id;
        nextCueID_ = first->id;
        executionStates_[first->id] = CueExecutionState::next;
    }
}

ShowSession::Subscription ShowSession::observe(Field field, std::function<void()> listener) {
    const std::uint64_t id = registry_->nextID++;
    registry_->listeners[field].emplace(id, std::move(listener));
    return Subscription(registry_, field, id);
}

void ShowSession::notify(Field field) {
    // A copy, so a listener may end its own or another subscription.
    const auto found = registry_->listeners.find(field);
    if (found == registry_->listeners.end()) {
        return;
    }
    // The round is fixed here: a listener added during it waits for the next change, and one
    // cancelled during it is still called this once.
    std::vector<std::function<void()>> listeners;
    for (const auto& [id, listener] : found->second) {
        listeners.push_back(listener);
    }
    for (const auto& listener : listeners) {
        listener();
    }
}

std::string ShowSession::renderError(const std::exception_ptr& error) {
    return isCancellation(error) ? "Execution cancelled" : describeError(error);
}

std::optional<Cue> ShowSession::cue(const std::optional<UUID>& id) const {
    if (!id) {
        return std::nullopt;
    }
    const Cue* found = order_.cue(*id);
    return found ? std::optional(*found) : std::nullopt;
}

std::vector<Cue> ShowSession::runningCues() const {
    std::vector<Cue> cues;
    for (const auto& id : runningCueIDs_) {
        if (const Cue* found = order_.cue(id)) {
            cues.push_back(*found);
        }
    }
    return cues;
}

// A cue without a stored verdict counts as ready, so preflight stops a GO only after a blocked
// verdict was set.
CuePreflightState ShowSession::preflightOf(const UUID& cueID) const {
    const auto found = preflightStates_.find(cueID);
    return found == preflightStates_.end() ? CuePreflightState::ready() : found->second;
}

// The first reason found wins, so the order of the checks decides which text is shown when several
// apply.
std::optional<std::string> ShowSession::goUnavailableReason() const {
    if (isGoInFlight_) {
        return "A GO command is already in progress";
    }
    if (isHeld_) {
        return "Show progression is held";
    }
    const auto next = nextCue();
    if (!next) {
        return "End of show";
    }
    // A cue of a disabled scene or act is not runnable either: GO never fires it.
    if (!next->isEnabled || !isCueRunnable(next->id)) {
        return "Next cue is disabled";
    }
    const CuePreflightState preflight = preflightOf(next->id);
    if (preflight.stateCase() == CuePreflightState::Case::blocked) {
        return preflight.text();
    }
    // A cue that does not progress manually takes its follower along, so a blocked follower rules
    // out the whole GO. If cue A follows on into B and B is blocked, A cannot be started by GO
    // even though A itself is ready.
    if (next->timing.progression.progressionCase() != CueProgression::Case::manual) {
        if (const auto follower = nextRunnableCue(next->id)) {
            const CuePreflightState followPreflight = preflightOf(follower->id);
            if (followPreflight.stateCase() == CuePreflightState::Case::blocked) {
                return "Automatic follow " + follower->title + " is blocked: " + followPreflight.text();
            }
        }
    }
    return std::nullopt;
}

void ShowSession::setState(const UUID& cueID, CueExecutionState state) {
    executionStates_[cueID] = state;
    notify(Field::executionStates);
}

void ShowSession::selectCue(std::optional<UUID> id) { assign(Field::selectedCueID, selectedCueID_, id); }

// Moves the next mark together with the per-cue state that shows it. The old cue goes back to
// ready only while its state is still next; if it has started running or has finished, that state
// is kept.
void ShowSession::setNext(std::optional<UUID> id) {
    if (nextCueID_) {
        const auto found = executionStates_.find(*nextCueID_);
        if (found != executionStates_.end() && found->second == CueExecutionState::next) {
            setState(*nextCueID_, CueExecutionState::ready);
        }
    }
    assign(Field::nextCueID, nextCueID_, id);
    if (id) {
        setState(*id, CueExecutionState::next);
    }
}

void ShowSession::setPreflight(CuePreflightState state, const UUID& cueID) {
    preflightStates_[cueID] = std::move(state);
    notify(Field::preflightStates);
}

// The handler goes with each fire. It records the entry first and then reads the active list
// again, and it calls done even without a session, so that whoever waits on the entry can go on.
CueScheduler::EventHandler ShowSession::eventHandler() {
    return [weak = weak_from_this()](const ExecutionHistoryEntry& entry, std::function<void()> done) {
        if (const auto session = weak.lock()) {
            session->consume(entry);
        }
        if (const auto session = weak.lock()) {
            session->refreshActiveExecutions();
        }
        done();
    };
}

// A held execution that later runs is reported twice under one execution id; the set counts it
// once. The running list likewise names a cue once, however many of its executions are active.
void ShowSession::markActive(const ExecutionHistoryEntry& entry) {
    activeExecutionIDsByCue_[entry.cueID].insert(entry.executionID);
    if (std::find(runningCueIDs_.begin(), runningCueIDs_.end(), entry.cueID) == runningCueIDs_.end()) {
        runningCueIDs_.push_back(entry.cueID);
        notify(Field::runningCueIDs);
    }
}

void ShowSession::consume(const ExecutionHistoryEntry& entry) {
    // The entry is stored before any state changes, so a listener told of a new state already
    // finds its cause in the history. reconcileFailedProgression() later searches these entries.
    history_.push_back(entry);
    notify(Field::history);
    switch (entry.phase) {
    case ExecutionPhase::accepted: setState(entry.cueID, CueExecutionState::next); break;
    case ExecutionPhase::held:
        setState(entry.cueID, CueExecutionState::held);
        markActive(entry);
        break;
    case ExecutionPhase::running:
        setState(entry.cueID, CueExecutionState::running);
        // The cue that started last becomes current. This holds for cues from fireCue() too, as
        // they report through the same handler.
        assign(Field::currentCueID, currentCueID_, std::optional(entry.cueID));
        markActive(entry);
        break;
    case ExecutionPhase::completed: finishExecution(entry, CueExecutionState::done); break;
    case ExecutionPhase::stopped: finishExecution(entry, CueExecutionState::stopped); break;
    case ExecutionPhase::failed: finishExecution(entry, CueExecutionState::failed); break;
    }
    mirrorHold();
}

// Gives a cue its final state only when its last active execution ends. With executions E1 and E2
// of one cue, the end of E1 leaves {E2} and the cue stays running; the end of E2 empties the set,
// takes the cue off the running list and sets the final state. An execution that ended without
// ever being held or running has no set and goes straight to the final state.
void ShowSession::finishExecution(const ExecutionHistoryEntry& entry, CueExecutionState terminalState) {
    const auto found = activeExecutionIDsByCue_.find(entry.cueID);
    if (found != activeExecutionIDsByCue_.end()) {
        found->second.erase(entry.executionID);
        if (!found->second.empty()) {
            setState(entry.cueID, CueExecutionState::running);
            return;
        }
        activeExecutionIDsByCue_.erase(found);
    }
    std::erase(runningCueIDs_, entry.cueID);
    notify(Field::runningCueIDs);
    setState(entry.cueID, terminalState);
}

void ShowSession::go(QRVNSupport::CancellationToken token, ResultsCompletion done) {
    if (isGoInFlight_) {
        done({}, std::make_exception_ptr(ShowSessionError::goAlreadyInProgress()));
        return;
    }
    // The flag covers only the preparation, not the run. Listeners are called while the marks
    // move, and one that calls go() again from there is refused instead of advancing the show
    // twice.
    assign(Field::isGoInFlight, isGoInFlight_, true);
    const std::optional<Cue> target = nextCue();
    const CuePreflightState targetPreflight = target ? preflightOf(target->id) : CuePreflightState::ready();
    // The follower is looked up for a manual cue as well; followTakenAlong decides whether it
    // counts for the refusal and for the marks.
    const std::optional<Cue> follow = target ? nextRunnableCue(target->id) : std::nullopt;
    const CuePreflightState followPreflight = follow ? preflightOf(follow->id) : CuePreflightState::ready();
    const bool followTakenAlong =
        target && target->timing.progression.progressionCase() != CueProgression::Case::manual;

    std::exception_ptr refusal;
    if (!target) {
        refusal = std::make_exception_ptr(SchedulerError::missingNext());
    } else if (!target->isEnabled || !isCueRunnable(target->id)) {
        // Checked here before the marks move: a cue of a disabled scene never fires by GO.
        refusal = std::make_exception_ptr(SchedulerError::disabledNext(target->id));
    } else if (targetPreflight.stateCase() == CuePreflightState::Case::blocked) {
        refusal = std::make_exception_ptr(SchedulerError::blockedNext(target->id, targetPreflight.text()));
    } else if (follow && followTakenAlong && followPreflight.stateCase() == CuePreflightState::Case::blocked) {
        refusal = std::make_exception_ptr(SchedulerError::blockedNext(follow->id, followPreflight.text()));
    }
    // A refused GO leaves the marks, the sequence number and the last error as they were.
    if (refusal) {
        assign(Field::isGoInFlight, isGoInFlight_, false);
        done({}, refusal);
        return;
    }

    // Entries from here on are newer than this GO. Without this bound, an earlier completed run of
    // the same cue would pass for a success of this one.
    const std::size_t firstNewEntry = history_.size();
    const std::optional<UUID> previousCurrentCueID = currentCueID_;
    const std::uint64_t commandSequence = ++goSequence_; // wraps
    assign(Field::currentCueID, currentCueID_, std::optional(target->id));
    // Next moves past everything this GO plays. With runnable cues 1 to 4 and 1 next, a manual cue
    // 1 makes 2 next; if 1 takes 2 along, 3 becomes next. After the last cue, next is empty.
    const Cue& advancedPast = followTakenAlong && follow ? *follow : *target;
    const auto afterAdvance = nextRunnableCue(advancedPast.id);
    setNext(afterAdvance ? std::optional(afterAdvance->id) : std::nullopt);
    // Cleared before the fire, so another GO can start while these cues are still running.
    assign(Field::isGoInFlight, isGoInFlight_, false);

    scheduler_->fire(
        *target, targetPreflight, follow, followPreflight, eventHandler(), std::move(token),
        [weak = weak_from_this(), target = *target, follow, followTakenAlong, firstNewEntry, commandSequence,
         previousCurrentCueID, done = std::move(done)](std::vector<CueExecutionResult> results,
                                                       std::exception_ptr error) {
            const auto session = weak.lock();
            if (!session) {
                done(std::move(results), error);
                return;
            }
            session->mirrorHold();
            if (!error) {
                // Only the latest GO may set the current cue when it ends. If GO 5 ends after GO 6
                // was prepared, 5 differs from 6 and the mark stays. Otherwise the last result
                // counts, which is the follower when it ran too.
                if (session->goSequence_ == commandSequence && !results.empty()) {
                    session->assign(Field::currentCueID, session->currentCueID_,
                                    std::optional(results.back().snapshot.cueID));
                }
                session->setLastError(std::nullopt);
                done(std::move(results), nullptr);
                return;
            }
            // The marks are put right before the caller is answered, so its completion already
            // sees the cue to try again as next.
            session->reconcileFailedProgression(target, follow, followTakenAlong, firstNewEntry, commandSequence,
                                                previousCurrentCueID);
            // A cancelled run is not kept as a failure: the last error is cleared, and the caller
            // gets a plain CancellationError.
            if (isCancellation(error)) {
                session->setLastError(std::nullopt);
                done({}, std::make_exception_ptr(QRVNSupport::CancellationError()));
                return;
            }
            session->setLastError(renderError(error));
            done({}, error);
        });
}

// Puts the marks back after a failed GO, by how far it got. Say nothing is current, cue 1 is next
// and takes 2 along, and 3 follows: the GO made 1 current and 3 next. If 1 did not complete,
// nothing is current again and 1 is next. If 1 completed but 2 did not, 1 is current and 2 is
// next. If the target completed and took no follower along, the marks stay.
void ShowSession::reconcileFailedProgression(const Cue& target, const std::optional<Cue>& follow, bool followTakenAlong,
                                             std::size_t firstNewEntry, std::uint64_t commandSequence,
                                             const std::optional<UUID>& previousCurrentCueID) {
    // A later GO has moved the marks since, and undoing this one would overwrite them.
    if (commandSequence != goSequence_) {
        return;
    }
    const bool targetCompleted =
        std::any_of(history_.begin() + static_cast<std::ptrdiff_t>(firstNewEntry), history_.end(),
                    [&](const ExecutionHistoryEntry& entry) {
                        return entry.cueID == target.id && entry.phase == ExecutionPhase::completed;
                    });
    if (targetCompleted) {
        // A follower the GO took along that did not run to its end is next again, whether or not
        // it was accepted (an All Stop may fall between the two cues).
        if (follow && followTakenAlong) {
            assign(Field::currentCueID, currentCueID_, std::optional(target.id));
            setNext(follow->id);
        }
        return;
    }
    assign(Field::currentCueID, currentCueID_, previousCurrentCueID);
    setNext(target.id);
}

// Leaves the next mark and the GO sequence alone and passes no follower, so firing a cue this way
// does not advance the show. The preflight verdict is handed to the scheduler, not judged here.
void ShowSession::fireCue(const UUID& id, QRVNSupport::CancellationToken token, ResultCompletion done) {
    const std::optional<Cue> found = cue(id);
    if (!found) {
        done(std::nullopt, std::make_exception_ptr(ShowSessionError::cueNotFound(id)));
        return;
    }
    if (!isCueRunnable(id)) {
        done(std::nullopt, std::make_exception_ptr(ShowSessionError::cueNotRunnable(id)));
        return;
    }
    scheduler_->fire(*found, preflightOf(id), std::nullopt, CuePreflightState::ready(), eventHandler(),
                     std::move(token),
                     [weak = weak_from_this(), id, done = std::move(done)](std::vector<CueExecutionResult> results,
                                                                         std::exception_ptr error) {
                         const auto session = weak.lock();
                         // Success without a result is turned into an error, so results.front()
                         // below has an element to read.
                         if (!error && results.empty()) {
                             error = std::make_exception_ptr(ShowSessionError::missingExecutionResult(id));
                         }
                         if (session) {
                             session->mirrorHold();
                         }
                         if (!error) {
                             if (session) {
                                 session->setLastError(std::nullopt);
                             }
                             done(results.front(), nullptr);
                             return;
                         }
                         const bool cancelled = isCancellation(error);
                         if (session) {
                             session->setLastError(cancelled ? std::nullopt : std::optional(renderError(error)));
                         }
                         done(std::nullopt,
                              cancelled ? std::make_exception_ptr(QRVNSupport::CancellationError()) : error);
                     });
}

void ShowSession::holdProgression() {
    scheduler_->holdProgression();
    // Read back from the scheduler, not set to true, so the session shows the hold the scheduler
    // really has.
    mirrorHold();
    setLastError(std::nullopt);
}

void ShowSession::resumeProgression() {
    scheduler_->resumeProgression();
    mirrorHold();
    setLastError(std::nullopt);
}

UUID ShowSession::clearCurrentCue() {
    if (!currentCueID_) {
        throw ShowSessionError::noCurrentCue();
    }
    // Copied first, because the assignment below empties the optional it comes from.
    const UUID current = *currentCueID_;
    assign(Field::currentCueID, currentCueID_, std::optional<UUID>());
    return current;
}

void ShowSession::stopExecution(const UUID& executionID, std::function<void(bool)> done) {
    scheduler_->stopExecution(executionID, [weak = weak_from_this(), done = std::move(done)](bool found) {
        if (const auto session = weak.lock()) {
            // The list and the hold are brought up to date before done, so the caller reads the
            // state after the stop.
            session->refreshActiveExecutions();
            session->mirrorHold();
        }
        done(found);
    });
}

void ShowSession::allStop(bool confirmed, std::function<void(std::size_t, std::exception_ptr)> done) {
    scheduler_->allStop(confirmed, [weak = weak_from_this(), done = std::move(done)](std::size_t stopped,
                                                                                      std::exception_ptr error) {
        if (const auto session = weak.lock()) {
            session->mirrorHold();
            // After a failure the text stays as the last error and the active list is not read
            // again here; the hold is mirrored in both cases.
            if (error) {
                session->setLastError(renderError(error));
            } else {
                session->refreshActiveExecutions();
                session->setLastError(std::nullopt);
            }
        }
        done(stopped, error);
    });
}

void ShowSession::refreshActiveExecutions() {
    // Takes the scheduler's whole list. Listeners hear only of a real difference, so the several
    // paths that call this may overlap without extra notices.
    assign(Field::activeExecutions, activeExecutions_, scheduler_->activeCueExecutions());
}

void ShowSession::replaceShow(ShowDocument show) {
    // Validation and the new order come before any member changes, so an exception from either
    // leaves the session on the old show. The order must also be built before the document is
    // moved away below.
    show.validateForPersistence();
    ShowCueOrder order(show);
    std::set<UUID> ids;
    for (const auto& cue : order.allCues()) {
        ids.insert(cue.id);
    }
    const auto first = order.firstRunnableCue();
    const std::optional<UUID> firstID = first ? std::optional(first->id) : std::nullopt;
    // The order is replaced before the listeners of show are told, so a cue lookup made from one
    // of them already uses the new document.
    order_ = std::move(order);
    assign(Field::show, show_, std::move(show));

    if (selectedCueID_ && !ids.contains(*selectedCueID_)) {
        assign(Field::selectedCueID, selectedCueID_, firstID);
    }
    // Next falls back to the first runnable cue when its own cue is gone, or when nothing is next
    // or current, as after an empty show. If next is empty but a cue is current, the show has
    // reached its end and is not rewound.
    if ((nextCueID_ && !ids.contains(*nextCueID_)) || (!nextCueID_ && !currentCueID_)) {
        assign(Field::nextCueID, nextCueID_, firstID);
    }
    if (currentCueID_ && !ids.contains(*currentCueID_)) {
        assign(Field::currentCueID, currentCueID_, std::optional<UUID>());
    }
    // Filtering a copy lets assign() compare it with the old map, so listeners are told only if an
    // entry was dropped.
    auto states = executionStates_;
    std::erase_if(states, [&](const auto& entry) { return !ids.contains(entry.first); });
    assign(Field::executionStates, executionStates_, std::move(states));
    auto preflights = preflightStates_;
    std::erase_if(preflights, [&](const auto& entry) { return !ids.contains(entry.first); });
    assign(Field::preflightStates, preflightStates_, std::move(preflights));
    std::erase_if(runningCueIDs_, [&](const UUID& id) { return !ids.contains(id); });
    notify(Field::runningCueIDs);
    std::erase_if(activeExecutionIDsByCue_, [&](const auto& entry) { return !ids.contains(entry.first); });
    // The fallback above sets the id without setNext(), so the new next cue gets its matching
    // state here, after the states of removed cues are gone.
    if (nextCueID_) {
        setState(*nextCueID_, CueExecutionState::next);
    }
}

} // namespace QRVNShowCore
