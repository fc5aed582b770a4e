/*
 * Checks how a ShowSession moves its current, next and selected cues, its per-cue states and its
 * last error while a show is run, held, stopped and replaced. A Stage builds a document, a
 * scheduler on a virtual clock and a session over both. A test scripts how the actions end, sends
 * a GO or fires a cue, advances the clock and reads the session back. Callback results land in a
 * shared Outcome, and a Counter tallies notifications by field. Values read between a call and the
 * next advance show what the call did before it returned.
 */
#include "QRVNShowCore/Session/ShowSession.hpp"

#include "QRVNShowCore/Document/ShowValidationError.hpp"

#include "SchedulerScript.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::CancellationToken;

namespace {

using State = CueExecutionState;
using Field = ShowSession::Field;

// The defaults let a test write {"B"} for an enabled manual cue in the first scene. The scene is
// an index of 0 or 1; a cue with another value matches neither pass of document() and is left out.
struct CueSpec {
    std::string title;
    CueProgression progression = CueProgression::manual();
    bool enabled = true;
    int scene = 0;
};

// A show of scenes in one act, each cue with one scripted action named after the cue, on a real
// scheduler and virtual time.
struct Stage : Script {
    // Kept beside the session so that a test can compare the session's view of holds and active
    // executions with the scheduler's own.
    std::shared_ptr<CueScheduler> scheduler;
    std::shared_ptr<ShowSession> session;
    // Filled by document() and kept between calls, so a cue title keeps its id when a later
    // document drops, adds or moves cues. Without that, a replaced show would look like one with
    // entirely new cues.
    std::map<std::string, UUID> ids;
    // Read only while document() builds a show. A change here reaches a session through a new
    // document, passed to replaceShow() or make().
    std::vector<bool> scenesEnabled = {true, true};

    // Builds both scenes even when one gets no cues. A title not seen before takes its id from its
    // position in the list, so a new title must not stand at a position whose id another title
    // already holds: after A and B, a first C in first place would get A's id.
    ShowDocument document(const std::vector<CueSpec>& cues) {
        ShowDocument show;
        show.id = fixtureID(1);
        ShowAct act{.id = fixtureID(2), .showID = show.id, .title = "Act", .order = SortRank("a"), .isEnabled = true,
                    .notes = {}, .scenes = {}};
        for (int s = 0; s < 2; ++s) {
            Scene scene{.id = fixtureID(10 + s), .actID = act.id, .title = "Scene", .order = SortRank(std::to_string(s)),
                        .isEnabled = scenesEnabled[static_cast<std::size_t>(s)], .notes = {},
                        .triggerMode = SceneTriggerMode::sequential,
                        .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(), .cues = {}};
            int n = 0;
            for (const auto& spec : cues) {
                // Counted before the scene is checked, so numbers run over the whole list and a
                // cue has the same one in both passes. With A in scene 0 and B in scene 1, A gets
                // 101 and B 102, not 101 twice.
                ++n;
                if (spec.scene != s) continue;
                Cue cue;
                cue.id = ids.contains(spec.title) ? ids.at(spec.title) : fixtureID(100 + n);
                ids[spec.title] = cue.id;
                cue.sceneID = scene.id;
                cue.title = spec.title;
                // The title doubles as the rank. The tests list their titles alphabetically, so
                // rank and list position agree.
                cue.order = SortRank(spec.title);
                cue.isEnabled = spec.enabled;
                cue.timing.progression = spec.progression;
                // Unlike the cue's id, the action's id follows the current position: C is 203 in
                // A, B, C but 202 in A, C. Its title is the cue's, which is what ties it to the
                // act scripted under that name.
                cue.actions = {ShowAction{.id = fixtureID(200 + n), .cueID = cue.id, .title = spec.title,
                                          .order = SortRank("a"), .isEnabled = true, .notes = {},
                                          .timing = CueTiming::standard(), .target = ActionTarget::none(),
                                          .concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances,
                                          .failurePolicy = ShowFailurePolicy::holdOnRequiredFailure(),
                                          .payload = ActionPayload::internalCommand("go")}};
                scene.cues.push_back(cue);
            }
            act.scenes.push_back(scene);
        }
        show.acts = {act};
        return show;
    }

    // The document is built here, so ids is filled before a test looks up a title, and with both
    // scenes enabled. The id generator captures this, so the scheduler must not ask for ids once
    // the Stage is gone.
    explicit Stage(const std::vector<CueSpec>& cues) {
        scheduler = std::make_shared<CueScheduler>(clock, registry(), [this] { return counted(nextID++); });
        session = ShowSession::make(document(cues), scheduler);
    }

    // A title that was never in a document makes at() throw, which fails the test instead of
    // comparing with an empty id.
    UUID operator[](const std::string& title) const { return ids.at(title); }
    // The same lookup as an optional, to compare directly with the session's marks, which may be
    // empty.
    std::optional<UUID> id(const std::string& title) const { return ids.at(title); }
    // Throws when the session holds no entry for the cue. A new session has an entry for its next
    // cue alone, so a cue that reads ready here has been written to since.
    State state(const std::string& title) const { return session->executionStates().at(ids.at(title)); }

