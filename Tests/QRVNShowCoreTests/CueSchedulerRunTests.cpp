/*
 * Drives CueScheduler through whole cue firings on a scripted clock and checks the history,
 * results, errors and leftover state. Show builds cues and actions, starts a fire and turns the
 * history into short text rows; the inherited Script supplies the clock, the action scripts and
 * the record of calls and cancellations. Time moves only when a test advances it, so expected
 * times are exact. Events can hold back the handler's completion, which freezes an execution at
 * one phase while the test stops, holds or resumes the show. Probe exposes the protected tables,
 * and after executions and their actions end these must be empty.
 */
#include "QRVNShowCore/Scheduler/CueScheduler.hpp"

#include "SchedulerScript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::CancellationError;
using QRVNSupport::CancellationSource;

namespace {

// Deadlines past this many seconds cannot be represented on the timeline. Tests add twice this
// value to be sure of crossing it.
constexpr double limit = MonotonicInstant::maximumSupportedSeconds;

// Reaches the tables that the queries do not show.
class Probe : public CueScheduler {
public:
    using CueScheduler::CueScheduler;
    // Executions waiting for the progression gate to open. One left here after a stop or
    // cancellation would be a leak.
    std::size_t parkedCount() const { return holdWaiters_.size(); }
    // Adds the sizes of six tables, so the sum is zero only when all of them are empty. A non-zero
    // sum does not tell which table kept an entry.
    std::size_t trackedCount() const {
        return activeExecutions_.size() + activeSnapshots_.size() + activeActionTasks_.size() +
               activeActionSnapshots_.size() + terminalExecutions_.size() + stopDetails_.size();
    }
    // Lets a test start at the largest counter value instead of performing that many stops.
    void setStopGeneration(std::uint64_t value) { stopGeneration_ = value; }
    std::uint64_t stopGeneration() const { return stopGeneration_; }
};

// How a fire ended.
struct Fired {
    // Set by the completion callback, so a test can tell an unfinished fire from one that ended
    // with neither results nor an error.
    bool ended = false;
    std::vector<CueExecutionResult> results;
    std::exception_ptr error;

    // The type of an exception_ptr can be learned only by throwing it again. No error, or an error
    // of another type, gives false.
    bool cancelled() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const CancellationError&) {
            return true;
        } catch (...) {
        }
        return false;
    }
    // Returns a copy of the error when it is a SchedulerError. It is empty on success and also on
    // cancellation, so dereference it only where such an error is expected.
    std::optional<SchedulerError> schedulerError() const {
        try {
            if (error) {
                std::rethrow_exception(error);
            }
        } catch (const SchedulerError& schedulerError) {
            return schedulerError;
        } catch (...) {
        }
        return std::nullopt;
    }
};

// An event handler that tells the test and can stop an execution at one phase until released.
struct Events {
    // Works once: the handler clears it on the first match, so later entries of the same phase
    // pass straight through.
    std::optional<ExecutionPhase> pauseAt;
    // The withheld completion. While it is set, the execution cannot move past the entry just
    // told.
    std::function<void()> paused;
    std::function<void(const ExecutionHistoryEntry&)> onEntry;
    std::vector<ExecutionHistoryEntry> told;

    CueScheduler::EventHandler handler() {
        // The lambda captures this, so the Events object must outlive the fire and stay at the
        // same address.
        return [this](const ExecutionHistoryEntry& entry, std::function<void()> done) {
            told.push_back(entry);
            if (onEntry) {
                // Runs before the pause check and before done, so a test can call the scheduler
                // while the execution is still waiting on this entry.
                onEntry(entry);
            }
            // An empty optional never equals a phase, so without pauseAt every entry is
            // acknowledged at once.
            if (pauseAt == entry.phase) {
                pauseAt.reset();
                paused = std::move(done);
                return;
            }
            done();
        };
    }
    // Call only while paused is set, because calling an empty std::function throws. The member is
    // cleared before done runs: done may lead straight to another entry that pauses, and clearing
    // afterwards would lose that new completion.
    void release() {
        auto done = std::move(paused);
        paused = nullptr;
        done();
    }
};

// One scheduler with its own clock, scripts and cue counter. Tests that loop over cases build a
// new one each time, so no history or hold carries over.
struct Show : Script {
    UUID sceneA = counted(0xA0000);
    UUID sceneB = counted(0xB0000);
    std::uint64_t nextCue = 0x1000;
    std::unique_ptr<Probe> scheduler;

    explicit Show(double startAt = 0) {
        // The ID maker captures this, so a Show must not be moved or copied once built. IDs come
        // from a counter, which makes them distinct and repeatable.
        scheduler = std::make_unique<Probe>(clock, registry(), [this] { return counted(nextID++); });
        time.advance(startAt);
    }

    // Title, ID and rank belong together. The rank is "r-" plus the title, so the execution order
    // is alphabetical whatever the order in the list. The ID is a 24-bit hash of the title, so the
    // same title gives the same ID in every cue.
    static ShowAction action(std::string title, CueTiming timing = {}, ShowFailurePolicy policy = {},
                             ActionPayload payload = ActionPayload::internalCommand("go")) {
        ShowAction made{counted(std::hash<std::string>()(title) & 0xFFFFFF),
                        UUID(),
                        title,
                        SortRank("r-" + title),
                        true,
                        "",
                        timing,
                        ActionTarget(),
                        ActionConcurrencyPolicy::allowMultipleInstances,
                        policy,
                        std::move(payload)};
        return made;
    }
    // Gives each cue the next counted ID and places it in sceneA unless a scene is passed.
    Cue cue(std::string title, std::vector<ShowAction> actions = {}, CueTiming timing = {},
            ShowFailurePolicy policy = {}, std::optional<UUID> scene = std::nullopt) {
        Cue made;
        made.id = counted(nextCue++);
        made.sceneID = scene.value_or(sceneA);
        made.title = std::move(title);
        made.timing = timing;
        made.failurePolicy = policy;
        // action() cannot know its cue and leaves an empty ID, so the owner is filled in here.
        for (ShowAction& each : actions) {
            each.cueID = made.id;
        }
        made.actions = std::move(actions);
        return made;
    }

