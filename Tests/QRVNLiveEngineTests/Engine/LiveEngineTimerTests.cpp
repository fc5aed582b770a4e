#include "EngineFixture.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace EngineFixture;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MessageTarget;
using QRVNLiveModel::TimerMode;
using ::testing::ElementsAre;

namespace {

const double inf = std::numeric_limits<double>::infinity();

// With the defaults the timer stays off the audience picture, has no warning time and has no look
// of its own.
CueKind timer(TimerMode mode, bool onAudience = false, double warnAt = 0,
              std::optional<QRVNLiveModel::CountdownLook> look = std::nullopt) {
    return CueKind::timer(QRVNLiveModel::TimerCue(std::move(mode), warnAt, true, onAudience, std::move(look), std::string("Talk")));
}

// The music role matters to the talk over test, which needs a run that counts as music. The out
// point is a position in the file, not a length.
CueKind sound(int item, double fadeOut = 0, bool loops = false, double inPoint = 0,
              std::optional<double> outPoint = std::nullopt) {
    return CueKind::audio(QRVNLiveModel::AudioCue(id(item), inPoint, outPoint, 0, fadeOut, 1, loops,
                                                  QRVNLiveModel::AudioBus::house, QRVNLiveModel::SoundRole::music));
}

// A graphic cue needs no media file, so it serves as a simple follower or as something to clear
// from the graphics layer.
CueKind lowerThird() {
    return CueKind::graphic(QRVNLiveModel::GraphicCue("Ada", "", std::nullopt));
}

} // namespace

using EngineTimer = Engine;

TEST_F(EngineTimer, ACountdownShowsWholeSecondsAndOverruns) {
    start(show({cue(1, "Countdown", timer(TimerMode::countdown(300), true, 60))}));
    go();
    // Reads the state anew on each call, so every check sees the text as it stands after the
    // latest advance.
    const auto detail = [&] { return engine->state().running.front().detail; };
    EXPECT_EQ(detail(), "5:00 left");
    // 299.5 s are left and round up to 300, still 5:00. The next half second leaves exactly 299,
    // which is 4:59.
    advance(0.5);
    EXPECT_EQ(detail(), "5:00 left") << "a countdown rounds up";
    advance(0.5);
    EXPECT_EQ(detail(), "4:59 left");
    ASSERT_TRUE(engine->state().timer);
    EXPECT_EQ(engine->state().timer->total, 300);
    EXPECT_FALSE(engine->state().timer->isWarning);
    // 240 s have now passed in all, which leaves exactly the 60 s at which the cue warns.
    advance(239);
    EXPECT_TRUE(engine->state().timer->isWarning) << "at exactly 60 s a warning";
    advance(60);
    EXPECT_TRUE(engine->state().timer->isOverrun) << "at exactly 0 an overrun";
    EXPECT_FALSE(engine->state().timer->isWarning);
    // The value is now -3.4. Rounding down gives -4, so the text reads four seconds over, not
    // three.
    advance(3.4);
    EXPECT_EQ(detail(), "\u22120:04 left") << "an overrun rounds down";
    EXPECT_NEAR(engine->state().timer->value, -3.4, 1e-9);
    ASSERT_TRUE(engine->state().timer->endsAt);
    // In an overrun the end time lies in the past, here 3.4 s before the present wall time.
    EXPECT_NEAR(QRVNSupport::seconds(*engine->state().timer->endsAt - time.wallNow()), -3.4, 1e-6);
    EXPECT_EQ(engine->state().timer->cueID, id(1));
    EXPECT_TRUE(engine->state().timer->showOnAudience);
}

TEST_F(EngineTimer, PauseAdjustAndResetOnTheMonotonicClock) {
    start(show({cue(1, "Countdown", timer(TimerMode::countdown(300)))}));
    go();
    // Leaves 200 s, the value that must survive the pause.
    advance(100);
    perform(EngineCommand::toggleTimerPause());
    // A wall clock moved by an hour changes nothing of a countdown.
    time.setWallTime(time.wallNow() + std::chrono::hours(1));
    advance(50);
    EXPECT_EQ(engine->state().timer->value, 200);
    EXPECT_TRUE(engine->state().timer->isPaused);
    EXPECT_TRUE(engine->state().running.front().isPaused) << "the whole cue pauses with its timer";
    perform(EngineCommand::toggleTimerPause());
    EXPECT_EQ(engine->state().timer->value, 200);
    // Only the 50 s of the monotonic clock count as paused; the hour added to the wall clock does
    // not.
    EXPECT_EQ(engine->timer()->pausedTotal(), 50);
    // An adjustment moves the value and the total alike: 200 becomes 260 and 300 becomes 360.
    perform(EngineCommand::adjustTimer(60));
    EXPECT_EQ(engine->state().timer->value, 260);
    EXPECT_EQ(engine->state().timer->total, 360);
    for (double bad : {std::nan(""), inf, -inf}) {
        perform(EngineCommand::adjustTimer(bad));
    }
    EXPECT_EQ(engine->state().timer->value, 260) << "seconds that are not finite do nothing";
    perform(EngineCommand::toggleTimerPause());
    advance(10);
    // The reset drops the added 60 s as well, so value and total both return to the cue's 300, and
    // the timer stays paused.
    perform(EngineCommand::resetTimer());
    EXPECT_EQ(engine->state().timer->value, 300) << "reset while paused shows the full length";
    EXPECT_TRUE(engine->state().timer->isPaused);
    EXPECT_EQ(engine->state().timer->total, 300);
}

