// The song editor's search, capture, test row and connection section: their rules as tables, and
// the editor against a stand-in Spotify player on a private session bus.

#include "Inspector/InspectorFixture.hpp"
#include "Music/MPRISStandIn.hpp"

#include "QRVNLive/App/MusicServices.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/MoodLabel.hpp"
#include "QRVNLive/Inspector/StreamTrackFoot.hpp"
#include "QRVNLive/Inspector/StreamTrackRules.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNLiveEngine/Music/ProviderPreviewSession.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "Views/CaptureForReview.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QUuid>
#include <QVBoxLayout>

#include <chrono>

using namespace InspectorTesting;
using QRVNLive::NowPlayingTrack;
namespace Rules = QRVNLive::StreamTrackRules;

namespace {

NowPlayingTrack playing(std::string reference, double position, double duration = 225, bool isPlaying = true) {
    NowPlayingTrack track;
    track.reference = std::move(reference);
    track.title = "Clair de Lune";
    track.artist = "Debussy";
    track.positionSeconds = position;
    track.durationSeconds = duration;
    track.isPlaying = isPlaying;
    return track;
}

const std::string songURI = "spotify:track:4uLU6hMCjMI75M1A2tKUQC";
// The song a cue holds before a capture. Its fade-in of 2 and play length of 90 are the values a
// capture must leave alone.
const StreamTrackCue drawnSong("spotify:track:0000000000000000000000", "Old", "Someone", 12, 2, 90.0, 3, 70);

// MARK: rules

TEST(StreamTrackRules, ACaptureStoresTheSongAtItsPositionRoundedToATenthOrSaysWhyNot) {
    struct Case {
        const char* what;
        StreamApp app;
        std::optional<NowPlayingTrack> playing;
        std::optional<std::string> error;
        // Also marks the outcome: a value means a song is captured with this start, and empty
        // means the note explains the refusal.
        std::optional<double> startAt;
        QString note;
    };
    // The start is rounded to a tenth but the note is cut to whole seconds: 83.26 is stored as
    // 83.3 and reads 1:23, while 0.05 is stored as 0.1 and reads 0:00.
    const std::vector<Case> cases{
        {"a song at 83.26", StreamApp::spotify, playing(songURI, 83.26), {}, 83.3, "Captured at 1:23."},
        {"a half tenth rounds away from zero", StreamApp::spotify, playing(songURI, 0.05), {}, 0.1, "Captured at 0:00."},
        {"a paused song", StreamApp::spotify, playing(songURI, 5, 225, false), {}, 5.0, "Captured at 0:05."},
        {"an album", StreamApp::spotify, playing("spotify:album:2up3OPMp9Tb4dAKM2erWXQ", 10), {}, {},
         "Spotify is playing something that can't be captured"},
        {"an advert", StreamApp::spotify, playing("/com/spotify/ad/123", 10), {}, {},
         "Spotify is playing something that can't be captured"},
        {"a malformed song id", StreamApp::spotify, playing("spotify:track:not/an/id", 10), {}, {},
         "Spotify is playing something that can't be captured"},
        {"a stopped Spotify", StreamApp::spotify, {}, {}, {}, "Spotify has no song to capture."},
        {"a stopped Music", StreamApp::music, {}, {}, {}, "Apple Music has no song to capture."},
        {"Spotify not running", StreamApp::spotify, {}, std::string("Spotify isn't running"), {}, "Spotify isn't running"},
        {"Music not running", StreamApp::music, {}, std::string("Apple Music isn't running"), {}, "Apple Music isn't running"},
    };
    for (const auto& c : cases) {
        // When the player gave an error, that text becomes the note unchanged, in place of the
        // sentence about having no song.
        const auto outcome = Rules::capture(c.app, drawnSong, c.playing, c.error);
        EXPECT_EQ(outcome.note, c.note) << c.what;
        // This stops the test on a mismatch, so the start can be read below without a second
        // check.
        ASSERT_EQ(outcome.song.has_value(), c.startAt.has_value()) << c.what;
        if (outcome.song) {
            // An exact comparison: the rounding must give the very double that 83.3 is written as,
            // so no stray digits reach the stored show.
            EXPECT_EQ(outcome.song->startAt, *c.startAt) << c.what;
            EXPECT_EQ(outcome.song->reference, c.playing->reference) << c.what;
            EXPECT_EQ(outcome.song->title, "Clair de Lune") << c.what;
            EXPECT_EQ(outcome.song->artist, "Debussy") << c.what;
            // A capture replaces reference, title, artist and start; the fade and the play length
            // come from the song the cue already had.
            EXPECT_EQ(outcome.song->fadeIn, drawnSong.fadeIn) << c.what << ": the rest of the song stays";
            EXPECT_EQ(outcome.song->playFor, drawnSong.playFor) << c.what;
        }
    }
}

TEST(StreamTrackRules, ConnectionNotesAndTheStatusLine) {
    // Three outcomes: a track means connected, neither track nor error means connected with
    // nothing selected, and an error is shown as it came.
    EXPECT_EQ(Rules::checkNote(StreamApp::spotify, playing(songURI, 1), {}), "Connected to Spotify.");
    EXPECT_EQ(Rules::checkNote(StreamApp::music, {}, {}), "Connected to Apple Music; no song is selected.");
    // This computer has no automation setting to send the operator to.
    EXPECT_EQ(Rules::checkNote(StreamApp::spotify, {}, std::string("Spotify isn't running")), "Spotify isn't running");

    // The two reports differ in position, length and play state, so the line shows which one it
    // was made from.
    const auto session = playing(songURI, 83.9, 225, true);
    const auto checked = playing(songURI, 10, 200, false);
    // The first argument picks the source: true takes the test session's report, false the last
    // check's. 83.9 s is cut to 1:23, and 225 s reads 3:45.
    EXPECT_EQ(Rules::statusLine(true, session, checked), "Playing: Clair de Lune \u00B7 1:23 / 3:45");
    EXPECT_EQ(Rules::statusLine(false, session, checked), "Paused: Clair de Lune \u00B7 0:10 / 3:20");
    // A missing report from the chosen source gives no line at all. Falling back to the other
    // would show a stale position as if it were current.
    EXPECT_EQ(Rules::statusLine(true, std::nullopt, checked), std::nullopt) << "a test without a status yet shows none";
    EXPECT_EQ(Rules::statusLine(false, session, std::nullopt), std::nullopt);

    EXPECT_EQ(Rules::runningLine(StreamApp::spotify, true), "Spotify is open");
    EXPECT_EQ(Rules::runningLine(StreamApp::music, false), "Open Apple Music to connect");
    // These sentences are compared whole, curly quotes included, so a change of wording has to be
    // made here as well.
    EXPECT_EQ(Rules::routingSentence(StreamApp::spotify),
              "Audio stays in Spotify. Its app or this computer's output applies; Quorvane\u2019s House and Headphones "
              "choices do not reroute it.");
    EXPECT_EQ(Rules::soundOutputSentence(StreamApp::music),
              "Apple Music uses its own sound output. A test may be heard in the room.");
    EXPECT_EQ(Rules::captureHelp(StreamApp::spotify),
              "Sets this cue to the song Spotify is playing, starting exactly where it is now");
    EXPECT_EQ(Rules::testHelp(StreamApp::music), "Tests the saved start point, fade, level and play length in Apple "
                                                  "Music. This uses the provider app\u2019s sound output.");
}

TEST(StreamTrackRules, TheTestButtonWaitsForASongAndAFreeApplication) {
    struct Case {
        const char* what;
        bool live;
        std::string reference;
        // The application a test is using now, empty when no test runs. It is compared with app,
        // the one this editor's song needs.
        std::optional<StreamApp> sessionApp;
        StreamApp app;
        bool enabled;
    };
    // The button needs three things together: no live playback, a reference with more than white
    // space in it, and no test on the other application. A test on the same application doesn't
    // block a new one.
    const std::vector<Case> cases{
        {"a song and no test", false, songURI, {}, StreamApp::spotify, true},
        {"a test on the same application", false, songURI, StreamApp::spotify, StreamApp::spotify, true},
        {"a test on the other application", false, songURI, StreamApp::music, StreamApp::spotify, false},
        {"a Music test for a Spotify editor's opposite", false, "8A1B2C3D", StreamApp::spotify, StreamApp::music, false},
        {"live playback holds the application", true, songURI, {}, StreamApp::spotify, false},
        {"an empty link", false, "", {}, StreamApp::spotify, false},
        {"a link of spaces and line breaks", false, " \n\t ", {}, StreamApp::spotify, false},
        {"a Music song without a persistent ID", false, "", {}, StreamApp::music, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Rules::testEnabled(c.live, c.reference, c.sessionApp, c.app), c.enabled) << c.what;
    }
    // The title changes when a test is starting and belongs to this cue; either fact alone leaves
    // the usual title.
    EXPECT_EQ(Rules::testTitle(true, true), "Starting test…");
    EXPECT_EQ(Rules::testTitle(true, false), "Test from cue start") << "another cue's test is starting";
    EXPECT_EQ(Rules::testTitle(false, true), "Test from cue start");
}

TEST(StreamTrackRules, TheSearchSaysWhatItLooksForAndOnlyTheLatestAnswerCounts) {
    EXPECT_EQ(Rules::searchingNote("Debussy"), "Searching for \u201CDebussy\u201D…");
    // The count picks the sentence: 3 results announce the list, and 0 says that nothing matches.
    EXPECT_EQ(Rules::answerNote("Debussy", 3), "Results for \u201CDebussy\u201D");
    EXPECT_EQ(Rules::answerNote("zzz", 0), "Nothing in your library matches \u201Czzz\u201D.");
    // An answer counts when its number equals the latest search's and the field's text, trimmed,
    // still equals the query. The spaces and line break around Debussy therefore don't matter.
    EXPECT_TRUE(Rules::answerIsCurrent(2, 2, "  Debussy \n", "Debussy"));
    EXPECT_FALSE(Rules::answerIsCurrent(3, 2, "Debussy", "Debussy")) << "a newer search started";
    // The numbers agree here, so the text check alone rejects the answer.
    EXPECT_FALSE(Rules::answerIsCurrent(2, 2, "Satie", "Debussy")) << "the text changed without a search";
}

TEST(StreamTrackRules, ProviderIsLiveCountsAnyRunningCueOfThatApplication) {
    auto show = ShowTemplates::makeShow(ShowTemplate::blank, "Live");
    // Four kinds of cue: a Spotify song and a Spotify playlist both count for Spotify, the Music
    // song counts for Music, and the clear cue counts for neither.
    const Cue song = cueOf("Song", CueKind::spotifyTrack(drawnSong));
    const Cue list = cueOf("Mix", CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:abc", "Mix", false, 0, 80)));
    const Cue music = cueOf("Tune", CueKind::musicTrack(StreamTrackCue("8A1B", "Tune", "", 0, 0, std::nullopt, 0, 80)));
    const Cue chime = cueOf("Chime", CueKind::clear(ClearCue(ClearTarget::slides, 0, std::nullopt)));
    // The sections are replaced whole, so the show holds these cues and nothing from the template.
    show.sections = std::vector<Section>{Section(UUID::random(), "S", std::nullopt, std::nullopt, {song, list, music, chime})};
    const auto running = [](std::vector<UUID> ids) {
        EngineState state;
        for (const auto& id : ids) {
            RunningCue run;
            // A run has its own ID apart from its cue's. The rule has to look up cueID in the show
            // to learn which application is in use.
            run.id = UUID::random();
            run.cueID = id;
            state.running.push_back(run);
        }
        return state;
    };
    struct Case {
        const char* what;
        std::vector<UUID> running;
        bool spotify;
        bool music;
    };
    const std::vector<Case> cases{
        {"nothing runs", {}, false, false},
        {"a Spotify song", {song.id}, true, false},
        {"a Spotify playlist", {list.id}, true, false},
        {"a Music song", {music.id}, false, true},
        {"another kind", {chime.id}, false, false},
        {"a run whose cue is gone", {UUID::random()}, false, false},
    };
    for (const auto& c : cases) {
        const auto state = running(c.running);
        // Both applications are asked about the same state, so a cue counted for the wrong one
        // fails as clearly as one that is missed.
        EXPECT_EQ(Rules::providerIsLive(&show, &state, StreamApp::spotify), c.spotify) << c.what;
        EXPECT_EQ(Rules::providerIsLive(&show, &state, StreamApp::music), c.music) << c.what;
        // Without a show a run can't be traced to a cue, so the answer is no even while a Spotify
        // song runs.
        EXPECT_FALSE(Rules::providerIsLive(nullptr, &state, StreamApp::spotify)) << c.what << " without a show";
    }
    EXPECT_FALSE(Rules::providerIsLive(&show, nullptr, StreamApp::spotify)) << "no engine";
}

TEST(StreamTrackRules, ReportedDetailsFillOnlyThisCuesOwnSpotifySong) {
    // The song starts with a generic title and no artist, which are the details a report may fill.
    Cue named = cueOf("Song", CueKind::spotifyTrack(StreamTrackCue(songURI, "Spotify song", "", 0, 0, std::nullopt, 0, 70)));
    // The result is a changed copy, or empty when there is nothing to store. The cue passed in
    // stays as it was and is used again below.
    const auto filled = Rules::withReportedMetadata(named, playing(songURI, 3));
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->kind.get<CueKind::Case::spotifyTrack>()->title, "Clair de Lune");
    EXPECT_EQ(filled->kind.get<CueKind::Case::spotifyTrack>()->artist, "Debussy");
    EXPECT_FALSE(Rules::withReportedMetadata(named, playing("spotify:track:1111111111111111111111", 3)))
        << "another song changes nothing";
    // A second pass with the same report gives nothing, so repeated reports don't lead to repeated
    // edits.
    EXPECT_FALSE(Rules::withReportedMetadata(*filled, playing(songURI, 3))) << "nothing left to change";
    const Cue music = cueOf("Tune", CueKind::musicTrack(StreamTrackCue("8A1B", "Tune", "", 0, 0, std::nullopt, 0, 80)));
    // The reported reference matches the Music cue's exactly, so a refusal here can't come from
    // the reference; the kind of cue decides.
    auto sameReference = playing("8A1B", 3);
    EXPECT_FALSE(Rules::withReportedMetadata(music, sameReference)) << "a Music song never changes here";
}

// MARK: the editor against a stand-in Spotify

class SongEditorTest : public InspectorTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        InspectorTest::configure(services);
        const auto& address = QRVNLiveEngineTests::privateBusAddress();
        // Without a bus address nothing below can work, so the set-up stops here with the reason.
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        standIn = std::make_unique<QRVNLiveEngineTests::MPRISStandIn>(address);
        // A connection of its own under a unique name keeps this fixture off Qt's shared session
        // bus and lets TearDown close exactly this one.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName));
        auto player = std::make_shared<QRVNLiveEngine::MPRISPlayer>(
            *connection, QRVNLiveEngine::MPRISPlayer::spotifyBusName, nullptr, std::chrono::milliseconds(2000));
        // Just the Spotify player is supplied; the second place is empty, and the Apple Music
        // tests below expect to hear that it isn't running.
        remote = QRVNLiveEngine::MusicApplicationRemote::make(time, {player, nullptr}, queue);
        session = std::make_shared<QRVNLiveEngine::ProviderPreviewSession>(time, remote);
        services.music = QRVNLive::makeMusicRemote(remote);
        services.musicTest = QRVNLive::makeMusicTesting(session, *session);
    }
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        // The cue's name equals its song's title. That matters for renaming: a name that was the
        // old title follows the song when new details arrive.
        spotifySong = cueOf("Clair", CueKind::spotifyTrack(StreamTrackCue(songURI, "Clair", "", 0, 0, std::nullopt, 3, 70)));
        // The empty reference is deliberate: it is the Music song without an ID that the test
        // button must refuse.
        musicSong = cueOf("Library song", CueKind::musicTrack(StreamTrackCue("", "Apple Music song", "", 0, 0, std::nullopt, 0, 80)));
        model->add(spotifySong);
        model->add(musicSong);
        window.resize(760, 640);
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* layout = new QVBoxLayout(&window);
        view = new QRVNLive::InspectorView(*model, &window);
        layout->addWidget(view, 1);
        window.show();
        window.activateWindow();
        // An active window and not just a visible one, because the search test types into a field
        // and key presses need focus.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override {
        delete view;
        view = nullptr;
        queue.drain();
        time.runUntilIdle();
        model.reset();
        session.reset();
        queue.drain();
        remote.reset();
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
    }

    void select(const Cue& cue) {
        model->setSelectedCueID(cue.id);
        QApplication::processEvents();
    }
    // Lets the player's answers come back: the command queue, the executor, then Qt's events.
    template <class F> bool settleUntil(F done) {
        // The limit is in real time although the app's clock is the test's own: answers cross a
        // real bus, and a lost one must fail the test and not hang it.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            // One pass follows an answer's way back: first the command queue, then the executor,
            // then Qt's events that update the widgets.
            queue.drain();
            time.runUntilIdle();
            QApplication::processEvents();
        }
        // Asked once more after the loop, so a condition met in the final pass still counts as
        // met.
        return done();
    }
    template <class T = QWidget> T* named(const char* name) const {
        auto* found = view->content()->findChild<T*>(QString::fromLatin1(name));
        // A missing widget is reported by name, but null is still returned, so callers that go on
        // to use the pointer check it first.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString shown(const char* name) const {
        auto* label = named<QRVNLive::MoodLabel>(name);
        // A hidden label reads as empty, so the tests can treat "not shown" and "no text" alike.
        // Visibility is asked relative to the view, not to the screen.
        return label && label->isVisibleTo(view) ? label->text() : QString();
    }
    void click(const char* name) {
        auto* button = named<QAbstractButton>(name);
        ASSERT_NE(button, nullptr);
        // A disabled button would swallow the click without a trace; stopping here reports it by
        // name. The assertion leaves this helper, not the calling test.
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The default path ends in the same ID as songURI. The player layer has to turn it into
    // spotify:track form before it can match the cue's reference.
    void playSong(double position, const QString& track = QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC")) {
        standIn->change([&](auto& b) {
            b.playbackStatus = QStringLiteral("Playing");
            b.trackID = track;
            b.positionSeconds = position;
        });
    }

    QRVNSupport::SerialQueue queue{"test.song-editor"};
    // Bus connections are registered by name for the whole process, so a random part keeps two
    // tests from sharing one.
    QString connectionName = QStringLiteral("song-editor-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<QRVNLiveEngineTests::MPRISStandIn> standIn;
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> remote;
    std::shared_ptr<QRVNLiveEngine::ProviderPreviewSession> session;
    QWidget window;
    QRVNLive::InspectorView* view = nullptr;
    Cue spotifySong, musicSong;
};

TEST_F(SongEditorTest, CaptureStoresThePlayingSongAtItsPositionAndNamesTheCue) {
    select(spotifySong);
    playSong(83.26);
    // Counted just before the click, so the difference below belongs to the capture alone.
    const auto before = undoSteps();
    click("songCapture");
    ASSERT_TRUE(settleUntil([&] { return !shown("songNote").isEmpty(); }));
    EXPECT_EQ(shown("songNote"), "Captured at 1:23.");
    const auto& song = storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id);
    EXPECT_EQ(song.reference, songURI);
    EXPECT_EQ(song.startAt, 83.3);
    EXPECT_EQ(song.title, "Song");
    EXPECT_EQ(song.artist, "A, B");
    EXPECT_EQ(song.fadeOut, 3) << "the fades and level stay";
    EXPECT_EQ(stored(spotifySong.id).name, "Song");
    // The song and the name are separate edits, stored in that order, so a single undo restores
    // the name and leaves the captured song.
    EXPECT_EQ(undoSteps(), before + 2) << "the song, then the name";
    model->undo();
    EXPECT_EQ(stored(spotifySong.id).name, "Clair") << "undo takes the name back first";
}