    // Returns at once with a record that is filled in later. A refused fire completes before
    // scheduler->fire returns, which is why tests can read schedulerError() straight from the
    // returned pointer.
    std::shared_ptr<Fired> fire(std::optional<Cue> fired, std::optional<Cue> follower = std::nullopt,
                                CueScheduler::EventHandler onEvent = nullptr,
                                QRVNSupport::CancellationToken token = {}, CuePreflightState preflight = {},
                                CuePreflightState followPreflight = {}) {
        // Shared with the callback, so the record stays alive when the test drops its own pointer
        // before the fire ends.
        auto outcome = std::make_shared<Fired>();
        scheduler->fire(std::move(fired), preflight, std::move(follower), followPreflight, std::move(onEvent),
                        token, [outcome](std::vector<CueExecutionResult> results, std::exception_ptr error) {
                            // The completion must arrive exactly once. A second call would also
                            // overwrite the first outcome, so it is reported before the fields are
                            // set.
                            EXPECT_FALSE(outcome->ended) << "a fire completed twice";
                            outcome->ended = true;
                            outcome->results = std::move(results);
                            outcome->error = std::move(error);
                        });
        return outcome;
    }
    void runUntilEnded(const std::shared_ptr<Fired>& fired) {
        time.runUntil([&] { return fired->ended; });
    }

    // Each entry as "title phase @seconds: detail".
    std::vector<std::string> rows() const {
        // Seconds use the default stream format, so 12.0 prints as "12" and 14.5 as "14.5".
        // Expected rows must be written the same way.
        std::vector<std::string> lines;
        for (const ExecutionHistoryEntry& entry : scheduler->history()) {
            std::ostringstream line;
            line << entry.cueTitle << " " << rawValue(entry.phase) << " @" << entry.timestamp.seconds();
            if (entry.detail) {
                line << ": " << *entry.detail;
            }
            lines.push_back(line.str());
        }
        return lines;
    }
};

using Rows = std::vector<std::string>;

// An omitted play duration leaves the field unset, which is not the same as a duration of zero.
CueTiming timing(double preWait = 0, std::optional<double> playDuration = std::nullopt, double postWait = 0,
                 CueProgression progression = CueProgression::manual()) {
    CueTiming made;
    made.preWait = DurationValue(preWait);
    if (playDuration) {
        made.playDuration = DurationValue(*playDuration);
    }
    made.postWait = DurationValue(postWait);
    made.progression = progression;
    return made;
}

} // namespace

// Each case fires one cue at 10 s and checks the rows, the cancelled actions and the completion
// time. The cases together show how pre-waits, play durations and post-waits add up and which play
// duration ends an action first.
TEST(CueSchedulerExecution, HistoryFollowsTheCuesTiming) {
    struct Case {
        const char* name;
        CueTiming cueTiming;
        std::vector<std::pair<std::string, Act>> actions; // title, script
        // Matched to actions by position. It may be shorter than the list, and the remaining
        // actions then get default timing.
        std::vector<CueTiming> actionTimings;
        Rows expected;
        // One inner list of action titles for each time the actions were told to cancel, so an
        // empty outer list means that nobody was told.
        std::vector<std::vector<std::string>> cancelled;
    };
    // In the last case the action waits 0.5 s, runs 1 s and post-waits 2 s, then the cue
    // post-waits 1 s: 10 + 0.5 + 1 + 2 + 1 = 14.5. A play duration is an upper limit and not a
    // minimum: with a limit of 3 s, a 1 s action ends the cue at 11, a 10 s action is cut at 13,
    // and a cue with no actions completes at 10.
    const Case cases[] = {
        {"pre-wait 2 s at 10 s",
         timing(2),
         {{"a", Act::runs(1, "played")}},
         {},
         {"Q accepted @10", "Q running @12", "Q completed @13: played"},
         {}},
        {"outputs joined in list order",
         timing(),
         {{"a", Act::runs(2, "first")}, {"b", Act::runs(0)}, {"c", Act::runs(1, "third")}},
         {},
         {"Q accepted @10", "Q running @10", "Q completed @12: first\nthird"},
         {}},
        {"no actions", timing(0, 3.0), {}, {}, {"Q accepted @10", "Q running @10", "Q completed @10"}, {}},
        {"actions inside the play duration",
         timing(0, 3.0),
         {{"a", Act::runs(1, "done")}},
         {},
         {"Q accepted @10", "Q running @10", "Q completed @11: done"},
         {}},
        {"actions beyond the play duration",
         timing(0, 3.0),
         {{"a", Act::runs(10, "never")}, {"b", Act::runs(0, "quick")}},
         {},
         {"Q accepted @10", "Q running @10", "Q completed @13: Cue ended at declared play duration"},
         {{"a", "b"}}},
        {"the action's own play duration wins",
         timing(0, 3.0),
         {{"a", Act::runs(10)}},
         {timing(0, 2.0)},
         {"Q accepted @10", "Q running @10", "Q completed @12: Ended at declared play duration"},
         {{"a"}}},
        {"the cue's play duration wins",
         timing(0, 2.0),
         {{"a", Act::runs(10)}},
         {timing(0, 3.0)},
         {"Q accepted @10", "Q running @10", "Q completed @12: Cue ended at declared play duration"},
         {{"a"}}},
        {"post-waits of the action and the cue",
         timing(0, std::nullopt, 1),
         {{"a", Act::runs(1, "x")}},
         {timing(0.5, std::nullopt, 2)},
         {"Q accepted @10", "Q running @10", "Q completed @14.5: x"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show show(10);
        std::vector<ShowAction> actions;
        for (std::size_t i = 0; i < c.actions.size(); ++i) {
            // Scripts are looked up by title, so it must equal the title given to the action
            // below.
            show.acts[c.actions[i].first] = c.actions[i].second;
            actions.push_back(Show::action(c.actions[i].first,
                                           i < c.actionTimings.size() ? c.actionTimings[i] : CueTiming()));
        }
        auto fired = show.fire(show.cue("Q", actions, c.cueTiming));
        show.runUntilEnded(fired);
        EXPECT_FALSE(fired->error);
        EXPECT_EQ(show.rows(), c.expected);
        EXPECT_EQ(show.cancelled, c.cancelled);
        ASSERT_EQ(fired->results.size(), 1u);
        // The result and the last history entry must carry the same instant, not two separate
        // readings of the clock.
        EXPECT_EQ(fired->results[0].completedAt, show.scheduler->history().back().timestamp);
        // The fire may end before a cut-off action has finished, so time runs on until the tables
        // are clear and only then is the sum compared.
        show.time.runUntil([&] { return show.scheduler->trackedCount() == 0; });
        EXPECT_EQ(show.scheduler->trackedCount(), 0u);
    }
}

// Action pre-waits count from the cue's planned start and not from the fire: 10 + 2 = 12 for "a",
// and 12 + 1.5 = 13.5 for "b".
TEST(CueSchedulerExecution, ActionsStartFromThePlannedStartWithTheirOwnPreWaits) {
    Show show(10);
    auto fired = show.fire(show.cue("Q", {Show::action("a"), Show::action("b", timing(1.5))}, timing(2)));
    show.runUntilEnded(fired);
    ASSERT_EQ(show.calls.size(), 2u);
    EXPECT_EQ(show.call("a")->scheduledAt, 12);
    EXPECT_EQ(show.call("a")->calledAt, 12);
    EXPECT_EQ(show.call("b")->scheduledAt, 13.5);
    EXPECT_EQ(show.call("b")->calledAt, 13.5);
}

TEST(CueSchedulerExecution, AHoldAfterThePreWaitStampsRunningBeforeHeld) {
    Show show(10);
    show.scheduler->holdProgression();
    // Fired before the hold began: the fire passes, the execution waits at the gate.
    show.scheduler->resumeProgression();
    auto fired = show.fire(show.cue("Q", {Show::action("a", timing(1))}, timing(2)));
    // The hold has to follow the fire, because a fire made while the show is held is refused
    // outright.
    show.scheduler->holdProgression();
    // Moves to 17 s. The cue's pre-wait ends at 12, so it has been standing at the gate for 5 s by
    // then.
    show.time.advance(7.0);
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @10", "Q held @12: Show progression held"}));
    EXPECT_EQ(show.scheduler->parkedCount(), 1u);
    show.scheduler->resumeProgression();
    show.runUntilEnded(fired);
    // The running entry is appended after the resume at 17 but stamped with the planned start, 12.
    // The history is thus in order of recording here, and its timestamps alone do not show when
    // the gate opened.
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @10", "Q held @12: Show progression held", "Q running @12",
                                 "Q completed @17"}));
    // The action's one-second pre-wait counted from the planned start, so it started at once.
    EXPECT_EQ(show.call("a")->calledAt, 17);
    // The planned time stays at 13 although the call came at 17, so an executor can see how late
    // it was started.
    EXPECT_EQ(show.call("a")->scheduledAt, 13);
}

