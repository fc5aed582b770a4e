/*
 * Drives ShowTimerRuntime on virtual time and checks phases, shown values, completion effects,
 * refusals and recovery. A test builds timers, applies operations, advances the clock by hand and
 * then reads either a snapshot or the effects. A completion reaches the caller by one of two ways:
 * as the result of the apply call that caused it, or from the next tick after time has run out.
 * Snapshots only report, so a value can stand at zero while the phase is still running. Refused
 * calls are caught as errors, and the state is compared before and after to show that nothing
 * moved.
 */
#include "QRVNShowCore/Timers/ShowTimerRuntime.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include "QRVNShowCore/Timing/ContinuousMonotonicClock.hpp"
#include "QRVNSupport/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

using Phase = ShowTimerPhase;
using Operation = ShowTimerOperation;
using Effect = ShowTimerCompletionEffect;
using Error = ShowTimerRuntimeError;

// Numbers from 700 up keep the cue and style ids apart from the timer ids, which the tests take
// from 1 to 9.
const UUID cueID = fixtureID(700);
const UUID styleA = fixtureID(701);
const UUID styleB = fixtureID(702);

// Virtual time whose wall clock starts at midnight UTC, 2026-01-01.
struct Clocks {
    // Declared first because the two clocks below are initialised from it, and members are
    // initialised in order of declaration.
    QRVNSupport::VirtualTime time;
    std::shared_ptr<ContinuousMonotonicClock> monotonic = std::make_shared<ContinuousMonotonicClock>(time, time.clock());
    // The aliasing constructor with an empty owner gives a shared_ptr that points at the clock
    // inside time without owning it. It keeps nothing alive, so a runtime made here must not be
    // used after this struct is gone.
    std::shared_ptr<const ShowWallClock> wall{std::shared_ptr<void>(), &time.wallClock()};

    double wallUnixSeconds() const {
        return std::chrono::duration<double>(time.wallNow().time_since_epoch()).count();
    }
    // Relative to the virtual wall time at the moment of the call; a negative argument gives a
    // target already in the past.
    ShowDate wallIn(double seconds) const { return ShowDate::fromUnixSeconds(wallUnixSeconds() + seconds); }
    ShowTimerRuntime runtime(const std::vector<ShowTimer>& timers) { return ShowTimerRuntime(timers, monotonic, wall); }
};

// Firing a cue is the default policy so that a completion shows up as an effect the tests can
// compare.
ShowTimer timer(const UUID& id, ShowTimerKind kind,
                ShowTimerCompletionPolicy policy = ShowTimerCompletionPolicy::fireCue(cueID),
                std::optional<UUID> style = std::nullopt) {
    return ShowTimer{.id = id, .title = "Timer", .kind = kind, .completionPolicy = std::move(policy),
                     .styleID = style, .destinationIDs = {}, .isOperatorOnly = false};
}

// Only the runtime's own error type is caught; another exception passes through to the test
// framework. When nothing is thrown the failure is recorded here, and the returned value merely
// gives the caller something to compare.
Error refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "the call was not refused";
    return Error::unknownTimer({});
}

Effect apply(ShowTimerRuntime& runtime, const UUID& id, Operation operation) {
    return runtime.apply(TimerActionPayload{.timerID = id, .operation = operation});
}

} // namespace

