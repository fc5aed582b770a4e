/*
 * Drives a live cue engine through its commands on a virtual clock and checks which cues fire,
 * which cue becomes Next and what is written to the history. A test starts a show, presses GO or
 * performs a command, advances the clock, then compares the published state, the running names and
 * the history texts. The engine, clock, media and outputs come from the shared fixture, so tests
 * that loop over cases drop the engine before starting the next show. Step order matters, because
 * GO has a lockout and followers fire only when time reaches the end of the cue before them.
 */
#include "EngineFixture.hpp"

#include "QRVNTestSupport/ScopedTimeZone.hpp"

#include <gmock/gmock.h>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::Follow;
using ::testing::ElementsAre;

namespace {

// A cue built from text alone goes to the stage, which is why the fixed-text test expects "Stage
// message: Doors open" without naming a target.
CueKind message(std::string text, QRVNLiveModel::MessageTarget target = QRVNLiveModel::MessageTarget::stage) {
    return CueKind::message(QRVNLiveModel::MessageCue(std::move(text), target, std::nullopt));
}

// Pass seconds when a test needs a natural end that can fire a follower. With no duration the
// graphic is still running when a test reads the names, so it serves as a marker that its cue
// fired.
CueKind lowerThird(std::optional<double> duration = std::nullopt) {
    return CueKind::graphic(QRVNLiveModel::GraphicCue("Ada", "Engineer", duration));
}

} // namespace

using EngineFiring = Engine;

// The search starts after the given cue and prefers the first enabled manual cue; an enabled
// follower is taken when no manual cue is left. After cue 1, a following Two and a manual Three
// give 3, while the same show without Three gives 2. With no starting cue, or an unknown one, the
// first enabled cue is the answer whatever its follow.
TEST_F(EngineFiring, NextIsTheFirstEnabledCueAndFallsBackToAFollowingCue) {
    struct Case {
        const char* what;
        std::vector<Cue> cues;
        // Null asks for the search from the top of the show, which is not the same as an id that
        // the show doesn't contain, though both begin at the first cue.
        std::optional<int> after;
        std::optional<int> expected;
    };
    const std::vector<Case> cases{
        {"a new engine skips disabled cues; the first enabled cue waits for GO whatever its follow",
         {disabled(cue(1, "One")), cue(2, "Two", CueKind(), Follow::afterPrevious), cue(3, "Three", CueKind(), Follow::withPrevious)},
         std::nullopt, 2},
        {"after the last manual cue, the next enabled cue though it follows",
         {cue(1, "One"), cue(2, "Two", CueKind(), Follow::afterPrevious)}, 1, 2},
        {"an id not in the show starts from the first cue", {cue(1, "One"), cue(2, "Two")}, 77, 1},
        {"the last cue gives none", {cue(1, "One"), cue(2, "Two")}, 2, std::nullopt},
        {"a manual cue wins over an earlier following one",
         {cue(1, "One"), cue(2, "Two", CueKind(), Follow::afterPrevious), cue(3, "Three")}, 1, 3},
    };
    for (const Case& c : cases) {
        // The old engine goes first so that its Next and history can't reach the next case;
        // start() then provides a new one, which the call to firstManualCue relies on.
        engine.reset();
        start(show(c.cues));
        const auto after = c.after ? std::optional<UUID>(id(*c.after)) : std::nullopt;
        const auto expected = c.expected ? std::optional<UUID>(id(*c.expected)) : std::nullopt;
        EXPECT_EQ(engine->firstManualCue(after), expected) << c.what;
    }
    // The cases above query the search directly. This checks that the state published right after
    // the start agrees with it, here skipping the disabled One for the following Two.
    engine.reset();
    start(show({disabled(cue(1, "One")), cue(2, "Two", CueKind(), Follow::afterPrevious)}));
    EXPECT_EQ(engine->state().nextCueID, id(2));
}

