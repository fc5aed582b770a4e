/*
 * Sends commands through a ShowCommandRouter and checks how it answers: accepted or refused in the
 * history entry, and separately what came of running it. Desk joins a scheduler, a session and a
 * router on one virtual clock, with executors scripted through the Script it derives from. A
 * command reaches the session only if the router accepts it, and an accepted command may still
 * fail afterwards. A result stays empty until the router answers, so tests with running cues move
 * virtual time before they read it.
 */
#include "QRVNShowCore/Session/ShowCommandRouter.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "CodingTestSupport.hpp"
#include "SchedulerScript.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;

namespace {

using Rejection = ShowCommandRejection;
using Outcome = ShowCommandExecutionOutcome;

// Cues A, B (and an Off cue in a disabled state when asked) of one scene, each with one scripted
// action named after it, and one destination; a router over them.
struct Desk : Script {
    std::shared_ptr<CueScheduler> scheduler;
    std::shared_ptr<ShowSession> session;
    std::shared_ptr<ShowCommandRouter> router;
    const UUID a = fixtureID(601), b = fixtureID(602), off = fixtureID(603), destination = fixtureID(50);
    // Filled by the clearer before it answers, so it shows which clears got past the router's
    // checks.
    std::vector<UUID> cleared;
    // Read on each call of the clearer, so a test can set it after the Desk is built; null means
    // the clear worked.
    std::exception_ptr clearFailure; // what the clearer answers, when set
    bool withClearer = true;

    // The title is also the key into Script::acts, so desk.acts["A"] scripts the action of cue A.
    static ShowAction action(const UUID& id, const UUID& cueID, const std::string& title) {
        return ShowAction{.id = id, .cueID = cueID, .title = title, .order = SortRank("a"), .isEnabled = true,
                          .notes = {}, .timing = CueTiming::standard(), .target = ActionTarget::none(),
                          .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
                          .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                          .payload = ActionPayload::internalCommand("go")};
    }

    // Copies the first scene of the rich fixture as a template, then gives it its own id, rank,
    // failure policy and cues. The copy is added to the first act, so the fixture's own scenes
    // stay in the show beside it.
    ShowDocument document() const {
        ShowDocument show = richDocument();
        Scene scene = show.acts.front().scenes.front();
        scene.id = fixtureID(21);
        scene.order = "z";
        // With this policy a failing action holds the show, which the tests on lockout and resume
        // build on.
        scene.failurePolicy = ShowFailurePolicy::holdOnRequiredFailure();
        std::vector<Cue> cues;
        int n = 0;
        const std::vector<std::tuple<UUID, std::string, bool>> specs = {{a, "A", true}, {b, "B", true}, {off, "Off", false}};
        for (const auto& [id, title, enabled] : specs) {
            Cue cue;
            cue.id = id;
            cue.sceneID = scene.id;
            cue.title = title;
            // The title doubles as rank, so the cues sort as A, B, Off.
            cue.order = SortRank(title);
            cue.isEnabled = enabled;
            // n steps once per cue, so the actions of A, B and Off get fixture ids 300, 301 and
            // 302.
            cue.actions = {action(fixtureID(300 + n++), id, title)};
            cues.push_back(cue);
        }
        scene.cues = cues;
        show.acts.edit(0).scenes.push_back(scene);
        // Renames the first destination of the fixture, so that clearing destination finds a match
        // in the show.
        show.destinations.edit(0).id = destination;
        return show;
    }

    // Built from the inside out: the session needs the scheduler, and the router needs the
    // session. The lambdas and the registry capture this, so a Desk must not be copied or moved
    // once it is built.
    explicit Desk(bool clearer = true, GoRepeatLockout lockout = GoRepeatLockout::standard()) : withClearer(clearer) {
        // Scheduler and router draw ids from the same counter, so an execution and a history entry
        // never get the same one.
        scheduler = std::make_shared<CueScheduler>(clock, registry(), [this] { return counted(nextID++); });
        ShowDocument show = document();
        session = ShowSession::make(show, scheduler);
        // Aims the first GO at cue A rather than at a cue from the fixture's own scenes.
        session->setNext(a);
        // Stays empty without a clearer, which is how the router learns that destinations can't be
        // cleared.
        ShowCommandRouter::DestinationClearer clear;
        if (clearer) {
            clear = [this](const UUID& id, std::function<void(std::exception_ptr)> done) {
                cleared.push_back(id);
                // Answers inside the call, so a clear has its result by the time route returns.
                done(clearFailure);
            };
        }
        router = std::make_shared<ShowCommandRouter>(session, clock, lockout, clear, [this] { return counted(nextID++); });
    }