// Every operation in every phase of every kind. Each phase is reached at t0 (1000 s after midnight,
// a target 100 s ahead), 10 s pass, then the operation runs; the value is read at once.
TEST(ShowTimerRuntimeTests, EveryOperationInEveryPhaseOfEveryKind) {
    struct Kind {
        const char* name;
        // Takes the clocks because a target time has to be fixed against the wall time of the cell
        // it is tested in.
        std::function<ShowTimerKind(const Clocks&)> make;
        bool countsDown;
    };
    const std::vector<Kind> kinds = {
        {"countdown", [](const Clocks&) { return ShowTimerKind::countdown(DurationValue(300)); }, true},
        {"countUp", [](const Clocks&) { return ShowTimerKind::countUp(); }, false},
        {"stopwatch", [](const Clocks&) { return ShowTimerKind::stopwatch(); }, false},
        {"targetTime", [](const Clocks& c) { return ShowTimerKind::targetTime(c.wallIn(100)); }, true},
        {"timeOfDay", [](const Clocks&) { return ShowTimerKind::timeOfDay(); }, false},
    };
    using Values = std::array<double, 5>; // in the order of `kinds`
    // The values a fresh start shows when the operation runs, 1010 s after midnight: the full 300
    // s countdown, zero for the two kinds that count up, 90 s left of the target set 100 s ahead,
    // and the time of day.
    const Values starting = {300, 0, 0, 90, 1010};
    const std::vector<Operation> operations = {Operation::start(),    Operation::pause(),
                                               Operation::resume(),   Operation::reset(),
                                               Operation::complete(), Operation::set(DurationValue(45)),
                                               Operation::adjust(5)};
    struct Cell {
        std::optional<Phase> phase; // none: refused with invalidOperation in the phase it was in
        Values value;
        bool firesWhenCountingDown = false;
    };
    // An empty phase marks a refusal. The loop leaves such a cell before it reads the value, so
    // the zeros here assert nothing.
    const auto refused = Cell{std::nullopt, {}, false};
    const auto all = [](double v) { return Values{v, v, v, v, v}; };
    struct Row {
        Phase phase;
        std::vector<Cell> cells; // in the order of `operations`
    };
    // A stopped target time or time of day that has never been started holds 0, so adjusting it by
    // 5 gives 5, whereas start and reset read the wall clock and give 90 and 1010. In the paused
    // row the 10 s spent waiting do not count: the target stays at 100 and becomes 105 after the
    // adjustment. In the completed row, set and adjust lead back to stopped, and a second complete
    // fires nothing.
    const std::vector<Row> rows = {
        {Phase::stopped,
         {{Phase::running, starting},
          refused,
          refused,
          {Phase::stopped, starting},
          {Phase::completed, all(0), true},
          {Phase::stopped, all(45)},
          {Phase::stopped, {305, 5, 5, 5, 5}}}},
        {Phase::running,
         {refused,
          {Phase::paused, {290, 10, 10, 90, 1010}},
          refused,
          {Phase::stopped, starting},
          {Phase::completed, all(0), true},
          {Phase::running, all(45)},
          {Phase::running, {295, 15, 15, 95, 1015}}}},
        {Phase::paused,
         {refused,
          refused,
          {Phase::running, {300, 0, 0, 100, 1000}},
          {Phase::stopped, starting},
          {Phase::completed, all(0), true},
          {Phase::paused, all(45)},
          {Phase::paused, {305, 5, 5, 105, 1005}}}},
        {Phase::completed,
         {{Phase::running, starting},
          refused,
          refused,
          {Phase::stopped, starting},
          {Phase::completed, all(0)},
          {Phase::stopped, all(45)},
          {Phase::stopped, all(5)}}},
    };

    for (const auto& row : rows) {
        for (std::size_t o = 0; o < operations.size(); ++o) {
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                SCOPED_TRACE(std::string(rawValue(row.phase)) + " / operation " + std::to_string(o) + " / " +
                             kinds[k].name);
                // Each of the 4 × 7 × 5 = 140 cells gets its own clocks and runtime, so no phase,
                // value or delivered completion carries over from the cell before.
                Clocks clocks;
                clocks.time.advance(1000);
                const UUID id = fixtureID(1);
                ShowTimerRuntime runtime = clocks.runtime({timer(id, kinds[k].make(clocks))});
                switch (row.phase) {
                case Phase::stopped: break;
                case Phase::running: apply(runtime, id, Operation::start()); break;
                // Started and paused at the same instant, so the paused value is the starting
                // value at t0: 300, 0, 0, 100 and 1000 in the order of the kinds.
                case Phase::paused:
                    apply(runtime, id, Operation::start());
                    apply(runtime, id, Operation::pause());
                    break;
                case Phase::completed: apply(runtime, id, Operation::complete()); break;
                }
                clocks.time.advance(10);
                const Cell& cell = row.cells[o];
                const ShowTimerSnapshot before = runtime.snapshot(id);
                if (!cell.phase) {
                    // The error names the phase the timer was in when the call was refused.
                    // Virtual time stands still between the two snapshots, so even a running timer
                    // must compare equal.
                    EXPECT_EQ(refusal([&] { apply(runtime, id, operations[o]); }), Error::invalidOperation(id, row.phase));
                    EXPECT_EQ(runtime.snapshot(id), before);
                    continue;
                }
                const Effect effect = apply(runtime, id, operations[o]);
                const ShowTimerSnapshot after = runtime.snapshot(id);
                EXPECT_EQ(after.phase, *cell.phase);
                // Exact comparison is possible because these times and values are whole seconds,
                // which doubles represent without rounding.
                EXPECT_EQ(after.displaySeconds, cell.value[k]);
                // Completing by hand fires the cue only for the two kinds that count down. The
                // others reach the completed phase with no effect.
                EXPECT_EQ(effect, cell.firesWhenCountingDown && kinds[k].countsDown ? Effect::fireCue(id, cueID)
                                                                                    : Effect::none());
            }
        }
    }
}