// Accepted presses lie 0.3 s and 0.25 s apart and the dropped one comes 0.1 s after an accepted
// one, so the lockout is longer than 0.1 s and no longer than 0.25 s. A dropped press must not
// restart it, or an operator tapping quickly would lock GO out for good.
TEST_F(EngineFiring, GoLockoutCountsFromTheLastAcceptedPressOnTheMonotonicClock) {
    start(show({cue(1, "One"), cue(2, "Two"), cue(3, "Three"), cue(4, "Four")}));
    go();                                       // 0.0 s: accepted
    advance(0.1);
    go();                                       // 0.1 s: ignored, writes nothing
    advance(0.2);
    go();                                       // 0.3 s: accepted
    advance(0.25);
    go();                                       // 0.55 s: accepted
    EXPECT_THAT(fired(), ElementsAre("1 · One", "2 · Two", "3 · Three"));

    // The wall clock set back an hour does not lock GO out.
    time.setWallTime(time.wallNow() - std::chrono::hours(1));
    // On the monotonic clock 0.3 s have passed since the last accepted press. Measured by wall
    // time the interval would be almost an hour negative, and GO would stay locked.
    advance(0.3);
    go();
    EXPECT_EQ(fired().back(), "4 · Four");
    // All four cues have fired by now, so this press is outside the lockout but finds no Next. It
    // must leave a line in the history instead of passing silently.
    advance(0.3);
    go();
    EXPECT_EQ(texts().back(), "GO pressed at the end of the show");
}

// A case brings the engine into a situation with its before step, and then one more GO is pressed
// and its outcome read. The outcome names a cue when one was fired, released or found disabled,
// and none for a locked-out press or the end of the show.
TEST_F(EngineFiring, EachGoSaysWhatItDidOrWhyItDidNothing) {
    using Kind = QRVNLiveModel::GoOutcome::Kind;
    // Setting a group duration does two jobs: it makes the step end after 1 s, and the loop below
    // takes it as the sign that this case needs a cue group.
    const auto held = [](Cue made) {
        made.groupDuration = 1;
        return made;
    };
    struct Case {
        const char* what;
        std::vector<Cue> cues;
        std::function<void()> before;
        Kind kind;
        std::optional<int> cueID;
        // What still runs after the measured press. This catches a GO that reports the right
        // outcome but starts the wrong cue or leaves the old step up.
        std::vector<std::string> running;
    };
    const std::vector<Case> cases{
        {"the Next cue fires", {cue(1, "One", lowerThird()), cue(2, "Two")}, [] {}, Kind::fired, 1, {"One"}},
        {"a press within the lockout", {cue(1, "One", lowerThird()), cue(2, "Two", lowerThird())},
         [this] {
             go();
             // Keeps the measured press inside the lockout counted from the GO just above, so One
             // stays up and Two must not start.
             advance(0.1);
         },
         Kind::lockedOut, std::nullopt, {"One"}},
        {"no Next cue", {cue(1, "One")},
         [this] { perform(EngineCommand::setNext(std::nullopt)); }, Kind::endOfShow, std::nullopt, {}},
        {"the Next cue disabled after it was marked", {cue(1, "One", lowerThird()), cue(2, "Two", lowerThird())},
         [this] {
             // The edit is made on a copy and handed back with the id of the cue that changed, so
             // the running engine learns of it through apply() and not by a change behind its
             // back.
             QRVNLiveModel::Show edited = engine->show();
             edited.sections.edit(0).cues.edit(0).isEnabled = false;
             engine->apply(edited, {id(1)});
             // A failed ASSERT returns from this lambda only, so the loop would still press GO and
             // report the outcome as well.
             ASSERT_EQ(engine->state().nextCueID, id(1)) << "disabling the Next cue leaves it Next";
         },
         Kind::nextDisabled, 1, {}},
        {"a follower held for GO", {cue(1, "One", lowerThird(1.0)), cue(2, "Two", lowerThird(), Follow::afterPrevious)},
         [this] {
             // Follows are paused before the first GO. One ends at 1.0 s, so at 1.5 s Two is
             // waiting as a held follower, and the measured press releases it in place of firing
             // an ordinary Next cue.
             perform(EngineCommand::toggleHold());
             go();
             advance(1.5);
         },
         Kind::releasedHeldCue, 2, {"Two"}},
        {"a group step held for GO", {held(cue(1, "One", lowerThird())), held(cue(2, "Two", lowerThird()))},
         [this] {
             // The same timing with a group: the first step is due to end at 1.0 s, and with
             // follows paused the change to Two waits. The release also stops One, so Two is the
             // one name left running.
             perform(EngineCommand::toggleHold());
             go();
             advance(1.5);
             ASSERT_TRUE(engine->state().cueGroup && engine->state().cueGroup->waitingForGO);
         },
         Kind::releasedHeldStep, 2, {"Two"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.reset();
        // Every case uses the same show name, so whatever an earlier case may have left on disk
        // under it is removed to give all cases the same start.
        std::filesystem::remove_all(folder / "Test.quorvane");
        QRVNLiveModel::Show theShow = show(c.cues);
        // Only the held-step case gives its first cue a group duration. The other shows stay
        // without a group, since grouping them would change what GO does.
        if (c.cues.front().groupDuration) {
            theShow.cueGroups = std::vector<QRVNLiveModel::CueGroup>{
                QRVNLiveModel::CueGroup(id(500), "Walk-in", {id(1), id(2)}, false)};
        }
        start(theShow);
        c.before();
        go();
        const auto cueID = c.cueID ? std::optional<UUID>(id(*c.cueID)) : std::nullopt;
        EXPECT_EQ(engine->lastGoOutcome(), (QRVNLiveModel::GoOutcome{c.kind, cueID}));
        EXPECT_EQ(runningNames(), c.running);
    }
}

TEST_F(EngineFiring, GoOnADisabledNextCueNotesItOnceInTheHistory) {
    start(show({cue(1, "One", lowerThird()), cue(2, "Two", lowerThird())}));
    QRVNLiveModel::Show edited = engine->show();
    edited.sections.edit(0).cues.edit(0).isEnabled = false;
    engine->apply(edited, {id(1)});
    const std::size_t before = texts().size();
    for (int press = 0; press < 3; ++press) {
        go();
        // The wait of 0.3 s puts every press past the lockout. The single history line therefore
        // comes from the engine not repeating itself, and not from presses being dropped.
        advance(0.3);
    }
    EXPECT_THAT(textsSince(before), ElementsAre("GO did nothing: the Next cue, One, is disabled"));
    EXPECT_TRUE(runningNames().empty());
    // Moving Next by command is the way past the disabled cue. The last wait in the loop already
    // covers the lockout, so GO can follow at once.
    perform(EngineCommand::setNext(id(2)));
    go();
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"Two"}));
}