    // The returned optional is empty until the router answers, which for a cue still running is
    // after this returns. It is shared with the callback, so a late answer still has somewhere to
    // go.
    std::shared_ptr<std::optional<ShowCommandDispatchResult>> route(const ShowCommand& command) {
        auto result = std::make_shared<std::optional<ShowCommandDispatchResult>>();
        router->route(command, ShowCommandSource::operatorUI("desk"),
                      [result](ShowCommandDispatchResult answer) { *result = std::move(answer); });
        return result;
    }
    // For commands answered before route returns, such as refusals and cues that end at once. An
    // empty result means the command was accepted.
    std::optional<Rejection> rejection(const ShowCommand& command) {
        const auto result = route(command);
        EXPECT_TRUE(result->has_value());
        return (*result)->historyEntry.disposition.rejection;
    }
};

} // namespace

TEST(ShowCommandRouterTests, EachCommandIsRefusedForTheFirstReasonThatHolds) {
    Desk desk;
    auto& session = *desk.session;
    const UUID nowhere = fixtureID(999);
    // The text given here comes back unchanged as the reason in the "fire: blocked" row.
    session.setPreflight(CuePreflightState::blocked("Mic dead"), desk.b);
    struct Row {
        const char* name;
        ShowCommand command;
        std::optional<Rejection> rejection;
    };
    const std::vector<Row> rows = {
        {"fire: no such cue", ShowCommand::fireCue(nowhere), Rejection::cueNotFound(nowhere)},
        {"fire: disabled", ShowCommand::fireCue(desk.off),
         Rejection::cueUnavailable(desk.off, "Cue or containing scene is disabled")},
        {"fire: blocked", ShowCommand::fireCue(desk.b), Rejection::cueUnavailable(desk.b, "Mic dead")},
        {"clear: no such destination", ShowCommand::clearDestination(nowhere), Rejection::destinationNotFound(nowhere)},
        {"stop: not active", ShowCommand::stopExecution(nowhere), Rejection::executionNotFound(nowhere)},
        {"all stop unconfirmed", ShowCommand::allStop(false), Rejection::allStopConfirmationRequired()},
        {"resume while running", ShowCommand::resume(), Rejection::notHeld()},
        {"clear current: none", ShowCommand::clearCurrentCue(), Rejection::noCurrentCue()},
    };
    // The rows share one desk, which works because a refused command changes nothing but the
    // history. Nothing has fired by the last row, so there is still no current cue to clear.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(desk.rejection(row.command), row.rejection);
    }
    // Refused commands are recorded too, one entry each.
    EXPECT_EQ(desk.router->history().size(), rows.size());

    // Held: a fire of a known cue says so before anything else; an unknown one is still unknown.
    EXPECT_EQ(desk.rejection(ShowCommand::hold()), std::nullopt);
    EXPECT_EQ(desk.rejection(ShowCommand::hold()), Rejection::alreadyHeld());
    // Off is disabled as well, yet the hold is the reason given, so the hold is checked before the
    // cue's own state.
    EXPECT_EQ(desk.rejection(ShowCommand::fireCue(desk.off)), Rejection::cueUnavailable(desk.off, "Show progression is held"));
    EXPECT_EQ(desk.rejection(ShowCommand::fireCue(nowhere)), Rejection::cueNotFound(nowhere));
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::goUnavailable("Show progression is held"));
    EXPECT_EQ(desk.rejection(ShowCommand::resume()), std::nullopt);

    // A desk without a clearer: the destination exists, but nothing can clear it.
    Desk bare(false);
    EXPECT_EQ(bare.rejection(ShowCommand::clearDestination(bare.destination)),
              Rejection::destinationClearUnavailable(bare.destination));
    bare.session->setNext(std::nullopt);
    // With no next cue there is nothing to aim at, so the entry names an unavailable target and
    // nothing is executed.
    const auto end = bare.route(ShowCommand::go());
    EXPECT_EQ((*end)->historyEntry.intendedTarget, ShowCommandTarget::unavailable());
    EXPECT_EQ((*end)->historyEntry.disposition.rejection, Rejection::missingNext());
    EXPECT_EQ((*end)->executionOutcome, Outcome::notExecuted());
}

