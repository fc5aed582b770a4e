/*
 * Checks cue groups, which play a list of cues step by step without further GOs. The first cue of
 * a step drives it: its group duration or its natural end moves the group on, and cues that start
 * with it share the step. The tests build a show with one group, press GO, advance the virtual
 * clock and read the step from the published state, which holds no group once it has ended or been
 * cancelled. Pauses, stops, clears and paused follows are then applied mid-step to see whether the
 * group goes on, waits or is left.
 */
#include "EngineFixture.hpp"

#include <gmock/gmock.h>

using namespace EngineFixture;
using QRVNLiveModel::CueGroup;
using QRVNLiveModel::EngineCommand;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

// An image has no end of its own, so the group duration is what moves its step on. The pre-wait
// comes on top of that duration.
Cue timed(int n, std::string name, double seconds, double preWait = 0) {
    Cue made = cue(n, std::move(name), image(70), Follow::manual, preWait);
    made.groupDuration = seconds;
    return made;
}

// A sound can end its step by itself, so a cue made from it needs no group duration to be a
// driver.
CueKind sound(int item) {
    return CueKind::audio(QRVNLiveModel::AudioCue(id(item), 0, std::nullopt, 0, 0, 1, false,
                                                  QRVNLiveModel::AudioBus::house, QRVNLiveModel::SoundRole::effect));
}

} // namespace

class EngineGroups : public Engine {
protected:
    // The member numbers give the order of the group, and cues not listed stay outside it. That is
    // how a test gets a cue for Next to point to after the group.
    void startGroup(std::vector<Cue> cues, std::vector<int> members, bool repeats = false) {
        QRVNLiveModel::Show theShow = show(std::move(cues), {file(70, MediaKind::image, "Images/still.png"),
                                                             file(71, MediaKind::audio, "Audio/sting.wav"),
                                                             file(72, MediaKind::audio, "Audio/bed.wav")});
        std::vector<UUID> ids;
        for (int n : members) {
            ids.push_back(id(n));
        }
        theShow.cueGroups = std::vector<CueGroup>{CueGroup(id(500), "Walk-in", ids, repeats)};
        // Set before the start so that the sting's 3 s are known when it plays. The bed gets no
        // length here, and tests find it still playing long after the sting is over.
        media->soundSeconds["sting.wav"] = 3;
        start(theShow);
    }
    // Steps count from 1, so 0 stands for no group. A check made after the group is gone then
    // fails with a readable value instead of reading an empty optional.
    int step() const { return engine->state().cueGroup ? engine->state().cueGroup->step : 0; }
};

TEST_F(EngineGroups, TimedStepsChangeWithinATickAndTheGroupEndsOnNext) {
    startGroup({timed(1, "One", 5), timed(2, "Two", 5), timed(3, "Three", 5), cue(4, "Talk", image(70))}, {1, 2, 3});
    go();
    EXPECT_THAT(texts(), Contains("Walk-in · cue group"));
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(engine->state().nextCueID, id(4)) << "Next is what GO fires once the group is over";
    advance(4.9);
    EXPECT_EQ(step(), 1);
    // Brings the total to 5.12 s. The change happens on a tick of the engine, so the check allows
    // a little more than the bare 5 s.
    advance(0.1 + 0.1 + 0.02);
    EXPECT_EQ(step(), 2);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"Two"})) << "the old step is stopped";
    advance(5.2);
    EXPECT_EQ(step(), 3);
    // The last step's end closes the group because it doesn't repeat. Talk is a manual cue, so it
    // stays Next and is not fired.
    advance(5.2);
    EXPECT_FALSE(engine->state().cueGroup);
    EXPECT_TRUE(runningNames().empty());
    EXPECT_EQ(engine->state().nextCueID, id(4));
}