// One GO starts the manual cue and the enabled cues that start with it. Two is disabled and is
// stepped over without breaking the chain, so Three still joins. Four follows the chain and is not
// fired by GO, and Five, the next manual cue, becomes Next.
TEST_F(EngineFiring, FiringWalksTheStartTogetherChainAndRecordsTheFollower) {
    // The two images use different layers, so both can be up at once and show as two runs.
    std::vector<Cue> cues{cue(1, "One", image(70, LayerKind::background)), disabled(cue(2, "Two", lowerThird(), Follow::withPrevious)),
                          cue(3, "Three", image(70, LayerKind::graphics), Follow::withPrevious),
                          cue(4, "Four", lowerThird(), Follow::afterPrevious), cue(5, "Five", lowerThird())};
    start(show(cues, {file(70, MediaKind::image, "Images/still.png")}));
    go();
    const auto runs = engine->activeRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]->cue.id, id(1));
    EXPECT_EQ(runs[1]->cue.id, id(3));
    EXPECT_EQ(runs[0]->group, runs[1]->group) << "one firing, one group";
    // Next is worked out from the last cue of the chain, Three, and not from the cue GO was
    // pressed on. The manual Five wins over the nearer follower Four.
    EXPECT_EQ(engine->state().nextCueID, engine->firstManualCue(id(3)));
    EXPECT_EQ(engine->state().nextCueID, id(5));
    EXPECT_THAT(texts(), ElementsAre("1 · One", "3 · Three"));

    // The follower waits for the last cue of the chain; a stop never fires it.
    perform(EngineCommand::stop(runs[1]->id));
    perform(EngineCommand::stop(runs[0]->id));
    EXPECT_EQ(runOf("Four"), nullptr);
    // The first two history lines are the ones the cues wrote when firing, so the comparison
    // starts after them. Neither stop may add a line for Four.
    EXPECT_THAT(textsSince(2), ElementsAre("Stopped Three", "Stopped One"));
}