    // Starts as not ended, which keeps a GO still under way apart from one that ended with no
    // results and no error.
    struct Outcome {
        bool ended = false;
        std::vector<CueExecutionResult> results;
        std::exception_ptr error;
        std::string errorText() const { return error ? ShowSession::renderError(error) : ""; }
    };
    // The outcome is shared with the callback, since a GO that waits for its actions answers long
    // after this returns. A GO turned down by the session's checks has already ended when the
    // outcome comes back.
    std::shared_ptr<Outcome> go(CancellationToken token = {}) {
        auto outcome = std::make_shared<Outcome>();
        session->go(token, [outcome](std::vector<CueExecutionResult> results, std::exception_ptr error) {
            outcome->ended = true;
            outcome->results = std::move(results);
            outcome->error = error;
        });
        return outcome;
    }
};

// The listeners capture this, so a Counter must stay where it was built. The subscriptions are
// declared after the counts and so are destroyed first, while the counts still exist.
struct Counter {
    std::map<Field, int> counts;
    std::vector<ShowSession::Subscription> subscriptions;
    explicit Counter(ShowSession& session) {
        // Walks the fields by number from 0 up to isGoInFlight. A field numbered after that one
        // would get no listener and its count would stay 0.
        for (int f = 0; f <= static_cast<int>(Field::isGoInFlight); ++f) {
            const auto field = static_cast<Field>(f);
            subscriptions.push_back(session.observe(field, [this, field] { ++counts[field]; }));
        }
    }
    // A field that never notified has no entry and reads as 0; at() on it would throw.
    int operator[](Field field) const { return counts.contains(field) ? counts.at(field) : 0; }
};

} // namespace

// Making a session sets the next mark and the selection to the first cue that can run, and writes
// a state for that cue alone.
TEST(ShowSessionTests, ANewSessionMarksTheFirstRunnableCueOrTheEndOfTheShow) {
    Stage stage({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    EXPECT_EQ(stage.session->nextCueID(), stage.id("A"));
    EXPECT_EQ(stage.session->selectedCueID(), stage.id("A"));
    // The outer parentheses keep the macro from splitting its arguments at the commas inside the
    // map.
    EXPECT_EQ(stage.session->executionStates(), (std::map<UUID, State>{{stage["A"], State::next}}));

    Stage off({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    // The Stage's own session was already made with both scenes on, so this change needs a new
    // document and a second session on the same scheduler.
    off.scenesEnabled = {false, true};
    auto firstOff = ShowSession::make(off.document({{"A", CueProgression::manual(), true, 0},
                                                    {"B", CueProgression::manual(), true, 1}}),
                                      off.scheduler);
    // A is enabled itself, but its scene is not, so the first runnable cue is B in the second
    // scene.
    EXPECT_EQ(firstOff->nextCueID(), off.id("B"));
    EXPECT_EQ(firstOff->executionStates(), (std::map<UUID, State>{{off["B"], State::next}}));

    Stage none({{"A", CueProgression::manual(), false, 0}});
    EXPECT_EQ(none.session->nextCueID(), std::nullopt);
    EXPECT_TRUE(none.session->executionStates().empty());
    EXPECT_EQ(none.session->goUnavailableReason(), "End of show");
    EXPECT_FALSE(none.session->canGo());
}

// Reasons are added from the weakest to the strongest, and each stronger one hides those before
// it: the follower's block, then the next cue's own, then the hold.
TEST(ShowSessionTests, GoIsUnavailableForTheFirstReasonThatHolds) {
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(0))}, {"B"}, {"C"}});
    auto& session = *stage.session;
    EXPECT_EQ(session.goUnavailableReason(), std::nullopt);
    // A takes B along, so B's block already counts while A is next, and the text names B as the
    // follower.
    session.setPreflight(CuePreflightState::blocked("Fader down"), stage["B"]);
    EXPECT_EQ(session.goUnavailableReason(), "Automatic follow B is blocked: Fader down");
    // A caution on the next cue neither stops a GO nor hides the follower's block behind it.
    session.setPreflight(CuePreflightState::caution("Check"), stage["A"]);
    EXPECT_EQ(session.goUnavailableReason(), "Automatic follow B is blocked: Fader down");
    session.setPreflight(CuePreflightState::blocked("No file"), stage["A"]);
    EXPECT_EQ(session.goUnavailableReason(), "No file");
    session.holdProgression();
    EXPECT_EQ(session.goUnavailableReason(), "Show progression is held");
    session.resumeProgression();
    // With B next, its block is its own and is given without the follower wording. The hold had to
    // be resumed first, or it would still be the answer.
    session.setNext(stage["B"]);
    EXPECT_EQ(session.goUnavailableReason(), "Fader down");
    // An id that is not in the show leaves no cue to fire, which reads the same as having reached
    // the end.
    session.setNext(fixtureID(999));
    EXPECT_EQ(session.goUnavailableReason(), "End of show");

    // A manual cue takes no follower along, so its follower's preflight does not count.
    Stage manual({{"A"}, {"B"}});
    manual.session->setPreflight(CuePreflightState::blocked("Fader down"), manual["B"]);
    EXPECT_EQ(manual.session->goUnavailableReason(), std::nullopt);
}

