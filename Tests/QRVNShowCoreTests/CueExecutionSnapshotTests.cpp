/*
 * Checks the records a cue firing leaves behind: the frozen copy of the cue and its actions, the
 * elapsed-time rule, the text forms of the states, and the equality and wording of scheduler
 * errors. The snapshot tests build a Cue from small helpers, pass it to CueExecutionSnapshot::make
 * with a start instant and an execution ID, and compare the result with the source cue. The
 * remaining tests call value types directly and need no scheduler or clock. No state is shared
 * between tests, so they can run in any order.
 */
#include "QRVNShowCore/Scheduler/CueExecutionSnapshot.hpp"

#include "QRVNShowCore/Scheduler/CueExecutionState.hpp"
#include "QRVNShowCore/Scheduler/ExecutionHistoryEntry.hpp"
#include "QRVNShowCore/Scheduler/SchedulerError.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QRVNShowCore;
using QRVNSupport::UUID;

namespace {

// The parse result is dereferenced without a check, so pass only well-formed UUID text.
UUID uuid(const char* text) { return *UUID::parse(text); }

// The action's own ID doubles as its timer target, so two actions with different IDs also have
// different targets, and a mixed-up target would show in a comparison.
ShowAction action(const UUID& id, const UUID& cueID, std::string title, SortRank order, bool enabled = true) {
    CueTiming timing;
    timing.preWait = DurationValue(0.5);
    // The payload is built before title is moved into the aggregate below. Built afterwards, it
    // would read a moved-from string whose text is unspecified.
    ActionPayload payload = ActionPayload::internalCommand(title);
    return ShowAction{id,
                      cueID,
                      std::move(title),
                      std::move(order),
                      enabled,
                      "",
                      timing,
                      ActionTarget::timer(id),
                      ActionConcurrencyPolicy::queue,
                      ShowFailurePolicy::stopScene(),
                      std::move(payload)};
}

std::vector<std::string> titles(const CueExecutionSnapshot& snapshot) {
    std::vector<std::string> result;
    for (const auto& item : snapshot.actions) {
        result.push_back(item.title);
    }
    return result;
}

// The cue ID here is the same literal the tests pass to action() as cueID, so cue and actions
// agree. Change one and the other must follow.
Cue cueWith(std::vector<ShowAction> actions) {
    Cue cue;
    cue.id = uuid("00000000-0000-4000-8000-0000000000C0");
    cue.sceneID = uuid("00000000-0000-4000-8000-0000000000AA");
    cue.title = "Opening";
    cue.timing.progression = CueProgression::startAfterThis(DurationValue(2));
    // Differs from the stopScene policy that action() sets, so a snapshot that copied the cue's
    // policy onto its actions, or the reverse, would fail the comparisons.
    cue.failurePolicy = ShowFailurePolicy::continueWithWarning();
    cue.isEnabled = false; // not looked at by the snapshot
    cue.actions = std::move(actions);
    return cue;
}

} // namespace

