#include "QRVNShowCore/Session/ShowSession.hpp"

#include "QRVNShowCore/Document/ShowValidationError.hpp"

#include "SchedulerScript.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::CancellationToken;

namespace {

using State = CueExecutionState;
using Field = ShowSession::Field;

struct CueSpec {
    std::string title;
    CueProgression progression = CueProgression::manual();
    bool enabled = true;
    int scene = 0;
};

// A show of scenes in one act, each cue with one scripted action named after the cue, on a real
// scheduler and virtual time.
struct Stage : Script {
    std::shared_ptr<CueScheduler> scheduler;
    std::shared_ptr<ShowSession> session;
    std::map<std::string, UUID> ids;
    std::vector<bool> scenesEnabled = {true, true};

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
                ++n;
                if (spec.scene != s) continue;
                Cue cue;
                cue.id = ids.contains(spec.title) ? ids.at(spec.title) : fixtureID(100 + n);
                ids[spec.title] = cue.id;
                cue.sceneID = scene.id;
                cue.title = spec.title;
                cue.order = SortRank(spec.title);
                cue.isEnabled = spec.enabled;
                cue.timing.progression = spec.progression;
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

    explicit Stage(const std::vector<CueSpec>& cues) {
        scheduler = std::make_shared<CueScheduler>(clock, registry(), [this] { return counted(nextID++); });
        session = ShowSession::make(document(cues), scheduler);
    }

    UUID operator[](const std::string& title) const { return ids.at(title); }
    std::optional<UUID> id(const std::string& title) const { return ids.at(title); }
    State state(const std::string& title) const { return session->executionStates().at(ids.at(title)); }

    struct Outcome {
        bool ended = false;
        std::vector<CueExecutionResult> results;
        std::exception_ptr error;
        std::string errorText() const { return error ? ShowSession::renderError(error) : ""; }
    };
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

struct Counter {
    std::map<Field, int> counts;
    std::vector<ShowSession::Subscription> subscriptions;
    explicit Counter(ShowSession& session) {
        for (int f = 0; f <= static_cast<int>(Field::isGoInFlight); ++f) {
            const auto field = static_cast<Field>(f);
            subscriptions.push_back(session.observe(field, [this, field] { ++counts[field]; }));
        }
    }
    int operator[](Field field) const { return counts.contains(field) ? counts.at(field) : 0; }
};

} // namespace

TEST(ShowSessionTests, ANewSessionMarksTheFirstRunnableCueOrTheEndOfTheShow) {
    Stage stage({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    EXPECT_EQ(stage.session->nextCueID(), stage.id("A"));
    EXPECT_EQ(stage.session->selectedCueID(), stage.id("A"));
    EXPECT_EQ(stage.session->executionStates(), (std::map<UUID, State>{{stage["A"], State::next}}));

    Stage off({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    off.scenesEnabled = {false, true};
    auto firstOff = ShowSession::make(off.document({{"A", CueProgression::manual(), true, 0},
                                                    {"B", CueProgression::manual(), true, 1}}),
                                      off.scheduler);
    EXPECT_EQ(firstOff->nextCueID(), off.id("B"));
    EXPECT_EQ(firstOff->executionStates(), (std::map<UUID, State>{{off["B"], State::next}}));

    Stage none({{"A", CueProgression::manual(), false, 0}});
    EXPECT_EQ(none.session->nextCueID(), std::nullopt);
    EXPECT_TRUE(none.session->executionStates().empty());
    EXPECT_EQ(none.session->goUnavailableReason(), "End of show");
    EXPECT_FALSE(none.session->canGo());
}

TEST(ShowSessionTests, GoIsUnavailableForTheFirstReasonThatHolds) {
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(0))}, {"B"}, {"C"}});
    auto& session = *stage.session;
    EXPECT_EQ(session.goUnavailableReason(), std::nullopt);
    session.setPreflight(CuePreflightState::blocked("Fader down"), stage["B"]);
    EXPECT_EQ(session.goUnavailableReason(), "Automatic follow B is blocked: Fader down");
    session.setPreflight(CuePreflightState::caution("Check"), stage["A"]);
    EXPECT_EQ(session.goUnavailableReason(), "Automatic follow B is blocked: Fader down");
    session.setPreflight(CuePreflightState::blocked("No file"), stage["A"]);
    EXPECT_EQ(session.goUnavailableReason(), "No file");
    session.holdProgression();
    EXPECT_EQ(session.goUnavailableReason(), "Show progression is held");
    session.resumeProgression();
    session.setNext(stage["B"]);
    EXPECT_EQ(session.goUnavailableReason(), "Fader down");
    session.setNext(fixtureID(999));
    EXPECT_EQ(session.goUnavailableReason(), "End of show");

    // A manual cue takes no follower along, so its follower's preflight does not count.
    Stage manual({{"A"}, {"B"}});
    manual.session->setPreflight(CuePreflightState::blocked("Fader down"), manual["B"]);
    EXPECT_EQ(manual.session->goUnavailableReason(), std::nullopt);
}

TEST(ShowSessionTests, GoFiresTheNextCueWithItsFollowerAndMovesTheMarksFirst) {
    Stage stage({{"A", CueProgression::startWithNext(DurationValue(1))}, {"B"}, {"C"}});
    stage.acts["A"] = Act::runs(1);
    stage.acts["B"] = Act::runs(2);
    auto& session = *stage.session;
    const auto outcome = stage.go();
    EXPECT_EQ(session.currentCueID(), stage.id("A"));
    EXPECT_EQ(session.nextCueID(), stage.id("C"));
    EXPECT_EQ(stage.state("C"), State::next);
    stage.time.advance(5);
    ASSERT_TRUE(outcome->ended);
    EXPECT_FALSE(outcome->error) << outcome->errorText();
    EXPECT_EQ(outcome->results.size(), 2u);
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
    EXPECT_EQ(stage.calls.size(), 1u);
}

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
    EXPECT_EQ(stage.state("B"), State::ready);
    EXPECT_EQ(stage.session->lastError(), "showHeld");
}