TEST(ShowCommandRouterTests, TheRepeatLockoutStartsAtEachAcceptedGoOnly) {
    Desk desk;
    // Failing at zero seconds makes the GO answer before route returns.
    desk.acts["A"] = Act::fails(0, "Broken");
    desk.time.advance(10);
    const double origin = desk.now();
    const auto first = desk.route(ShowCommand::go()); // accepted, then fails in the session
    ASSERT_TRUE(first->has_value());
    EXPECT_TRUE((*first)->historyEntry.disposition.isAccepted());
    EXPECT_EQ((*first)->executionOutcome.outcomeCase(), Outcome::Case::failed);
    // The failed action left the show held; without this the next GO could be refused for the hold
    // instead of the lockout.
    desk.session->resumeProgression();
    desk.time.advance(0.1);
    // The standard lockout is 250 ms, so it ends 0.25 s after the accepted GO; this one comes at
    // 0.1 s.
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::repeatLockout(MonotonicInstant(origin + 0.25)));
    EXPECT_EQ(Rejection::repeatLockout(MonotonicInstant(12.75)).operatorDescription(),
              "GO rejected by repeat lockout until 12.75");
    // Whole seconds still print one decimal.
    EXPECT_EQ(Rejection::repeatLockout(MonotonicInstant(3)).operatorDescription(),
              "GO rejected by repeat lockout until 3.0");
    // 0.1 + 0.15 reaches the end of the lockout, and that instant is already free. Had the refused
    // GO at 0.1 restarted the lockout, it would run until 0.35 and the next GO would be refused.
    desk.time.advance(0.15);
    EXPECT_EQ(desk.rejection(ShowCommand::go()), std::nullopt); // exactly at the end
}

TEST(ShowCommandRouterTests, AcceptedCommandsReportWhatTheyDid) {
    Desk desk;
    desk.acts["A"] = Act::runs(1);
    desk.acts["B"] = Act::byHandOnly();
    const auto go = desk.route(ShowCommand::go());
    // Cue A runs for one second, so the GO is answered only now.
    desk.time.advance(1);
    ASSERT_TRUE(go->has_value());
    EXPECT_EQ((*go)->executionOutcome, Outcome::completed(ShowCommandEffect::fired({desk.a})));
    EXPECT_EQ((*go)->historyEntry.intendedTarget, ShowCommandTarget::cue(desk.a));

    const auto fire = desk.route(ShowCommand::fireCue(desk.b));
    desk.time.runUntilIdle();
    // B ends only by hand or by cancellation, so it is still active here and its execution id can
    // be read.
    ASSERT_EQ(desk.session->activeExecutions().size(), 1u);
    const UUID execution = desk.session->activeExecutions().front().id;
    // Stopping cancels B's token, whose hook ends the call with a CancellationError. One stop
    // therefore answers two commands: itself as completed and the earlier fire as failed.
    const auto stop = desk.route(ShowCommand::stopExecution(execution));
    desk.time.runUntilIdle();
    ASSERT_TRUE(stop->has_value());
    EXPECT_EQ((*stop)->executionOutcome, Outcome::completed(ShowCommandEffect::stoppedExecution(execution)));
    ASSERT_TRUE(fire->has_value());
    EXPECT_EQ((*fire)->executionOutcome, Outcome::failed("Execution cancelled"));
    // A stopped execution is no longer active, so its id is now as unknown as one that never
    // existed.
    EXPECT_EQ(desk.rejection(ShowCommand::stopExecution(execution)), Rejection::executionNotFound(execution));

    const auto clear = desk.route(ShowCommand::clearDestination(desk.destination));
    EXPECT_EQ((*clear)->executionOutcome, Outcome::completed(ShowCommandEffect::clearedDestination(desk.destination)));
    EXPECT_EQ(desk.cleared, std::vector<UUID>{desk.destination});
    // B remains the current cue although its execution was stopped.
    const auto current = desk.route(ShowCommand::clearCurrentCue());
    EXPECT_EQ((*current)->executionOutcome, Outcome::completed(ShowCommandEffect::clearedCurrentCue(desk.b)));
    const auto allStop = desk.route(ShowCommand::allStop(true));
    desk.time.runUntilIdle();
    // Nothing is running any more, so the stop succeeds with a count of zero.
    EXPECT_EQ((*allStop)->executionOutcome, Outcome::completed(ShowCommandEffect::stopped(0)));
    // Go, fire, stop, the refused second stop, clear destination, clear current cue and all stop.
    EXPECT_EQ(desk.router->history().size(), 7u);
}