TEST_F(EngineFiring, NaturalEndFiresTheFollowerAndHeldFollowsWaitForGo) {
    std::vector<Cue> cues{cue(1, "One", lowerThird(2.0)), cue(2, "Two", lowerThird(), Follow::afterPrevious),
                          cue(3, "Three", lowerThird())};
    start(show(cues));
    go();
    // Exactly the duration given to One, so the follower has to fire at the end itself and not
    // some time later.
    advance(2.0);
    ASSERT_NE(runOf("Two"), nullptr) << "the lower third's end fired its follower";
    EXPECT_EQ(engine->state().nextCueID, id(3));

    // Held: the follower becomes Next and waits for GO, ahead of the Next cue.
    engine.reset();
    start(show(cues));
    perform(EngineCommand::toggleHold());
    go();
    // The same 2.0 s as above, but now the end of One moves Next back from Three to Two. Without
    // that, the next GO would fire Three and leave the held cue behind.
    advance(2.0);
    EXPECT_EQ(runOf("Two"), nullptr);
    EXPECT_EQ(engine->state().nextCueID, id(2));
    EXPECT_THAT(engine->state().heldCueIDs, ElementsAre(id(2)));
    go();
    EXPECT_NE(runOf("Two"), nullptr);
    // Skips "Follows paused" and "1 · One", the two lines written before the hold took effect.
    EXPECT_THAT(textsSince(2), ElementsAre("Held for GO: Two", "Released held cue: Two", "2 · Two"));
    EXPECT_TRUE(engine->state().heldCueIDs.empty());
}

TEST_F(EngineFiring, DiscardingHeldFollowersWritesOneWarningEach) {
    std::vector<Cue> cues{cue(1, "One", lowerThird(1.0)), cue(2, "Two", lowerThird(), Follow::afterPrevious),
                          cue(3, "Three", message("Hello")), cue(4, "Four", lowerThird(), Follow::afterPrevious)};
    start(show(cues));
    perform(EngineCommand::toggleHold());
    // Firing by id needs no wait between the two cues, unlike two GO presses, which the lockout
    // would keep apart.
    perform(EngineCommand::fire(id(1)));
    perform(EngineCommand::fire(id(3)));
    advance(1.0);
    // Held cues are listed in the order they came due. The message cue is over as soon as it
    // fires, so Four is held first, and Two joins when One ends at 1.0 s.
    ASSERT_THAT(engine->state().heldCueIDs, ElementsAre(id(4), id(2)));
    const std::size_t before = texts().size();
    // An explicit Next overrides the held followers. They are dropped in their held order with one
    // warning each, and the null target is worded as the end of the show.
    perform(EngineCommand::setNext(std::nullopt));
    EXPECT_THAT(textsSince(before), ElementsAre("Skipped held cue: Four — set Next to the end of the show",
                                                "Skipped held cue: Two — set Next to the end of the show"));
    EXPECT_EQ(engine->state().nextCueID, std::nullopt);
}

TEST_F(EngineFiring, AStoppedPreWaitNeverBegins) {
    Cue waiting = cue(1, "Later", lowerThird(), Follow::manual, 2.0);
    start(show({waiting, cue(2, "After", lowerThird(), Follow::afterPrevious)}));
    go();
    auto run = runOf("Later");
    ASSERT_NE(run, nullptr);
    advance(0.2);
    // 1.8 s of the pre-wait are left and the text reads 2s, so the countdown doesn't drop the
    // fraction. Elapsed time stays 0 because it counts from the cue's beginning, after the
    // pre-wait.
    EXPECT_EQ(engine->state().running[0].detail, "Starts in 2s");
    EXPECT_EQ(engine->state().running[0].elapsed, 0);
    advance(0.8);
    perform(EngineCommand::stop(run->id));
    // The stop came at 1.0 s, halfway through the pre-wait. Running well past 2.0 s shows that no
    // start was left pending, and that a stop doesn't count as an end for the follower.
    advance(5);
    EXPECT_TRUE(engine->stack().allEntries().empty()) << "its picture never came up";
    EXPECT_EQ(runOf("After"), nullptr) << "its follower never fired";

    // Without the stop the cue begins after its pre-wait.
    perform(EngineCommand::fire(id(1)));
    // 1.9 s is just short of the pre-wait and the next step reaches 2.1 s, so the two checks
    // enclose the moment the picture comes up.
    advance(1.9);
    EXPECT_TRUE(layers().empty());
    advance(0.2);
    EXPECT_EQ(layers().size(), 1u);
}