TEST_F(EngineTimer, CountToAClockTimeAndCountUp) {
    using namespace std::chrono;
    // Builds a wall time on one fixed day, so the expected values do not depend on when the test
    // runs.
    const auto at = [](int hour, int minute) {
        return QRVNSupport::WallTime(sys_days(year{2026} / March / 10)) + hours(hour) + minutes(minute);
    };
    struct Case {
        const char* what;
        QRVNSupport::WallTime begun;
        double value;
    };
    // The target is given in minutes after midnight, 14 * 60 for 14:00. Begun 1.5 h late it stays
    // on today's time, -5400 s. Begun 2.5 h late it takes tomorrow's, 24 - 2.5 = 21.5 h away.
    for (const Case& c : {Case{"14:00 begun at 15:30 starts in overrun", at(15, 30), -5400},
                          Case{"14:00 begun at 16:30 counts to tomorrow", at(16, 30), 21.5 * 3600}}) {
        // The old engine goes before the wall clock is moved, so its timer never sees the jump.
        engine.reset();
        time.setWallTime(c.begun);
        start(show({cue(1, "To two", timer(TimerMode::countTo(14 * 60)))}));
        go();
        EXPECT_EQ(engine->state().timer->value, c.value) << c.what;
        EXPECT_EQ(engine->state().timer->isOverrun, c.value <= 0) << c.what;
        // A count to a clock time has no fixed length, hence no total.
        EXPECT_EQ(engine->state().timer->total, std::nullopt);
    }
    // Paused for ten minutes: the same value during the pause, ten minutes less after.
    perform(EngineCommand::toggleTimerPause());
    advance(600);
    EXPECT_EQ(engine->state().timer->value, 21.5 * 3600);
    perform(EngineCommand::toggleTimerPause());
    EXPECT_EQ(engine->state().timer->value, 21.5 * 3600 - 600);

    engine.reset();
    start(show({cue(1, "Up", timer(TimerMode::countUp()))}));
    go();
    advance(0.9);
    EXPECT_EQ(engine->state().running.front().detail, "Counting up");
    const auto state = *engine->state().timer;
    EXPECT_TRUE(state.isCountUp);
    // A timer that counts up has no end, so it can neither warn nor overrun, and it gives neither
    // a total nor an end time.
    EXPECT_FALSE(state.isOverrun || state.isWarning);
    EXPECT_EQ(state.total, std::nullopt);
    EXPECT_EQ(state.endsAt, std::nullopt);
}

TEST_F(EngineTimer, ReachingZeroReleasesTheFollowerOnceAndAgainAfterAnAdjustment) {
    start(show({cue(1, "Short", timer(TimerMode::countdown(2))),
                cue(2, "Note", CueKind::message(QRVNLiveModel::MessageCue("Time", MessageTarget::stage, std::nullopt)),
                    QRVNLiveModel::Follow::afterPrevious)}));
    go();
    advance(1.95);
    EXPECT_THAT(fired(), ElementsAre("1 · Short"));
    // 2.05 s have passed, so a tick has now seen the timer beyond zero and released the follower.
    advance(0.1);
    EXPECT_THAT(fired(), ElementsAre("1 · Short", "2 · Note"));
    EXPECT_NE(runOf("Short"), nullptr) << "the tick does not finish the timer's run";
    EXPECT_TRUE(engine->timer()->wasFinished);
    advance(1);
    EXPECT_THAT(fired(), ElementsAre("1 · Short", "2 · Note")) << "once";
    // At 3.05 s the timer stands at -1.05, and five more seconds lift it to 3.95. The flag is
    // cleared by the next tick, not by the adjustment itself, hence the short advance before the
    // check.
    perform(EngineCommand::adjustTimer(5));
    advance(0.1);
    EXPECT_FALSE(engine->timer()->wasFinished) << "lifted above zero: the crossing is armed again";
    // From 3.85 down to -1.15, so zero is crossed a second time.
    advance(5);
    EXPECT_TRUE(engine->timer()->wasFinished);
}