TEST(ShowTimerRuntimeTests, ACompletionIsDeliveredOncePerRunAndByItsPolicy) {
    Clocks clocks;
    const UUID styled = fixtureID(1), fired = fixtureID(2), controlled = fixtureID(3), held = fixtureID(4),
               negative = fixtureID(5);
    const auto countdown = ShowTimerKind::countdown(DurationValue(10));
    ShowTimerRuntime runtime = clocks.runtime({
        timer(styled, countdown, ShowTimerCompletionPolicy::changeStyle(styleB), styleA),
        timer(fired, countdown, ShowTimerCompletionPolicy::fireCue(cueID)),
        timer(controlled, countdown, ShowTimerCompletionPolicy::sendControl(ControlTarget::command(ControlCommandKind::go))),
        timer(held, countdown, ShowTimerCompletionPolicy::holdAtZero()),
        timer(negative, countdown, ShowTimerCompletionPolicy::continueNegative()),
    });
    for (const auto& id : {styled, fired, controlled, held, negative}) {
        apply(runtime, id, Operation::start());
    }
    // Half a second short of the end nothing may be reported; the next half second brings the
    // countdowns to exactly 10 s, which already counts as reached.
    clocks.time.advance(9.5);
    EXPECT_TRUE(runtime.tick().empty());
    clocks.time.advance(0.5);
    // Five timers reach zero but only three effects come back. Holding at zero completes without
    // an effect, and continuing below zero does not complete the timer at all.
    EXPECT_EQ(runtime.tick(), (std::vector<Effect>{Effect::changeStyle(styled, styleB), Effect::fireCue(fired, cueID),
                                                  Effect::sendControl(controlled, ControlTarget::command(ControlCommandKind::go))}));
    EXPECT_TRUE(runtime.tick().empty());
    EXPECT_EQ(runtime.snapshot(styled).styleID, styleB);
    EXPECT_EQ(runtime.snapshot(held).phase, Phase::completed);

    // continueNegative runs on below zero, shown as it is, reported never.
    clocks.time.advance(2);
    EXPECT_TRUE(runtime.tick().empty());
    // Two seconds past zero the value is -2 and the timer counts as complete for display, while
    // its phase stays running.
    EXPECT_EQ(runtime.snapshot(negative), (ShowTimerSnapshot{negative, Phase::running, -2, true, std::nullopt}));

    // Re-armed by a start, by a reset and by a value above zero.
    apply(runtime, fired, Operation::start());
    clocks.time.advance(10);
    EXPECT_EQ(runtime.tick(), std::vector<Effect>{Effect::fireCue(fired, cueID)});
    // The timer stands at 0 after firing. Adding 10 gives a positive value, so it leaves the
    // completed phase for stopped and can complete again in its next run.
    EXPECT_EQ(apply(runtime, fired, Operation::adjust(10)), Effect::none());
    EXPECT_EQ(runtime.snapshot(fired).phase, Phase::stopped);
    apply(runtime, fired, Operation::start());
    EXPECT_EQ(runtime.snapshot(fired).displaySeconds, 10);
    // 10 - 20 = -10 takes the running timer past zero, so the effect comes back from apply itself
    // without waiting for a tick. The complete call that follows finds the run already finished
    // and returns none.
    EXPECT_EQ(apply(runtime, fired, Operation::adjust(-20)), Effect::fireCue(fired, cueID));
    EXPECT_EQ(apply(runtime, fired, Operation::complete()), Effect::none());
    apply(runtime, fired, Operation::reset());
    apply(runtime, fired, Operation::start());
    EXPECT_EQ(apply(runtime, fired, Operation::complete()), Effect::fireCue(fired, cueID));
    // A reset also undoes the style change made by the completion, putting the timer's own style
    // back.
    EXPECT_EQ(apply(runtime, styled, Operation::reset()), Effect::none());
    EXPECT_EQ(runtime.snapshot(styled).styleID, styleA);
}

