// The song timeline's rules as a table, its widget at the top of the song editor driven with QTest
// against the engine's published state, and the inspector's geometry faults seen in pictures.

#include "Inspector/InspectorFixture.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/LibraryTrimStrip.hpp"
#include "QRVNLive/Inspector/StreamTimeline.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/LibraryServices.hpp"
#include "QRVNLive/Library/MediaStrip.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "Views/CaptureForReview.hpp"

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace InspectorTesting;
using QRVNLive::InspectorTab;
using QRVNLive::InspectorView;
using QRVNLive::StreamTimeline;
namespace TimelineRules = QRVNLive::StreamTimelineRules;

namespace {

// Checks the live song timeline in two layers: pure rules read from tables, then the real widgets
// inside an inspector. The rule tests build a player report with the helper below and compare
// plain values. The widget tests publish an EngineState through the fixture's engine, let Qt
// handle its events so the timeline can react, then press buttons or drag sliders and compare the
// commands the engine recorded. The closing tests select cues one after another and measure where
// tab buttons and the waveform land.
NowPlayingMusic playing(double position, double duration, bool simulated = false) {
    NowPlayingMusic music;
    music.source = NowPlayingMusic::Source::spotify;
    music.position = position;
    music.duration = duration;
    music.isPlaying = true;
    music.isSimulated = simulated;
    return music;
}

// MARK: rules

TEST(StreamTimelineRulesTest, TheSliderSpansTheCuesPartOfTheSongAndFollowsThePlayer) {
    // Infinity and NaN stand in the table because a player's position is outside input, and the
    // slider must still get a finite value inside its range.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        double startAt, position, duration;
        // Empty means no drag is held, so the value comes from the player; a number is the song
        // position under the dragged thumb.
        std::optional<double> scrub;
        TimelineRules::SliderRange range;
        double value;
    };
    // The case to note is a start of 300 in a 200 s song: low drops to 200 and high is 300.001, so
    // the range keeps a width above zero and a fraction along it can still be computed.
    const Case cases[] = {
        {"a position before the cue's start shows the start", 30, 10, 200, std::nullopt, {30, 200}, 30},
        {"a position inside the range shows as it is", 30, 95, 200, std::nullopt, {30, 200}, 95},
        {"a position past the end shows the end", 30, 250, 200, std::nullopt, {30, 200}, 200},
        {"a scrub held wins over the player", 30, 40, 200, 120.0, {30, 200}, 120},
        {"a start beyond the song still gives a range", 300, 10, 200, std::nullopt, {200, 300.001}, 200},
        {"a start at 0 spans the whole song", 0, 12, 200, std::nullopt, {0, 200}, 12},
        {"a position that is no number shows the start", 30, nan, 200, std::nullopt, {30, 200}, 30},
        {"an endless position shows the end", 30, inf, 200, std::nullopt, {30, 200}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The range depends on the cue's start and the song's length alone; the player's position
        // plays no part, so reports during playback don't shift the ends of the track.
        const TimelineRules::SliderRange range = TimelineRules::sliderRange(c.startAt, c.duration);
        EXPECT_DOUBLE_EQ(range.low, c.range.low);
        EXPECT_DOUBLE_EQ(range.high, c.range.high);
        // With a start of 30, a player at 10 is raised to 30 and one at 250 is lowered to 200,
        // while a scrub of 120 replaces the player's 40.
        EXPECT_DOUBLE_EQ(TimelineRules::sliderValue(c.startAt, playing(c.position, c.duration), c.scrub), c.value);
    }
}

TEST(StreamTimelineRulesTest, SeeksCountFromTheCuesStartAndTheRunsElapsedTime) {
    // Seek commands count from the run's start, not from the start of the song, so the cue's start
    // is taken off: 95 - 30 = 65. A result below zero, as in 20 - 30 = -10, becomes 0.
    EXPECT_DOUBLE_EQ(TimelineRules::seekSeconds(95, 30), 65) << "a scrub to 95 s of a song started at 30 s";
    EXPECT_DOUBLE_EQ(TimelineRules::seekSeconds(20, 30), 0) << "before the cue's start is its start";
    EXPECT_DOUBLE_EQ(TimelineRules::seekSeconds(std::numeric_limits<double>::quiet_NaN(), 30), 0);
    // The skip back is 5 s with a floor at 0: 3 - 5 would be -2 and becomes 0, while 12.5 gives
    // 7.5.
    EXPECT_DOUBLE_EQ(TimelineRules::backSeconds(3), 0);
    EXPECT_DOUBLE_EQ(TimelineRules::backSeconds(12.5), 7.5);
    EXPECT_DOUBLE_EQ(TimelineRules::forwardSeconds(3), 8);
    EXPECT_DOUBLE_EQ(TimelineRules::forwardSeconds(1000), 1005) << "no upper bound: the engine decides";
    // An infinite elapsed time counts as 0 before the step is added, hence 5 and not infinity.
    EXPECT_DOUBLE_EQ(TimelineRules::forwardSeconds(std::numeric_limits<double>::infinity()), 5)
        << "an elapsed time that is no number never reaches the engine";
}

TEST(StreamTimelineRulesTest, PauseAndResumeFollowTheRun) {
    RunningCue run;
    // A random ID makes the command comparisons below mean something: pause and resume must carry
    // the ID of this run.
    run.id = UUID::random();
    EXPECT_EQ(TimelineRules::pauseTitle(false), "Pause live");
    EXPECT_EQ(TimelineRules::pauseIcon(false), QRVNLive::Icon::Kind::pause);
    EXPECT_EQ(TimelineRules::pauseCommand(run), EngineCommand::pause(run.id));
    // The same run is flipped in place, so the two halves differ in isPaused alone and that flag
    // must turn pause into resume.
    run.isPaused = true;
    EXPECT_EQ(TimelineRules::pauseTitle(true), "Resume live");
    EXPECT_EQ(TimelineRules::pauseIcon(true), QRVNLive::Icon::Kind::play);
    EXPECT_EQ(TimelineRules::pauseCommand(run), EngineCommand::resume(run.id));
}

TEST(StreamTimelineRulesTest, TheStatusShowsPositionAndLengthElseTheDetailElseTheWait) {
    // These two runs are named locals because the table's cases hold references to them; they have
    // to outlive the table.
    RunningCue quiet;
    RunningCue detailed;
    detailed.detail = "Starting Spotify";
    struct Case {
        const char* what;
        const RunningCue& run;
        std::optional<NowPlayingMusic> music;
        bool slider;
        TimelineRules::StatusText status;
    };
    // Times are cut to whole seconds, so 83.26 of 200 reads 1:23 / 3:20. A length of 0 or NaN is
    // unusable and falls through to the run's detail, then to the waiting text.
    const Case cases[] = {
        {"a player with a length", quiet, playing(83.26, 200), true, {"1:23 / 3:20", true}},
        {"simulated music keeps its text and loses the slider", quiet, playing(10, 200, true), false, {"0:10 / 3:20", true}},
        {"no length yet shows the run's detail", detailed, playing(10, 0), false, {"Starting Spotify", false}},
        {"no length and no detail waits", quiet, playing(10, 0), false, {"Waiting for provider position\u2026", false}},
        {"no music at all waits", quiet, std::nullopt, false, {"Waiting for provider position\u2026", false}},
        {"a length that is no number waits", quiet, playing(10, std::numeric_limits<double>::quiet_NaN()), false,
         {"Waiting for provider position\u2026", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The slider and the text are decided separately: simulated music with a length shows its
        // times but offers no slider.
        EXPECT_EQ(TimelineRules::showsSlider(c.music), c.slider);
        EXPECT_EQ(TimelineRules::status(c.run, c.music), c.status);
    }
}

// MARK: widgets

class SongTimelineTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        // The Spotify playlist cue becomes a song cue that starts 30 s into the song.
        song = stored(spotifyList.id);
        // This edits a local copy that keeps the playlist cue's ID; the show doesn't change until
        // updateCue stores the copy below.
        song.name = "Yellow";
        // After the artist come the start at 30 s, a fade-in of 2, no play length, a fade-out of 3
        // and a level of 80. The tests' arithmetic rests on the 30.
        song.kind = CueKind::spotifyTrack(
            QRVNLiveModel::StreamTrackCue("spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "Yellow", "Coldplay", 30, 2, std::nullopt, 3, 80));
        // The store must succeed before the view is built, or the tests would look for a song
        // editor on a cue that is still a playlist.
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(song)));
        window.resize(760, 560);
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* layout = new QVBoxLayout(&window);
        view = new InspectorView(*model, &window);
        layout->addWidget(view);
        window.show();
        // The tests read isVisible and send mouse events at laid-out positions, so the window has
        // to be really on screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // Selecting the cue and then handling events lets the inspector bring up the song's
        // editor, which timeline() searches afterwards.
        model->setSelectedCueID(song.id);
        QApplication::processEvents();
    }
    void TearDown() override {
        // The view was built on *model, so it goes before the base class tears down. Deleting it
        // also takes it out of its parent window, which is a member and lives longer.
        delete view;
        InspectorTest::TearDown();
    }

    // The engine reports a run of the song and what the player says.
    void publish(double elapsed, bool paused, std::optional<NowPlayingMusic> playing, std::string detail = {}) {
        // A fresh state is built on every call, so nothing carries over from the last report:
        // leaving out the music or the detail clears it.
        EngineState state;
        RunningCue running;
        // Calls within a test share one run ID, so a second publish reads as the same run moving
        // on, not as a new run.
        running.id = runID;
        running.cueID = song.id;
        running.elapsed = elapsed;
        running.isPaused = paused;
        running.detail = std::move(detail);
        state.running.push_back(running);
        state.music = std::move(playing);
        engine().publish(state);
        // Handles the events the publish left behind, so callers can read the widgets directly
        // after this returns.
        QApplication::processEvents();
    }
    // Searches the editor afresh on each call and gives null when it holds no timeline; comparing
    // results shows whether the editor was rebuilt.
    StreamTimeline* timeline() const { return view->content()->findChild<StreamTimeline*>(); }
    // Returns a copy, so a list taken before performed is cleared keeps its commands.
    std::vector<EngineCommand> performed() { return engine().performed; }

    QWidget window;
    InspectorView* view = nullptr;
    Cue song;
    UUID runID = UUID::random();
};

TEST_F(SongTimelineTest, TheTimelineStandsOverTheFieldsOnlyWhileTheEngineRunsThisCue) {
    // The timeline exists in the editor even while nothing runs; it is hidden, not missing. The
    // pointer is kept for the identity check at the end.
    auto* shown = timeline();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->isVisible()) << "nothing runs yet";