// Checks the marks twice: straight after the GO, before time moves, and again when both cues have
// ended.
TEST(ShowSessionTests, GoFiresTheNextCueWithItsFollowerAndMovesTheMarksFirst) {
    Stage stage({{"A", CueProgression::startWithNext(DurationValue(1))}, {"B"}, {"C"}});
    stage.acts["A"] = Act::runs(1);
    stage.acts["B"] = Act::runs(2);
    auto& session = *stage.session;
    const auto outcome = stage.go();
    EXPECT_EQ(session.currentCueID(), stage.id("A"));
    // The mark skips B because this GO takes it along. Stopping at B would let the next GO fire it
    // a second time.
    EXPECT_EQ(session.nextCueID(), stage.id("C"));
    EXPECT_EQ(stage.state("C"), State::next);
    // Even laid end to end, A's run of 1, the offset of 1 and B's run of 2 make 4, so an advance
    // of 5 covers both cues.
    stage.time.advance(5);
    ASSERT_TRUE(outcome->ended);
    EXPECT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(outcome->results.size(), 2u);
    // The current mark named A while the GO was under way and passes to the follower once that has
    // completed too.
    EXPECT_EQ(session.currentCueID(), stage.id("B"));
    EXPECT_EQ(stage.state("A"), State::done);
    EXPECT_EQ(stage.state("B"), State::done);
    EXPECT_EQ(stage.state("C"), State::next);
    EXPECT_TRUE(session.runningCueIDs().empty());

    // The last cue: nothing is next afterwards.
    stage.go();
    stage.time.advance(1);
    EXPECT_EQ(session.nextCueID(), std::nullopt);
    EXPECT_EQ(session.goUnavailableReason(), "End of show");
}

TEST(ShowSessionTests, AManualGoMovesTheNextMarkOnlyOneCue) {
    Stage stage({{"A"}, {"B"}});
    stage.go();
    EXPECT_EQ(stage.session->nextCueID(), stage.id("B"));
    stage.time.advance(1);
    // One call means that A's action alone ran: B was marked next but not fired.
    EXPECT_EQ(stage.calls.size(), 1u);
}

// Unlike a GO that fails the session's own checks, this one gets as far as the scheduler, whose
// refusal is kept as the last error.
TEST(ShowSessionTests, AGoWhileHeldPutsTheMarksBackAndKeepsTheError) {
    Stage stage({{"A"}, {"B"}});
    stage.session->holdProgression();
    const auto outcome = stage.go();
    stage.time.advance(1);
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->errorText(), "showHeld");
    EXPECT_EQ(stage.session->currentCueID(), std::nullopt);
    EXPECT_EQ(stage.session->nextCueID(), stage.id("A"));
    EXPECT_EQ(stage.state("A"), State::next);
    // B had no state in the new session. Its ready entry is left from being marked next by the GO
    // and then unmarked when the marks went back.
    EXPECT_EQ(stage.state("B"), State::ready);
    EXPECT_EQ(stage.session->lastError(), "showHeld");
}

// A required action that failed holds the scheduler: the session shows the hold (GO isn't
// available) and takes the resume that lets the show go on.
TEST(ShowSessionTests, TheSchedulersOwnHoldIsShownAndResumedThroughTheSession) {
    Stage stage({{"A"}, {"B"}});
    stage.acts["A"] = Act::fails(1, "Projector off");
    const auto outcome = stage.go();
    // A fails at 1, so by 2 the GO has ended and the hold is in place.
    stage.time.advance(2);
    ASSERT_TRUE(outcome->ended);
    EXPECT_TRUE(stage.scheduler->isProgressionHeld());
    EXPECT_TRUE(stage.session->isHeld());
    EXPECT_EQ(stage.session->goUnavailableReason(), "Show progression is held");
    // The failure also put A back as next, so after the resume a GO would try the same cue again.
    EXPECT_EQ(stage.session->nextCueID(), stage.id("A"));
    stage.session->resumeProgression();
    EXPECT_FALSE(stage.scheduler->isProgressionHeld());
    EXPECT_FALSE(stage.session->isHeld());
    EXPECT_TRUE(stage.session->canGo());
}

// The next cue may sit in a disabled scene (after a replacement): GO is refused, saying so, fires
// nothing, and leaves the marks where they were.
TEST(ShowSessionTests, ANextCueInADisabledSceneIsRefusedWithTheMarksUnmoved) {
    Stage stage({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    // B is made next while its scene is still enabled. The replacement keeps the mark because B is
    // still in the show, and that is how a next cue comes to sit in a disabled scene.
    stage.session->setNext(stage["B"]);
    stage.scenesEnabled = {true, false};
    stage.session->replaceShow(
        stage.document({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}}));
    EXPECT_EQ(stage.session->goUnavailableReason(), "Next cue is disabled");
    const auto outcome = stage.go();
    // No time has run since the GO, so the refusal was answered inside the call.
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->errorText(), "disabledNext(" + stage["B"].string() + ")");
    EXPECT_EQ(stage.session->nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.session->currentCueID(), std::nullopt);
    EXPECT_FALSE(stage.session->isGoInFlight());
    EXPECT_TRUE(stage.calls.empty());
}

