// The rail, the bar and the program panel rendered in both moods for a person to look at.

#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "RailViewFixture.hpp"
#include "Views/CaptureForReview.hpp"

using namespace RailTesting;
using QRVNLive::Testing::captureForReview;

namespace {

// Builds one fully filled EngineState by hand, publishes it to the model and lets each test draw a
// widget from it into a named picture. SetUp opens a three-cue show and fills the state with runs
// that refer to those cues. A test that needs another situation edits the state member and
// publishes it again before it builds the widget. The tests assert nothing themselves, so the
// pictures are their result.
class RailCaptureTest : public RailViewTest {
protected:
    // A show in full swing: a video on Program, music under it, a countdown, held follows, two messages.
    void SetUp() override {
        RailViewTest::SetUp();
        const auto soundID = UUID::random();
        film = namedCue("Opening video", videoKind(UUID::random()));
        auto music = namedCue("Walk-in music", soundKind(soundID));
        next = namedCue("Welcome & thanks");
        auto show = showOf({music, film, next});
        // The id "main" ties the parts together: the state's programOutputID, its output health
        // and the test pattern further down all use it.
        setScreens(show, {screenOf("main", "Main", ScreenDestination::ndi(UUID::random())),
                          screenOf("stage", "Stage", ScreenDestination::placeholder())});
        open(show);

        auto scene = RailTesting::stillScene({0.1, 0.15, 0.35, 1});
        outputs().scene = scene;
        outputs().level = 0.72;

        auto video = runOf("Opening video", film.id, true);
        video.elapsed = 62.7;
        video.duration = 205;
        video.isOnScreen = true;
        auto song = runOf("Walk-in music", music.id);
        song.kindLabel = "Sound";
        song.detail = "Track 2 of 12";
        song.elapsed = 95;
        song.isPaused = true;
        state.running = {video, song};
        // This takes the id of the run, not of the cue. The two differ, since runOf draws a fresh
        // id for every run.
        state.programRunID = video.id;
        state.nextCueID = next.id;
        state.programOutputID = "main";
        state.programOutputName = "Main";
        NDISenderStatus sender;
        sender.connections = 0;
        state.outputs = {OutputHealth(OutputHealth::Role::audience, "Main", true, "main", sender, false, "NDI · 1920 × 1080")};
        TimerState timer;
        timer.name = "Keynote";
        timer.value = 272;
        timer.total = 300;
        timer.isWarning = false;
        state.timer = timer;
        NowPlayingMusic now;
        now.title = "Morning light";
        now.artist = "The House Band";
        now.position = 95;
        now.duration = 222;
        now.isPlaylist = true;
        state.music = now;
        state.masterLevel = 0.8;
        state.isHeld = true;
        // The held follow names the same cue as nextCueID.
        state.heldCueIDs = {next.id};
        state.stageMessage = "Wrap up in 2 minutes";
        state.audienceMessage = "Please take your seats";
        publish(state);
    }

    Cue film;
    Cue next;
    EngineState state;
};

} // namespace

TEST_F(RailCaptureTest, RailInItsTwoWidths) {
    QRVNLive::OperatorRail rail(*model);
    captureForReview(rail, {340, 900}, "rail-340");
    // The same rail is captured again, so the second picture also shows that it follows a change
    // of the centre view while alive.
    model->setCenter(QRVNLive::CenterView::present);
    captureForReview(rail, {440, 900}, "rail-440-present");
}

// Decks whose pages aren't all up: one waiting for its opening slide, one showing slide 2 while
// slide 3 is read, one whose slide 3 couldn't be read.
TEST_F(RailCaptureTest, RailWithDecksWaitingForTheirSlides) {
    // Only this run belongs to a cue of the open show; the other two get random cue ids that match
    // none.
    auto sermon = runOf("Sermon", next.id);
    sermon.kindLabel = "Slides";
    sermon.isOpening = true;
    sermon.detail = "Waiting for the opening slide";
    auto hymn = runOf("Amazing Grace");
    hymn.kindLabel = "Slides";
    hymn.isOnScreen = true;
    hymn.detail = "Slide 2 of 6 \u00B7 waiting for slide 3";
    auto notices = runOf("Notices");
    notices.kindLabel = "Slides";
    notices.detail = "Slide 2 of 6 \u00B7 slide 3 couldn't be read: Input/output error";
    // The list is replaced, so the video and the song are gone, while the timer, music, messages
    // and next cue from SetUp stay.
    state.running = {sermon, hymn, notices};
    // The program run has to move too, as the video's id is no longer in the list.
    state.programRunID = hymn.id;
    publish(state);
    QRVNLive::OperatorRail rail(*model);
    captureForReview(rail, {340, 900}, "rail-340-decks-waiting");
}

TEST_F(RailCaptureTest, TransportBarWideAndCompact) {
    // The selected cue is deliberately not the next one, which is the "Welcome & thanks" cue.
    model->setSelectedCueID(film.id);
    QRVNLive::TransportBar wide(*model, QRVNLive::TransportBar::Form::wide);
    captureForReview(wide, {620, 64}, "transport-bar-wide");
    state.holdingOn = true;
    state.panic = PanicState::fading(QRVNSupport::WallTime{});
    publish(state);
    QRVNLive::TransportBar compact(*model, QRVNLive::TransportBar::Form::compact);
    captureForReview(compact, {460, 64}, "transport-bar-compact");
}

TEST_F(RailCaptureTest, ProgramPanelWithNoticeStripAndBanner) {
    outputs().patterns["main"] = OutputTestPattern::grid;
    state.programCoveredByHolding = true;
    publish(state);
    QRVNLive::ProgramPanel panel(*model);
    // 175.5 is 312 × 9 / 16, the height of a 16:9 picture across the full width captured below.
    panel.setFrame(true, 175.5);
    // The panel stands here without a rail around it, so the test hands it the state directly.
    panel.setState(state);
    captureForReview(panel, {312, 330}, "program-panel");
}