    // Another cue's run is not this song's.
    EngineState other;
    RunningCue walk;
    walk.id = UUID::random();
    // The run names a different cue, so the timeline must match on cueID and not show itself for
    // just any run.
    walk.cueID = walkIn.id;
    other.running.push_back(walk);
    engine().publish(other);
    QApplication::processEvents();
    EXPECT_FALSE(shown->isVisible());

    // The numbers agree with the cue: 3 s into a run that started 30 s into the song puts the
    // player at 33.
    publish(3, false, playing(33, 200));
    ASSERT_TRUE(shown->isVisible());
    auto* songField = view->content()->findChild<QRVNLive::Field*>();
    ASSERT_NE(songField, nullptr);
    // Both points are mapped into the editor's content, since the widgets may have different
    // parents. The timeline's bottom edge must lie above the top of the first field.
    EXPECT_LT(shown->mapTo(view->content(), QPoint(0, shown->height())).y(),
              songField->mapTo(view->content(), QPoint(0, 0)).y())
        << "the timeline stands at the top of the editor";
    EXPECT_EQ(shown->statusText(), "0:33 / 3:20");

    // An empty state holds no runs, which is how the end of a run reaches the widget.
    engine().publish(EngineState{});
    QApplication::processEvents();
    EXPECT_FALSE(shown->isVisible()) << "the run ended";
    // The same pointer proves the timeline was hidden and shown in place. A rebuild on each report
    // would destroy a slider in the middle of a drag.
    EXPECT_EQ(timeline(), shown) << "the engine's state never rebuilds the editor";
}