// An All Stop between the cues of a start-after-this pair puts the follower next, so the next GO
// never skips a cue that never ran.
TEST(ShowSessionTests, AnAllStopBetweenAStartAfterThisPairPutsTheFollowerNext) {
    // A ends at 1 and B is due 5 later, at 6. The stop at 2 falls into that wait, when no action
    // is running.
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(5))}, {"B"}, {"C"}});
    stage.acts["A"] = Act::runs(1);
    const auto outcome = stage.go();
    stage.time.advance(2);
    // The GO moved the mark past B at once, since it meant to take B along.
    EXPECT_EQ(stage.session->nextCueID(), stage.id("C"));
    // The follower's accepted entry marks it next while the next mark names another cue.
    EXPECT_EQ(stage.state("B"), State::next);
    stage.session->allStop(true, [](std::size_t, std::exception_ptr) {});
    // Runs to 12, well past the 6 at which B was due.
    stage.time.advance(10);
    ASSERT_TRUE(outcome->ended);
    EXPECT_TRUE(outcome->error);
    // A completed before the stop, so it stays current and just the follower's part of the GO is
    // taken back.
    EXPECT_EQ(stage.session->currentCueID(), stage.id("A"));
    EXPECT_EQ(stage.session->nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.state("B"), State::next);
    EXPECT_EQ(stage.state("C"), State::ready);
}

// Two executions of one cue share one state and one place in the running list, so the end of the
// first must not clear either.
TEST(ShowSessionTests, ACueFiredTwiceStaysRunningUntilItsLastExecutionEnds) {
    Stage stage({{"A"}, {"B"}});
    // An act ended by hand lets the test choose which execution ends first and look at the session
    // in between.
    stage.acts["B"] = Act::byHandOnly();
    stage.session->fireCue(stage["B"], {}, [](auto, auto) {});
    stage.session->fireCue(stage["B"], {}, [](auto, auto) {});
    stage.time.runUntilIdle();
    ASSERT_EQ(stage.calls.size(), 2u);
    stage.calls[0]->end(ActionOutcome::success());
    stage.time.runUntilIdle();
    EXPECT_EQ(stage.state("B"), State::running);
    // B is listed once although two executions of it are running.
    EXPECT_EQ(stage.session->runningCueIDs(), std::vector<UUID>{stage["B"]});
    stage.calls[1]->end(ActionOutcome::success());
    stage.time.runUntilIdle();
    EXPECT_EQ(stage.state("B"), State::done);
    EXPECT_TRUE(stage.session->runningCueIDs().empty());
    // Firing a cue out of sequence makes it the current one.
    EXPECT_EQ(stage.session->currentCueID(), stage.id("B"));

    std::exception_ptr refused;
    // The answer comes before fireCue() returns: the next line reads it without running the clock.
    stage.session->fireCue(fixtureID(999), {}, [&](auto, std::exception_ptr error) { refused = error; });
    EXPECT_EQ(ShowSession::renderError(refused), "cueNotFound(" + fixtureID(999).string() + ")");
}

TEST(ShowSessionTests, ReplacingTheShowKeepsWhatStaysAndNotifiesOnlyWhatChanged) {
    Stage stage({{"A"}, {"B"}, {"C"}});
    auto& session = *stage.session;
    session.setNext(stage["B"]);
    // Built after setNext() so that the change of the next mark is not counted.
    Counter counter(session);

    // An equal document: only the in-place writes (the running list, the next cue's state) tell.
    session.replaceShow(session.show());
    for (int f = 0; f <= static_cast<int>(Field::isGoInFlight); ++f) {
        const auto field = static_cast<Field>(f);
        const bool inPlace = field == Field::runningCueIDs || field == Field::executionStates;
        EXPECT_EQ(counter[field], inPlace ? 1 : 0) << "field " << f;
    }

    ShowDocument broken = session.show();
    // Repeating the act repeats its id and those of its scenes and cues, which validation rejects.
    // The throw must come before anything is written, so B is still next.
    broken.acts.push_back(broken.acts.front());
    EXPECT_THROW(session.replaceShow(broken), ShowValidationError);
    EXPECT_EQ(session.nextCueID(), stage.id("B"));

    // The next cue goes: the first runnable cue is next, and the removed cue's state is gone.
    session.replaceShow(stage.document({{"A"}, {"C"}}));
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
    // C stays in the show but has no entry, as it was never marked or run.
    EXPECT_EQ(session.executionStates(), (std::map<UUID, State>{{stage["A"], State::next}}));
    // Of three replacements one counts: the equal document changed nothing and the broken one
    // threw.
    EXPECT_EQ(counter[Field::show], 1);
}

TEST(ShowSessionTests, SettersNotifyOnlyOnChangeAndInPlaceWritesAlways) {
    Stage stage({{"A"}, {"B"}});
    auto& session = *stage.session;
    Counter counter(session);
    // A was selected when the session was made, so this is no change.
    session.selectCue(stage["A"]);
    EXPECT_EQ(counter[Field::selectedCueID], 0);
    session.selectCue(std::nullopt);
    session.selectCue(fixtureID(999));
    EXPECT_EQ(counter[Field::selectedCueID], 2);
    // The selected id is kept as given even when no cue has it; looking up the cue then gives
    // nothing.
    EXPECT_EQ(session.selectedCue(), std::nullopt);
    // Each call writes into the map of states, so the same value set twice notifies twice, whereas
    // a second hold below finds the flag already set and stays silent.
    session.setPreflight(CuePreflightState::ready(), stage["A"]);
    session.setPreflight(CuePreflightState::ready(), stage["A"]);
    EXPECT_EQ(counter[Field::preflightStates], 2);
    session.holdProgression();
    session.holdProgression();
    EXPECT_EQ(counter[Field::isHeld], 1);
    // With no current cue there is nothing to clear, and that is an error, not a silent return.
    EXPECT_THROW(session.clearCurrentCue(), ShowSessionError);
    {
        Counter ended(session);
    }
    session.resumeProgression(); // the ended counter's listeners are gone
    // One for the hold and one for the resume; the repeated hold added nothing.
    EXPECT_EQ(counter[Field::isHeld], 2);
}

