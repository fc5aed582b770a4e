#pragma once

#include "QRVNShowCore/Actions/ActionConcurrencyPolicy.hpp"
#include "QRVNShowCore/Actions/ActionPayload.hpp"
#include "QRVNShowCore/Actions/ActionTarget.hpp"
#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Timing/MonotonicInstant.hpp"
#include "QRVNShowCore/Actions/ShowAction.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>
#include <vector>

namespace QRVNShowCore {

// One action as it runs in one execution; `id` is new for every execution of the action.
struct ActionExecutionSnapshot {
    QRVNSupport::UUID id;
    QRVNSupport::UUID actionID;
    QRVNSupport::UUID cueID;
    std::string title;
    ActionPayload payload;
    CueTiming timing;
    ActionTarget target;
    // Carried to the executors; the scheduler starts every action whatever it says.
    ActionConcurrencyPolicy concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances;
    ShowFailurePolicy failurePolicy;

    static ActionExecutionSnapshot make(const ShowAction& action, const QRVNSupport::UUID& executionID);

    friend bool operator==(const ActionExecutionSnapshot&, const ActionExecutionSnapshot&) = default;
};

// One cue as it runs in one execution: taken when the cue fires, so later edits of the document
// never reach a running execution.
struct CueExecutionSnapshot {
    QRVNSupport::UUID id;
    QRVNSupport::UUID cueID;
    QRVNSupport::UUID sceneID;
    std::string title;
    CueProgression progression;
    CueTiming timing;
    ShowFailurePolicy failurePolicy;
    MonotonicInstant scheduledAt;
    // The enabled actions in run order: by rank text, then by id text; each with a fresh id.
    std::vector<ActionExecutionSnapshot> actions;

    static CueExecutionSnapshot make(const Cue& cue, MonotonicInstant scheduledAt, const QRVNSupport::UUID& executionID);

    friend bool operator==(const CueExecutionSnapshot&, const CueExecutionSnapshot&) = default;
};

// The outcome of one finished execution.
struct CueExecutionResult {
    CueExecutionSnapshot snapshot;
    MonotonicInstant completedAt;

    friend bool operator==(const CueExecutionResult&, const CueExecutionResult&) = default;
};

// The report of one running execution.
struct ActiveCueExecution {
    QRVNSupport::UUID id;
    QRVNSupport::UUID cueID;
    std::string title;
    MonotonicInstant startedAt;
    // Never negative: zero while the clock reads earlier than `startedAt`.
    DurationValue elapsed;
    std::vector<ActionTarget> actionTargets;
    std::vector<QRVNSupport::UUID> actionExecutionIDs;

    // `elapsed` from `now`: zero when `now` is earlier or the difference is not finite.
    static DurationValue elapsedSince(MonotonicInstant startedAt, MonotonicInstant now);

    friend bool operator==(const ActiveCueExecution&, const ActiveCueExecution&) = default;
};

} // namespace QRVNShowCore