TEST_F(SongTimelineTest, EachButtonSendsItsCommandForTheRun) {
    publish(3, false, playing(33, 200));
    auto* shown = timeline();
    ASSERT_NE(shown, nullptr);
    auto* pause = shown->pauseButton();
    EXPECT_EQ(pause->text(), "Pause live");
    EXPECT_EQ(pause->icon(), QRVNLive::Icon::Kind::pause);
    QTest::mouseClick(pause, Qt::LeftButton);
    QTest::mouseClick(shown->button("Restart cue"), Qt::LeftButton);
    QTest::mouseClick(shown->button("\u22125 s"), Qt::LeftButton);
    QTest::mouseClick(shown->button("+5 s"), Qt::LeftButton);
    QTest::mouseClick(shown->button("Stop live"), Qt::LeftButton);
    // No state is published between the clicks, so both skips count from an elapsed time of 3:
    // back gives 3 - 5, held at 0, and forward gives 8. Restart is a plain seek to 0.
    EXPECT_EQ(performed(), (std::vector<EngineCommand>{EngineCommand::pause(runID), EngineCommand::seek(runID, 0),
                                                       EngineCommand::seek(runID, 0), EngineCommand::seek(runID, 8),
                                                       EngineCommand::stop(runID)}));

    // Paused: the first button resumes, and the skips count from the run's own time.
    publish(42, true, playing(72, 200));
    // The pointer taken before the publish is still the right button: it is relabelled, not
    // replaced.
    EXPECT_EQ(pause->text(), "Resume live");
    EXPECT_EQ(pause->icon(), QRVNLive::Icon::Kind::play);
    // Emptied so the next comparison sees just the commands sent while paused.
    engine().performed.clear();
    QTest::mouseClick(pause, Qt::LeftButton);
    QTest::mouseClick(shown->button("\u22125 s"), Qt::LeftButton);
    // The skip gives 42 - 5 = 37 from the run's elapsed time. Counting from the player's 72 would
    // have sent 67.
    EXPECT_EQ(performed(), (std::vector<EngineCommand>{EngineCommand::resume(runID), EngineCommand::seek(runID, 37)}));

    // The transport acts on playback, so Show Mode leaves it working.
    model->setLocked(true);
    QApplication::processEvents();
    engine().performed.clear();
    QTest::mouseClick(shown->button("Stop live"), Qt::LeftButton);
    EXPECT_EQ(performed(), (std::vector<EngineCommand>{EngineCommand::stop(runID)}));
}