TEST_F(EngineTimer, TheAudienceTimerDissolvesInOnceThenChangesInPlace) {
    start(show({cue(1, "Countdown", timer(TimerMode::countdown(300), true)), cue(2, "Lower", lowerThird())}));
    go();
    advance(0.1);
    const auto first = engine->stack().entry(runOf("Countdown")->id, LayerKind::graphics);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->dissolveSeconds, 0.4);
    // The picture's id is copied here to compare with later ones; a new id means that a new
    // picture was drawn.
    const QRVNSupport::UUID picture = (*first->content.ifStill())->id();
    // 0.6 s in, 299.4 s still round up to 5:00. After another half second 298.9 s give 4:59, and
    // the picture has to change.
    advance(0.5);
    EXPECT_EQ((*engine->stack().entry(runOf("Countdown")->id, LayerKind::graphics)->content.ifStill())->id(), picture)
        << "the same whole second draws nothing new";
    advance(0.5);
    const auto later = engine->stack().entry(runOf("Countdown")->id, LayerKind::graphics);
    EXPECT_NE((*later->content.ifStill())->id(), picture);
    // The same layer id with no dissolve means the digits change at once, instead of fading over
    // each other every second.
    EXPECT_EQ(later->layerID, first->layerID) << "replaced in place";
    EXPECT_EQ(later->dissolveSeconds, 0);
}

TEST_F(EngineTimer, MessagesExpireReplaceAndClear) {
    start(show({cue(1, "Notice", CueKind::message(QRVNLiveModel::MessageCue("Doors close", MessageTarget::audience, 5.0))),
                cue(2, "Speaker", CueKind::message(QRVNLiveModel::MessageCue("Slow down", MessageTarget::stage, 3.0)))}));
    go();
    advance(0.3);
    go();
    EXPECT_EQ(engine->state().audienceMessage, "Doors close");
    EXPECT_EQ(engine->state().stageMessage, "Slow down");
    EXPECT_TRUE(engine->activeRuns().empty()) << "message cues finish at once";
    // The stage message began 0.3 s after the audience one and lasts 3 s, so it is over now, while
    // the audience message has until 5 s.
    advance(3);
    EXPECT_EQ(engine->state().stageMessage, std::nullopt) << "each target expires on its own";
    EXPECT_EQ(engine->state().audienceMessage, "Doors close");
    advance(2);
    EXPECT_EQ(engine->state().audienceMessage, std::nullopt);
    EXPECT_TRUE(outputs->last.scene.layers.empty()) << "published without the banner";

    // A newer message without a duration cancels the older expiry.
    engine.reset();
    start(show({cue(1, "Notice", CueKind::message(QRVNLiveModel::MessageCue("First", MessageTarget::audience, 10.0)))}));
    go();
    // The first message would expire at 10 s. The second is sent at 4 s and the clock then runs to
    // 14 s, so an expiry left over from the first would have cleared it.
    advance(4);
    perform(EngineCommand::sendMessage("Second", MessageTarget::audience));
    advance(10);
    EXPECT_EQ(engine->state().audienceMessage, "Second");
    // Two operator messages: the first fades out while the second fades in.
    engine->perform(EngineCommand::sendMessage("Third", MessageTarget::audience));
    const auto& layers = outputs->last.scene.layers;
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].dissolveSeconds, 0.4);
    EXPECT_EQ(layers[1].dissolveSeconds, 0.4);
    // Blank text clears.
    perform(EngineCommand::sendMessage(" \n\t ", MessageTarget::audience));
    EXPECT_EQ(engine->state().audienceMessage, std::nullopt);
    // The state is cleared at once, but the banner may still have work waiting, so the clock's
    // queue is run out before the scene is checked.
    time.runUntilIdle();
    EXPECT_TRUE(outputs->last.scene.layers.empty());
    perform(EngineCommand::sendMessage("Only the speaker", MessageTarget::stage));
    EXPECT_TRUE(engine->stack().allEntries().empty()) << "a stage message never touches the audience";
}

