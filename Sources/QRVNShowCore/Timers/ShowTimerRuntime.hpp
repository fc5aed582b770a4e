#pragma once

#include "QRVNShowCore/Actions/TimerActionPayload.hpp"
#include "QRVNShowCore/Document/ShowTimer.hpp"
#include "QRVNShowCore/Timers/ShowTimerCompletionEffect.hpp"
#include "QRVNShowCore/Timers/ShowTimerPhase.hpp"
#include "QRVNShowCore/Timers/ShowTimerRuntimeError.hpp"
#include "QRVNShowCore/Timers/ShowTimerSnapshot.hpp"
#include "QRVNShowCore/Timing/MonotonicClock.hpp"
#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/UUID.hpp"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace QRVNShowCore {

// The show's timer clocks. The wall clock serves target times and the time of day.
using ShowWallClock = QRVNSupport::WallClock;

// Runs the show's timers: one state per definition, the timer actions of cues through apply(), the
// values from the two clocks, and completions reported as effects for the host to carry out.
// Nothing runs by itself: a value is worked out when asked, a completion found by apply() or
// tick(). A plain object for the executor thread; its clock reads do not wait.
//
// A counting-down timer completes only in a run it was started in (or when told to complete): a
// stopped timer at or below zero waits for start, which then completes it in the same call.
class ShowTimerRuntime {
public:
    // Throws duplicateTimer for an id given twice.
    ShowTimerRuntime(const std::vector<ShowTimer>& timers, std::shared_ptr<MonotonicClock> monotonicClock,
                     std::shared_ptr<const ShowWallClock> wallClock);

    // Keeps the state of every unchanged definition, starts changed and new ones afresh and drops
    // the rest. Refused whole (duplicateTimer, activeDefinitionReplacement) when an id comes twice or
    // a running or paused timer's definition would change.
    void replaceDefinitions(const std::vector<ShowTimer>& timers);

    // Carries out one timer operation, then looks for its completion. Refusals (unknownTimer,
    // invalidOperation, invalidAdjustment, valueOutOfRange) change nothing.
    ShowTimerCompletionEffect apply(const TimerActionPayload& payload);

    // Every completion due now, in the order of the timers' id text; never a `none`.
    std::vector<ShowTimerCompletionEffect> tick();

    // Throws unknownTimer.
    ShowTimerSnapshot snapshot(const QRVNSupport::UUID& timerID) const;
    // Every timer at one reading of the clocks, in the order of their id text.
    std::vector<ShowTimerSnapshot> snapshots() const;
    std::vector<ShowTimerRecoveryState> recoveryStates() const;
    // Takes the timers up where the states left them, a running one paused. All or nothing:
    // duplicateTimer, unknownTimer, valueOutOfRange.
    void restoreRecoveryStates(const std::vector<ShowTimerRecoveryState>& states);

    // 2^62 seconds, the longest the timeline holds.
    static constexpr double maximumMagnitudeSeconds = MonotonicInstant::maximumSupportedSeconds;

private:
    struct Entry {
        ShowTimer timer;
        ShowTimerPhase phase = ShowTimerPhase::stopped;
        double storedValue = 0;
        std::optional<MonotonicInstant> anchor;
        bool usesStoredRelativeValue = false;
        bool completionDelivered = false;
        std::optional<QRVNSupport::UUID> activeStyleID;
        double wallOffset = 0;
    };
    struct Reading {
        MonotonicInstant monotonic;
        double wallUnixSeconds;
    };

    static Entry freshEntry(const ShowTimer& timer);
    Reading read() const;
    static double wallReading(const ShowTimerKind& kind, double wallUnixSeconds);
    static double startingValue(const ShowTimerKind& kind, double wallUnixSeconds);
    static double currentValue(const Entry& entry, const Reading& reading);
    static ShowTimerSnapshot snapshotOf(const Entry& entry, const Reading& reading);
    static void store(Entry& entry, double value, const Reading& reading);
    ShowTimerCompletionEffect evaluateCompletion(const QRVNSupport::UUID& timerID);
    ShowTimerCompletionEffect evaluateCompletion(const QRVNSupport::UUID& timerID, Entry& entry);

    std::shared_ptr<MonotonicClock> monotonicClock_;
    std::shared_ptr<const ShowWallClock> wallClock_;
    // Ordered by id, which is the order of the ids' text.
    std::map<QRVNSupport::UUID, Entry> entries_;
};

} // namespace QRVNShowCore