TEST_F(SongEditorTest, CaptureRefusesAnAlbumAndSaysWhenThePlayerIsStopped) {
    select(spotifySong);
    // A copy of the whole cue, so the final comparison catches a change to any of its parts.
    const Cue before = stored(spotifySong.id);
    click("songCapture");
    ASSERT_TRUE(settleUntil([&] { return !shown("songNote").isEmpty(); }));
    EXPECT_EQ(shown("songNote"), "Spotify has no song to capture.");

    standIn->change([](auto& b) {
        b.olderID = true;
        b.playbackStatus = QStringLiteral("Playing");
        b.trackID = QStringLiteral("spotify:album:2up3OPMp9Tb4dAKM2erWXQ");
    });
    click("songCapture");
    // The note still holds the first refusal, so the wait is for it to change and not just for it
    // to be filled.
    ASSERT_TRUE(settleUntil([&] { return shown("songNote") != "Spotify has no song to capture."; }));
    EXPECT_EQ(shown("songNote"), "Spotify is playing something that can't be captured");
    EXPECT_EQ(stored(spotifySong.id), before) << "nothing is stored";
}

TEST_F(SongEditorTest, CheckConnectionSaysCheckingThenWhatTheApplicationPlays) {
    select(spotifySong);
    click("songConnection");
    // Opening the section asks whether the player runs, and that answer comes back later, hence
    // the wait.
    ASSERT_TRUE(settleUntil([&] { return shown("songRunningLine") == "Spotify is open"; }));
    EXPECT_EQ(shown("songRouting"),
              "Audio stays in Spotify. Its app or this computer's output applies; Quorvane\u2019s House and Headphones "
              "choices do not reroute it.");

    // A stopped player: connected, no song, no status line.
    auto* check = named<QRVNLive::CapsButton>("songCheck");
    click("songCheck");
    // Read before anything settles: the answer needs the queue and the executor, so the checking
    // state is certain to be there still.
    EXPECT_EQ(check->text(), "Checking…");
    EXPECT_FALSE(check->isEnabled()) << "a second check can't start while one runs";
    // The button is enabled again when the check ends, which makes it the signal that the note and
    // the status line can be read.
    ASSERT_TRUE(settleUntil([&] { return check->isEnabled(); }));
    EXPECT_EQ(check->text(), "Check connection");
    EXPECT_EQ(shown("songNote"), "Connected to Spotify; no song is selected.");
    EXPECT_EQ(shown("songStatusLine"), "");

    // This cue's own song playing: the status line, and the song's details filled in.
    playSong(83.9);
    click("songCheck");
    ASSERT_TRUE(settleUntil([&] { return check->isEnabled(); }));
    EXPECT_EQ(shown("songNote"), "Connected to Spotify.");
    EXPECT_EQ(shown("songStatusLine"), "Playing: Song \u00B7 1:23 / 3:20");
    // A check also fills in details, because the song playing is the one this cue refers to.
    EXPECT_EQ(storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id).artist, "A, B");

    // Spotify quits: the reason alone, the status cleared.
    standIn->quit();
    click("songCheck");
    // The wait covers both the check and the line about the open application, since one can be
    // updated before the other.
    ASSERT_TRUE(settleUntil([&] { return check->isEnabled() && shown("songRunningLine") == "Open Spotify to connect"; }));
    EXPECT_EQ(shown("songNote"), "Spotify isn't running");
    // The status of the earlier, successful check must not stay beside the failure.
    EXPECT_EQ(shown("songStatusLine"), "");
}