// A second GO during the first one's wait owns the marks: whether the first then completes or
// fails, the current and next cue stay as the second set them.
TEST(ShowSessionTests, OnlyTheLatestOfTwoOverlappingGosMovesTheMarks) {
    for (const bool firstFails : {false, true}) {
        SCOPED_TRACE(firstFails ? "the first GO fails" : "the first GO completes");
        Stage stage({{"A"}, {"B"}, {"C"}});
        // A ends at 5 and B at 1, so the later GO ends first and the earlier one reports when the
        // marks are no longer its own.
        stage.acts["A"] = firstFails ? Act::fails(5, "Projector off") : Act::runs(5);
        stage.acts["B"] = Act::runs(1);
        auto& session = *stage.session;
        const auto first = stage.go();
        // The first GO already moved the next mark to B, so this one fires B and moves the mark to
        // C.
        const auto second = stage.go();
        EXPECT_EQ(session.currentCueID(), stage.id("B"));
        EXPECT_EQ(session.nextCueID(), stage.id("C"));
        stage.time.advance(1);
        ASSERT_TRUE(second->ended);
        EXPECT_FALSE(second->error) << second->errorText();
        EXPECT_EQ(session.currentCueID(), stage.id("B"));

        stage.time.advance(5);
        ASSERT_TRUE(first->ended);
        EXPECT_EQ(static_cast<bool>(first->error), firstFails);
        EXPECT_EQ(session.currentCueID(), stage.id("B"));
        EXPECT_EQ(session.nextCueID(), stage.id("C"));
        // A keeps its failed state here. Had its GO still owned the marks, A would have been put
        // back as next.
        EXPECT_EQ(stage.state("A"), firstFails ? State::failed : State::done);
        EXPECT_EQ(stage.state("B"), State::done);
        EXPECT_EQ(stage.state("C"), State::next);
        // Owning the marks does not matter for the error: the failure of the overtaken GO is still
        // recorded.
        EXPECT_EQ(session.lastError(), firstFails ? std::optional(first->errorText()) : std::nullopt);
    }
}

// A ends at 1 and B, following at once, fails at 2. Only the part that failed is taken back, so
// the next GO does not repeat A.
TEST(ShowSessionTests, AFollowerThatFailsAfterItsCueCompletedIsNextAgain) {
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(0))}, {"B"}, {"C"}});
    stage.acts["A"] = Act::runs(1);
    stage.acts["B"] = Act::fails(1, "Projector off");
    auto& session = *stage.session;
    const auto outcome = stage.go();
    EXPECT_EQ(session.nextCueID(), stage.id("C"));
    stage.time.advance(5);
    ASSERT_TRUE(outcome->ended);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(session.currentCueID(), stage.id("A"));
    EXPECT_EQ(session.nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.state("A"), State::done);
    // Being next again replaces the failed state, so the failure itself is found in the last
    // error.
    EXPECT_EQ(stage.state("B"), State::next);
    EXPECT_EQ(stage.state("C"), State::ready);
    EXPECT_EQ(session.lastError(), outcome->errorText());
    EXPECT_NE(session.lastError(), std::nullopt);
}

TEST(ShowSessionTests, ACancelledGoPutsTheMarksBackAndClearsTheLastError) {
    Stage stage({{"A"}, {"B"}});
    stage.acts["A"] = Act::byHandOnly();
    auto& session = *stage.session;
    // An unconfirmed All Stop plants an error, without which the clearing below could not be seen.
    session.allStop(false, [](std::size_t, std::exception_ptr) {});
    stage.time.runUntilIdle();
    ASSERT_NE(session.lastError(), std::nullopt);

    QRVNSupport::CancellationSource cancel;
    const auto outcome = stage.go(cancel.token());
    // A ends only by hand, so running until idle leaves it under way, with the marks already
    // moved.
    stage.time.runUntilIdle();
    EXPECT_EQ(stage.state("A"), State::running);
    EXPECT_EQ(session.currentCueID(), stage.id("A"));
    EXPECT_EQ(session.nextCueID(), stage.id("B"));
    cancel.cancel();
    stage.time.runUntilIdle();
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->errorText(), "Execution cancelled");
    // Cancelling is told to the caller but not kept as an error, and the older one goes as well.
    EXPECT_EQ(session.lastError(), std::nullopt);
    EXPECT_EQ(session.currentCueID(), std::nullopt);
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
    EXPECT_EQ(stage.state("A"), State::next);
    EXPECT_EQ(stage.state("B"), State::ready);
    EXPECT_TRUE(session.runningCueIDs().empty());
}