// Filtering and ordering are checked together. By rank the enabled actions go 02, 05, 05, 10, and
// the two equal ranks fall back to the action ID, where ...0A comes before ...0B.
TEST(CueExecutionSnapshot, KeepsEnabledActionsInRankThenIdOrder) {
    const UUID cueID = uuid("00000000-0000-4000-8000-0000000000C0");
    // The list is out of order on purpose of the check: "tie b" stands before "tie a", so keeping
    // the input order for equal ranks would fail. "off" has the lowest rank and would come first
    // if disabled actions were kept.
    const Cue cue = cueWith({
        action(uuid("00000000-0000-4000-8000-00000000000B"), cueID, "tie b", "r-00000005"),
        action(uuid("00000000-0000-4000-8000-000000000010"), cueID, "ten", "r-00000010"),
        action(uuid("00000000-0000-4000-8000-00000000000A"), cueID, "tie a", "r-00000005"),
        action(uuid("00000000-0000-4000-8000-000000000001"), cueID, "off", "r-00000001", false),
        action(uuid("00000000-0000-4000-8000-000000000002"), cueID, "two", "r-00000002"),
    });
    const UUID executionID = UUID::random();
    const CueExecutionSnapshot snapshot = CueExecutionSnapshot::make(cue, MonotonicInstant(4), executionID);
    EXPECT_EQ(titles(snapshot), (std::vector<std::string>{"two", "tie a", "tie b", "ten"}));
    EXPECT_EQ(snapshot.id, executionID);
    EXPECT_EQ(snapshot.cueID, cue.id);
    EXPECT_EQ(snapshot.sceneID, cue.sceneID);
    EXPECT_EQ(snapshot.title, "Opening");
    EXPECT_EQ(snapshot.progression, CueProgression::startAfterThis(DurationValue(2)));
    EXPECT_EQ(snapshot.timing, cue.timing);
    EXPECT_EQ(snapshot.failurePolicy, ShowFailurePolicy::continueWithWarning());
    EXPECT_EQ(snapshot.scheduledAt, MonotonicInstant(4));

    // Index 4 in the cue is "two", which has the lowest rank among the enabled actions and so
    // lands at index 0 of the snapshot.
    const ShowAction& source = cue.actions[4];
    const ActionExecutionSnapshot& first = snapshot.actions[0];
    EXPECT_EQ(first.actionID, source.id);
    EXPECT_EQ(first.cueID, cueID);
    EXPECT_EQ(first.payload, source.payload);
    EXPECT_EQ(first.timing, source.timing);
    EXPECT_EQ(first.target, source.target);
    EXPECT_EQ(first.concurrencyPolicy, ActionConcurrencyPolicy::queue);
    EXPECT_EQ(first.failurePolicy, ShowFailurePolicy::stopScene());
}

// Two snapshots of one cue at the same instant may differ only in the execution ID and the action
// execution IDs. The loop checks those IDs, then overwrites them so that one whole-record
// comparison covers every other field.
TEST(CueExecutionSnapshot, EveryFiringGetsFreshIdsAndNothingElseDiffers) {
    const UUID cueID = uuid("00000000-0000-4000-8000-0000000000C0");
    // The ranks r-1 and r-2 fix the order, so index i means the same action in both snapshots
    // although the action IDs are random.
    const Cue cue = cueWith({action(UUID::random(), cueID, "a", "r-1"), action(UUID::random(), cueID, "b", "r-2")});
    CueExecutionSnapshot first = CueExecutionSnapshot::make(cue, MonotonicInstant(1), UUID::random());
    CueExecutionSnapshot second = CueExecutionSnapshot::make(cue, MonotonicInstant(1), UUID::random());
    EXPECT_NE(first.id, second.id);
    for (std::size_t i = 0; i < first.actions.size(); ++i) {
        EXPECT_NE(first.actions[i].id, second.actions[i].id);
        // The index 1 - i picks the other action, which works only while the cue has exactly two.
        EXPECT_NE(first.actions[i].id, first.actions[1 - i].id);
        second.actions[i].id = first.actions[i].id;
    }
    second.id = first.id;
    EXPECT_EQ(first, second);
}

// An empty cue and a cue whose only action is disabled both give a valid snapshot with no actions,
// not an error.
TEST(CueExecutionSnapshot, NoEnabledActionsGivesAnEmptyList) {
    const UUID cueID = uuid("00000000-0000-4000-8000-0000000000C0");
    EXPECT_TRUE(CueExecutionSnapshot::make(cueWith({}), MonotonicInstant(0), UUID::random()).actions.empty());
    EXPECT_TRUE(CueExecutionSnapshot::make(cueWith({action(UUID::random(), cueID, "x", "r", false)}),
                                           MonotonicInstant(0), UUID::random())
                    .actions.empty());
}

TEST(ActiveCueExecution, ElapsedIsNeverNegative) {
    struct Case {
        double startedAt;
        double now;
        double elapsed;
    };
    // From 3 to 5.5 gives 2.5. From 5 back to 3 would give -2 and is raised to 0. These values are
    // exact in binary, so plain equality holds.
    for (const Case& c : {Case{3, 5.5, 2.5}, Case{5, 3, 0}, Case{2, 2, 0}}) {
        EXPECT_EQ(ActiveCueExecution::elapsedSince(MonotonicInstant(c.startedAt), MonotonicInstant(c.now)),
                  DurationValue(c.elapsed))
            << c.startedAt << " → " << c.now;
    }
}