TEST(ShowCommandRouterTests, AClearerThatFailsLeavesTheClearAcceptedWithItsFailure) {
    Desk desk;
    desk.clearFailure = std::make_exception_ptr(std::runtime_error("The stage screen is not connected."));
    const auto clear = desk.route(ShowCommand::clearDestination(desk.destination));
    ASSERT_TRUE(clear->has_value());
    // Acceptance is settled before the clearer runs, so its failure shows only in the execution
    // outcome, with the exception's text.
    EXPECT_TRUE((*clear)->historyEntry.disposition.isAccepted());
    EXPECT_EQ((*clear)->executionOutcome, Outcome::failed("The stage screen is not connected."));
    EXPECT_EQ(desk.cleared, std::vector<UUID>{desk.destination});
}

TEST(ShowCommandRouterTests, TheLockoutIsAlwaysWithinItsRange) {
    // One step outside each end of the allowed 100 to 1000, then zero and a negative value.
    for (const std::int64_t milliseconds : {99, 1001, 0, -250}) {
        SCOPED_TRACE(milliseconds);
        try {
            (void)GoRepeatLockout(milliseconds);
            // Reached only when the constructor didn't throw.
            ADD_FAILURE() << "accepted";
        } catch (const ShowCommandRouterConfigurationError& error) {
            EXPECT_EQ(error, ShowCommandRouterConfigurationError::invalidGoRepeatLockout(milliseconds));
        }
    }
    // Both ends of the range are allowed. The last line reads the lockout from the standard show
    // settings, whose 350 differs from the router's own standard of 250.
    EXPECT_EQ(GoRepeatLockout(100).milliseconds(), 100);
    EXPECT_EQ(GoRepeatLockout(1000).milliseconds(), 1000);
    EXPECT_EQ(GoRepeatLockout::standard().milliseconds(), 250);
    EXPECT_EQ(GoRepeatLockout(ShowSettings::standard()).milliseconds(), 350);
}

TEST(ShowCommandRouterTests, SourcesCodeToJSON) {
    // The unset device identity is left out of the JSON rather than written as null.
    EXPECT_EQ(encodeJSON(ShowCommandSource::operatorUI("go")), R"({"kind":"operatorUI","controlIdentifier":"go"})");
    EXPECT_EQ(decodeJSON<ShowCommandSource>(R"({"kind":"midi"})"),
              (ShowCommandSource{ShowCommandSourceKind::midi, std::nullopt, std::nullopt}));
    // A null field reads like a missing one, and an unknown key is ignored.
    EXPECT_EQ(decodeJSON<ShowCommandSource>(R"({"kind":"pad","deviceIdentity":null,"other":1})"),
              (ShowCommandSource{ShowCommandSourceKind::pad, std::nullopt, std::nullopt}));
    const ShowCommandSource full{ShowCommandSourceKind::osc, "desk-1", "/go"};
    EXPECT_EQ(roundTrip(full), full);
    // Kinds match by exact case, and kind itself can't be left out.
    EXPECT_TRUE(decodingError<ShowCommandSource>(R"({"kind":"MIDI"})"));
    EXPECT_TRUE(decodingError<ShowCommandSource>(R"({"deviceIdentity":"x"})"));
    EXPECT_EQ(enumFromRawValue<ShowCommandSourceKind>("operatorUI"), ShowCommandSourceKind::operatorUI);
    EXPECT_EQ(enumFromRawValue<ShowCommandSourceKind>("OperatorUI"), std::nullopt);
    EXPECT_EQ(Rejection::cueUnavailable(fixtureID(1), "Show progression is held").operatorDescription(),
              "Fire rejected: Show progression is held");
}