TEST_F(SongTimelineTest, ADragMovesOnlyTheThumbAndItsReleaseSeeksFromTheCuesStart) {
    // The player reports 10 s, before the cue's start at 30, so the slider has to open at its low
    // end.
    publish(0, false, playing(10, 200));
    auto* slider = timeline()->positionSlider();
    ASSERT_TRUE(slider->isVisible());
    EXPECT_EQ(slider->accessibleName(), "Live song position");
    EXPECT_DOUBLE_EQ(slider->value(), 30) << "the player before the cue's start shows the start";
    // Turns a song position into a point on the track: in the range 30 to 200, 95 s lies 65/170 of
    // the way along. The range is read on each call, and the rounding to whole pixels is why
    // dragged values are compared within 0.5 s.
    auto at = [&](double seconds) {
        const QRectF track = slider->trackRect();
        const auto range = slider->range();
        return QPoint(static_cast<int>(std::lround(track.left() + track.width() * (seconds - range.low) / (range.high - range.low))),
                      slider->height() / 2);
    };
    QTest::mousePress(slider, Qt::LeftButton, {}, at(60));
    QTest::mouseMove(slider, at(80));
    // A report arriving mid-drag doesn't pull the thumb back.
    publish(1, false, playing(31, 200));
    // This move follows a report of 31 s, so the value checked below tells the two sources apart:
    // about 95 if the drag holds, 31 if the report won.
    QTest::mouseMove(slider, at(95));
    EXPECT_TRUE(performed().empty()) << "nothing is sent while dragging";
    EXPECT_NEAR(slider->value(), 95, 0.5);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(95));
    const std::vector<EngineCommand> sent = performed();
    ASSERT_EQ(sent.size(), 1u);
    // The typed get gives null for any other kind of command, so the check also proves that the
    // release sent a seek.
    const auto* seek = sent[0].get<EngineCommand::Seek>();
    ASSERT_NE(seek, nullptr);
    EXPECT_EQ(seek->runID, runID);
    // The thumb was let go at 95 in song time and the command counts from the cue's start: 95 - 30
    // = 65.
    EXPECT_NEAR(seek->seconds, 65, 0.5);
    EXPECT_FALSE(timeline()->scrubPosition().has_value());
    // No report came after the release, so 31 is the position published during the drag; it was
    // kept and shows once the scrub is dropped.
    EXPECT_DOUBLE_EQ(slider->value(), 31) << "after the seek the slider follows the player again";

    // A run that ends mid-drag takes the drag with it: a later run hears nothing of it.
    engine().performed.clear();
    // The button is pressed and not released before the run ends, so a scrub is held when the
    // timeline hides.
    QTest::mousePress(slider, Qt::LeftButton, {}, at(60));
    engine().publish(EngineState{});
    QApplication::processEvents();
    EXPECT_FALSE(timeline()->isVisible());
    // The new report uses the same run ID, so comparing IDs would not be enough to drop the old
    // drag; the end of the run has to clear it.
    publish(1, false, playing(31, 200));
    QTest::mouseMove(slider, at(120));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(120));
    // The move and release come without a new press, so they must neither seek nor leave the thumb
    // at 120.
    EXPECT_TRUE(performed().empty());
    EXPECT_DOUBLE_EQ(slider->value(), 31);

    // A later stored start moves the range with it.
    ASSERT_TRUE(QRVNLive::CueCommit::payload<CueKind::Case::spotifyTrack>(*model, song.id, [](auto& p) { p.startAt = 50; }));
    QApplication::processEvents();
    // The stored start is now 50 while the player still reports 31, so the low end moves to 50 and
    // the value is held there.
    EXPECT_DOUBLE_EQ(slider->range().low, 50);
    EXPECT_DOUBLE_EQ(slider->value(), 50);
}