// Stops one cue at each point of its life and expects one closing entry, a positive answer to the
// stop, and empty tables.
TEST(CueSchedulerExecution, AStopAtEachStepOfTheExecution) {
    struct Case {
        const char* name;
        std::optional<ExecutionPhase> pauseAt; // stop while this entry is being told
        // Used only when pauseAt is empty.
        double stopAfter;                      // else stop this long after the fire
        bool held;
        Rows expected;
    };
    // Without a stop the cue runs as follows: accepted at 0, running at 2 after the pre-wait,
    // action done at 7, completed at 9 after the post-wait. The stop times 1, 4 and 8 therefore
    // fall in the pre-wait, the action and the post-wait. In the last case the completed entry is
    // already recorded, so the stop still answers true but adds no row and does not cancel the
    // fire.
    const Case cases[] = {
        {"while accepted is told",
         ExecutionPhase::accepted,
         0,
         false,
         {"Q accepted @0", "Q stopped @0: Stopped by operator"}},
        {"during the pre-wait",
         std::nullopt,
         1,
         false,
         {"Q accepted @0", "Q stopped @1: Stopped by operator"}},
        {"parked at the gate",
         std::nullopt,
         3,
         true,
         {"Q accepted @0", "Q held @2: Show progression held", "Q stopped @3: Stopped by operator"}},
        {"while running is told",
         ExecutionPhase::running,
         0,
         false,
         {"Q accepted @0", "Q running @2", "Q stopped @2: Stopped by operator"}},
        {"during the actions",
         std::nullopt,
         4,
         false,
         {"Q accepted @0", "Q running @2", "Q stopped @4: Stopped by operator"}},
        {"during the post-wait",
         std::nullopt,
         8,
         false,
         {"Q accepted @0", "Q running @2", "Q stopped @8: Stopped by operator"}},
        {"while completed is told",
         ExecutionPhase::completed,
         0,
         false,
         {"Q accepted @0", "Q running @2", "Q completed @9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        show.acts["a"] = Act::runs(5);
        if (c.held) {
            show.scheduler->holdProgression();
            show.scheduler->resumeProgression();
        }
        Events events;
        events.pauseAt = c.pauseAt;
        auto fired = show.fire(show.cue("Q", {Show::action("a")}, timing(2, std::nullopt, 2)), std::nullopt,
                               events.handler());
        // The gate closes while the cue is in its pre-wait, so it parks at 2 and is stopped there
        // at 3.
        if (c.held) {
            show.scheduler->holdProgression();
        }
        if (c.pauseAt) {
            show.time.runUntil([&] { return static_cast<bool>(events.paused); });
        } else {
            show.time.advance(c.stopAfter);
        }
        std::optional<bool> stopped;
        // The history holds only this one execution, so the first entry has its ID.
        show.scheduler->stopExecution(show.scheduler->history().front().executionID,
                                      [&stopped](bool result) { stopped = result; });
        // The stop is already requested when the entry is let go, so the execution must notice it
        // on continuing and not start its next step.
        if (events.paused) {
            events.release();
        }
        show.runUntilEnded(fired);
        // The answer to the stop may come later than the end of the fire, so it is waited for
        // separately.
        show.time.runUntil([&] { return stopped.has_value(); });
        EXPECT_EQ(show.rows(), c.expected);
        EXPECT_EQ(stopped, true);
        // The fire reports cancellation exactly when the last row says stopped. The case stopped
        // during the completed entry keeps its success.
        EXPECT_EQ(fired->cancelled(), c.expected.back().find("stopped") != std::string::npos);
        EXPECT_EQ(show.scheduler->parkedCount(), 0u);
        EXPECT_EQ(show.scheduler->trackedCount(), 0u);
    }
}

// MARK: Firing

TEST(CueSchedulerFiring, RefusalsComeInOrderAndRecordNothing) {
    // Each fire here breaks at least one rule, and the error shows which check comes first. A
    // refused fire must leave neither a history entry nor a table entry.
    Show show;
    Cue disabled = show.cue("Off");
    disabled.isEnabled = false;
    Cue fired =
        show.cue("Q", {}, timing(0, std::nullopt, 0, CueProgression::startAfterThis(DurationValue(1))));
    const Cue follower = show.cue("F");

    show.scheduler->holdProgression();
    // There is no cue to fire either, so this shows that the hold is checked before the missing
    // cue.
    EXPECT_EQ(show.fire(std::nullopt)->schedulerError(), SchedulerError::showHeld());
    show.scheduler->resumeProgression();
    EXPECT_EQ(show.fire(std::nullopt)->schedulerError(), SchedulerError::missingNext());
    EXPECT_EQ(show.fire(disabled)->schedulerError(), SchedulerError::disabledNext(disabled.id));
    EXPECT_EQ(show.fire(fired, std::nullopt, nullptr, {}, CuePreflightState::blocked("No screen"))
                  ->schedulerError(),
              SchedulerError::blockedNext(fired.id, "No screen"));
    // The fired cue continues into its follower, so the follower is checked up front. A disabled
    // one refuses the pair instead of failing halfway.
    EXPECT_EQ(show.fire(fired, disabled)->schedulerError(), SchedulerError::disabledNext(disabled.id));
    // A blocked follower refuses the pair before the fired cue runs.
    EXPECT_EQ(
        show.fire(fired, follower, nullptr, {}, {}, CuePreflightState::blocked("Offline"))->schedulerError(),
        SchedulerError::blockedNext(follower.id, "Offline"));
    EXPECT_TRUE(show.scheduler->history().empty());
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);

    // Caution and a manual cue's disabled follower do not stop a fire.
    Cue manual = show.cue("M");
    // A manual cue never starts its follower, so the follower's disabled state does not matter and
    // only one result comes back.
    auto ran = show.fire(manual, disabled, nullptr, {}, CuePreflightState::caution("Check sound"));
    show.runUntilEnded(ran);
    ASSERT_EQ(ran->results.size(), 1u);
    EXPECT_EQ(ran->results[0].snapshot.cueID, manual.id);
}

// The follower is accepted together with the fired cue at 10 but planned for 10 + 2 = 12. It ends
// at 12, before the 5 s action ends at 15, yet the results keep the firing order and not the order
// of completion.
TEST(CueSchedulerFiring, StartWithNextSchedulesTheFollowerLaterAndReportsTheFiredCueFirst) {
    Show show(10);
    show.acts["long"] = Act::runs(5);
    const Cue fired = show.cue("Q", {Show::action("long")},
                               timing(0, std::nullopt, 0, CueProgression::startWithNext(DurationValue(2))));
    const Cue follower = show.cue("F", {Show::action("short")});
    auto outcome = show.fire(fired, follower);
    show.runUntilEnded(outcome);
    ASSERT_FALSE(outcome->error);
    ASSERT_EQ(outcome->results.size(), 2u);
    EXPECT_EQ(outcome->results[0].snapshot.cueID, fired.id);
    EXPECT_EQ(outcome->results[0].snapshot.scheduledAt, MonotonicInstant(10));
    EXPECT_EQ(outcome->results[1].snapshot.cueID, follower.id);
    EXPECT_EQ(outcome->results[1].snapshot.scheduledAt, MonotonicInstant(12));
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @10", "Q running @10", "F accepted @10", "F running @12",
                                 "F completed @12", "Q completed @15"}));
}