// The counter is unsigned, so the GO after the largest value is numbered 0. The latest GO has to
// be recognised by an equal number: compared by size, the largest would seem newer than 0.
TEST(ShowSessionTests, AGoAcrossTheWrapOfTheGoSequenceWorksLikeAnyOther) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

    // The GO that wraps to 0 is still the latest, so its failure puts the marks back.
    Stage alone({{"A"}, {"B"}});
    alone.acts["A"] = Act::fails(1, "Projector off");
    alone.session->setGoSequenceForTesting(largest);
    const auto wrapped = alone.go();
    EXPECT_EQ(alone.session->goSequence(), 0u);
    alone.time.advance(2);
    ASSERT_TRUE(wrapped->ended);
    EXPECT_EQ(alone.session->currentCueID(), std::nullopt);
    EXPECT_EQ(alone.session->nextCueID(), alone.id("A"));

    // A GO at the largest value is overtaken by the one at 0: its late failure moves nothing.
    Stage pair({{"A"}, {"B"}, {"C"}});
    pair.acts["A"] = Act::fails(5, "Projector off");
    pair.acts["B"] = Act::runs(1);
    // One below the largest, so that the first GO takes the largest value and the second wraps to
    // 0.
    pair.session->setGoSequenceForTesting(largest - 1);
    const auto first = pair.go();
    EXPECT_EQ(pair.session->goSequence(), largest);
    const auto second = pair.go();
    EXPECT_EQ(pair.session->goSequence(), 0u);
    // Covers B's end at 1 and A's late failure at 5.
    pair.time.advance(6);
    ASSERT_TRUE(first->ended && second->ended);
    EXPECT_TRUE(first->error);
    EXPECT_FALSE(second->error) << second->errorText();
    EXPECT_EQ(pair.session->currentCueID(), pair.id("B"));
    EXPECT_EQ(pair.session->nextCueID(), pair.id("C"));
}

// Executions go on with the snapshot they took; what they report after their cue left the show is
// still written under its id.
TEST(ShowSessionTests, ACueRemovedWhileRunningGetsItsLateTerminalState) {
    Stage stage({{"A"}, {"B"}, {"C"}});
    stage.acts["B"] = Act::byHandOnly();
    auto& session = *stage.session;
    bool fired = false;
    std::exception_ptr fireError;
    // The callback writes to locals of the test, so the cue has to end before the test returns;
    // finish() below sees to that.
    session.fireCue(stage["B"], {}, [&](auto, std::exception_ptr error) {
        fired = true;
        fireError = error;
    });
    stage.time.runUntilIdle();
    ASSERT_EQ(stage.state("B"), State::running);
    ASSERT_EQ(session.currentCueID(), stage.id("B"));

    session.replaceShow(stage.document({{"A"}, {"C"}}));
    // The replacement drops the state, the running entry and the current mark of B, although its
    // execution goes on.
    EXPECT_FALSE(session.executionStates().contains(stage["B"]));
    EXPECT_TRUE(session.runningCueIDs().empty());
    EXPECT_EQ(session.currentCueID(), std::nullopt);

    // Taken after the replacement, so the one entry added below can only come from the end of B.
    const std::size_t historyBefore = session.history().size();
    stage.finish("B");
    stage.time.runUntilIdle();
    ASSERT_TRUE(fired);
    EXPECT_FALSE(fireError);
    // The entry removed by the replacement is written anew, while the running list and the current
    // mark stay empty.
    EXPECT_EQ(stage.state("B"), State::done);
    EXPECT_TRUE(session.runningCueIDs().empty());
    EXPECT_EQ(session.currentCueID(), std::nullopt);
    ASSERT_EQ(session.history().size(), historyBefore + 1);
    EXPECT_EQ(session.history().back().cueID, stage["B"]);
    EXPECT_EQ(session.history().back().phase, ExecutionPhase::completed);
    // Firing B out of sequence never moved the next mark, and A stayed in the show.
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
}

// These checks answer before the marks move and before the GO takes a number, so there is nothing
// to put back.
TEST(ShowSessionTests, AGoRefusedByItsChecksMovesNothingAndLeavesTheLastError) {
    Stage stage({{"A", CueProgression::startWithNext(DurationValue(0))}, {"B"}, {"C"}});
    auto& session = *stage.session;
    // Gives the session an error beforehand, to show that a refused GO neither replaces nor clears
    // it.
    session.allStop(false, [](std::size_t, std::exception_ptr) {});
    stage.time.runUntilIdle();
    const auto lastError = session.lastError();
    ASSERT_EQ(lastError, "allStopConfirmationRequired");

    struct Row {
        const char* name;
        std::string blocked; // the cue whose preflight is blocked
        std::string error;
    };
    for (const auto& row : std::vector<Row>{
             {"the next cue", "A", "blockedNext(" + stage["A"].string() + ", reason: \"No file\")"},
             {"the follower it takes along", "B", "blockedNext(" + stage["B"].string() + ", reason: \"No file\")"},
         }) {
        SCOPED_TRACE(row.name);
        // Preflight states last from one row to the next, so both cues are set to ready before the
        // row's own is blocked.
        session.setPreflight(CuePreflightState::ready(), stage["A"]);
        session.setPreflight(CuePreflightState::ready(), stage["B"]);
        session.setPreflight(CuePreflightState::blocked("No file"), stage[row.blocked]);
        const auto outcome = stage.go();
        ASSERT_TRUE(outcome->ended);
        EXPECT_EQ(outcome->errorText(), row.error);
        EXPECT_EQ(session.nextCueID(), stage.id("A"));
        EXPECT_EQ(session.currentCueID(), std::nullopt);
        EXPECT_EQ(stage.state("A"), State::next);
        EXPECT_FALSE(session.isGoInFlight());
        EXPECT_EQ(session.lastError(), lastError);
        // The sequence still stands at 0, so a refused GO cannot take the marks from one that is
        // under way.
        EXPECT_EQ(session.goSequence(), 0u);
        // Lets anything wrongly scheduled come out before the calls are checked.
        stage.time.runUntilIdle();
        EXPECT_TRUE(stage.calls.empty());
    }

    // A manual cue takes no follower along, so a blocked follower does not hold it back.
    Stage manual({{"A"}, {"B"}});
    manual.session->setPreflight(CuePreflightState::blocked("No file"), manual["B"]);
    const auto outcome = manual.go();
    manual.time.runUntilIdle();
    ASSERT_TRUE(outcome->ended);
    EXPECT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(manual.session->currentCueID(), manual.id("A"));
}