TEST_F(EngineGroups, ARepeatingGroupStartsOverAndPreWaitAndPausesDelayTheStepClock) {
    startGroup({timed(1, "One", 5, 2), timed(2, "Two", 5), cue(3, "Talk", image(70))}, {1, 2}, true);
    go();
    EXPECT_THAT(texts(), Contains("Walk-in · repeating group"));
    // Pre-wait and duration add up to 2 + 5 = 7 s, so 6.9 s is still the first step and 7.15 s is
    // the second.
    advance(6.9);
    EXPECT_EQ(step(), 1) << "the group duration counts from the end of the pre-wait";
    advance(0.25);
    EXPECT_EQ(step(), 2);
    perform(EngineCommand::pause(runOf("Two")->id));
    advance(10);
    EXPECT_EQ(step(), 2) << "a paused driver stops the step's clock";
    perform(EngineCommand::resume(runOf("Two")->id));
    // Step two had run for about 0.15 s before the pause. With 4.8 s more it is at about 4.95 s,
    // and the last 0.25 s carry it over 5 s and back to step one. The 10 s spent paused must not
    // count.
    advance(4.8);
    EXPECT_EQ(step(), 2);
    advance(0.25);
    EXPECT_EQ(step(), 1);
}

TEST_F(EngineGroups, ASoundDriverEndsItsStepWhenItEndsAndTheStepsOtherCuesPlayOn) {
    Cue sting = cue(1, "Sting", sound(71));
    Cue bed = cue(2, "Bed", sound(72), Follow::withPrevious);
    startGroup({sting, bed, timed(3, "Next step", 5)}, {1, 2, 3});
    go();
    // Three members make two steps, because Bed starts with Sting and shares its step.
    ASSERT_EQ(engine->playbackGroup()->steps.size(), 2u);
    advance(2.95);
    EXPECT_EQ(step(), 1);
    // Passes the sting's end at 3 s. A step that ends with its driver's sound leaves its other
    // cues playing, unlike a timed step, whose cues are stopped at the change.
    advance(0.1);
    EXPECT_EQ(step(), 2);
    EXPECT_THAT(runningNames(), Contains("Bed"));
}

TEST_F(EngineGroups, StoppingACueOfTheStepCancelsTheGroupAndTheRestPlaysOn) {
    startGroup({timed(1, "One", 5), cue(2, "Bed", sound(72), Follow::withPrevious), timed(3, "Two", 5),
                cue(4, "Talk", image(70))},
               {1, 2, 3});
    go();
    ASSERT_TRUE(runOf("One"));
    perform(EngineCommand::stop(runOf("One")->id));
    EXPECT_FALSE(engine->state().cueGroup);
    // Twice the first step's duration, so a step clock that had survived the stop would have
    // started Two by now.
    advance(10);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"Bed"}));
    EXPECT_EQ(engine->state().nextCueID, id(4));
}

TEST_F(EngineGroups, WithFollowsPausedTheNextStepWaitsForGO) {
    startGroup({timed(1, "One", 5), timed(2, "Two", 5)}, {1, 2});
    // Paused follows don't block the GO that starts the group; they hold the change from one step
    // to the next.
    perform(EngineCommand::toggleHold());
    go();
    advance(5.25);
    EXPECT_THAT(texts(), Contains("Held for GO: Two"));
    EXPECT_TRUE(engine->state().cueGroup->waitingForGO);
    // While a step waits, Next points to that step's cue and not past the group, since that is
    // what the next GO will start.
    EXPECT_EQ(engine->state().nextCueID, id(2));
    advance(10);
    EXPECT_EQ(step(), 1) << "a timed advance waits too";
    go();
    EXPECT_THAT(texts(), Contains("Released held group step: Two"));
    EXPECT_EQ(step(), 2);
    EXPECT_FALSE(engine->state().cueGroup->waitingForGO);
}

TEST_F(EngineGroups, ADriverWithoutAnEndWarnsAndGOLeavesTheGroup) {
    startGroup({cue(1, "Still", image(70)), timed(2, "Two", 5), cue(3, "Talk", image(70))}, {1, 2});
    go();
    EXPECT_THAT(texts(), Contains("Still has no group duration or natural end. GO takes over after the group."));
    // A still image without a duration never ends, so the group can't leave step one by itself. GO
    // then drops the group and fires Talk, passing over Two.
    advance(60);
    EXPECT_EQ(step(), 1);
    go();
    EXPECT_FALSE(engine->state().cueGroup);
    EXPECT_THAT(fired(), Contains("3 · Talk"));
}