TEST_F(EngineTimer, TheTickFadesAndEndsSoundFilesAndReadsTheMeter) {
    // The file is far longer than the out point, so the 30 s duration and the end at 30 s must
    // come from the cue.
    media->soundSeconds["long.wav"] = 120;
    start(show({cue(1, "Song", sound(70, 2, false, 0, 30.0)),
                cue(2, "Next", lowerThird(), QRVNLiveModel::Follow::afterPrevious),
                cue(3, "Loop", sound(71, 2, true))},
               {file(70, MediaKind::audio, "Audio/long.wav"), file(71, MediaKind::audio, "Audio/loop.wav")}));
    go();
    auto player = media->sounds.back();
    EXPECT_EQ(engine->state().running.front().duration, 30);
    // With a 2 s fade-out and an end at 30 s, the fade is due at 28 s. 27.9 s is just short of it
    // and 28.1 s just past.
    advance(27.9);
    EXPECT_TRUE(player->fades.empty());
    advance(0.2);
    ASSERT_EQ(player->fades.size(), 1u) << "the end fade starts at 28 s";
    // The pair is the level to reach and the seconds to take: down to 0 in 2 s.
    EXPECT_EQ(player->fades[0], (std::pair<double, double>(0, 2)));
    EXPECT_NE(runOf("Song"), nullptr);
    // Now at 29.8 s and faded almost to silence, the run must still be there; the next 0.2 s bring
    // it to its end and release the follower.
    advance(1.7);
    EXPECT_NE(runOf("Song"), nullptr);
    advance(0.2);
    EXPECT_EQ(runOf("Song"), nullptr) << "finished once it reached 29.98 s";
    EXPECT_NE(runOf("Next"), nullptr) << "with its follower fired";

    // A paused sound file is never ended; a looping one gets no end fade.
    perform(EngineCommand::fire(id(3)));
    auto loop = media->sounds.back();
    // -1 means that the player repeats without end.
    EXPECT_EQ(loop->numberOfLoops(), -1);
    // The loop cue has a 2 s fade-out too, yet no fade may start, because a looping sound has no
    // end to count back from.
    advance(200);
    EXPECT_TRUE(loop->fades.empty());
    EXPECT_NE(runOf("Loop"), nullptr);

    struct Meter {
        double power;
        double level;
    };
    // These values fit (power + 50) / 50 held between 0 and 1: -25 gives 25 / 50 = 0.5, -160 is
    // held at 0 and 6 at 1.
    for (const Meter& m : {Meter{-160, 0}, Meter{-50, 0}, Meter{-25, 0.5}, Meter{0, 1}, Meter{6, 1}}) {
        loop->power = m.power;
        // The meter is read on the tick, so a new power shows only after the clock has moved.
        advance(0.1);
        EXPECT_DOUBLE_EQ(engine->meterLevel(), m.level) << m.power;
    }
    perform(EngineCommand::stop(runOf("Loop")->id));
    advance(0.1);
    EXPECT_EQ(engine->meterLevel(), 0) << "no sound reads 0";
}

TEST_F(EngineTimer, TalkOverEndsWithTheMusic) {
    start(show({cue(1, "Song", sound(70))}, {file(70, MediaKind::audio, "Audio/song.wav")}));
    // No cue has been fired yet, so there is no music to talk over and the next tick ends it.
    perform(EngineCommand::setTalkOver(true));
    advance(0.1);
    EXPECT_EQ(texts().back(), "Talk over ended with the music");
    EXPECT_FALSE(engine->state().isTalkingOver);

    go();
    // Pausing first shows that a music run counts by being there, not by being heard.
    perform(EngineCommand::pause(runOf("Song")->id));
    perform(EngineCommand::setTalkOver(true));
    advance(1);
    EXPECT_TRUE(engine->state().isTalkingOver) << "a paused music run keeps it on";
}