// A required action that failed held the scheduler, yet the session said GO was available and
// refused the resume that would have let the show go on.
TEST(ShowSessionTests, TheSchedulersOwnHoldIsShownAndResumedThroughTheSession) {
    Stage stage({{"A"}, {"B"}});
    stage.acts["A"] = Act::fails(1, "Projector off");
    const auto outcome = stage.go();
    stage.time.advance(2);
    ASSERT_TRUE(outcome->ended);
    EXPECT_TRUE(stage.scheduler->isProgressionHeld());
    EXPECT_TRUE(stage.session->isHeld());
    EXPECT_EQ(stage.session->goUnavailableReason(), "Show progression is held");
    EXPECT_EQ(stage.session->nextCueID(), stage.id("A"));
    stage.session->resumeProgression();
    EXPECT_FALSE(stage.scheduler->isProgressionHeld());
    EXPECT_FALSE(stage.session->isHeld());
    EXPECT_TRUE(stage.session->canGo());
}

// The next cue could sit in a disabled scene (after a replacement); GO fired it and the marks ran
// past the scene.
TEST(ShowSessionTests, ANextCueInADisabledSceneIsRefusedWithTheMarksUnmoved) {
    Stage stage({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}});
    stage.session->setNext(stage["B"]);
    stage.scenesEnabled = {true, false};
    stage.session->replaceShow(
        stage.document({{"A", CueProgression::manual(), true, 0}, {"B", CueProgression::manual(), true, 1}}));
    EXPECT_EQ(stage.session->goUnavailableReason(), "Next cue is disabled");
    const auto outcome = stage.go();
    ASSERT_TRUE(outcome->ended);
    EXPECT_EQ(outcome->errorText(), "disabledNext(" + stage["B"].string() + ")");
    EXPECT_EQ(stage.session->nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.session->currentCueID(), std::nullopt);
    EXPECT_FALSE(stage.session->isGoInFlight());
    EXPECT_TRUE(stage.calls.empty());
}