TEST_F(SongTimelineTest, WithoutALengthTheSliderGoesAndTheStatusWaits) {
    // A length of 0 hides the slider but not the timeline: its status still has something to say.
    publish(0, false, playing(0, 0));
    ASSERT_TRUE(timeline()->isVisible());
    EXPECT_FALSE(timeline()->positionSlider()->isVisible());
    EXPECT_EQ(timeline()->statusText(), "Waiting for provider position\u2026");
    publish(0, false, playing(0, 0), "Starting Spotify");
    EXPECT_EQ(timeline()->statusText(), "Starting Spotify");
    // The length is usable here, so it is the simulated flag alone that keeps the slider away.
    publish(12, false, playing(12, 200, true));
    EXPECT_FALSE(timeline()->positionSlider()->isVisible()) << "simulated music has no player to scrub";
    EXPECT_EQ(timeline()->statusText(), "0:12 / 3:20");
}

TEST_F(SongTimelineTest, TheLevelDraggedWhileTheSongPlaysReachesTheRoomAndEndsAtTheStoredLevel) {
    auto* slider = view->content()->findChild<QRVNLive::LevelSlider*>();
    ASSERT_NE(slider, nullptr);
    const QRectF track = slider->trackRect();
    // The level is a fraction of the track, so 0.3 lands near a stored level of 30. The lambdas
    // capture by reference and follow slider when it is looked up again below.
    auto at = [&](double level) { return QPoint(static_cast<int>(std::lround(track.left() + track.width() * level)), slider->height() / 2); };
    auto drag = [&] {
        QTest::mousePress(slider, Qt::LeftButton, {}, at(0.8));
        QTest::mouseMove(slider, at(0.5));
        QTest::mouseMove(slider, at(0.3));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, at(0.3));
        // Runs the work already due, then moves the test clock on by 0.2 s so that sends held back
        // for a moment also go out.
        time.runUntilIdle();
        time.advance(0.2);
    };
    drag();
    EXPECT_TRUE(music->sent.empty()) << "a song that doesn't play hears nothing";
    // The drag is stored even though nothing plays; a running song decides just whether the player
    // hears of it.
    EXPECT_NEAR(static_cast<double>(storedPayload<CueKind::Case::spotifyTrack>(song.id).level), 30, 1);

    publish(3, false, playing(33, 200));
    // The first drag already left the level near 30. Setting 90 makes the second drag a real
    // change, and its result can't be mistaken for the old value.
    ASSERT_TRUE(QRVNLive::CueCommit::payload<CueKind::Case::spotifyTrack>(*model, song.id, [](auto& p) { p.level = 90; }));
    QApplication::processEvents();
    // The slider is looked up again after the commit, in case the editor replaced its controls.
    slider = view->content()->findChild<QRVNLive::LevelSlider*>();
    drag();
    ASSERT_FALSE(music->sent.empty());
    // The stored level may be a point off 30 because of pixel rounding, so the last send is
    // compared with what was stored and not with a fixed 30.
    const std::int64_t stored = storedPayload<CueKind::Case::spotifyTrack>(song.id).level;
    EXPECT_NEAR(static_cast<double>(stored), 30, 1);
    // The check is on the last send alone; how many levels went out during the drag is left open.
    EXPECT_EQ(music->sent.back(), std::make_pair(StreamApp::spotify, stored)) << "the room ends at the stored level";
}

TEST_F(SongTimelineTest, PicturesOfTheRunningSong) {
    publish(3, false, playing(33, 200));
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-song-timeline"));
    // The second picture has no length, so it shows the detail text without a slider, together
    // with the resume button.
    publish(42, true, playing(0, 0), "Starting Spotify");
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-song-timeline-paused"));
}

// MARK: geometry seen in pictures