TEST(ShowTimerRuntimeTests, ValuesAreHeldWithinTheTimelinesRange) {
    Clocks clocks;
    const UUID id = fixtureID(1);
    ShowTimerRuntime runtime = clocks.runtime({timer(id, ShowTimerKind::countUp())});
    const double limit = ShowTimerRuntime::maximumMagnitudeSeconds;
    // The smallest double above the limit, so the row using it shows that the limit itself is
    // still allowed and the very next value is not.
    const double beyond = std::nextafter(limit, std::numeric_limits<double>::infinity());
    const double infinity = std::numeric_limits<double>::infinity();

    EXPECT_EQ(apply(runtime, id, Operation::set(DurationValue(limit))), Effect::none());
    EXPECT_EQ(runtime.snapshot(id).displaySeconds, limit);
    const auto before = runtime.snapshot(id);
    struct Row {
        const char* name;
        Operation operation;
        Error error;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A finite adjustment is judged by its result, which is why the error carries 2 * limit and
    // not the amount added. Infinite and NaN amounts are refused as adjustments with the amount
    // itself. The NaN row needs an error equality that copes with NaN, since NaN == NaN is false
    // for plain doubles.
    const std::vector<Row> rows = {
        {"set beyond", Operation::set(DurationValue(beyond)), Error::valueOutOfRange(beyond)},
        {"adjust past the limit", Operation::adjust(limit), Error::valueOutOfRange(2 * limit)},
        {"adjust by infinity", Operation::adjust(infinity), Error::invalidAdjustment(infinity)},
        {"adjust by minus infinity", Operation::adjust(-infinity), Error::invalidAdjustment(-infinity)},
        {"adjust by NaN", Operation::adjust(nan), Error::invalidAdjustment(nan)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { apply(runtime, id, row.operation); }), row.error);
        EXPECT_EQ(runtime.snapshot(id), before);
    }
    // The amount is twice the limit, yet it is accepted because limit - 2 * limit = -limit still
    // lies in the range. Passing zero completes nothing here, as the timer counts up.
    EXPECT_EQ(apply(runtime, id, Operation::adjust(-2 * limit)), Effect::none());
    EXPECT_EQ(runtime.snapshot(id).displaySeconds, -limit);
    EXPECT_EQ(refusal([&] { apply(runtime, fixtureID(9), Operation::start()); }), Error::unknownTimer(fixtureID(9)));
    EXPECT_EQ(std::string(Error::invalidOperation(id, Phase::paused).what()),
              "invalidOperation(timerID: " + id.string() + ", phase: paused)");
    EXPECT_EQ(std::string(Error::valueOutOfRange(12.5).what()), "valueOutOfRange(12.5)");
}