TEST_F(SongEditorTest, TheTestButtonFollowsTheSongLiveApplicationAndTheSession) {
    select(musicSong);
    // The Music song has an empty reference, so its test can't start, and with no test running
    // there is nothing to stop either.
    EXPECT_FALSE(named<QAbstractButton>("songTest")->isEnabled()) << "a Music song without a persistent ID";
    EXPECT_FALSE(named<QAbstractButton>("songStopTest")->isEnabled());

    select(spotifySong);
    auto* test = named<QRVNLive::CapsButton>("songTest");
    ASSERT_TRUE(test->isEnabled());
    click("songTest");
    // The session takes the cue at the click itself, before any answer from the player, so the
    // other controls can react at once.
    EXPECT_EQ(session->cueID(), spotifySong.id);
    EXPECT_TRUE(named<QAbstractButton>("songStopTest")->isEnabled());
    EXPECT_EQ(test->text(), "Starting test…");
    EXPECT_EQ(shown("songSessionNote"), "Starting Spotify and confirming the song and start point…");

    // Another application's editor can't start a test meanwhile.
    auto* other = new QRVNLive::StreamTrackFoot(*model, musicSong, StreamApp::music);
    // The Music song now has a reference, so the Spotify test in progress is the one thing left
    // that can disable its button.
    model->updateStoredCue(musicSong.id, [](Cue& cue) { cue.kind.get<CueKind::Case::musicTrack>()->reference = "8A1B2C3D"; });
    other->refresh(stored(musicSong.id));
    EXPECT_FALSE(other->findChild<QAbstractButton*>(QStringLiteral("songTest"))->isEnabled());
    // Deleting a song editor's foot may stop a test, but just its own cue's: this one belongs to
    // the Music song, and the Spotify test must go on.
    delete other;
    EXPECT_EQ(session->cueID(), spotifySong.id) << "an editor of another cue leaves this test alone";

    // Selecting another cue stops this cue's test.
    select(musicSong);
    // The end of the test is waited for, since stopping may need the queue and the executor to
    // run.
    EXPECT_TRUE(settleUntil([&] { return session->cueID() == std::nullopt; }));

    // Live playback of any Spotify cue holds the application.
    select(spotifySong);
    // A different Spotify cue is run, not the selected one: live playback takes the whole
    // application, whichever cue started it.
    run(spotifyList);
    QApplication::processEvents();
    EXPECT_EQ(shown("songLiveLine"), "Live in Spotify");
    EXPECT_FALSE(named<QAbstractButton>("songTest")->isEnabled());
}