TEST_F(EngineGroups, TheCueAfterTheGroupFollowsItsEndButNotItsCancel) {
    const auto showWithFollower = [&] {
        startGroup({timed(1, "One", 1), timed(2, "Two", 1), cue(3, "After", image(70), Follow::afterPrevious)}, {1, 2});
    };
    showWithFollower();
    go();
    // The two steps take 1 s each, so the group ends at about 2 s and its follower has fired by
    // 2.5 s.
    advance(2.5);
    EXPECT_THAT(fired(), Contains("3 · After"));

    engine.reset();
    std::filesystem::remove_all(folder / "Test.quorvane");
    showWithFollower();
    go();
    // Stopping the driver cancels the group, and a cancel is not an end. The follower must stay
    // silent however long the clock runs on.
    perform(EngineCommand::stop(runOf("One")->id));
    advance(5);
    EXPECT_THAT(fired(), Not(Contains("3 · After")));
}

TEST_F(EngineGroups, FiringALaterCueOfTheGroupStartsItFromTheFirstStep) {
    startGroup({timed(1, "One", 5), timed(2, "Two", 5), timed(3, "Three", 5)}, {1, 2, 3});
    // Firing a member by id enters the group at its beginning, so steps can't be skipped this way.
    perform(EngineCommand::fire(id(3)));
    EXPECT_EQ(step(), 1);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"One"}));
}

TEST_F(EngineGroups, AStepCueThatCannotStartCancelsTheGroupAndLeavesTheRestUnstarted) {
    // Item 99 is not among the show's files, so this cue fails to start. It sits between two good
    // cues to show that the cue already started plays on and the one after it is never tried.
    Cue missing = cue(2, "Missing", image(99), Follow::withPrevious);
    Cue third = cue(3, "Third", image(70), Follow::withPrevious);
    startGroup({timed(1, "First", 5), missing, third}, {1, 2, 3});
    go();
    EXPECT_THAT(texts(), Contains("Missing didn't play — the image is missing"));
    EXPECT_FALSE(engine->state().cueGroup);
    EXPECT_EQ(runningNames(), (std::vector<std::string>{"First"}));
}

TEST_F(EngineGroups, AGroupTheShowRefusesDoesNotPlay) {
    // Cues of two sections cannot form one group.
    QRVNLiveModel::Show theShow = show(std::vector<QRVNLiveModel::Section>{
        section(800, {timed(1, "One", 5)}), section(801, {timed(2, "Two", 5)})}, {file(70, MediaKind::image, "Images/still.png")});
    theShow.cueGroups = std::vector<CueGroup>{CueGroup(id(500), "Walk-in", {id(1), id(2)}, false)};
    start(theShow);
    // The show loads in spite of the bad group, and the refusal comes when GO reaches it. Its cues
    // are not played one by one instead.
    go();
    EXPECT_THAT(texts(), Contains("Walk-in cannot play — check its cue group in Ready Check"));
    EXPECT_TRUE(runningNames().empty());
}

TEST_F(EngineGroups, AClearOfEverythingInsideARepeatingGroupKeepsTheGroupGoing) {
    Cue clearAll = cue(2, "Clear all", CueKind::clear(QRVNLiveModel::ClearCue(QRVNLiveModel::ClearTarget::everything, 0, std::nullopt)));
    // A clear is over as soon as it fires, so the duration is what gives its step a length and
    // lets it drive the group although it ends every run.
    clearAll.groupDuration = 1;
    // The group order is 1, 3, 2: Loop and Bed form the first step and the clear forms the second.
    startGroup({timed(1, "Loop", 5), cue(3, "Bed", sound(72), Follow::withPrevious), clearAll, cue(4, "Talk", image(70))},
               {1, 3, 2}, true);
    go();
    advance(5.25);
    ASSERT_TRUE(engine->state().cueGroup) << "the clear cue's step starts";
    EXPECT_EQ(step(), 2);
    EXPECT_THAT(texts(), Contains("Cleared everything"));
    EXPECT_TRUE(runningNames().empty());
    // The clear's step lasts 1 s, after which the group repeats and starts Loop and Bed again.
    advance(1.25);
    ASSERT_TRUE(engine->state().cueGroup) << "the clear ended the runs, not the group";
    EXPECT_EQ(step(), 1);
    EXPECT_THAT(runningNames(), ElementsAre("Loop", "Bed"));
    EXPECT_EQ(engine->state().nextCueID, id(4));
}