TEST(ShowTimerRuntimeTests, WallClockKindsFollowTheWallClock) {
    Clocks clocks;
    const UUID before = fixtureID(1), after = fixtureID(2), day = fixtureID(3), paused = fixtureID(4);
    ShowTimerRuntime runtime = clocks.runtime({
        timer(before, ShowTimerKind::targetTime(clocks.wallIn(60))),
        timer(after, ShowTimerKind::targetTime(clocks.wallIn(-5))),
        timer(day, ShowTimerKind::timeOfDay()),
        timer(paused, ShowTimerKind::targetTime(clocks.wallIn(60))),
    });
    EXPECT_EQ(apply(runtime, before, Operation::start()), Effect::none());
    EXPECT_EQ(runtime.snapshot(before).displaySeconds, 60);
    // The target passed five seconds ago, so starting the timer completes it at once and the start
    // call returns the effect.
    EXPECT_EQ(apply(runtime, after, Operation::start()), Effect::fireCue(after, cueID));

    // A paused target time goes on from where it stood, so it reaches zero as much later.
    apply(runtime, paused, Operation::start());
    clocks.time.advance(10);
    apply(runtime, paused, Operation::pause());
    clocks.time.advance(30);
    apply(runtime, paused, Operation::resume());
    // Counted from the first start, the resume happens at 40 s with 50 s left. The unpaused timer
    // is due at 60 s and the paused one at 90 s instead of 60 s, so the checks fall at 59.5, 60
    // and 90 s.
    clocks.time.advance(19.5);
    EXPECT_TRUE(runtime.tick().empty());
    clocks.time.advance(0.5);
    EXPECT_EQ(runtime.tick(), std::vector<Effect>{Effect::fireCue(before, cueID)});
    clocks.time.advance(30);
    EXPECT_EQ(runtime.tick(), std::vector<Effect>{Effect::fireCue(paused, cueID)});

    // Seconds since midnight UTC, which drop by a day at midnight.
    const auto midnight = std::chrono::sys_days(std::chrono::year_month_day(std::chrono::year(2026), std::chrono::month(3), std::chrono::day(2)));
    // Ten seconds before midnight is 86400 - 10 = 86390. The later steps give 86399.5 and then,
    // half a second into the new day, 0.5.
    clocks.time.setWallTime(midnight - std::chrono::seconds(10));
    apply(runtime, day, Operation::start());
    EXPECT_EQ(runtime.snapshot(day).displaySeconds, 86390);
    clocks.time.advance(9.5);
    EXPECT_EQ(runtime.snapshot(day).displaySeconds, 86399.5);
    clocks.time.advance(1);
    EXPECT_EQ(runtime.snapshot(day).displaySeconds, 0.5);
}

TEST(ShowTimerRuntimeTests, TicksAndSnapshotsGoInTheOrderOfTheIdsText) {
    Clocks clocks;
    // Digits come before letters in the text, so "0F..." precedes "A0...", and the two ids that
    // begin alike are decided by their last character, '0' before 'A'.
    const UUID letter = *UUID::parse("A0000000-0000-4000-8000-000000000000");
    const UUID digit = *UUID::parse("0F000000-0000-4000-8000-000000000000");
    const UUID later = *UUID::parse("0F000000-0000-4000-8000-00000000000A");
    ShowTimerRuntime runtime = clocks.runtime({
        timer(letter, ShowTimerKind::countdown(DurationValue(5))),
        timer(later, ShowTimerKind::countdown(DurationValue(5))),
        timer(digit, ShowTimerKind::countdown(DurationValue(5))),
    });
    // Definitions and starts both use an order different from the expected one, so neither
    // insertion order nor start order can pass for the sorted result.
    for (const auto& id : {letter, later, digit}) {
        apply(runtime, id, Operation::start());
    }
    clocks.time.advance(5);
    std::vector<UUID> snapshotOrder;
    for (const auto& snapshot : runtime.snapshots()) {
        snapshotOrder.push_back(snapshot.timerID);
    }
    EXPECT_EQ(snapshotOrder, (std::vector<UUID>{digit, later, letter}));
    EXPECT_EQ(runtime.tick(), (std::vector<Effect>{Effect::fireCue(digit, cueID), Effect::fireCue(later, cueID),
                                                  Effect::fireCue(letter, cueID)}));

    const ShowTimerRuntime empty = clocks.runtime({});
    EXPECT_TRUE(empty.snapshots().empty());
    EXPECT_TRUE(empty.recoveryStates().empty());
    // Only the id has to repeat for the constructor to refuse; the two definitions differ in kind.
    EXPECT_EQ(refusal([&] { clocks.runtime({timer(digit, ShowTimerKind::countUp()), timer(digit, ShowTimerKind::stopwatch())}); }),
              Error::duplicateTimer(digit));
}