class InspectorGeometryTest : public InspectorTest {
protected:
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* layout = new QVBoxLayout(&window);
        // Without margins the inspector fills the window, so the heights set by the tests are the
        // heights the inspector gets.
        layout->setContentsMargins(0, 0, 0, 0);
        // The window isn't shown here, since each test first sets the size it needs.
        view = new InspectorView(*model, &window);
        layout->addWidget(view);
    }
    void TearDown() override {
        delete view;
        InspectorTest::TearDown();
    }

    QWidget window;
    InspectorView* view = nullptr;
};

// Replacing the tab strip's buttons takes the old ones off screen at once, so a picture taken
// before the next turn never draws the new first tab's title over the old one's.
TEST_F(InspectorGeometryTest, TabLabelsOfTheCueBeforeNeverLieUnderTheNewOnes) {
    window.resize(760, 420);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto visibleTabs = [&] {
        std::vector<QRVNLive::InspectorTabButton*> shown;
        // The search also finds old buttons that wait for deletion, so the visibility filter is
        // what separates the ones a picture would draw.
        for (auto* button : view->tabStrip()->findChildren<QRVNLive::InspectorTabButton*>()) {
            if (button->isVisibleTo(view->tabStrip())) {
                shown.push_back(button);
            }
        }
        return shown;
    };
    // The cues are selected straight after one another, so every step after the first has to
    // replace the tabs of the cue before.
    for (const Cue* cue : {&video, &timer, &sound, &slides}) {
        model->setSelectedCueID(cue->id);
        // The new buttons show and the layouts settle; the old buttons' deletion waits for the event loop.
        QApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // Just these two kinds of event are sent. A full turn here would let later cleanup run and
        // hide an old button that is still drawn.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const auto shown = visibleTabs();
        SCOPED_TRACE(cue->name);
        // Equal counts catch both faults: an old button still showing and a new one not shown yet.
        EXPECT_EQ(shown.size(), view->tabStrip()->buttons().size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Starting at i + 1 compares each pair once and no button with itself. Rectangles that
            // merely touch don't intersect, so tabs side by side pass.
            for (std::size_t j = i + 1; j < shown.size(); ++j) {
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->text().toStdString() << " lies over " << shown[j]->text().toStdString();
            }
        }
        // The remaining events run after the check, so the check sees the moment before a full
        // turn.
        QApplication::processEvents();
    }
}

// In the main window's 300-point inspector the sound cue's waveform is in view, not below the fold
// under two rows of fields.
TEST_F(InspectorGeometryTest, TheSoundCuesWaveformIsInViewInAShortInspector) {
    auto services = QRVNLive::Library::makeStandInLibraryServices();
    auto audition = std::make_shared<QRVNLive::Library::Audition>();
    // The strip's maker is set before a cue is selected, so the editors built below can include a
    // waveform.
    view->setTrimStrip(QRVNLive::libraryTrimStrips(*model, services, audition));
    window.resize(970, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    for (const Cue* cue : {&sound, &walkIn}) {
        SCOPED_TRACE(cue->name);
        model->setSelectedCueID(cue->id);
        QApplication::processEvents();
        // The second turn handles events that were posted while the first one ran, so positions
        // are read after the layout has settled.
        QApplication::processEvents();
        auto* strip = view->content()->findChild<QRVNLive::Library::MediaStrip*>();
        ASSERT_NE(strip, nullptr);
        QWidget* viewport = view->scrollArea()->viewport();
        auto& wave = strip->waveform();
        // The waveform's rectangle in viewport coordinates: 0 is the top of the visible part, and
        // a negative top would mean it is scrolled out above.
        const QRect shown(wave.mapTo(viewport, QPoint(0, 0)), wave.size());
        // The strip's own header and preview rows stand over the waveform, so in 300 points it
        // begins above the fold rather than fitting whole.
        EXPECT_GE(shown.top(), 0);
        // More than 20 pixels of the waveform must show. In a viewport 200 high, a top at 179
        // passes and one at 180 fails.
        EXPECT_LT(shown.top() + 20, viewport->height())
            << "waveform at y " << shown.top() << "–" << shown.bottom() << " in a view " << viewport->height() << " high";
        auto* firstField = view->content()->findChild<QRVNLive::Field*>();
        ASSERT_NE(firstField, nullptr);
        EXPECT_LT(strip->mapTo(viewport, QPoint(0, 0)).y(), firstField->mapTo(viewport, QPoint(0, 0)).y())
            << "the strip stands over the fields";
    }
}

} // namespace