// The sting's sound ends at 3 s but its step lasts 10 s. With no run left to pause, Pause All has
// to stop the step's clock itself. The pause falls at 4 s, so after resuming 5.8 s reach 9.8 s,
// still step one, and 0.4 s more reach 10.2 s.
TEST_F(EngineGroups, PauseAllHoldsTheStepOfADriverThatHasAlreadyEnded) {
    Cue sting = cue(1, "Sting", sound(71));
    sting.groupDuration = 10;
    startGroup({sting, timed(2, "Two", 5), cue(3, "Talk", image(70))}, {1, 2});
    go();
    advance(4);
    ASSERT_FALSE(runOf("Sting")) << "the driver's sound has ended and its step still runs";
    EXPECT_EQ(step(), 1);
    perform(EngineCommand::pauseAll());
    advance(30);
    EXPECT_EQ(step(), 1) << "a paused group fires no further cues";
    EXPECT_THAT(fired(), Not(Contains("2 · Two")));
    perform(EngineCommand::resumeAll());
    advance(5.8);
    EXPECT_EQ(step(), 1);
    advance(0.4);
    EXPECT_EQ(step(), 2);
}

namespace {

// By default the clear starts with the cue before it, so it belongs to that cue's step and doesn't
// drive one of its own.
Cue clearing(int n, std::string name, QRVNLiveModel::ClearTarget target, Follow follow = Follow::withPrevious) {
    return cue(n, std::move(name), CueKind::clear(QRVNLiveModel::ClearCue(target, 0, std::nullopt)), follow);
}

} // namespace

TEST_F(EngineGroups, AClearOfOneTargetInsideAStepLeavesItsDriversEndToMoveTheStepOn) {
    using QRVNLiveModel::ClearTarget;
    // These targets leave the sting playing, so its natural end at 3 s must still move the group
    // on. The two targets that do stop it are tested separately.
    for (const ClearTarget target : {ClearTarget::slides, ClearTarget::media, ClearTarget::graphics, ClearTarget::messages}) {
        SCOPED_TRACE(QRVNLiveModel::rawValue(target));
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startGroup({cue(1, "Sting", sound(71)), clearing(2, "Clear", target), timed(3, "Two", 5), cue(4, "Talk", image(70))},
                   {1, 2, 3});
        go();
        EXPECT_THAT(texts(), Contains("Cleared " + std::string(QRVNLiveModel::rawValue(target))));
        EXPECT_EQ(step(), 1);
        advance(3.1);
        EXPECT_EQ(step(), 2) << "the sound driver's end still ends its step";
        EXPECT_EQ(runningNames(), (std::vector<std::string>{"Two"}));
    }
}

TEST_F(EngineGroups, AClearOfOneTargetInARepeatingGroupLeavesTheStepsRunsToBeStoppedAtItsEnd) {
    startGroup({timed(1, "Loop", 5), cue(2, "Bed", sound(72), Follow::withPrevious),
                clearing(3, "Clear lower third", QRVNLiveModel::ClearTarget::graphics), timed(4, "Two", 1),
                cue(5, "Talk", image(70))},
               {1, 2, 3, 4}, true);
    go();
    // Several rounds are needed to show that nothing gathers. A bed left over from one round would
    // appear as a second Bed, or beside Two, in the next.
    for (int loop = 0; loop < 3; ++loop) {
        SCOPED_TRACE(loop);
        EXPECT_EQ(step(), 1);
        EXPECT_THAT(runningNames(), ElementsAre("Loop", "Bed"));
        advance(5.25);
        EXPECT_EQ(step(), 2);
        EXPECT_THAT(runningNames(), ElementsAre("Two")) << "the bed of the step before is stopped, not left to pile up";
        advance(1.25);
    }
}