// The two directions differ: a failure of the fired cue stops the follower, while a failure of the
// follower lets the fired cue play to its end before the error is reported.
TEST(CueSchedulerFiring, StartWithNextFailures) {
    {
        SCOPED_TRACE("the fired cue fails: the follower is stopped");
        Show show;
        // Q fails at 1 while F still has 4 s to run, so F has to close as stopped for the fire to
        // end then.
        show.acts["bad"] = Act::fails(1, "boom");
        show.acts["long"] = Act::runs(5);
        auto outcome =
            show.fire(show.cue("Q", {Show::action("bad")},
                               timing(0, std::nullopt, 0, CueProgression::startWithNext(DurationValue()))),
                      show.cue("F", {Show::action("long")}));
        show.runUntilEnded(outcome);
        EXPECT_EQ(outcome->schedulerError()->errorCase(), SchedulerError::Case::actionFailed);
        EXPECT_EQ(show.rows(), (Rows{"Q accepted @0", "Q running @0", "F accepted @0", "F running @0",
                                     "Q failed @1: boom", "F stopped @1: Execution cancelled"}));
    }
    {
        SCOPED_TRACE("the follower fails: the fire waits for the fired cue");
        Show show;
        show.acts["bad"] = Act::fails(1, "boom");
        show.acts["long"] = Act::runs(5);
        const Cue follower = show.cue("F", {Show::action("bad")});
        auto outcome =
            show.fire(show.cue("Q", {Show::action("long")},
                               timing(0, std::nullopt, 0, CueProgression::startWithNext(DurationValue()))),
                      follower);
        // The follower failed at 1, but the fire must still be open at 4 because the fired cue
        // runs until 5.
        show.time.advance(4.0);
        EXPECT_FALSE(outcome->ended);
        show.runUntilEnded(outcome);
        EXPECT_EQ(show.now(), 5);
        // The error names the follower and its action, although the fired cue itself completed.
        EXPECT_EQ(outcome->schedulerError(),
                  SchedulerError::actionFailed(follower.id, follower.actions[0].id, "boom"));
        EXPECT_EQ(show.rows().back(), "Q completed @5");
    }
}

// The delay counts from the end of the first cue: 0 + 2 + 1.5 = 3.5. The follower is accepted as
// soon as the first cue ends, at 2, and spends the delay as an accepted execution.
TEST(CueSchedulerFiring, StartAfterThisRunsTheFollowerAfterTheEndPlusTheDelay) {
    Show show;
    show.acts["a"] = Act::runs(2);
    const Cue follower = show.cue("F");
    auto outcome =
        show.fire(show.cue("Q", {Show::action("a")},
                           timing(0, std::nullopt, 0, CueProgression::startAfterThis(DurationValue(1.5)))),
                  follower);
    show.runUntilEnded(outcome);
    ASSERT_EQ(outcome->results.size(), 2u);
    EXPECT_EQ(outcome->results[1].snapshot.scheduledAt, MonotonicInstant(3.5));
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @0", "Q running @0", "Q completed @2", "F accepted @2",
                                 "F running @3.5", "F completed @3.5"}));
}

// Calls allStop from inside the event handler, between the end of the first cue and the start of
// its follower. The first cue keeps its completed entry and is still counted as one execution, but
// the fire ends as cancelled and F leaves no row.
TEST(CueSchedulerFiring, AllStopFromTheFiredCuesLastEventStartsNoFollower) {
    Show show;
    Events events;
    std::optional<std::size_t> stopped;
    events.onEntry = [&](const ExecutionHistoryEntry& entry) {
        if (entry.phase == ExecutionPhase::completed) {
            show.scheduler->allStop(true,
                                    [&stopped](std::size_t count, std::exception_ptr) { stopped = count; });
        }
    };
    auto outcome = show.fire(
        show.cue("Q", {}, timing(0, std::nullopt, 0, CueProgression::startAfterThis(DurationValue()))),
        show.cue("F"), events.handler());
    show.runUntilEnded(outcome);
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_EQ(stopped, 1u);
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @0", "Q running @0", "Q completed @0"}));
}

// The token is cancelled before the fire begins. The cue is still accepted and then closed as
// stopped, so its history is complete, but no action is called.
TEST(CueSchedulerFiring, ACancelledCallerStopsItsExecutions) {
    Show show;
    CancellationSource caller;
    caller.cancel();
    auto outcome = show.fire(show.cue("Q", {Show::action("a")}), std::nullopt, nullptr, caller.token());
    show.runUntilEnded(outcome);
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @0", "Q stopped @0: Execution cancelled"}));
    EXPECT_TRUE(show.calls.empty());
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
}