TEST_F(SongEditorTest, LiveApplicationEndsARunningTest) {
    select(spotifySong);
    click("songTest");
    ASSERT_EQ(session->cueID(), spotifySong.id);
    run(spotifyList);
    QApplication::processEvents();
    // Nothing is drained in between: handling Qt's events is enough for live playback to end the
    // test.
    EXPECT_EQ(session->cueID(), std::nullopt);
    EXPECT_FALSE(named<QAbstractButton>("songStopTest")->isEnabled());
}

TEST_F(SongEditorTest, ATestOfThisCueFillsItsSongFromWhatSpotifyReports) {
    select(spotifySong);
    click("songTest");
    // A loop of its own in place of settleUntil, because a test moves on with the clock and
    // settleUntil doesn't advance it.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id).artist.empty() &&
           std::chrono::steady_clock::now() < limit) {
        queue.drain();
        // Small steps let the player's answers arrive between the session's timed stages, where
        // one big jump would run past them.
        time.advance(0.05);
        QApplication::processEvents();
    }
    EXPECT_EQ(storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id).artist, "A, B");
    EXPECT_EQ(storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id).title, "Song");
    // "Clair" was both the cue's name and the song's title, so the name changes with the title. A
    // name the user chose would not have matched.
    EXPECT_EQ(stored(spotifySong.id).name, "Song") << "a name that was the old title follows the song";
    // Filling in the details edits the stored cue, and that edit must not count as a reason to
    // stop the test.
    EXPECT_EQ(session->cueID(), spotifySong.id) << "the test goes on";
    EXPECT_TRUE(shown("songStatusLine").isEmpty()) << "the connection section stays closed";
    click("songConnection");
    // Only the start of the line is compared, as the position behind it depends on how far the
    // test has got.
    EXPECT_TRUE(shown("songStatusLine").startsWith("Playing: Song \u00B7 ")) << shown("songStatusLine").toStdString();
}