// The first GO completes, so there is a current cue to return to: the marks go back to A and B,
// not to an empty current mark.
TEST(ShowSessionTests, AFailedGoPutsBackTheMarksItMovedAndTheCueItMadeNextIsReadyAgain) {
    Stage stage({{"A"}, {"B"}, {"C"}});
    stage.acts["B"] = Act::fails(1, "Projector off");
    auto& session = *stage.session;
    stage.go();
    stage.time.advance(1);
    ASSERT_EQ(session.currentCueID(), stage.id("A"));

    const auto outcome = stage.go();
    EXPECT_EQ(session.currentCueID(), stage.id("B"));
    // C is marked next for the length of this GO, which is why it must read ready after the
    // failure.
    EXPECT_EQ(session.nextCueID(), stage.id("C"));
    stage.time.advance(2);
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->errorText(), session.lastError());
    EXPECT_NE(session.lastError(), std::nullopt);
    EXPECT_EQ(session.currentCueID(), stage.id("A"));
    EXPECT_EQ(session.nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.state("A"), State::done);
    EXPECT_EQ(stage.state("B"), State::next);
    EXPECT_EQ(stage.state("C"), State::ready);
}

TEST(ShowSessionTests, FiringOutOfSequenceNeedsACueOfTheShowThatCanRun) {
    Stage stage({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    stage.scenesEnabled = {true, false};
    stage.session->replaceShow(
        stage.document({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}}));
    // With the show held as well, the answers below still speak of the cue, so the checks on the
    // cue come before the hold.
    stage.session->holdProgression();
    const auto fired = [&](const UUID& id) {
        std::string text = "not answered";
        // The text is captured by reference and returned straight away, so this works only for a
        // cue refused before fireCue() returns. A later answer would leave "not answered" and then
        // write to a local that is gone.
        stage.session->fireCue(id, {}, [&](auto, std::exception_ptr error) { text = ShowSession::renderError(error); });
        return text;
    };
    EXPECT_EQ(fired(stage["B"]), "cueNotRunnable(" + stage["B"].string() + ")");
    EXPECT_EQ(fired(fixtureID(999)), "cueNotFound(" + fixtureID(999).string() + ")");
    stage.time.runUntilIdle();
    EXPECT_TRUE(stage.calls.empty());
}

TEST(ShowSessionTests, HoldClearStopAndAllStopChangeOnlyWhatTheyOwn) {
    Stage stage({{"A"}, {"B"}});
    stage.acts["B"] = Act::byHandOnly();
    auto& session = *stage.session;

    // Held, a GO fails; resuming clears the hold and the error it left.
    session.holdProgression();
    EXPECT_EQ(session.goUnavailableReason(), "Show progression is held");
    stage.go();
    stage.time.runUntilIdle();
    ASSERT_EQ(session.lastError(), "showHeld");
    session.resumeProgression();
    EXPECT_FALSE(session.isHeld());
    EXPECT_EQ(session.lastError(), std::nullopt);

    // Clearing a running current cue forgets the mark only.
    session.fireCue(stage["B"], {}, [](auto, auto) {});
    stage.time.runUntilIdle();
    ASSERT_EQ(session.currentCueID(), stage.id("B"));
    // Returns the id it cleared. The execution is not touched, so B goes on running and stays in
    // the list.
    EXPECT_EQ(session.clearCurrentCue(), stage["B"]);
    EXPECT_EQ(session.currentCueID(), std::nullopt);
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
    EXPECT_EQ(stage.state("B"), State::running);
    EXPECT_EQ(session.runningCueIDs(), std::vector<UUID>{stage["B"]});

    // A stop of nothing running answers false and refreshes the list; a real one ends the cue.
    ASSERT_EQ(session.activeExecutions().size(), 1u);
    // Stopping goes by the id of the execution, not of the cue, as one cue may have several
    // running.
    const UUID execution = session.activeExecutions().front().id;
    // Optional, so that no answer yet differs from an answer of false.
    std::optional<bool> found;
    session.stopExecution(fixtureID(998), [&](bool answer) { found = answer; });
    stage.time.runUntilIdle();
    EXPECT_EQ(found, false);
    EXPECT_EQ(session.activeExecutions().size(), 1u);
    session.stopExecution(execution, [&](bool answer) { found = answer; });
    stage.time.runUntilIdle();
    EXPECT_EQ(found, true);
    EXPECT_TRUE(session.activeExecutions().empty());
    EXPECT_EQ(stage.state("B"), State::stopped);
    EXPECT_TRUE(session.runningCueIDs().empty());

    // All Stop unconfirmed fails and says so; confirmed with nothing running stops none and clears it.
    std::exception_ptr refused;
    session.allStop(false, [&](std::size_t, std::exception_ptr error) { refused = error; });
    stage.time.runUntilIdle();
    EXPECT_EQ(ShowSession::renderError(refused), "allStopConfirmationRequired");
    EXPECT_EQ(session.lastError(), "allStopConfirmationRequired");
    std::optional<std::size_t> stopped;
    session.allStop(true, [&](std::size_t count, std::exception_ptr error) {
        EXPECT_FALSE(error);
        stopped = count;
    });
    stage.time.runUntilIdle();
    // B's execution was stopped above, so none is left to count.
    EXPECT_EQ(stopped, 0u);
    EXPECT_EQ(session.lastError(), std::nullopt);
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
    // A confirmed All Stop does not hold the show.
    EXPECT_FALSE(session.isHeld());
}

// An empty next mark has two meanings that a replacement must tell apart: the show has been played
// to its end, or it never had a cue to run.
TEST(ShowSessionTests, AReplacementMovesTheMarksOnlyWhereTheirCuesWentOrNoneWereSet) {
    // The end of the show reached: a cue added after it does not become next.
    Stage ended({{"A"}});
    ended.go();
    ended.time.runUntilIdle();
    ASSERT_EQ(ended.session->nextCueID(), std::nullopt);
    ended.session->replaceShow(ended.document({{"A"}, {"B"}}));
    EXPECT_EQ(ended.session->nextCueID(), std::nullopt);
    EXPECT_EQ(ended.session->currentCueID(), ended.id("A"));

    // A show that had nothing to run: its first runnable cue is next; the selection stays none.
    Stage empty({{"A", CueProgression::manual(), false}});
    // Nothing could run, so no cue was selected when the session was made, and the replacement
    // leaves that as it is.
    ASSERT_EQ(empty.session->selectedCueID(), std::nullopt);
    empty.session->replaceShow(empty.document({{"A", CueProgression::manual(), false}, {"B"}}));
    EXPECT_EQ(empty.session->nextCueID(), empty.id("B"));
    EXPECT_EQ(empty.state("B"), State::next);
    EXPECT_EQ(empty.session->selectedCueID(), std::nullopt);

    // The current cue goes, the next stays and is marked next again; a selection of a removed cue
    // moves to the first runnable cue.
    Stage kept({{"A"}, {"B"}, {"C"}});
    auto& session = *kept.session;
    kept.go();
    kept.time.runUntilIdle();
    ASSERT_EQ(session.currentCueID(), kept.id("A"));
    ASSERT_EQ(session.nextCueID(), kept.id("B"));
    // Selects the cue about to be removed; otherwise the selection would not show whether it
    // moves.
    session.selectCue(kept["A"]);
    session.replaceShow(kept.document({{"B"}, {"C"}}));
    EXPECT_EQ(session.currentCueID(), std::nullopt);
    EXPECT_EQ(session.nextCueID(), kept.id("B"));
    EXPECT_EQ(kept.state("B"), State::next);
    // With A gone, B is the first runnable cue as well as the next one.
    EXPECT_EQ(session.selectedCueID(), kept.id("B"));
    EXPECT_FALSE(session.executionStates().contains(kept["A"]));
}

// An execution that told its end leaves the active list at once, and a stop of it isn't accepted.
TEST(ShowSessionTests, AnEndedExecutionLeavesTheActiveList) {
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(0))}, {"B"}});
    stage.acts["A"] = Act::runs(1);
    stage.acts["B"] = Act::byHandOnly();
    auto& session = *stage.session;
    stage.go();
    // A ends at 1 and B follows without a delay, so at 2 B is running and waits to be ended by
    // hand.
    stage.time.advance(2);
    // A ended, its follower runs: only the follower's execution is active.
    ASSERT_EQ(session.activeExecutions().size(), 1u);
    EXPECT_EQ(session.activeExecutions().front().cueID, stage["B"]);
    // The session lists the scheduler's own execution id, the one a stop has to name.
    EXPECT_EQ(session.activeExecutions().front().id, stage.scheduler->activeCueExecutions().front().id);
    stage.finish("B");
    stage.time.runUntilIdle();
    EXPECT_TRUE(session.activeExecutions().empty());
    EXPECT_TRUE(stage.scheduler->activeCueExecutions().empty());
}

TEST(ShowSessionMaking, ASessionIsMadeOnlyThroughMake) {
    // make() wires the scheduler's listener the session depends on; a session built any other way
    // would list ended executions as active.
    EXPECT_FALSE((std::is_constructible_v<QRVNShowCore::ShowSession, QRVNShowCore::ShowDocument,
                                          std::shared_ptr<QRVNShowCore::CueScheduler>>));
}