// Firing the same cue again is neither refused nor merged: both executions are active together
// with separate execution and action IDs.
TEST(CueSchedulerFiring, OneCueFiredTwiceRunsTwice) {
    Show show;
    show.acts["a"] = Act::runs(1);
    const Cue cue = show.cue("Q", {Show::action("a")});
    auto first = show.fire(cue);
    auto second = show.fire(cue);
    const auto running = show.scheduler->activeCueExecutions();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_NE(running[0].id, running[1].id);
    EXPECT_NE(running[0].actionExecutionIDs, running[1].actionExecutionIDs);
    // Both take 1 s and started at the same instant, so the first must have ended by the time the
    // second has.
    show.runUntilEnded(second);
    EXPECT_TRUE(first->ended && !first->error && !second->error);
    EXPECT_EQ(show.calls.size(), 2u);
}

TEST(CueSchedulerFiring, AFailingFireLeavesTheTablesEmpty) {
    Show show;
    show.acts["bad"] = Act::fails(1, "boom");
    auto outcome = show.fire(show.cue("Q", {Show::action("bad")}, timing(), ShowFailurePolicy::stopScene()));
    show.runUntilEnded(outcome);
    EXPECT_TRUE(outcome->error);
    EXPECT_TRUE(show.scheduler->activeCueExecutions().empty());
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
}

// MARK: Failure policies