TEST_F(SongEditorTest, TheFinalLevelOfADragReachesThePlayersVolume) {
    select(spotifySong);
    // The song runs before the drag, because a level reaches the player while its cue is live.
    run(spotifySong);
    auto* level = view->content()->findChild<QRVNLive::LevelSlider*>();
    ASSERT_NE(level, nullptr);
    const QRectF track = level->trackRect();
    // Turns a level from 0 to 1 into a point on the track; rounding to pixels may shift the stored
    // level by a point.
    const auto at = [&](double v) { return QPointF(track.left() + track.width() * v, track.center().y()).toPoint(); };
    QTest::mousePress(level, Qt::LeftButton, {}, at(0.9));
    // Several moves in quick succession, so that a send could be held back or skipped. The last
    // one has to get through all the same.
    for (double v : {0.8, 0.6, 0.45, 0.3}) {
        QTest::mouseMove(level, at(v));
    }
    QTest::mouseRelease(level, Qt::LeftButton, {}, at(0.3));
    const std::int64_t stored = storedPayload<CueKind::Case::spotifyTrack>(spotifySong.id).level;
    EXPECT_NEAR(static_cast<double>(stored), 30, 1);
    time.advance(0.2);
    // The player's volume runs from 0 to 1 and the stored level to 100, so 30 becomes 0.30. The
    // tiny tolerance allows for floating point alone.
    ASSERT_TRUE(settleUntil([&] { return std::abs(standIn->behaviour().volume - stored / 100.0) < 1e-9; }))
        << "the player rests at " << standIn->behaviour().volume;
}