// Raw texts match case-sensitively, and an unknown or empty text gives an empty result instead of
// a default state.
TEST(ExecutionStateTexts, ConvertOnlyTheExactCaseNames) {
    EXPECT_EQ(enumFromRawValue<CueExecutionState>("running"), CueExecutionState::running);
    EXPECT_FALSE(enumFromRawValue<CueExecutionState>("Running"));
    EXPECT_FALSE(enumFromRawValue<CueExecutionState>(""));
    // Every listed case must survive the trip to text and back, which also shows that no two cases
    // share a text.
    for (CueExecutionState state : allEnumCases<CueExecutionState>()) {
        EXPECT_EQ(enumFromRawValue<CueExecutionState>(rawValue(state)), state);
    }
    // The exact counts make a newly added or dropped case fail here until the expected number is
    // changed too.
    EXPECT_EQ(allEnumCases<CueExecutionState>().size(), 9u);
    EXPECT_EQ(rawValue(ExecutionPhase::completed), "completed");
    EXPECT_FALSE(enumFromRawValue<ExecutionPhase>("Held"));
    EXPECT_EQ(allEnumCases<ExecutionPhase>().size(), 6u);
}

TEST(CuePreflightState, ComparesCaseAndText) {
    EXPECT_EQ(CuePreflightState::blocked("No output"), CuePreflightState::blocked("No output"));
    EXPECT_NE(CuePreflightState::blocked("No output"), CuePreflightState::caution("No output"));
    EXPECT_NE(CuePreflightState::caution("a"), CuePreflightState::caution("b"));
    // A default-constructed preflight state equals ready, so a caller that passes {} is not
    // blocked by it.
    EXPECT_EQ(CuePreflightState(), CuePreflightState::ready());
}

// Equality covers the case and its whole payload, including whether the optional action ID is
// present. The rendered text is compared character by character.
TEST(SchedulerError, ComparesByCaseAndPayloadAndRendersGenerically) {
    const UUID cue = uuid("00000000-0000-4000-8000-0000000000C0");
    const UUID act = uuid("00000000-0000-4000-8000-0000000000A1");
    EXPECT_EQ(SchedulerError::blockedNext(cue, "No output"), SchedulerError::blockedNext(cue, "No output"));
    EXPECT_NE(SchedulerError::invalidTiming(cue, std::nullopt, "x"), SchedulerError::invalidTiming(cue, act, "x"));
    EXPECT_NE(SchedulerError::missingNext(), SchedulerError::showHeld());
    // An absent action ID is rendered as nil, while the detail text is put in quotes.
    EXPECT_STREQ(SchedulerError::invalidTiming(cue, std::nullopt, "Scheduled deadline exceeds the monotonic timeline")
                     .what(),
                 "invalidTiming(cueID: 00000000-0000-4000-8000-0000000000C0, actionID: nil, detail: \"Scheduled "
                 "deadline exceeds the monotonic timeline\")");
    EXPECT_STREQ(SchedulerError::blockedNext(cue, "No output").what(),
                 "blockedNext(00000000-0000-4000-8000-0000000000C0, reason: \"No output\")");
    EXPECT_STREQ(SchedulerError::allStopConfirmationRequired().what(), "allStopConfirmationRequired");
    EXPECT_EQ(ActionExecutorError::missingExecutor(CueType::video), ActionExecutorError::missingExecutor(CueType::video));
    EXPECT_NE(ActionExecutorError::missingExecutor(CueType::video), ActionExecutorError::missingExecutor(CueType::text));
    EXPECT_STREQ(ActionExecutorError::missingExecutor(CueType::appleMusicAudio).what(),
                 "missingExecutor(appleMusicAudio)");
    EXPECT_EQ(ActionExecutorError::missingVerifiedFallback(cue).cueID(), cue);
}