TEST(ShowCommandRouterTests, EdgesOfTheRefusalsFollowTheSessionAsItIsAtTheCheck) {
    Desk desk;
    auto& session = *desk.session;
    const UUID nowhere = fixtureID(999);

    // A next mark naming no cue of the show aims at that cue and is refused with the session's text.
    session.setNext(nowhere);
    const auto gone = desk.route(ShowCommand::go());
    EXPECT_EQ((*gone)->historyEntry.intendedTarget, ShowCommandTarget::cue(nowhere));
    EXPECT_EQ((*gone)->historyEntry.disposition.rejection, Rejection::goUnavailable("End of show"));
    session.setNext(desk.a);

    // Only a blocked verdict keeps a cue from firing.
    desk.acts["B"] = Act::runs(0);
    // Each verdict replaces the one before. B ends at once, so each fire is over before the next
    // begins.
    for (const auto& state : {CuePreflightState::caution("Check the mic"), CuePreflightState::offlineSubstituteReady("Local copy")}) {
        session.setPreflight(state, desk.b);
        EXPECT_EQ(desk.rejection(ShowCommand::fireCue(desk.b)), std::nullopt);
    }

    // An unknown destination is unknown whether or not something could clear it.
    Desk bare(false);
    EXPECT_EQ(bare.rejection(ShowCommand::clearDestination(nowhere)), Rejection::destinationNotFound(nowhere));
    EXPECT_EQ(desk.rejection(ShowCommand::clearDestination(nowhere)), Rejection::destinationNotFound(nowhere));
    // The refusal comes before the clearer is called, even on the desk that has one.
    EXPECT_TRUE(desk.cleared.empty());
}

TEST(ShowCommandRouterTests, RefusedGosStartNoLockout) {
    Desk desk;
    desk.time.advance(10);
    desk.session->setNext(std::nullopt);
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::missingNext());
    desk.session->setNext(desk.a);
    desk.session->holdProgression();
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::goUnavailable("Show progression is held"));
    desk.session->resumeProgression();
    // No time has passed since the two refusals, so a lockout started by either would have refused
    // this GO.
    EXPECT_EQ(desk.rejection(ShowCommand::go()), std::nullopt);

    // Inside the lockout a GO without a next cue is still missingNext.
    desk.time.runUntilIdle();
    desk.session->setNext(std::nullopt);
    // The missing next cue is checked before the lockout, so it is the reason given.
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::missingNext());
    // Three refusals and one accepted GO.
    EXPECT_EQ(desk.router->history().size(), 4u);
}

TEST(ShowCommandRouterTests, AGoCancelledByAllStopFailsAsCancelled) {
    Desk desk;
    desk.acts["A"] = Act::byHandOnly();
    const auto go = desk.route(ShowCommand::go());
    // Runs whatever is due. A waits for a cancellation or the test, so the GO stays unanswered.
    desk.time.runUntilIdle();
    ASSERT_FALSE(go->has_value());
    const auto allStop = desk.route(ShowCommand::allStop(true));
    desk.time.runUntilIdle();
    ASSERT_TRUE(go->has_value());
    // Stopping a cue later doesn't undo the acceptance of the GO that started it.
    EXPECT_TRUE((*go)->historyEntry.disposition.isAccepted());
    EXPECT_EQ((*go)->executionOutcome, Outcome::failed("Execution cancelled"));
    // The count covers the one execution that was running, cue A.
    EXPECT_EQ((*allStop)->executionOutcome, Outcome::completed(ShowCommandEffect::stopped(1)));
}

// A required action that failed holds the scheduler, and the router resumes that hold rather than
// refusing the resume as "not held", so the show can go on.
TEST(ShowCommandRouterTests, TheSchedulersOwnHoldIsResumedThroughTheRouter) {
    Desk desk;
    desk.acts["A"] = Act::fails(0, "Projector off");
    const auto go = desk.route(ShowCommand::go());
    desk.time.runUntilIdle();
    ASSERT_EQ((*go)->executionOutcome.outcomeCase(), Outcome::Case::failed);
    EXPECT_TRUE(desk.router->isProgressionHeld());
    // Goes past the 250 ms lockout, so the refusal below can only come from the hold.
    desk.time.advance(1);
    EXPECT_EQ(desk.rejection(ShowCommand::go()), Rejection::goUnavailable("Show progression is held"));
    EXPECT_EQ(desk.rejection(ShowCommand::hold()), Rejection::alreadyHeld());
    const auto resume = desk.route(ShowCommand::resume());
    EXPECT_EQ((*resume)->executionOutcome, Outcome::completed(ShowCommandEffect::resumed()));
    // Asks the scheduler itself: its hold is gone too, not just the router's view of it.
    EXPECT_FALSE(desk.scheduler->isProgressionHeld());
    EXPECT_EQ(desk.rejection(ShowCommand::go()), std::nullopt);
}