TEST_F(SongEditorTest, TheMusicSearchSaysMusicIsNotRunning) {
    select(musicSong);
    auto* field = named<QRVNLive::HouseTextField>("songSearchField");
    ASSERT_NE(field, nullptr);
    // The click gives the field the focus that the typed keys go to.
    QTest::mouseClick(field, Qt::LeftButton);
    // The spaces are typed on purpose: the note below shows the query without them.
    QTest::keyClicks(field, QStringLiteral("  Debussy "));
    QTest::keyClick(field, Qt::Key_Return);
    // Read directly after Return, before the remote had a chance to answer.
    EXPECT_EQ(shown("songNote"), "Searching for \u201CDebussy\u201D…");
    ASSERT_TRUE(settleUntil([&] { return shown("songNote") != "Searching for \u201CDebussy\u201D…"; }));
    EXPECT_EQ(shown("songNote"), "Apple Music isn't running");
    // A failed search gives its reason in the note and leaves no empty list open.
    EXPECT_FALSE(named("songResults")->isVisibleTo(view));
}

TEST_F(SongEditorTest, PicturesOfTheSongEditors) {
    select(spotifySong);
    click("songConnection");
    playSong(83.9);
    click("songCheck");
    // The status line is filled by the answer to the check, so the picture waits for it; otherwise
    // it would show the checking state.
    ASSERT_TRUE(settleUntil([&] { return !shown("songStatusLine").isEmpty(); }));
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 640), QStringLiteral("inspector-song-spotify-connection"));
    select(musicSong);
    click("songConnection");
    // The line about the application arrives after the section opens, so it is waited for before
    // the picture.
    ASSERT_TRUE(settleUntil([&] { return shown("songRunningLine") == "Open Apple Music to connect"; }));
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 640), QStringLiteral("inspector-song-music-connection"));
}