// Fifteen commands yield fourteen lines. Repeating talk over or the safe slide in the state it
// already has writes nothing, while firing the message cue writes two lines, one for the cue and
// one for the message.
TEST_F(EngineFiring, FixedHistoryTextsAreExact) {
    start(show({cue(1, "Walk-in", message("Doors open")), cue(2, "Timer", CueKind::timer(QRVNLiveModel::TimerCue()))}));
    perform(EngineCommand::setMuted(true));
    perform(EngineCommand::setMuted(false));
    perform(EngineCommand::toggleHold());
    perform(EngineCommand::toggleHold());
    perform(EngineCommand::pauseAll());
    perform(EngineCommand::resumeAll());
    perform(EngineCommand::setTalkOver(true));
    perform(EngineCommand::setTalkOver(true));
    perform(EngineCommand::setTalkOver(false));
    // No message is up at this point, yet the clear is still recorded.
    perform(EngineCommand::clear(QRVNLiveModel::ClearTarget::messages, 0));
    perform(EngineCommand::fire(id(1)));
    // The blanks and the line break around the text are trimmed before it is recorded, giving
    // "Audience message: Five minutes".
    perform(EngineCommand::sendMessage("  Five minutes \n", QRVNLiveModel::MessageTarget::audience));
    perform(EngineCommand::setHolding(true));
    perform(EngineCommand::setHolding(true));
    perform(EngineCommand::setHolding(false));
    const std::vector<std::string> expected{
        "House muted", "House unmuted", "Follows paused", "Follows resumed", "Paused everything",
        "Resumed everything", "Talk over — music dipped", "Talk over ended — music back up", "Cleared messages",
        "1 · Walk-in", "Stage message: Doors open", "Audience message: Five minutes", "Safe slide up",
        "Safe slide down"};
    const std::vector<std::string> actual = texts();
    // Must stop the test on a mismatch, because the loop indexes both lists by the expected
    // length.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Bytes compared: the dashes are U+2014 and the dot U+00B7.
        EXPECT_EQ(std::vector<char>(actual[index].begin(), actual[index].end()),
                  std::vector<char>(expected[index].begin(), expected[index].end()))
            << expected[index];
    }
}

TEST_F(EngineFiring, CommandClampsAndNoOps) {
    start(show({cue(1, "One", lowerThird()), disabled(cue(2, "Off", lowerThird()))}));
    struct Case {
        double level;
        double stored;
    };
    // The range is 0 to 1, and NaN needs a rule of its own because it compares false with
    // everything and can slip through a plain clamp. It is stored as 0, so a bad value silences
    // the output instead of spreading.
    for (const Case& c : {Case{1.7, 1.0}, Case{-3, 0}, Case{0.4, 0.4}, Case{std::nan(""), 0}}) {
        perform(EngineCommand::setMasterLevel(c.level));
        EXPECT_EQ(engine->state().masterLevel, c.stored) << c.level;
    }
    // Counted after the level changes, so the check covers the commands below and nothing before
    // them.
    const std::size_t before = texts().size();
    const auto unknown = id(4242);
    perform(EngineCommand::stop(unknown));
    perform(EngineCommand::pause(unknown));
    perform(EngineCommand::seek(unknown, 3));
    perform(EngineCommand::fire(unknown));
    perform(EngineCommand::fire(id(2)));
    // A disabled cue can't be made Next by command, although a cue that is already Next stays Next
    // when it is disabled later.
    perform(EngineCommand::setNext(id(2)));
    // No timer cue has fired in this show, so the three timer commands have nothing to act on.
    perform(EngineCommand::adjustTimer(10));
    perform(EngineCommand::toggleTimerPause());
    perform(EngineCommand::resetTimer());
    EXPECT_EQ(texts().size(), before) << "names of nothing and disabled cues are silent no-ops";
    EXPECT_TRUE(engine->activeRuns().empty());
}

TEST_F(EngineFiring, HistoryKeeps400AndPublishesTheNewest200) {
    start(show({cue(1, "One")}));
    // One note more than the history holds: Note 1 falls out and Note 2 becomes the oldest. The
    // published list is the newest 200, which runs from 401 - 199 = 202 to 401.
    for (int n = 1; n <= 401; ++n) {
        engine->note("Note " + std::to_string(n));
    }
    EXPECT_EQ(engine->history().size(), 400u);
    EXPECT_EQ(engine->history().front().text, "Note 2");
    ASSERT_EQ(engine->state().history.size(), 200u);
    EXPECT_EQ(engine->state().history.front().text, "Note 202");
    EXPECT_EQ(engine->state().history.back().text, "Note 401");
    EXPECT_EQ(engine->state().history.back().kind, HistoryEntry::Kind::agent);
    engine->warn("Recovered");
    EXPECT_EQ(engine->state().history.back().kind, HistoryEntry::Kind::warning);
}