TEST(ShowTimerRuntimeTests, ReplacedDefinitionsKeepWhatIsUnchangedAndNeverChangeARunningTimer) {
    Clocks clocks;
    const UUID running = fixtureID(1), completed = fixtureID(2), dropped = fixtureID(3), added = fixtureID(4);
    const ShowTimer runningTimer = timer(running, ShowTimerKind::countdown(DurationValue(100)));
    const ShowTimer completedTimer = timer(completed, ShowTimerKind::countdown(DurationValue(100)));
    ShowTimerRuntime runtime =
        clocks.runtime({runningTimer, completedTimer, timer(dropped, ShowTimerKind::countUp())});
    apply(runtime, running, Operation::start());
    apply(runtime, completed, Operation::complete());
    apply(runtime, dropped, Operation::start());
    clocks.time.advance(10);
    const auto before = runtime.snapshots();

    ShowTimer retitled = runningTimer;
    retitled.title = "Renamed";
    // A change of title alone is enough for a refusal while the timer runs. The unchanged
    // snapshots below also show that the list is checked before anything is replaced.
    EXPECT_EQ(refusal([&] { runtime.replaceDefinitions({retitled, completedTimer}); }),
              Error::activeDefinitionReplacement(running, Phase::running));
    EXPECT_EQ(refusal([&] { runtime.replaceDefinitions({runningTimer, runningTimer}); }), Error::duplicateTimer(running));
    EXPECT_EQ(runtime.snapshots(), before);

    ShowTimer longer = completedTimer;
    longer.kind = ShowTimerKind::countdown(DurationValue(200));
    // The unchanged definition keeps its run at 100 - 10 = 90 s. The completed timer has a new
    // length, so it goes back to stopped at 200. The timer left out of the list is removed even
    // though it was running, because only a changed definition counts as a replacement.
    runtime.replaceDefinitions({runningTimer, longer, timer(added, ShowTimerKind::countUp())});
    EXPECT_EQ(runtime.snapshots(),
              (std::vector<ShowTimerSnapshot>{{running, Phase::running, 90, false, std::nullopt},
                                              {completed, Phase::stopped, 200, false, std::nullopt},
                                              {added, Phase::stopped, 0, false, std::nullopt}}));
    EXPECT_EQ(refusal([&] { runtime.snapshot(dropped); }), Error::unknownTimer(dropped));
}

// A countdown of no length, a target time never started and a timer reset or restored stopped at
// zero never complete on the next tick, so no cue fires that nobody started.
TEST(ShowTimerRuntimeTests, ATimerNeverStartedInItsRunNeverCompletes) {
    Clocks clocks;
    const UUID zero = fixtureID(1), target = fixtureID(2), reset = fixtureID(3), restored = fixtureID(4),
               set = fixtureID(5);
    ShowTimerRuntime runtime = clocks.runtime({
        timer(zero, ShowTimerKind::countdown(DurationValue(0))),
        timer(target, ShowTimerKind::targetTime(clocks.wallIn(-30))),
        timer(reset, ShowTimerKind::targetTime(clocks.wallIn(-30))),
        timer(restored, ShowTimerKind::countdown(DurationValue(50))),
        timer(set, ShowTimerKind::countdown(DurationValue(50))),
    });
    EXPECT_EQ(apply(runtime, reset, Operation::reset()), Effect::none());
    EXPECT_EQ(apply(runtime, set, Operation::set(DurationValue(0))), Effect::none());
    // The restored value is already below zero, yet the stopped phase is kept and nothing is
    // delivered by the restore.
    runtime.restoreRecoveryStates({{restored, Phase::stopped, -3, std::nullopt}});
    for (int tick = 0; tick < 100; ++tick) {
        clocks.time.advance(60);
        // ASSERT ends the test at the first unexpected effect instead of repeating the same
        // failure for up to a hundred ticks.
        ASSERT_TRUE(runtime.tick().empty());
    }
    for (const auto& snapshot : runtime.snapshots()) {
        EXPECT_EQ(snapshot.phase, Phase::stopped);
        EXPECT_TRUE(snapshot.isComplete); // reached, as shown; not delivered
    }
    for (const auto& id : {zero, target, reset, restored, set}) {
        // A start opens a run, and each timer is already at or past zero, so it completes within
        // the call. The timer set to 0 shows that a stopped countdown starts from the value it
        // holds and not from its length of 50.
        EXPECT_EQ(apply(runtime, id, Operation::start()), Effect::fireCue(id, cueID));
    }
}