// MARK: the Music library search, with the library this computer can't have held by the test

// Keeps each search's answer until the test gives it.
class HeldSearches final : public QRVNLive::MusicRemote {
public:
    using Answer = std::function<void(std::vector<QRVNLive::MusicLibrarySong>, std::optional<std::string>)>;
    // Nothing ever plays here, so these tests depend on the library search alone.
    std::optional<NowPlayingTrack> nowPlaying(StreamApp) override { return std::nullopt; }
    void searchMusicLibrary(const std::string& query, Answer answer) override {
        // Query and answer are stored at the same index, so answers[1] replies to the second
        // search, in whatever order the test calls them.
        queries.push_back(query);
        answers.push_back(std::move(answer));
    }
    std::vector<std::string> queries;
    std::vector<Answer> answers;
};

class SongSearchTest : public InspectorTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        InspectorTest::configure(services);
        // The services and the test share this object: the editor puts its searches in and the
        // test gives the answers.
        services.music = library;
    }
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        // The start of 12, the play length of 60 and the level of 80 are chosen so that a pick
        // which reset them would be noticed.
        song = cueOf("Library song", CueKind::musicTrack(StreamTrackCue("", "Apple Music song", "", 12, 2, 60.0, 3, 80)));
        model->add(song);
        window.resize(760, 640);
        auto* layout = new QVBoxLayout(&window);
        view = new QRVNLive::InspectorView(*model, &window);
        layout->addWidget(view, 1);
        window.show();
        model->setSelectedCueID(song.id);
        QApplication::processEvents();
        field = view->content()->findChild<QRVNLive::HouseTextField*>(QStringLiteral("songSearchField"));
        ASSERT_NE(field, nullptr);
    }
    void TearDown() override {
        delete view;
        InspectorTest::TearDown();
    }
    void searchFor(const QString& text) {
        // The text is set directly and the search button clicked, so no key presses are needed and
        // the window need not be active.
        field->setText(text);
        QTest::mouseClick(view->content()->findChild<QAbstractButton*>(QStringLiteral("songSearch")), Qt::LeftButton);
    }
    QString note() const {
        auto* label = view->content()->findChild<QRVNLive::MoodLabel*>(QStringLiteral("songNote"));
        return label->isVisibleTo(view) ? label->text() : QString();
    }
    std::vector<QString> rows() const {
        std::vector<QString> titles;
        auto* list = view->content()->findChild<QWidget*>(QStringLiteral("songResults"));
        // A closed list counts as having no rows, even if old row buttons still exist inside it.
        if (!list->isVisibleTo(view)) {
            return titles;
        }
        // Direct children are the rows themselves; buttons nested deeper are left out. Rows that
        // are explicitly hidden don't count either.
        for (auto* row : list->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)) {
            if (!row->isHidden()) {
                titles.push_back(row->accessibleName());
            }
        }
        return titles;
    }

    std::shared_ptr<HeldSearches> library = std::make_shared<HeldSearches>();
    QWidget window;
    QRVNLive::InspectorView* view = nullptr;
    QRVNLive::HouseTextField* field = nullptr;
    Cue song;
};