TEST_F(EngineFiring, OutputsThatDropOutAreWarnedOnce) {
    using QRVNLiveModel::OutputHealth;
    start(show({cue(1, "One")}));
    // The first report sets what was connected. The warnings below depend on the change from
    // connected to not connected, so the feed, down in both reports, stays silent.
    outputs->report({OutputHealth(OutputHealth::Role::audience, "Left", true), OutputHealth(OutputHealth::Role::audience, "Right", true),
                     OutputHealth(OutputHealth::Role::feed, "Stream", false)});
    const std::size_t before = texts().size();
    outputs->report({OutputHealth(OutputHealth::Role::audience, "Left", false), OutputHealth(OutputHealth::Role::audience, "Right", false),
                     OutputHealth(OutputHealth::Role::feed, "Stream", false)});
    EXPECT_THAT(textsSince(before), ElementsAre("Left disconnected", "Right disconnected"))
        << "a feed that was not connected before writes nothing";
    EXPECT_TRUE(engine->state().hasDisconnectedOutput());
}

// The delta is the start minus the plan in minutes, wrapped round midnight. For a plan of 1430 and
// a start at minute 10 of the next day, 10 - 1430 = -1420, and adding 1440 gives 20. A start 90
// minutes late is still recorded and one 95 minutes late is not.
TEST_F(EngineFiring, ScheduleIsTrackedAroundTheClock) {
    using namespace std::chrono;
    // The virtual wall clock starts at 2026-01-01 00:00 UTC; the calendar is UTC.
    struct Case {
        const char* what;
        // Minutes after local midnight, so 19:30 is 19 * 60 + 30 = 1170.
        std::int64_t planned;
        int firedAtMinute; // minutes after 2026-01-01 00:00
        std::optional<int> delta;
    };
    const std::vector<Case> cases{
        {"19:30 fired at 21:05 is outside the window", 1170, 1265, std::nullopt},
        {"19:30 fired at 21:00 is recorded", 1170, 1260, 90},
        {"23:50 fired at 00:10 the next day reads +20", 1430, 24 * 60 + 10, 20},
        {"00:10 fired at 23:55 the day before reads -15", 10, 1435, -15},
        {"12:00 fired at 11:00 reads -60", 720, 660, -60},
    };
    for (const Case& c : cases) {
        engine.reset();
        time.setWallTime(QRVNSupport::WallTime(sys_days(year{2026} / January / 1)) + minutes(c.firedAtMinute));
        start(show({section(8000, {cue(1, "One")}, "Act", c.planned)}));
        go();
        EXPECT_EQ(engine->state().scheduleDelta, c.delta) << c.what;
    }

    // A second cue of a recorded section does not move its start; a section without a plan is
    // recorded but gives no delta.
    engine.reset();
    time.setWallTime(QRVNSupport::WallTime(sys_days(year{2026} / January / 1)) + minutes(600));
    start(show({section(8000, {cue(1, "One"), cue(2, "Two")}, "Act", 600), section(8001, {cue(3, "Three")}, "Unplanned")}));
    go();
    // Five minutes pass before the second cue. If that cue moved the section's start, the delta
    // would read 5 and not 0.
    advance(300);
    go();
    EXPECT_EQ(engine->state().scheduleDelta, 0);
    go();
    EXPECT_EQ(engine->state().scheduleDelta, 0) << "the last section that has both a start and a plan decides";
}