TEST(CueSchedulerFailures, ActionPolicyAgainstCuePolicy) {
    const UUID fallbackCue = counted(0xFA11);
    using P = ShowFailurePolicy;
    struct Case {
        const char* name;
        P actionPolicy;
        P cuePolicy;
        std::optional<std::string> fallbackOutput;
        bool fallbackFails;
        std::string closing;                  // the last row
        std::optional<std::string> errorText; // the actionFailed detail; none: the fire succeeds
        bool held;
    };
    // The action fails at 1 s in every case. A warning or a working fallback turns that into a
    // completed cue. Stopping the scene fails the cue without holding the show. A hold policy that
    // takes effect, or a fallback that itself fails, fails the cue and also holds the show; the
    // text stays the original "boom" and not the fallback's error.
    const Case cases[] = {
        {"hold defers to a warning cue",
         P::holdOnRequiredFailure(),
         P::continueWithWarning(),
         {},
         false,
         "Q completed @1: Warning: boom",
         {},
         false},
        {"hold in a holding cue",
         P::holdOnRequiredFailure(),
         P::holdOnRequiredFailure(),
         {},
         false,
         "Q failed @1: boom",
         "boom",
         true},
        {"an action warning overrides the cue",
         P::continueWithWarning(),
         P::holdOnRequiredFailure(),
         {},
         false,
         "Q completed @1: Warning: boom",
         {},
         false},
        {"stop scene in a warning cue",
         P::stopScene(),
         P::continueWithWarning(),
         {},
         false,
         "Q failed @1: boom",
         "boom",
         false},
        {"fallback with output",
         P::useVerifiedFallback(fallbackCue),
         P::stopScene(),
         "Fallback played",
         false,
         "Q completed @1: Fallback played",
         {},
         false},
        {"fallback without output",
         P::holdOnRequiredFailure(),
         P::useVerifiedFallback(fallbackCue),
         {},
         false,
         "Q completed @1: Verified fallback completed",
         {},
         false},
        {"fallback failing",
         P::useVerifiedFallback(fallbackCue),
         P::continueWithWarning(),
         {},
         true,
         "Q failed @1: boom",
         "boom",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        show.acts["bad"] = Act::fails(1, "boom");
        show.fallbackOutput = c.fallbackOutput;
        show.fallbackFails = c.fallbackFails;
        const Cue cue = show.cue("Q", {Show::action("bad", {}, c.actionPolicy)}, timing(), c.cuePolicy);
        auto outcome = show.fire(cue);
        show.runUntilEnded(outcome);
        EXPECT_EQ(show.rows().back(), c.closing);
        if (c.errorText) {
            EXPECT_EQ(outcome->schedulerError(),
                      SchedulerError::actionFailed(cue.id, cue.actions[0].id, *c.errorText));
        } else {
            EXPECT_FALSE(outcome->error);
            ASSERT_EQ(outcome->results.size(), 1u);
            // The completion time is that of the failure, so in this script the warning and the
            // fallback add no time.
            EXPECT_EQ(outcome->results[0].completedAt, MonotonicInstant(1));
        }
        EXPECT_EQ(show.scheduler->isProgressionHeld(), c.held);
        // Comparing with a list of one entry also shows that the fallback was run once and not
        // repeated.
        if (c.actionPolicy == P::useVerifiedFallback(fallbackCue) ||
            c.cuePolicy == P::useVerifiedFallback(fallbackCue)) {
            EXPECT_EQ(show.fallbackCues, std::vector<UUID>{fallbackCue});
        }
        // The hold outlasts the failed fire, so the next cue is refused until progression is
        // resumed.
        if (c.held) {
            EXPECT_EQ(show.fire(show.cue("Next"))->schedulerError(), SchedulerError::showHeld());
        }
    }
}

// Covers an error raised by the scheduler itself, as no executor is registered for the look
// payload, and a thrown value that is not a standard exception. Both become readable warnings,
// joined by a line break in action order.
TEST(CueSchedulerFailures, ErrorsAreDescribedByTheirCaseAndPayload) {
    Show show;
    show.acts["odd"] = Act::nonStandard();
    const Cue cue = show.cue("Q", {Show::action("look", {}, ShowFailurePolicy::continueWithWarning(),
                                                ActionPayload::look(LookActionPayload{})),
                                   Show::action("odd", {}, ShowFailurePolicy::continueWithWarning())});
    auto outcome = show.fire(cue);
    show.runUntilEnded(outcome);
    EXPECT_EQ(
        show.rows().back(),
        "Q completed @0: Warning: missingExecutor(look)\nWarning: An error that is not a standard exception");
    // A bare int has no what(), so the generic sentence must be used for it.
    EXPECT_EQ(describeError(std::make_exception_ptr(42)), "An error that is not a standard exception");
}

// Deadlines too far ahead end the cue at once with invalidTiming, before any waiting starts. The
// error names the action when its own start is out of range, and no action when a cue deadline is.
TEST(CueSchedulerFailures, DeadlinesBeyondTheTimeline) {
    {
        SCOPED_TRACE("an action's start");
        Show show;
        // The duration itself can be built. It is the sum with the current time that passes the
        // limit.
        const Cue cue = show.cue("Q", {Show::action("far", timing(limit * 2))});
        auto outcome = show.fire(cue);
        show.runUntilEnded(outcome);
        EXPECT_EQ(show.rows().back(), "Q failed @0: Action deadline exceeds the monotonic timeline");
        EXPECT_EQ(outcome->schedulerError(),
                  SchedulerError::invalidTiming(cue.id, cue.actions[0].id,
                                                "Action deadline exceeds the monotonic timeline"));
    }
    // Pre-wait, play duration and post-wait are each tried alone. The cue has no actions and would
    // otherwise not use its play duration, yet that deadline is still checked.
    for (const CueTiming& beyond :
         {timing(limit * 2), timing(0, limit * 2), timing(0, std::nullopt, limit * 2)}) {
        SCOPED_TRACE("a cue deadline");
        Show show(1);
        const Cue cue = show.cue("Q", {}, beyond);
        auto outcome = show.fire(cue);
        show.runUntilEnded(outcome);
        // The failure is stamped 1, the time of the fire, so nothing was waited for.
        EXPECT_EQ(show.rows().back(), "Q failed @1: Cue deadline exceeds the monotonic timeline");
        EXPECT_EQ(outcome->schedulerError(),
                  SchedulerError::invalidTiming(cue.id, std::nullopt,
                                                "Cue deadline exceeds the monotonic timeline"));
    }
}

namespace {

// A clock whose sleeps fail with an error the scheduler does not sort.
class BrokenSleepClock final : public MonotonicClock {
public:
    MonotonicInstant now() const override { return MonotonicInstant(1); }
    // Completes inside the call and ignores the deadline and the token, so the whole fire ends
    // before it returns.
    void sleep(MonotonicInstant, QRVNSupport::CancellationToken, SleepCompletion done) override {
        done(std::make_exception_ptr(MonotonicTimelineError::sleepDurationOutOfRange()));
    }
};

} // namespace

// An error outside the sorted ones closes the execution with a failed entry, so its cue never shows
// as running for ever.
TEST(CueSchedulerFailures, AnUnlistedErrorClosesTheExecutionWithFailed) {
    auto clock = std::make_shared<BrokenSleepClock>();
    CueScheduler scheduler(clock);
    Cue cue;
    cue.id = counted(7);
    cue.title = "Q";
    // The pre-wait makes the execution sleep, which is where this clock reports its error.
    cue.timing.preWait = DurationValue(5);
    std::exception_ptr error;
    scheduler.fire(cue, {}, std::nullopt, {}, nullptr, {},
                   [&error](std::vector<CueExecutionResult>, std::exception_ptr e) { error = e; });
    // No time has to be run here, because every step up to the completion is synchronous with this
    // clock.
    ASSERT_TRUE(error);
    try {
        // The caller receives the clock's own error unchanged and not wrapped in a SchedulerError.
        std::rethrow_exception(error);
    } catch (const MonotonicTimelineError& timeline) {
        EXPECT_EQ(timeline, MonotonicTimelineError::sleepDurationOutOfRange());
    }
    // One accepted entry and one failed entry: the cue never reached running, because the pre-wait
    // did not finish.
    ASSERT_EQ(scheduler.history().size(), 2u);
    EXPECT_EQ(scheduler.history()[1].phase, ExecutionPhase::failed);
    EXPECT_EQ(scheduler.history()[1].detail, "sleepDurationOutOfRange");
    EXPECT_TRUE(scheduler.activeCueExecutions().empty());
}

// MARK: Action runs

TEST(CueSchedulerActions, TheFirstFailureWinsWhileSiblingsRunOnAndLeaveTheTables) {
    Show show;
    show.acts["bad"] = Act::fails(1, "boom");
    show.acts["later"] = Act::runs(5, "late");
    show.acts["worse"] = Act::fails(2, "worse");
    const Cue cue = show.cue("Q", {Show::action("bad"), Show::action("later"), Show::action("worse")});
    auto outcome = show.fire(cue);
    show.runUntilEnded(outcome);
    // The fire ends with the first failure at 1 and waits neither for the second failure at 2 nor
    // for the action that runs until 5.
    EXPECT_EQ(show.now(), 1);
    EXPECT_EQ(outcome->schedulerError(), SchedulerError::actionFailed(cue.id, cue.actions[0].id, "boom"));
    const auto running = show.scheduler->activeCueExecutions();
    ASSERT_EQ(running.size(), 1u);
    // The failed action has already left the list; "later" and "worse" remain.
    EXPECT_EQ(running[0].actionExecutionIDs.size(), 2u);
    // Moves to 6 s, past the end of the longest sibling at 5.
    show.time.advance(5.0);
    EXPECT_TRUE(show.call("later")->ended);
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
    // The failure of "worse" at 2 adds no row, since the cue is already closed.
    EXPECT_EQ(show.rows(), (Rows{"Q accepted @0", "Q running @0", "Q failed @1: boom"}));
}

TEST(CueSchedulerActions, CallerCancellationReachesEveryActionTask) {
    Show show;
    for (const char* title : {"a", "b", "c"}) {
        show.acts[title] = Act::byHandOnly();
    }
    CancellationSource caller;
    auto outcome =
        show.fire(show.cue("Q", {Show::action("a"), Show::action("b"), Show::action("c", timing(3))}),
                  std::nullopt, nullptr, caller.token());
    // At 1 s "a" and "b" have been called, while "c" is still in its 3 s pre-wait. Cancellation
    // thus meets both started and waiting actions.
    show.time.advance(1.0);
    ASSERT_EQ(show.calls.size(), 2u);
    caller.cancel();
    show.runUntilEnded(outcome);
    EXPECT_TRUE(outcome->cancelled());
    for (const auto& call : show.calls) {
        EXPECT_TRUE(call->token.isCancelled());
    }
    // Passes 3 s, when "c" would have started had its wait survived the cancellation.
    show.time.advance(5.0);
    EXPECT_EQ(show.calls.size(), 2u); // the one still in its pre-wait never started
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
    EXPECT_EQ(show.rows().back(), "Q stopped @1: Execution cancelled");
    // Told by the caller's hook and again when the execution ended.
    EXPECT_EQ(show.cancelled, (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"a", "b", "c"}}));
}

// Within one cue the replace policy does not make one action push out another, even on the same
// target. Both start at 0 and end together at 2; run one after the other they would end at 4.
TEST(CueSchedulerActions, ActionsOfTheSameTargetAndReplacePolicyRunTogether) {
    Show show;
    show.acts["one"] = Act::runs(2, "one");
    show.acts["two"] = Act::runs(2, "two");
    ShowAction one = Show::action("one");
    ShowAction two = Show::action("two");
    one.target = two.target = ActionTarget::timer(counted(5));
    one.concurrencyPolicy = two.concurrencyPolicy = ActionConcurrencyPolicy::replace;
    auto outcome = show.fire(show.cue("Q", {one, two}));
    show.runUntilEnded(outcome);
    EXPECT_EQ(show.call("one")->calledAt, 0);
    EXPECT_EQ(show.call("two")->calledAt, 0);
    EXPECT_EQ(show.rows().back(), "Q completed @2: one\ntwo");
}