TEST(ShowTimerRuntimeTests, SnapshotsShowWhatTheTimerShowsNow) {
    Clocks clocks;
    const UUID held = fixtureID(1), negative = fixtureID(2), up = fixtureID(3), target = fixtureID(4),
               paused = fixtureID(5);
    ShowTimerRuntime runtime = clocks.runtime({
        timer(held, ShowTimerKind::countdown(DurationValue(10)), ShowTimerCompletionPolicy::holdAtZero()),
        timer(negative, ShowTimerKind::countdown(DurationValue(10)), ShowTimerCompletionPolicy::continueNegative()),
        timer(up, ShowTimerKind::countUp()),
        timer(target, ShowTimerKind::targetTime(clocks.wallIn(100))),
        timer(paused, ShowTimerKind::countdown(DurationValue(50)), ShowTimerCompletionPolicy::holdAtZero(), styleA),
    });
    apply(runtime, held, Operation::start());
    apply(runtime, negative, Operation::start());
    apply(runtime, up, Operation::start());
    apply(runtime, paused, Operation::start());
    // The steps of 7.5 and 4.5 s add up to 12 s. The two 10 s countdowns are then 2 s past zero,
    // and the paused one stands at 50 - 7.5 = 42.5.
    clocks.time.advance(7.5);
    apply(runtime, paused, Operation::pause());
    clocks.time.advance(4.5);
    // No evaluation has run since the countdowns passed zero.
    EXPECT_EQ(runtime.snapshots(), (std::vector<ShowTimerSnapshot>{
                                       {held, Phase::running, 0, true, std::nullopt},
                                       {negative, Phase::running, -2, true, std::nullopt},
                                       {up, Phase::running, 12, false, std::nullopt},
                                       {target, Phase::stopped, 0, true, std::nullopt},
                                       {paused, Phase::paused, 42.5, false, styleA},
                                   }));
}