// The plan is compared with the time a wall clock shows, not with the minutes passed since
// midnight. On 29 March 08:05 UTC is 10:05 in Berlin, a delta of 5, while counting from midnight
// would give 9 h 5 min and -55. On 25 October 17:29 UTC is 18:29, which is 91 minutes early and
// outside the window, while counting from midnight would give -31 and be recorded.
TEST_F(EngineFiring, TheScheduleReadsTheClocksOnTheDaysTheyChange) {
    using namespace std::chrono;
    const QRVNTestSupport::ScopedTimeZone zone("Europe/Berlin");
    const QRVNSupport::SystemCalendar berlin;
    // The fixture keeps a plain pointer to this local calendar, so the calendar has to outlive any
    // engine started with it.
    engineCalendar = &berlin;
    struct Case {
        const char* what;
        sys_days day;
        int utcMinute; // minutes after that day's 00:00 UTC
        std::int64_t planned;
        std::optional<int> delta;
    };
    // 29 March 2026: 02:00 CET becomes 03:00 CEST; 25 October 2026: 03:00 CEST becomes 02:00 CET.
    const std::vector<Case> cases{
        {"10:00 planned, fired at 10:05 summer time", sys_days(year{2026} / March / 29), 8 * 60 + 5, 600, 5},
        {"19:30 planned, fired at 19:30 winter time", sys_days(year{2026} / October / 25), 18 * 60 + 30, 1170, 0},
        {"20:00 planned, fired at 18:29 winter time is outside the window", sys_days(year{2026} / October / 25),
         17 * 60 + 29, 1200, std::nullopt},
    };
    for (const Case& c : cases) {
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        time.setWallTime(QRVNSupport::WallTime(c.day) + minutes(c.utcMinute));
        start(show({section(8000, {cue(1, "One")}, "Act", c.planned)}));
        go();
        EXPECT_EQ(engine->state().scheduleDelta, c.delta) << c.what;
    }
    // Drops the last engine while the calendar and the time zone still exist; both end with this
    // scope.
    engine.reset();
}

// The bed lasts 10 s and its follower Title fires at its end, whatever the operator did meanwhile.
// Working out Next afresh from Title would give Talk in all three cases. After two more GOs Talk
// and Video have fired, so Next must stay on Slides, and after four it must stay at the end.
TEST_F(EngineFiring, ALateFollowerNeverMovesNextBackOverCuesAlreadyFired) {
    const CueKind bed = CueKind::audio(QRVNLiveModel::AudioCue(id(71), 0, std::nullopt, 0, 0, 1, false,
                                                               QRVNLiveModel::AudioBus::house, QRVNLiveModel::SoundRole::effect));
    // The length is keyed by the bare file name, without the Audio folder used in the show's file
    // list.
    media->soundSeconds["bed.wav"] = 10;
    struct Case {
        const char* what;
        int gosAfterBed; // GOs after the bed, 0.3 s apart
        std::optional<UUID> nextOnceTheFollowerFired;
    };
    const Case cases[] = {
        {"Next still on the cue after the follower", 0, id(3)},
        {"the operator went on to Talk and Video", 2, id(5)},
        {"the operator went on to the end of the show", 4, std::nullopt},
    };
    for (const Case& c : cases) {
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        start(show({cue(1, "Bed", bed), cue(2, "Title", image(70), Follow::afterPrevious), cue(3, "Talk", image(70)),
                    cue(4, "Video", image(70)), cue(5, "Slides", image(70)), cue(6, "Close", image(70))},
                   {file(70, MediaKind::image, "Images/still.png"), file(71, MediaKind::audio, "Audio/bed.wav")}));
        go();
        for (int n = 0; n < c.gosAfterBed; ++n) {
            advance(0.3);
            go();
        }
        // Runs past the bed's end at 10 s even when no further GO was pressed, so Title is due in
        // every case.
        advance(10.5);
        ASSERT_TRUE(engine->state().firedCueIDs.contains(id(2))) << c.what;
        EXPECT_EQ(engine->state().nextCueID, c.nextOnceTheFollowerFired) << c.what;
    }
    engine.reset();
}

TEST_F(EngineFiring, TwoIdenticalRefreshesAssignTheStateOnce) {
    start(show({cue(1, "One")}));
    int changes = 0;
    // Connected after the start, so changes made while the show was loading are not counted.
    QObject::connect(engine.get(), &QRVNLiveEngine::LiveEngine::stateChanged, [&] { ++changes; });
    engine->note("Hello");
    EXPECT_EQ(changes, 1);
    // No stage message is up, so both clears leave the state equal to what it was, and an equal
    // state must not be announced again.
    perform(EngineCommand::clearMessage(QRVNLiveModel::MessageTarget::stage));
    perform(EngineCommand::clearMessage(QRVNLiveModel::MessageTarget::stage));
    EXPECT_EQ(changes, 1);
}