// MARK: Progression gate

TEST(CueSchedulerGate, AResumeWhileHeldIsToldDoesNotPark) {
    Show show;
    show.scheduler->holdProgression();
    show.scheduler->resumeProgression();
    Events events;
    // Freezes the execution after it has recorded the held entry and before it parks.
    events.pauseAt = ExecutionPhase::held;
    auto outcome = show.fire(show.cue("Q", {}, timing(1)), std::nullopt, events.handler());
    show.scheduler->holdProgression();
    show.time.runUntil([&] { return static_cast<bool>(events.paused); });
    // The gate opens while the held entry is still being told. The execution must look at the gate
    // again after the release, because parking now would wait for a resume that has already
    // happened.
    show.scheduler->resumeProgression();
    events.release();
    EXPECT_EQ(show.scheduler->parkedCount(), 0u);
    show.runUntilEnded(outcome);
    EXPECT_FALSE(outcome->error);
}

// All Stop has to wake executions parked at the gate, or their fires would never end. It does not
// open the gate: the show stays held, and the next fire is refused.
TEST(CueSchedulerGate, AllStopReleasesParkedExecutionsAndKeepsTheHold) {
    Show show;
    auto first = show.fire(show.cue("Q", {}, timing(1)));
    auto second = show.fire(show.cue("R", {}, timing(1)));
    show.scheduler->holdProgression();
    // Both pre-waits end at 1, so at 2 both cues are parked.
    show.time.advance(2.0);
    EXPECT_EQ(show.scheduler->parkedCount(), 2u);
    std::optional<std::size_t> stopped;
    show.scheduler->allStop(true, [&stopped](std::size_t count, std::exception_ptr) { stopped = count; });
    show.runUntilEnded(second);
    EXPECT_EQ(stopped, 2u);
    EXPECT_TRUE(first->cancelled() && second->cancelled());
    EXPECT_EQ(show.scheduler->parkedCount(), 0u);
    EXPECT_TRUE(show.scheduler->isProgressionHeld());
    EXPECT_EQ(show.rows(),
              (Rows{"Q accepted @0", "R accepted @0", "Q held @1: Show progression held",
                    "R held @1: Show progression held", "Q stopped @2: Stopped by guarded All Stop",
                    "R stopped @2: Stopped by guarded All Stop"}));
    EXPECT_EQ(show.fire(show.cue("S"))->schedulerError(), SchedulerError::showHeld());
}

// Cancelling the caller's token must take the waiter out of the table and end its fire without any
// resume.
TEST(CueSchedulerGate, CancellationWhileParkedRemovesTheWaiter) {
    Show show;
    CancellationSource caller;
    show.scheduler->holdProgression();
    show.scheduler->resumeProgression();
    auto outcome = show.fire(show.cue("Q", {}, timing(1)), std::nullopt, nullptr, caller.token());
    show.scheduler->holdProgression();
    show.time.advance(2.0);
    ASSERT_EQ(show.scheduler->parkedCount(), 1u);
    caller.cancel();
    show.runUntilEnded(outcome);
    EXPECT_TRUE(outcome->cancelled());
    EXPECT_EQ(show.scheduler->parkedCount(), 0u);
    // A resume after the cancellation must find nothing to wake. The last row still being the stop
    // shows that the cue did not start late.
    show.scheduler->resumeProgression();
    EXPECT_EQ(show.rows().back(), "Q stopped @2: Execution cancelled");
}

// MARK: All Stop

TEST(CueSchedulerAllStop, UnconfirmedNothingMoves) {
    Show show;
    show.acts["a"] = Act::runs(2);
    auto outcome = show.fire(show.cue("Q", {Show::action("a")}));
    std::exception_ptr error;
    show.scheduler->allStop(false, [&error](std::size_t, std::exception_ptr e) { error = e; });
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const SchedulerError& refused) {
        EXPECT_EQ(refused, SchedulerError::allStopConfirmationRequired());
    }
    EXPECT_EQ(show.scheduler->stopGeneration(), 0u);
    show.runUntilEnded(outcome);
    EXPECT_FALSE(outcome->error);
}

// The count covers executions whose cue has ended but whose actions still run. Such an execution
// keeps its completed row and gets no second closing entry.
TEST(CueSchedulerAllStop, StopsRunningAndEndedExecutionsAndTellsTheHandlerTwicePerRunningOne) {
    Show show;
    show.acts["bad"] = Act::fails(0, "boom");
    show.acts["left"] = Act::runs(10);
    show.acts["run"] = Act::runs(10);
    // Ended with a warning while "left" runs on.
    auto ended = show.fire(show.cue("E", {Show::action("bad"), Show::action("left")}, timing(),
                                    ShowFailurePolicy::continueWithWarning()));
    auto running = show.fire(show.cue("R", {Show::action("run")}));
    EXPECT_TRUE(ended->ended);
    std::optional<std::size_t> stopped;
    show.scheduler->allStop(true, [&stopped](std::size_t count, std::exception_ptr) { stopped = count; });
    show.runUntilEnded(running);
    show.time.runUntil([&] { return stopped.has_value(); });
    EXPECT_EQ(stopped, 2u);
    EXPECT_EQ(show.rows(),
              (Rows{"E accepted @0", "E running @0", "E completed @0: Warning: boom", "R accepted @0",
                    "R running @0", "R stopped @0: Stopped by guarded All Stop"}));
    // A running execution is told to cancel by the stop itself and again as it closes. The ended
    // one has closed already and is told once, with every action of the cue in the list, including
    // the one that failed.
    EXPECT_EQ(std::count(show.cancelled.begin(), show.cancelled.end(), std::vector<std::string>{"run"}), 2);
    EXPECT_EQ(
        std::count(show.cancelled.begin(), show.cancelled.end(), std::vector<std::string>{"bad", "left"}), 1);
    EXPECT_TRUE(show.call("left")->ended);
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
    // The clock has not moved, so the stop did not wait out the 10 s scripts.
    EXPECT_EQ(show.now(), 0);
}

// Two stops reach one execution before it can close. The reason given last wins, and both callers
// still get their answers.
TEST(CueSchedulerAllStop, ReplacesTheOperatorsStopSentence) {
    Show show;
    Events events;
    // Holding the running entry keeps the execution from closing between the two stops.
    events.pauseAt = ExecutionPhase::running;
    auto outcome = show.fire(show.cue("Q", {Show::action("a")}), std::nullopt, events.handler());
    ASSERT_TRUE(events.paused);
    std::optional<bool> stoppedOne;
    show.scheduler->stopExecution(show.scheduler->history().front().executionID,
                                  [&](bool result) { stoppedOne = result; });
    std::optional<std::size_t> stoppedAll;
    show.scheduler->allStop(true, [&](std::size_t count, std::exception_ptr) { stoppedAll = count; });
    events.release();
    show.runUntilEnded(outcome);
    show.time.runUntilIdle();
    EXPECT_EQ(show.rows().back(), "Q stopped @0: Stopped by guarded All Stop");
    EXPECT_EQ(stoppedOne, true);
    EXPECT_EQ(stoppedAll, 1u);
}

