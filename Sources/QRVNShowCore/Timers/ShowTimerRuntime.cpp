/*
 * Keeps a set of show timers without a thread of its own: a timer's value is worked out on demand
 * from its stored state and two injected clocks. apply() checks an operation, changes a copy of
 * the entry, commits it and then runs the same completion check that tick() runs for every timer.
 * Snapshots use the same calculation without changing an entry. Recovery states are made from
 * snapshots and are loaded back with no timer running. Completion is noticed only when apply(),
 * evaluateCompletion() or tick() is called.
 */
#include "QRVNShowCore/Timers/ShowTimerRuntime.hpp"

#include <chrono>
#include <cmath>
#include <set>
#include <utility>

namespace QRVNShowCore {

using QRVNSupport::UUID;

namespace {

// While running, these kinds take their value from the wall clock plus an offset instead of from
// elapsed monotonic time.
bool isWallKind(const ShowTimerKind& kind) {
    return kind.kindCase() == ShowTimerKind::Case::targetTime || kind.kindCase() == ShowTimerKind::Case::timeOfDay;
}

// Kinds whose value falls towards zero; evaluateCompletion() acts on these alone. targetTime is
// also a wall kind, whereas timeOfDay rises.
bool countsDown(const ShowTimerKind& kind) {
    return kind.kindCase() == ShowTimerKind::Case::countdown || kind.kindCase() == ShowTimerKind::Case::targetTime;
}

bool inRange(double seconds) {
    return std::isfinite(seconds) && std::fabs(seconds) <= ShowTimerRuntime::maximumMagnitudeSeconds;
}

} // namespace

ShowTimerRuntime::ShowTimerRuntime(const std::vector<ShowTimer>& timers, std::shared_ptr<MonotonicClock> monotonicClock,
                                   std::shared_ptr<const ShowWallClock> wallClock)
    : monotonicClock_(std::move(monotonicClock)), wallClock_(std::move(wallClock)) {
    for (const auto& timer : timers) {
        // emplace() leaves the map unchanged when the id is present, so a false second means a
        // repeated id.
        if (!entries_.emplace(timer.id, freshEntry(timer)).second) {
            throw ShowTimerRuntimeError::duplicateTimer(timer.id);
        }
    }
}

ShowTimerRuntime::Entry ShowTimerRuntime::freshEntry(const ShowTimer& timer) {
    Entry entry;
    entry.timer = timer;
    entry.storedValue = timer.kind.duration() ? timer.kind.duration()->seconds() : 0;
    entry.activeStyleID = timer.styleID;
    return entry;
}

// Samples both clocks together; passing one Reading through a calculation keeps its parts
// consistent with each other.
ShowTimerRuntime::Reading ShowTimerRuntime::read() const {
    const MonotonicInstant monotonic = monotonicClock_->now();
    const auto wall = wallClock_->now().time_since_epoch();
    return Reading{monotonic, std::chrono::duration<double>(wall).count()};
}

// With a target this is the time left, negative once it has passed: target 1000 at wall time 1010
// gives -10. Otherwise it is the time of day: 90000 gives 3600.
double ShowTimerRuntime::wallReading(const ShowTimerKind& kind, double wallUnixSeconds) {
    if (const auto target = kind.target()) {
        return target->unixSeconds() - wallUnixSeconds;
    }
    // Seconds since midnight UTC.
    return std::fmod(wallUnixSeconds, 86400.0);
}

double ShowTimerRuntime::startingValue(const ShowTimerKind& kind, double wallUnixSeconds) {
    switch (kind.kindCase()) {
    case ShowTimerKind::Case::countdown: return kind.duration()->seconds();
    case ShowTimerKind::Case::targetTime:
    case ShowTimerKind::Case::timeOfDay: return wallReading(kind, wallUnixSeconds);
    case ShowTimerKind::Case::countUp:
    case ShowTimerKind::Case::stopwatch: return 0;
    }
    return 0;
}

double ShowTimerRuntime::currentValue(const Entry& entry, const Reading& reading) {
    // A timer that is not running has no live part, so whoever stops one must first write the
    // value to keep into storedValue.
    if (entry.phase != ShowTimerPhase::running) {
        return entry.storedValue;
    }
    // Changes to the wall clock show here at once; the elapsed-time path below depends on the
    // monotonic clock only.
    if (!entry.usesStoredRelativeValue && isWallKind(entry.timer.kind)) {
        return wallReading(entry.timer.kind, reading.wallUnixSeconds) + entry.wallOffset;
    }
    // Without an anchor no time counts, and a reading earlier than the anchor is treated as zero
    // elapsed.
    double elapsed = entry.anchor ? reading.monotonic.seconds() - entry.anchor->seconds() : 0;
    if (elapsed < 0) {
        elapsed = 0;
    }
    // With 60 stored and 15 seconds elapsed, a countdown gives 45 and a stopwatch 75.
    return countsDown(entry.timer.kind) ? entry.storedValue - elapsed : entry.storedValue + elapsed;
}

void ShowTimerRuntime::store(Entry& entry, double value, const Reading& reading) {
    entry.storedValue = value;
    const bool running = entry.phase == ShowTimerPhase::running;
    // Time must count from the new value onwards; with the old anchor, seconds already elapsed
    // would be applied again.
    entry.anchor = running ? std::optional(reading.monotonic) : std::nullopt;
    if (running && isWallKind(entry.timer.kind)) {
        // Chosen so that reading plus offset equals the value now: setting 30 with 50 seconds left
        // to the target gives -20.
        entry.wallOffset = value - wallReading(entry.timer.kind, reading.wallUnixSeconds);
        entry.usesStoredRelativeValue = false;
        // A value above zero arms the completion again; at zero or below, one already delivered
        // stays delivered.
        if (value > 0) {
            entry.completionDelivered = false;
        }
        return;
    }
    // For a stopped timer this makes the next start begin from the value set here.
    entry.usesStoredRelativeValue = true;
    if (value > 0) {
        entry.completionDelivered = false;
        // A completed timer that is given time again waits as stopped, and start then continues
        // from that time.
        if (entry.phase == ShowTimerPhase::completed) {
            entry.phase = ShowTimerPhase::stopped;
        }
    }
}

ShowTimerCompletionEffect ShowTimerRuntime::apply(const TimerActionPayload& payload) {
    const auto found = entries_.find(payload.timerID);
    if (found == entries_.end()) {
        throw ShowTimerRuntimeError::unknownTimer(payload.timerID);
    }
    const Reading reading = read();
    // All changes go to a copy, so a throw below leaves the timer in the map as it was.
    Entry entry = found->second;
    const ShowTimerKind& kind = entry.timer.kind;
    const auto refuse = [&] { return ShowTimerRuntimeError::invalidOperation(payload.timerID, entry.phase); };

    switch (payload.operation.operationCase()) {
    case ShowTimerOperation::Case::start:
        if (entry.phase != ShowTimerPhase::stopped && entry.phase != ShowTimerPhase::completed) {
            throw refuse();
        }
        // A stopped timer with a set value starts from it; otherwise the run begins afresh. A
        // 60-second countdown set to 20 while stopped starts at 20, but restarted after completing
        // it starts at 60.
        if (entry.phase == ShowTimerPhase::stopped && entry.usesStoredRelativeValue) {
            if (isWallKind(kind)) {
                entry.wallOffset = entry.storedValue - wallReading(kind, reading.wallUnixSeconds);
            }
        } else {
            entry.storedValue = startingValue(kind, reading.wallUnixSeconds);
            entry.wallOffset = 0;
        }
        entry.phase = ShowTimerPhase::running;
        entry.anchor = reading.monotonic;
        // currentValue() reads this flag to choose between the live wall reading and the stored
        // value.
        entry.usesStoredRelativeValue = !isWallKind(kind);
        entry.completionDelivered = false;
        entry.activeStyleID = entry.timer.styleID;
        break;
    case ShowTimerOperation::Case::pause:
        if (entry.phase != ShowTimerPhase::running) {
            throw refuse();
        }
        // Must come before the phase changes, because currentValue() returns the old stored value
        // once the timer is not running.
        entry.storedValue = currentValue(entry, reading);
        entry.phase = ShowTimerPhase::paused;
        entry.anchor = std::nullopt;
        entry.usesStoredRelativeValue = true;
        break;
    case ShowTimerOperation::Case::resume:
        if (entry.phase != ShowTimerPhase::paused) {
            throw refuse();
        }
        if (isWallKind(kind)) {
            // Cancels the time spent paused: paused at 40 with the reading now at 25, the offset
            // becomes 15.
            entry.wallOffset = entry.storedValue - wallReading(kind, reading.wallUnixSeconds);
            entry.usesStoredRelativeValue = false;
        }
        entry.phase = ShowTimerPhase::running;
        entry.anchor = reading.monotonic;
        break;
    case ShowTimerOperation::Case::reset:
        entry.phase = ShowTimerPhase::stopped;
        entry.storedValue = startingValue(kind, reading.wallUnixSeconds);
        entry.anchor = std::nullopt;
        // Makes the next start take a new starting value, which for wall kinds has moved on since
        // the reset.
        entry.usesStoredRelativeValue = false;
        entry.completionDelivered = false;
        entry.activeStyleID = entry.timer.styleID;
        entry.wallOffset = 0;
        break;
    // Accepted in any phase. With the value at zero, the check at the end delivers the policy's
    // effect for a kind that counts down, unless it was delivered already; other kinds just become
    // completed.
    case ShowTimerOperation::Case::complete:
        entry.storedValue = 0;
        entry.anchor = std::nullopt;
        entry.phase = ShowTimerPhase::completed;
        entry.usesStoredRelativeValue = true;
        break;
    case ShowTimerOperation::Case::set: {
        const double value = payload.operation.setSeconds()->seconds();
        if (!inRange(value)) {
            throw ShowTimerRuntimeError::valueOutOfRange(value);
        }
        store(entry, value, reading);
        break;
    }
    case ShowTimerOperation::Case::adjust: {
        const double amount = *payload.operation.adjustSeconds();
        // Tested before the sum, so that a non-finite amount is reported as an invalid adjustment
        // and not as a value out of range.
        if (!std::isfinite(amount)) {
            throw ShowTimerRuntimeError::invalidAdjustment(amount);
        }
        // Works from the live value: a running countdown that has reached 45, adjusted by 10, goes
        // to 55.
        const double value = currentValue(entry, reading) + amount;
        if (!inRange(value)) {
            throw ShowTimerRuntimeError::valueOutOfRange(value);
        }
        store(entry, value, reading);
        break;
    }
    }
    // Committed first because the check looks the timer up in the map and may change it again. An
    // operation that brings a timer to zero thus returns its effect at once.
    found->second = std::move(entry);
    return evaluateCompletion(payload.timerID);
}

ShowTimerCompletionEffect ShowTimerRuntime::evaluateCompletion(const UUID& timerID) {
    const auto found = entries_.find(timerID);
    if (found == entries_.end()) {
        throw ShowTimerRuntimeError::unknownTimer(timerID);
    }
    return evaluateCompletion(timerID, found->second);
}

// Delivers a completion once; the timer is silent afterwards until completionDelivered is cleared.
// Paused timers are checked too, so setting one to zero completes it.
ShowTimerCompletionEffect ShowTimerRuntime::evaluateCompletion(const UUID& timerID, Entry& entry) {
    const Reading reading = read();
    // A stopped timer has not been started in its current run, whatever its value.
    if (!countsDown(entry.timer.kind) || entry.phase == ShowTimerPhase::stopped ||
        currentValue(entry, reading) > 0 || entry.completionDelivered) {
        return ShowTimerCompletionEffect::none();
    }
    entry.completionDelivered = true;
    const ShowTimerCompletionPolicy& policy = entry.timer.completionPolicy;
    // The completion counts as delivered, but value and phase stay as they are, so a running timer
    // goes on below zero.
    if (policy.policyCase() == ShowTimerCompletionPolicy::Case::continueNegative) {
        return ShowTimerCompletionEffect::none();
    }
    // Drops any overrun since the last check: a countdown found at -0.3 is held at exactly 0.
    entry.storedValue = 0;
    entry.anchor = std::nullopt;
    entry.phase = ShowTimerPhase::completed;
    entry.usesStoredRelativeValue = true;
    switch (policy.policyCase()) {
    case ShowTimerCompletionPolicy::Case::changeStyle:
        // Stays active until a start or reset puts the timer's own style back.
        entry.activeStyleID = policy.styleID();
        return ShowTimerCompletionEffect::changeStyle(timerID, *policy.styleID());
    case ShowTimerCompletionPolicy::Case::fireCue: return ShowTimerCompletionEffect::fireCue(timerID, *policy.cueID());
    case ShowTimerCompletionPolicy::Case::sendControl:
        return ShowTimerCompletionEffect::sendControl(timerID, *policy.controlTarget());
    // Holding at zero asks nothing of the caller; continueNegative has already returned above.
    case ShowTimerCompletionPolicy::Case::holdAtZero:
    case ShowTimerCompletionPolicy::Case::continueNegative: break;
    }
    return ShowTimerCompletionEffect::none();
}

std::vector<ShowTimerCompletionEffect> ShowTimerRuntime::tick() {
    // The map is ordered by id and nothing runs between the evaluations here, so no timer can leave
    // it during the walk; walking it saves two look-ups per timer.
    std::vector<ShowTimerCompletionEffect> effects;
    for (auto& [id, entry] : entries_) {
        auto effect = evaluateCompletion(id, entry);
        if (effect.effectCase() != ShowTimerCompletionEffect::Case::none) {
            effects.push_back(std::move(effect));
        }
    }
    return effects;
}

// Builds a separate map and moves it in at the end, so a throw leaves the current timers
// untouched. Timers missing from the list are dropped.
void ShowTimerRuntime::replaceDefinitions(const std::vector<ShowTimer>& timers) {
    std::map<UUID, Entry> replaced;
    for (const auto& timer : timers) {
        if (replaced.contains(timer.id)) {
            throw ShowTimerRuntimeError::duplicateTimer(timer.id);
        }
        const auto existing = entries_.find(timer.id);
        if (existing == entries_.end()) {
            replaced.emplace(timer.id, freshEntry(timer));
        } else if (existing->second.timer == timer) {
            // An unchanged definition keeps its run state, so a running timer goes on undisturbed.
            replaced.emplace(timer.id, existing->second);
        } else if (existing->second.phase == ShowTimerPhase::running || existing->second.phase == ShowTimerPhase::paused) {
            throw ShowTimerRuntimeError::activeDefinitionReplacement(timer.id, existing->second.phase);
        } else {
            // A stopped or completed timer whose definition changed loses its stored value and
            // style.
            replaced.emplace(timer.id, freshEntry(timer));
        }
    }
    entries_ = std::move(replaced);
}

ShowTimerSnapshot ShowTimerRuntime::snapshotOf(const Entry& entry, const Reading& reading) {
    const double value = currentValue(entry, reading);
    const bool down = countsDown(entry.timer.kind);
    // Kinds that count up may show negative values. A countdown at -5 shows -5 under
    // continueNegative and 0 under the other policies.
    const bool negativeShown =
        !down || entry.timer.completionPolicy.policyCase() == ShowTimerCompletionPolicy::Case::continueNegative;
    // isComplete follows the value, not the phase, so it can be true before tick() has marked the
    // timer completed.
    return ShowTimerSnapshot{.timerID = entry.timer.id,
                             .phase = entry.phase,
                             .displaySeconds = value < 0 && !negativeShown ? 0.0 : value,
                             .isComplete = down && value <= 0,
                             .styleID = entry.activeStyleID};
}

ShowTimerSnapshot ShowTimerRuntime::snapshot(const UUID& timerID) const {
    const auto found = entries_.find(timerID);
    if (found == entries_.end()) {
        throw ShowTimerRuntimeError::unknownTimer(timerID);
    }
    return snapshotOf(found->second, read());
}

std::vector<ShowTimerSnapshot> ShowTimerRuntime::snapshots() const {
    // One reading serves the whole list, so the timers are shown at the same instant.
    const Reading reading = read();
    std::vector<ShowTimerSnapshot> result;
    result.reserve(entries_.size());
    for (const auto& [id, entry] : entries_) {
        result.push_back(snapshotOf(entry, reading));
    }
    return result;
}

std::vector<ShowTimerRecoveryState> ShowTimerRuntime::recoveryStates() const {
    std::vector<ShowTimerRecoveryState> states;
    for (const auto& snapshot : snapshots()) {
        states.push_back(ShowTimerRecoveryState{.timerID = snapshot.timerID,
                                                .phase = snapshot.phase,
                                                .displaySeconds = snapshot.displaySeconds,
                                                .styleID = snapshot.styleID});
    }
    return states;
}

void ShowTimerRuntime::restoreRecoveryStates(const std::vector<ShowTimerRecoveryState>& states) {
    // Starting from a copy keeps the current timers if a state is refused, and lets timers without
    // a state keep theirs.
    std::map<UUID, Entry> restored = entries_;
    std::set<UUID> seen;
    for (const auto& state : states) {
        if (!seen.insert(state.timerID).second) {
            throw ShowTimerRuntimeError::duplicateTimer(state.timerID);
        }
        const auto found = restored.find(state.timerID);
        if (found == restored.end()) {
            throw ShowTimerRuntimeError::unknownTimer(state.timerID);
        }
        if (!inRange(state.displaySeconds)) {
            throw ShowTimerRuntimeError::valueOutOfRange(state.displaySeconds);
        }
        Entry& entry = found->second;
        entry.storedValue = state.displaySeconds;
        entry.anchor = std::nullopt;
        // Lets a later resume or start go on from the restored value.
        entry.usesStoredRelativeValue = true;
        entry.activeStyleID = state.styleID;
        // Nothing runs across a restart: a running timer waits, paused, where it was.
        entry.phase = state.phase == ShowTimerPhase::running ? ShowTimerPhase::paused : state.phase;
        // A timer that had completed does not deliver its effect a second time after the restore.
        entry.completionDelivered = state.phase == ShowTimerPhase::completed;
    }
    entries_ = std::move(restored);
}

} // namespace QRVNShowCore