// The sting has no group duration, so its natural end is the one thing that can move the step on.
// When a clear in the same step stops it, the group would wait forever, so the engine leaves it at
// once and names the clear and the driver in the history.
TEST_F(EngineGroups, AClearThatStopsItsOwnStepsDriverBeforeItsEndLeavesTheGroupAndSaysSo) {
    using QRVNLiveModel::ClearTarget;
    const struct {
        ClearTarget target;
        const char* name;
    } cases[] = {{ClearTarget::everything, "Clear all"}, {ClearTarget::music, "Clear music"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.reset();
        std::filesystem::remove_all(folder / "Test.quorvane");
        startGroup({cue(1, "Sting", sound(71)), clearing(2, c.name, c.target), timed(3, "Two", 5), cue(4, "Talk", image(70))},
                   {1, 2, 3});
        go();
        EXPECT_FALSE(runOf("Sting")) << "the clear stopped the step's driver";
        EXPECT_FALSE(engine->state().cueGroup) << "a step whose driver can no longer end is not left playing";
        EXPECT_THAT(texts(), Contains("Walk-in won't go on: " + std::string(c.name) +
                                      " stopped Sting, whose end moves its step on. GO takes over after the group."));
        EXPECT_EQ(engine->state().nextCueID, id(4));
        // Well past the sting's 3 s, so a step change that was still pending would have fired Two.
        advance(10);
        EXPECT_THAT(fired(), Not(Contains("3 · Two")));
        go();
        EXPECT_THAT(fired(), Contains("4 · Talk"));
    }
}

TEST_F(EngineGroups, ResumingTheStepsPausedCuesOneByOneReleasesTheHeldStepClock) {
    Cue sting = cue(1, "Sting", sound(71));
    sting.groupDuration = 10;
    // Two cues besides the driver make it possible to resume one and leave the other paused.
    startGroup({sting, cue(2, "Bed", sound(72), Follow::withPrevious), cue(3, "Pad", sound(72), Follow::withPrevious),
                timed(4, "Two", 5), cue(5, "Talk", image(70))},
               {1, 2, 3, 4});
    go();
    advance(4);
    ASSERT_FALSE(runOf("Sting")) << "the driver's sound has ended and its step still runs";
    perform(EngineCommand::pauseAll());
    advance(30);
    perform(EngineCommand::resume(runOf("Bed")->id));
    // Longer than the 6 s left in the step, so a clock released by the first resume would show
    // here as step two.
    advance(10);
    EXPECT_EQ(step(), 1) << "a run of the step is still paused";
    perform(EngineCommand::resume(runOf("Pad")->id));
    advance(5.8);
    EXPECT_EQ(step(), 1);
    advance(0.4);
    EXPECT_EQ(step(), 2) << "the step's clock went on once none of its runs was paused";
}

// A bed fired before the group and resumed on its own after Pause All is not one of the step's
// runs: the step whose driver has ended stays held until the step itself goes on.
TEST_F(EngineGroups, ResumingACueOutsideTheGroupLeavesTheHeldStepClockHeld) {
    // The group covers cues 2 and 3 only. Bed plays from the first GO and is still running when
    // the second GO starts the group, so it is paused along with the step but doesn't belong to
    // it.
    Cue sting = cue(2, "Sting", sound(71));
    sting.groupDuration = 10;
    startGroup({cue(1, "Bed", sound(72)), sting, timed(3, "Two", 5), cue(4, "Talk", image(70))}, {2, 3});
    go();
    // Lets the lockout pass so that the second GO is accepted.
    advance(1);
    go();
    ASSERT_TRUE(engine->state().cueGroup);
    advance(4);
    ASSERT_FALSE(runOf("Sting")) << "the driver's sound has ended and its step still runs";
    ASSERT_TRUE(runOf("Bed"));
    perform(EngineCommand::pauseAll());
    advance(30);
    perform(EngineCommand::resume(runOf("Bed")->id));
    // The step has 6 s left, so if resuming the bed had released it, Two would have fired within
    // this time.
    advance(30);
    EXPECT_EQ(step(), 1) << "the step is still held by Pause All";
    EXPECT_THAT(fired(), Not(Contains("3 · Two")));
    perform(EngineCommand::resumeAll());
    // The step's clock stood at 4 s during both waits. It goes on to 9.8 s here and passes 10 s
    // with the next advance.
    advance(5.8);
    EXPECT_EQ(step(), 1);
    advance(0.4);
    EXPECT_EQ(step(), 2) << "Resume All lets the step's clock go on";
}