// The counter is unsigned and 64 bits wide, so one more than its maximum is 0. The stop must still
// succeed at that point, and a later fire must not take itself for stopped.
TEST(CueSchedulerAllStop, TheGenerationWrapsToZero) {
    Show show;
    show.scheduler->setStopGeneration(std::numeric_limits<std::uint64_t>::max());
    std::optional<std::size_t> stopped;
    show.scheduler->allStop(true, [&](std::size_t count, std::exception_ptr error) {
        EXPECT_FALSE(error);
        stopped = count;
    });
    // Nothing was running, so the count is 0 and the callback has already been called.
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(show.scheduler->stopGeneration(), 0u);
    auto outcome = show.fire(show.cue("Q"));
    show.runUntilEnded(outcome);
    EXPECT_FALSE(outcome->error);
}

// MARK: Scene stops

TEST(CueSchedulerSceneStop, StopsTheSceneLeavesOtherScenesAndDoesNotAwaitEndedExecutions) {
    Show show;
    show.acts["fail"] = Act::fails(2, "boom");
    show.acts["mine"] = Act::runs(10);
    show.acts["other"] = Act::runs(10);
    show.acts["elsewhere"] = Act::runs(10);
    show.acts["warn"] = Act::fails(0, "meh");
    // This action runs on after being told to cancel, so any wait for it would move the clock to
    // 20.
    show.acts["stubborn"] = Act::stubborn(20);
    // Ended with a warning; its stubborn action runs on past the stop.
    auto ended = show.fire(show.cue("T", {Show::action("warn"), Show::action("stubborn")}, timing(),
                                    ShowFailurePolicy::continueWithWarning()));
    auto other = show.fire(show.cue("O", {Show::action("other")}));
    auto elsewhere = show.fire(show.cue("B", {Show::action("elsewhere")}, timing(), {}, show.sceneB));
    const Cue failing =
        show.cue("F", {Show::action("fail", {}, ShowFailurePolicy::stopScene()), Show::action("mine")});
    auto outcome = show.fire(failing);
    show.runUntilEnded(outcome);
    show.time.runUntilIdle();
    // Still 2 s: the failing cue closed without waiting for the stubborn action of T.
    EXPECT_EQ(show.now(), 2);
    EXPECT_EQ(outcome->schedulerError(),
              SchedulerError::actionFailed(failing.id, failing.actions[0].id, "boom"));
    EXPECT_TRUE(other->cancelled());
    EXPECT_FALSE(elsewhere->ended);
    EXPECT_FALSE(show.call("stubborn")->ended);
    const Rows rows = show.rows();
    // The row is searched for, as its position among the other rows is not what is being checked.
    EXPECT_NE(
        std::find(rows.begin(), rows.end(), "O stopped @2: Stopped after a required scene action failed"),
        rows.end());
    EXPECT_EQ(rows.back(), "F failed @2: boom");
    // The ended execution was told again; the other scene's never was.
    EXPECT_EQ(std::count(show.cancelled.begin(), show.cancelled.end(),
                         std::vector<std::string>{"stubborn", "warn"}),
              1);
    EXPECT_EQ(std::count(show.cancelled.begin(), show.cancelled.end(), std::vector<std::string>{"elsewhere"}),
              0);
    // Moves to 32 s, past the end of B's action at 10 and of the stubborn one at 20, so every
    // table can empty.
    show.time.advance(30.0);
    EXPECT_TRUE(elsewhere->ended && !elsewhere->error);
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
}

// Two stopScene failures in one scene at once both end: neither waits for the other's end.
TEST(CueSchedulerSceneStop, TwoConcurrentStopSceneFailuresBothEnd) {
    Show show;
    // Both cues use this script, so both fail at 1 s and each tries to stop the scene that
    // contains the other.
    show.acts["fail"] = Act::fails(1, "boom");
    show.acts["slow"] = Act::runs(3);
    const Cue first =
        show.cue("P", {Show::action("fail", {}, ShowFailurePolicy::stopScene()), Show::action("slow")});
    const Cue second =
        show.cue("Q", {Show::action("fail", {}, ShowFailurePolicy::stopScene()), Show::action("slow")});
    auto one = show.fire(first);
    auto two = show.fire(second);
    show.time.runUntil([&] { return one->ended && two->ended; }, std::chrono::seconds(60));
    // Stops the test here if either fire is still open, because the optional errors below are
    // dereferenced.
    ASSERT_TRUE(one->ended && two->ended);
    // Each keeps its own action failure and is not turned into a stopped cue by the other's scene
    // stop.
    EXPECT_EQ(one->schedulerError()->errorCase(), SchedulerError::Case::actionFailed);
    EXPECT_EQ(two->schedulerError()->errorCase(), SchedulerError::Case::actionFailed);
    const Rows rows = show.rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "P failed @1: boom"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Q failed @1: boom"), rows.end());
    EXPECT_EQ(show.scheduler->trackedCount(), 0u);
}

// The stop comes while the first cue's action is running, at 1 s of 5, so the follower has not
// been accepted yet. The fire must remember that it was stopped and not go on to F, which is why F
// appears in no row.
TEST(CueSchedulerAllStop, StoppingTheFirstOfAPairStartsNoFollower) {
    Show show;
    show.acts["a"] = Act::runs(5);
    auto outcome =
        show.fire(show.cue("Q", {Show::action("a")},
                           timing(0, std::nullopt, 0, CueProgression::startAfterThis(DurationValue()))),
                  show.cue("F"));
    show.time.advance(1.0);
    std::optional<std::size_t> stopped;
    show.scheduler->allStop(true, [&stopped](std::size_t count, std::exception_ptr) { stopped = count; });
    show.runUntilEnded(outcome);
    show.time.runUntilIdle();
    EXPECT_TRUE(outcome->cancelled());
    // Only the first cue counts. A follower that has not been accepted is not an execution.
    EXPECT_EQ(stopped, 1u);
    EXPECT_EQ(show.rows(),
              (Rows{"Q accepted @0", "Q running @0", "Q stopped @1: Stopped by guarded All Stop"}));
    // A fire that begins after the All Stop runs as usual.
    auto next = show.fire(show.cue("N"));
    show.runUntilEnded(next);
    EXPECT_FALSE(next->error);
}