TEST_F(SongSearchTest, OnlyTheLatestSearchWhoseTextStandsFillsTheList) {
    searchFor(QStringLiteral("Bach"));
    // The spaces around this query must be gone by the time it reaches the library, as the
    // comparison of queries shows.
    searchFor(QStringLiteral(" Debussy "));
    searchFor(QStringLiteral("Satie"));
    ASSERT_EQ(library->queries, (std::vector<std::string>{"Bach", "Debussy", "Satie"}));
    // The answers are given newest first. The third search's is accepted, and the two that follow
    // belong to older searches, so neither may replace the list or the note.
    library->answers[2]({{"A1", "Gymnopédie No. 1", "Erik Satie"}}, std::nullopt);
    library->answers[1]({{"B1", "Clair de Lune", "Claude Debussy"}}, std::nullopt);
    library->answers[0]({}, std::string("Apple Music isn't running"));
    EXPECT_EQ(rows(), (std::vector<QString>{"Gymnopédie No. 1"})) << "an older answer and failure are dropped";
    EXPECT_EQ(note(), "Results for \u201CSatie\u201D");

    // Text changed without a new search: its answer is dropped and the note stays.
    searchFor(QStringLiteral("Ravel"));
    // This is the newest search, but the field now says more than was asked, so its answer no
    // longer fits what the user sees.
    field->setText(QStringLiteral("Ravel Bolero"));
    library->answers[3]({{"C1", "Boléro", "Maurice Ravel"}}, std::nullopt);
    // Starting the Ravel search also cleared Satie's row, so no old result stands under the new
    // note.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(note(), "Searching for \u201CRavel\u201D…");

    searchFor(QStringLiteral("zzz"));
    // An empty answer without an error means a search that worked and found nothing, which has its
    // own sentence.
    library->answers[4]({}, std::nullopt);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(note(), "Nothing in your library matches \u201Czzz\u201D.");
}

TEST_F(SongSearchTest, PickingAResultStoresItsSongRenamesTheCueAndClosesTheList) {
    searchFor(QStringLiteral("Satie"));
    library->answers[0]({{"A1", "Gymnopédie No. 1", "Erik Satie"}, {"A2", "Gnossienne No. 1", "Erik Satie"}}, std::nullopt);
    // Stops here if a row is missing, since the second one is picked by index below.
    ASSERT_EQ(rows().size(), 2u);
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 640), QStringLiteral("inspector-song-music-results"));
    const auto before = undoSteps();
    auto* list = view->content()->findChild<QWidget*>(QStringLiteral("songResults"));
    // The second row is clicked and not the first, so taking the first result regardless would
    // fail.
    QTest::mouseClick(list->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly)[1], Qt::LeftButton);
    QApplication::processEvents();
    // This local hides the fixture's stored(), which is why the name check below goes through
    // this->.
    const auto& stored = storedPayload<CueKind::Case::musicTrack>(song.id);
    EXPECT_EQ(stored.reference, "A2");
    EXPECT_EQ(stored.title, "Gnossienne No. 1");
    EXPECT_EQ(stored.artist, "Erik Satie");
    EXPECT_EQ(stored.startAt, 12) << "the start, fades, length and level stay";
    EXPECT_EQ(stored.playFor, std::optional<double>(60));
    EXPECT_EQ(stored.level, 80);
    EXPECT_EQ(this->stored(song.id).name, "Gnossienne No. 1");
    // As with a capture, a pick makes two edits: the song, then the cue's name.
    EXPECT_EQ(undoSteps(), before + 2);
    // The list closes while the field and the note stay, so the user can still see what was
    // searched for.
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(field->text(), "Satie");
    EXPECT_EQ(note(), "Results for \u201CSatie\u201D");
}

} // namespace