TEST(ShowTimerRuntimeTests, RecoveryStatesBringTimersBackPausedAndRestoreAllOrNothing) {
    Clocks clocks;
    const UUID running = fixtureID(1), completed = fixtureID(2), other = fixtureID(3);
    ShowTimerRuntime first = clocks.runtime({
        timer(running, ShowTimerKind::countdown(DurationValue(300)), ShowTimerCompletionPolicy::holdAtZero(), styleA),
        timer(completed, ShowTimerKind::countdown(DurationValue(5))),
        timer(other, ShowTimerKind::countUp()),
    });
    apply(first, running, Operation::start());
    apply(first, completed, Operation::start());
    clocks.time.advance(180);
    EXPECT_EQ(first.tick(), std::vector<Effect>{Effect::fireCue(completed, cueID)});
    // Taken after 180 s, so the running countdown is saved with the remaining 300 - 180 = 120 s,
    // and the completed one keeps its phase so that its cue is not fired again after a restore.
    const auto states = first.recoveryStates();
    EXPECT_EQ(states, (std::vector<ShowTimerRecoveryState>{{running, Phase::running, 120, styleA},
                                                           {completed, Phase::completed, 0, std::nullopt},
                                                           {other, Phase::stopped, 0, std::nullopt}}));

    ShowTimerRuntime second = clocks.runtime({
        timer(running, ShowTimerKind::countdown(DurationValue(300)), ShowTimerCompletionPolicy::holdAtZero(), styleA),
        timer(completed, ShowTimerKind::countdown(DurationValue(5))),
        timer(other, ShowTimerKind::countUp()),
    });
    const auto fresh = second.snapshots();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<ShowTimerRecoveryState> states;
        Error error;
    };
    // In each row the first state is valid and the second is at fault. If states were applied one
    // by one, the first would already have changed the timer to 7 s before the error came.
    const std::vector<Row> rows = {
        {"second state names no timer",
         {{running, Phase::paused, 7, std::nullopt}, {fixtureID(9), Phase::paused, 1, std::nullopt}},
         Error::unknownTimer(fixtureID(9))},
        {"one timer twice",
         {{running, Phase::paused, 7, std::nullopt}, {running, Phase::paused, 8, std::nullopt}},
         Error::duplicateTimer(running)},
        {"infinite value", {{running, Phase::paused, 7, std::nullopt}, {other, Phase::paused, infinity, std::nullopt}},
         Error::valueOutOfRange(infinity)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { second.restoreRecoveryStates(row.states); }), row.error);
        EXPECT_EQ(second.snapshots(), fresh);
    }

    second.restoreRecoveryStates(states);
    // Saved as running, the timer returns paused at 120 s, so time passing before an operator
    // resumes it is not counted. Resuming and waiting 20 s then gives 100.
    EXPECT_EQ(second.snapshot(running), (ShowTimerSnapshot{running, Phase::paused, 120, false, styleA}));
    EXPECT_TRUE(second.tick().empty());
    apply(second, running, Operation::resume());
    clocks.time.advance(20);
    EXPECT_EQ(second.snapshot(running).displaySeconds, 100);
}

TEST(ShowTimerRuntimeTests, RecoveryStatesCodeToJSON) {
    const UUID id = fixtureID(1);
    const ShowTimerRecoveryState styled{id, Phase::paused, 42.5, styleA};
    // Pins the order of the keys as well as their values, because the comparison is made on the
    // whole text.
    EXPECT_EQ(encodeJSON(styled), R"({"timerID":")" + id.string() + R"(","phase":"paused","displaySeconds":42.5,"styleID":")" +
                                      styleA.string() + R"("})");
    EXPECT_EQ(roundTrip(styled), styled);
    const ShowTimerRecoveryState plain{id, Phase::running, -3, std::nullopt};
    // An empty style leaves the key out altogether instead of writing null. Decoding treats an
    // explicit null the same way and ignores keys it does not know.
    EXPECT_EQ(encodeJSON(plain).find("styleID"), std::string::npos);
    EXPECT_EQ(roundTrip(plain), plain);
    const std::string head = R"({"timerID":")" + id.string() + R"(","phase":"running","displaySeconds":-3)";
    EXPECT_EQ(decodeJSON<ShowTimerRecoveryState>(head + R"(,"styleID":null,"other":1})"), plain);
    // The first three texts each leave out one required key. The last two have a phase in the
    // wrong letter case and a number given as a string, so neither is converted silently. The
    // first literal is wrapped in std::string because a braced list in a range-for needs one
    // common element type.
    for (const std::string& broken :
         {std::string(R"({"phase":"running","displaySeconds":1})"), R"({"timerID":")" + id.string() + R"(","displaySeconds":1})",
          R"({"timerID":")" + id.string() + R"(","phase":"running"})",
          R"({"timerID":")" + id.string() + R"(","phase":"Running","displaySeconds":1})",
          R"({"timerID":")" + id.string() + R"(","phase":"running","displaySeconds":"1"})"}) {
        SCOPED_TRACE(broken);
        EXPECT_TRUE(decodingError<ShowTimerRecoveryState>(broken).has_value());
    }
    EXPECT_EQ(enumFromRawValue<ShowTimerPhase>("completed"), Phase::completed);
    // Names match by exact case, and an unknown name gives an empty optional here instead of an
    // exception.
    EXPECT_EQ(enumFromRawValue<ShowTimerPhase>("Stopped"), std::nullopt);
}