TEST_F(EngineTimer, ClearingALayerStopsWhatShowsOrBelongsThere) {
    using QRVNLiveModel::ClearTarget;
    // The two looks differ only in their backdrop. With a colour the timer also lies on the
    // background, so clearing media stops it; without one it belongs to graphics alone.
    QRVNLiveModel::CountdownLook coloured(QRVNLiveModel::CountdownLayout::corner, QRVNLiveModel::CountdownBackdrop::color(0x112233), std::nullopt);
    QRVNLiveModel::CountdownLook plain(QRVNLiveModel::CountdownLayout::corner, QRVNLiveModel::CountdownBackdrop::none(), std::nullopt);
    struct Case {
        const char* what;
        ClearTarget target;
        std::vector<std::string> stopped;
    };
    // The texts are compared in order. The coloured timer appears under both graphics and media,
    // since it has a part in each.
    const std::vector<Case> cases{
        {"graphics stops the lower third and the audience timers", ClearTarget::graphics, {"Stopped Coloured timer", "Stopped Lower"}},
        {"media stops the media pictures, then the backgrounds", ClearTarget::media, {"Stopped Still", "Stopped Back", "Stopped Coloured timer"}},
        {"slides stops a deck", ClearTarget::slides, {"Stopped Deck"}},
    };
    Cue deckOnTop = cue(6, "Deck", slides(60));
    // The deck is marked to stay on screen, yet clearing slides is expected to stop it all the
    // same.
    deckOnTop.keepOnScreen = true;
    for (const Case& c : cases) {
        engine.reset();
        start(show({cue(1, "Coloured timer", timer(TimerMode::countUp(), true, 0, coloured)),
                    cue(2, "Stage timer", timer(TimerMode::countUp(), false)),
                    cue(3, "Back", image(70, LayerKind::background)), cue(4, "Lower", lowerThird()),
                    cue(5, "Still", image(70)), deckOnTop},
                   {file(70, MediaKind::image, "Images/still.png"), deck(60, "Talk", 1)}));
        // The stage timer, cue 2, is left out; it is tried on its own below. That leaves the five
        // runs asserted next.
        for (int n : {3, 1, 4, 5, 6}) {
            perform(EngineCommand::fire(id(n)));
        }
        ASSERT_EQ(engine->activeRuns().size(), 5u) << c.what;
        // Taken after the cues were fired, so that only what the clear itself writes is compared.
        const std::size_t before = texts().size();
        perform(EngineCommand::clear(c.target, 0.5));
        // The clear writes its own entry first, then one for each run it stops.
        std::vector<std::string> expected{"Cleared " + std::string(QRVNLiveModel::rawValue(c.target))};
        expected.insert(expected.end(), c.stopped.begin(), c.stopped.end());
        EXPECT_EQ(textsSince(before), expected) << c.what;
    }
    // A timer on the stage only is never an audience picture.
    engine.reset();
    start(show({cue(2, "Stage timer", timer(TimerMode::countUp(), false)), cue(7, "Plain timer", timer(TimerMode::countUp(), true, 0, plain))}));
    perform(EngineCommand::fire(id(2)));
    perform(EngineCommand::clear(ClearTarget::graphics, 0));
    perform(EngineCommand::clear(ClearTarget::media, 0));
    EXPECT_NE(runOf("Stage timer"), nullptr);
    perform(EngineCommand::fire(id(7)));
    perform(EngineCommand::clear(ClearTarget::media, 0));
    EXPECT_NE(runOf("Plain timer"), nullptr) << "a look without a backdrop is not on the background";

    // A clear cue of one cue that is not running.
    engine.reset();
    // The clear cue names cue 2, which was never fired. The history then says so by the target's
    // name.
    start(show({cue(1, "Clear it", CueKind::clear(QRVNLiveModel::ClearCue(ClearTarget::everything, 0, id(2)))),
                cue(2, "Target", lowerThird())}));
    go();
    EXPECT_EQ(texts().back(), "Target wasn't running");
}

TEST_F(EngineTimer, SeekKeepsInsideTheCueAndIgnoresWhatIsNotANumber) {
    start(show({cue(1, "Song", sound(70, 0, false, 10, 60.0))}, {file(70, MediaKind::audio, "Audio/song.wav")}));
    go();
    const auto run = runOf("Song");
    auto player = media->sounds.back();
    struct Case {
        double seconds;
        double position;
        const char* text;
    };
    // Seconds count from the in point at 10: 20 lands at 30 in the file. Positions are held
    // between the in point and 0.05 s before the out point, 59.95. The text keeps the time asked
    // for, so 1000 reads 16:40, but a negative one reads 0:00.
    for (const Case& c : {Case{-5, 10, "Song moved to 0:00"}, Case{1000, 59.95, "Song moved to 16:40"},
                          Case{20, 30, "Song moved to 0:20"}}) {
        perform(EngineCommand::seek(run->id, c.seconds));
        EXPECT_DOUBLE_EQ(player->currentTime(), c.position) << c.seconds;
        EXPECT_EQ(texts().back(), c.text);
    }
    // A refused seek must leave no trace, so both the number of entries and the player's position
    // are compared.
    const std::size_t before = texts().size();
    perform(EngineCommand::seek(run->id, std::nan("")));
    perform(EngineCommand::seek(run->id, inf));
    EXPECT_EQ(texts().size(), before);
    EXPECT_DOUBLE_EQ(player->currentTime(), 30);
}
