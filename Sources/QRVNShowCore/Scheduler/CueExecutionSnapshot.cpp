/*
 * Copies a cue and its enabled actions into plain values at the moment of firing, and works out
 * elapsed time for reports. The cue is only read, and the snapshots keep no pointer into it.
 */
#include "QRVNShowCore/Scheduler/CueExecutionSnapshot.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNShowCore {

ActionExecutionSnapshot ActionExecutionSnapshot::make(const ShowAction& action, const QRVNSupport::UUID& executionID) {
    // Filled by position, so this order has to follow the order of the struct's fields.
    return ActionExecutionSnapshot{executionID,   action.id,     action.cueID,
                                   action.title,  action.payload, action.timing,
                                   action.target, action.concurrencyPolicy, action.failurePolicy};
}

CueExecutionSnapshot CueExecutionSnapshot::make(const Cue& cue, MonotonicInstant scheduledAt,
                                                const QRVNSupport::UUID& executionID) {
    // Pointers spare copying whole actions during the sort; they are used only within this call,
    // while the cue is alive.
    std::vector<const ShowAction*> enabled;
    for (const ShowAction& action : cue.actions) {
        if (action.isEnabled) {
            enabled.push_back(&action);
        }
    }
    std::stable_sort(enabled.begin(), enabled.end(), [](const ShowAction* a, const ShowAction* b) {
        return a->order.precedes(b->order, a->id, b->id);
    });
    CueExecutionSnapshot snapshot{executionID,    cue.id,      cue.sceneID, cue.title, cue.timing.progression,
                                  cue.timing,     cue.failurePolicy, scheduledAt, {}};
    snapshot.actions.reserve(enabled.size());
    for (const ShowAction* action : enabled) {
        snapshot.actions.push_back(ActionExecutionSnapshot::make(*action, QRVNSupport::UUID::random()));
    }
    return snapshot;
}

DurationValue ActiveCueExecution::elapsedSince(MonotonicInstant startedAt, MonotonicInstant now) {
    // Started at 12 and read at 10 gives -2, reported as zero; read at 15 gives 3.
    const double elapsed = now.seconds() - startedAt.seconds();
    return std::isfinite(elapsed) && elapsed >= 0 ? DurationValue(elapsed) : DurationValue::zero();
}

} // namespace QRVNShowCore