// An All Stop between the cues of a start-after-this pair left the follower behind the next mark,
// so the next GO skipped a cue that never ran.
TEST(ShowSessionTests, AnAllStopBetweenAStartAfterThisPairPutsTheFollowerNext) {
    Stage stage({{"A", CueProgression::startAfterThis(DurationValue(5))}, {"B"}, {"C"}});
    stage.acts["A"] = Act::runs(1);
    const auto outcome = stage.go();
    stage.time.advance(2);
    EXPECT_EQ(stage.session->nextCueID(), stage.id("C"));
    stage.session->allStop(true, [](std::size_t, std::exception_ptr) {});
    stage.time.advance(10);
    ASSERT_TRUE(outcome->ended);
    EXPECT_TRUE(outcome->error);
    EXPECT_EQ(stage.session->currentCueID(), stage.id("A"));
    EXPECT_EQ(stage.session->nextCueID(), stage.id("B"));
    EXPECT_EQ(stage.state("B"), State::next);
    EXPECT_EQ(stage.state("C"), State::ready);
}

TEST(ShowSessionTests, ACueFiredTwiceStaysRunningUntilItsLastExecutionEnds) {
    Stage stage({{"A"}, {"B"}});
    stage.acts["B"] = Act::byHandOnly();
    stage.session->fireCue(stage["B"], {}, [](auto, auto) {});
    stage.session->fireCue(stage["B"], {}, [](auto, auto) {});
    stage.time.runUntilIdle();
    ASSERT_EQ(stage.calls.size(), 2u);
    stage.calls[0]->end(ActionOutcome::success());
    stage.time.runUntilIdle();
    EXPECT_EQ(stage.state("B"), State::running);
    EXPECT_EQ(stage.session->runningCueIDs(), std::vector<UUID>{stage["B"]});
    stage.calls[1]->end(ActionOutcome::success());
    stage.time.runUntilIdle();
    EXPECT_EQ(stage.state("B"), State::done);
    EXPECT_TRUE(stage.session->runningCueIDs().empty());
    EXPECT_EQ(stage.session->currentCueID(), stage.id("B"));

    std::exception_ptr refused;
    stage.session->fireCue(fixtureID(999), {}, [&](auto, std::exception_ptr error) { refused = error; });
    EXPECT_EQ(ShowSession::renderError(refused), "cueNotFound(" + fixtureID(999).string() + ")");
}

TEST(ShowSessionTests, ReplacingTheShowKeepsWhatStaysAndNotifiesOnlyWhatChanged) {
    Stage stage({{"A"}, {"B"}, {"C"}});
    auto& session = *stage.session;
    session.setNext(stage["B"]);
    Counter counter(session);

    session.replaceShow(session.show());
    EXPECT_EQ(counter[Field::show], 0);
    EXPECT_EQ(counter[Field::runningCueIDs], 1);
    EXPECT_EQ(counter[Field::executionStates], 1);
    EXPECT_EQ(counter[Field::nextCueID], 0);

    ShowDocument broken = session.show();
    broken.acts.push_back(broken.acts.front());
    EXPECT_THROW(session.replaceShow(broken), ShowValidationError);
    EXPECT_EQ(session.nextCueID(), stage.id("B"));

    // The next cue goes: the first runnable cue is next, and the removed cue's state is gone.
    session.replaceShow(stage.document({{"A"}, {"C"}}));
    EXPECT_EQ(session.nextCueID(), stage.id("A"));
    EXPECT_EQ(session.executionStates(), (std::map<UUID, State>{{stage["A"], State::next}}));
    EXPECT_EQ(counter[Field::show], 1);
}

TEST(ShowSessionTests, SettersNotifyOnlyOnChangeAndInPlaceWritesAlways) {
    Stage stage({{"A"}, {"B"}});
    auto& session = *stage.session;
    Counter counter(session);
    session.selectCue(stage["A"]);
    EXPECT_EQ(counter[Field::selectedCueID], 0);
    session.selectCue(std::nullopt);
    session.selectCue(fixtureID(999));
    EXPECT_EQ(counter[Field::selectedCueID], 2);
    EXPECT_EQ(session.selectedCue(), std::nullopt);
    session.setPreflight(CuePreflightState::ready(), stage["A"]);
    session.setPreflight(CuePreflightState::ready(), stage["A"]);
    EXPECT_EQ(counter[Field::preflightStates], 2);
    session.holdProgression();
    session.holdProgression();
    EXPECT_EQ(counter[Field::isHeld], 1);
    EXPECT_THROW(session.clearCurrentCue(), ShowSessionError);
    {
        Counter ended(session);
    }
    session.resumeProgression(); // the ended counter's listeners are gone
    EXPECT_EQ(counter[Field::isHeld], 2);
}
