// The music entry through the application's library services against a stand-in Spotify player
// on a private session bus: presence follows the player's bus name, checks read what the player
// answers, and "Open" starts the desktop entry found in the test's own XDG folder.

#include "AppModelFixture.hpp"
#include "Music/MPRISStandIn.hpp"
#include "Views/CaptureForReview.hpp"

#include "QRVNLive/App/LibraryServices.hpp"
#include "QRVNLive/App/MusicServices.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/MusicEntry.hpp"
#include "QRVNLiveEngine/Music/MPRISPlayer.hpp"
#include "QRVNLiveEngine/Music/MusicApplicationRemote.hpp"
#include "QRVNTestSupport/FileText.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEvent>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

using namespace AppModelTesting;
using namespace QRVNLive::Library;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::StreamApp;

namespace {

// Lookups by this title match a row at rest: while a check runs, the clicked button reads
// "Checking…" instead and isn't found.
const QString checkConnection = QStringLiteral("Check connection");

// Returns the first button whose title matches exactly, hidden or disabled ones included, and null
// when there is none. With two rows on screen, that is the first row's button.
QAbstractButton* button(QWidget& view, const QString& text) {
    for (auto* candidate : view.findChildren<QAbstractButton*>()) {
        if (candidate->text() == text) {
            return candidate;
        }
    }
    return nullptr;
}

// Rows repeat their button titles, so counting the matches tells how many rows still offer an
// action.
std::vector<QAbstractButton*> buttons(QWidget& view, const QString& text) {
    std::vector<QAbstractButton*> found;
    for (auto* candidate : view.findChildren<QAbstractButton*>()) {
        if (candidate->text() == text) {
            found.push_back(candidate);
        }
    }
    return found;
}

// Whether a line of the view reads `text` on screen.
bool shows(QWidget& view, const QString& text) {
    // isVisible() is false while a parent is hidden, so the view has to be shown before this can
    // return true.
    const auto lines = view.findChildren<QRVNLive::TextLine*>();
    return std::any_of(lines.begin(), lines.end(), [&](auto* line) { return line->isVisible() && line->text() == text; });
}

class MusicBusTest : public AppModelTest {
protected:
    // The order matters: both environment variables are set before the base set-up runs, and the
    // library services come last because they take the remote that configure() builds.
    void SetUp() override {
        address = QRVNLiveEngineTests::privateBusAddress();
        ASSERT_FALSE(address.isEmpty()) << "dbus-daemon gave no address";
        // Presence is read on the session bus, so that must be ours before anything connects to it.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8().constData(), 1);
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        const char* dirs = std::getenv("XDG_DATA_DIRS");
        // The value is copied because a later setenv may invalidate the pointer from getenv. An
        // absent optional records that the variable was unset, which isn't the same as empty.
        oldDataDirs = dirs ? std::optional<std::string>(dirs) : std::nullopt;
        ::setenv("XDG_DATA_DIRS", (folder / "share").c_str(), 1);
        AppModelTest::SetUp();
        library = QRVNLive::makeEngineLibraryServices(time, remote);
    }
    void configure(QRVNLive::AppModelServices& services) override {
        // The player gets a named connection of its own to the same bus, apart from Qt's shared
        // session connection on which presence is read.
        connection = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, connectionName));
        // A short limit: the held reply below ends in its error after this long.
        auto player = std::make_shared<QRVNLiveEngine::MPRISPlayer>(
            *connection, QRVNLiveEngine::MPRISPlayer::spotifyBusName, nullptr, std::chrono::milliseconds(1500));
        // The second player slot is null. The remote does its work on the fixture's queue, which
        // lets a test hold a reading back by blocking that queue.
        remote = QRVNLiveEngine::MusicApplicationRemote::make(time, {player, nullptr}, queue);
        services.music = QRVNLive::makeMusicRemote(remote);
    }
    // Takes things down from the users to the used: windows first, then queued work, then the
    // model, the library and the remote, and the bus connection and the player after them.
    void TearDown() override {
        // A window that has already been destroyed leaves a null QPointer, and deleting null does
        // nothing, so closed and open windows take the same path.
        for (const auto& window : windows) {
            delete window.data();
        }
        // Work still queued could use the remote and its player, so it finishes before they are
        // released.
        queue.drain();
        model.reset();
        library.reset();
        remote.reset();
        // Dropping this handle doesn't remove the connection from Qt's registry, which keeps it by
        // name; the disconnect on the next line does.
        connection.reset();
        QDBusConnection::disconnectFromBus(connectionName);
        standIn.reset();
        // The environment belongs to the whole process, so a changed value would leak into the
        // tests that run after this one.
        if (oldDataDirs) {
            ::setenv("XDG_DATA_DIRS", oldDataDirs->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_DIRS");
        }
    }

    void startPlayer() { standIn = std::make_unique<QRVNLiveEngineTests::MPRISStandIn>(address); }

    // Bus signals come through the event loop, music answers through the queue and the executor.
    bool until(const std::function<bool()>& done, int limitSeconds = 20) {
        // The condition is tested before the clock, so one that already holds returns true without
        // running a single event. A steady clock keeps the limit unaffected by changes to the
        // system time.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            // One turn delivers pending events for up to 20 ms, then runs the executor until it is
            // idle, then gives other threads a chance. Leaving out either of the first two would
            // stall conditions that depend on it.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            time.runUntilIdle();
            std::this_thread::yield();
        }
        return true;
    }

    // The Spotify window as the application wires it.
    QWidget* openSpotifyWindow() {
        // Both callbacks capture the fixture and use its model, so the window must be gone before
        // the model is reset; TearDown deletes windows first for that reason.
        SpotifyEntryView::Operations operations{[this](const std::string& link) { return model->addStream(link); },
                                                [this] { model->captureSpotify(); }};
        QWidget* window = showSpotifyEntryWindow(*model, *library, std::move(operations));
        windows.emplace_back(window);
        return window;
    }

    // Checks Spotify through its button and waits for the answer.
    QString checkSpotify(MusicConnectionsView& view) {
        // EXPECT is used because a fatal assertion can't leave a function that returns a value;
        // the null test below then guards the click. Clicking a disabled button does nothing, so
        // in that case the wait ends at once and the row's unchanged text is returned.
        auto* check = button(view, checkConnection);
        EXPECT_TRUE(check && check->isEnabled());
        if (check) {
            check->click();
        }
        EXPECT_TRUE(until([&] { return !view.checking(); }));
        return view.rowText(StreamApp::spotify);
    }

    // A desktop entry for Spotify in the test's data folder whose program leaves its arguments in
    // `marker`; the program lies in a folder whose name holds a space.
    std::filesystem::path installSpotify() {
        // The space in the folder name makes the quotes around the Exec path necessary: split at
        // spaces, the path would name no program.
        const auto programs = folder / "Spotify Launcher";
        std::filesystem::create_directories(programs);
        const auto program = programs / "spotify-launch";
        const auto marker = folder / "opened.txt";
        {
            std::ofstream script(program);
            // The script writes its arguments, one per line, to a ".part" file and then renames
            // it. The marker thus appears with its full content, and a test that waits for it to
            // exist can't read half a file.
            script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << marker.string() << ".part' && mv '" << marker.string()
                   << ".part' '" << marker.string() << "'\n";
        }
        // A file made through ofstream has no execute permission, and the entry's program couldn't
        // be started without it.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        const auto applications = folder / "share" / "applications";
        std::filesystem::create_directories(applications);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the entry is complete on disk when the function returns.
        std::ofstream(applications / "spotify.desktop") << "[Desktop Entry]\nType=Application\nName=Spotify\nExec=\""
                                                        << program.string() << "\" %U --minimized\n";
        return marker;
    }

    QString address;
    std::optional<std::string> oldDataDirs;
    QRVNSupport::SerialQueue queue{"test.music"};
    // Qt keeps connections by name for the whole process, and connecting again under a known name
    // returns the existing one. A random suffix gives each fixture a new connection.
    QString connectionName = QStringLiteral("library-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    std::unique_ptr<QDBusConnection> connection;
    std::shared_ptr<QRVNLiveEngine::MusicApplicationRemote> remote;
    std::shared_ptr<LibraryServices> library;
    std::unique_ptr<QRVNLiveEngineTests::MPRISStandIn> standIn;
    std::vector<QPointer<QWidget>> windows;
};

} // namespace

// Follows one view through absent, running, gone and running again, then captures from the player
// that came back.
TEST_F(MusicBusTest, CaptureCurrentSongFollowsThePlayersNameAndTakesItsSong) {
    openNamedShow();
    QWidget* window = openSpotifyWindow();
    auto* capture = button(*window, QStringLiteral("Capture current song"));
    ASSERT_NE(capture, nullptr);
    auto* view = window->findChild<MusicConnectionsView*>();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(capture->isEnabled()) << "no player owns the name";
    EXPECT_EQ(view->rowText(StreamApp::spotify), QStringLiteral("Not installed"));

    startPlayer();
    // The name change arrives as a bus signal, so the button can't change until the event loop has
    // run.
    ASSERT_TRUE(until([&] { return capture->isEnabled(); })) << "the player took its name";
    EXPECT_EQ(view->rowText(StreamApp::spotify), QStringLiteral("Open — ready to check"));
    standIn->quit();
    ASSERT_TRUE(until([&] { return !capture->isEnabled(); })) << "the player gave its name up";
    // There is still no desktop entry, yet the row is expected to read "Not open" and not "Not
    // installed" as at the start: the player has been seen running in between.
    EXPECT_EQ(view->rowText(StreamApp::spotify), QStringLiteral("Not open"));
    EXPECT_FALSE(button(*view, checkConnection)->isEnabled());

    // A player that comes back is captured at its playhead, rounded to a tenth.
    standIn.reset();
    startPlayer();
    standIn->change([](auto& behaviour) {
        behaviour.playbackStatus = QStringLiteral("Paused");
        behaviour.trackID = QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC");
        behaviour.positionSeconds = 83.46;
    });
    ASSERT_TRUE(until([&] { return capture->isEnabled(); }));
    EXPECT_EQ(view->rowText(StreamApp::spotify), QStringLiteral("Open — ready to check"));
    EXPECT_TRUE(button(*view, checkConnection)->isEnabled());
    // The inspector is switched off and the status emptied first, so that the checks below can be
    // met by the capture alone and not by what was there before.
    model->setShowInspector(false);
    model->setStatus("");
    capture->click();
    EXPECT_FALSE(window->isVisible()) << "the window closes without waiting for the capture";
    EXPECT_TRUE(model->showInspector());
    ASSERT_TRUE(until([&] { return !model->status().empty(); }));
    EXPECT_EQ(model->status(), "Added Song");
    // The selected cue is dereferenced, which relies on the capture having selected the cue it
    // added.
    const auto* cue = model->currentShow()->cue(*model->selectedCueID());
    ASSERT_NE(cue, nullptr);
    const auto* payload = cue->kind.get<CueKind::Case::spotifyTrack>();
    ASSERT_NE(payload, nullptr);
    // The player reports the track as a D-Bus object path. Its last part becomes the end of the
    // reference: "/com/spotify/track/X" turns into "spotify:track:X".
    EXPECT_EQ(payload->reference, "spotify:track:4uLU6hMCjMI75M1A2tKUQC");
    EXPECT_EQ(payload->startAt, 83.5);

    QWidget* again = openSpotifyWindow();
    EXPECT_NE(again, window);
    auto* captureAgain = button(*again, QStringLiteral("Capture current song"));
    ASSERT_NE(captureAgain, nullptr);
    EXPECT_TRUE(captureAgain->isEnabled()) << "a new window reads the player's presence anew";
}

TEST_F(MusicBusTest, ChecksReadWhatThePlayerAnswers) {
    startPlayer();
    MusicConnectionsView view(*library, {StreamApp::spotify, StreamApp::music});
    view.show();
    // No events have been processed since the view was made, so the presence shown here was read
    // directly and didn't come from a signal.
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Open — ready to check"));
    EXPECT_EQ(view.rowText(StreamApp::music), QStringLiteral("Not installed"));
    struct Case {
        QString playbackStatus;
        QString trackID;
        QString row;
    };
    // The stopped player sits between two with a song, so a view that kept the previous answer
    // would fail on the second case, and one stuck without a song on the third.
    const std::vector<Case> cases{
        {QStringLiteral("Playing"), QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC"), QStringLiteral("Connected · Song")},
        {QStringLiteral("Stopped"), {}, QStringLiteral("Connected — no song selected")},
        {QStringLiteral("Paused"), QStringLiteral("/com/spotify/track/4uLU6hMCjMI75M1A2tKUQC"), QStringLiteral("Connected · Song")},
    };
    for (const auto& c : cases) {
        standIn->change([&](auto& behaviour) {
            behaviour.playbackStatus = c.playbackStatus;
            behaviour.trackID = c.trackID;
        });
        EXPECT_EQ(checkSpotify(view), c.row) << c.playbackStatus.toStdString();
    }
    EXPECT_TRUE(standIn->log().contains(QStringLiteral("GetAll")));
    // Apple Music has no application here: both of its buttons stay off.
    const auto opens = buttons(view, QStringLiteral("Open"));
    const auto checks = buttons(view, checkConnection);
    ASSERT_EQ(opens.size(), 2u);
    ASSERT_EQ(checks.size(), 2u);
    // Open depends on a desktop entry and a check on a running player. Spotify runs here without
    // an entry, so one check is enabled and neither Open is.
    EXPECT_EQ(std::count_if(opens.begin(), opens.end(), [](auto* b) { return b->isEnabled(); }), 0);
    EXPECT_EQ(std::count_if(checks.begin(), checks.end(), [](auto* b) { return b->isEnabled(); }), 1);
    QRVNLive::Testing::captureForReview(view, QSizeF(480, 220), QStringLiteral("library-music-connections"));
}

// A player that never answers shows checking, every check off, and ends in its error, never
// "Connected — no song selected": a failed reading isn't folded into a stopped player.
TEST_F(MusicBusTest, AHeldReplyShowsCheckingWithEveryCheckOffAndEndsInItsErrorNotConnected) {
    startPlayer();
    MusicConnectionsView view(*library, {StreamApp::spotify, StreamApp::music});
    view.show();
    // The player still owns its name and records calls; it just leaves them unanswered, so the
    // check stays enabled and can be clicked.
    standIn->change([](auto& behaviour) { behaviour.hangs = true; });
    auto* check = button(view, checkConnection);
    ASSERT_NE(check, nullptr);
    check->click();
    ASSERT_EQ(view.checking(), StreamApp::spotify);
    // Neither the executor nor the event loop runs meanwhile, so even a late time-out can't end the check yet.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A plain loop replaces until() here, because until() would run the executor and the event
    // loop and could carry the check past the state under test.
    while (!standIn->log().contains(QStringLiteral("GetAll")) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(standIn->log().contains(QStringLiteral("GetAll"))) << "the reading reached the player";
    EXPECT_EQ(check->text(), QStringLiteral("Checking…"));
    EXPECT_TRUE(buttons(view, checkConnection).size() == 1u) << "only the other row keeps its title";
    // Open buttons are left out of the loop, as the rule concerns checks: the one that is running
    // and the one in the other row.
    for (auto* each : view.findChildren<QAbstractButton*>()) {
        if (each->text() != QStringLiteral("Open")) {
            EXPECT_FALSE(each->isEnabled()) << each->text().toStdString();
        }
    }
    QRVNLive::Testing::captureForReview(view, QSizeF(480, 220), QStringLiteral("library-music-checking"));

    // The 1.5-second limit set in configure() ends the call, well inside the 20 seconds that
    // until() allows.
    ASSERT_TRUE(until([&] { return !view.checking(); })) << "the call limit ends the check";
    const QString row = view.rowText(StreamApp::spotify);
    // The wording of the error is left open; the row must say something, and it must not claim a
    // connection.
    EXPECT_FALSE(row.isEmpty());
    EXPECT_FALSE(row.startsWith(QStringLiteral("Connected"))) << row.toStdString();
    EXPECT_EQ(check->text(), checkConnection);
    EXPECT_TRUE(check->isEnabled());
}

TEST_F(MusicBusTest, APlayerThatQuitsWhileItsCheckWaitsIsReportedNotRunning) {
    startPlayer();
    MusicConnectionsView view(*library, {StreamApp::spotify});
    view.show();
    // The music queue is busy with earlier work while the player quits.
    std::promise<void> release;
    // The shared future is copyable, and so is the closure that holds it. Should an assertion
    // leave the test early, the promise's destructor makes the future ready, so draining the queue
    // in TearDown doesn't hang.
    queue.post([held = release.get_future().share()] { held.wait(); });
    // The reading lines up behind the blocked work, so it can't reach the player until release is
    // set, by which time the player has quit.
    button(view, checkConnection)->click();
    standIn->quit();
    // Presence comes through the event loop and not through the blocked queue, so the row can
    // change while the check is still waiting.
    ASSERT_TRUE(until([&] { return view.rowText(StreamApp::spotify) == QStringLiteral("Not open"); }));
    release.set_value();
    ASSERT_TRUE(until([&] { return !view.checking(); }));
    // The check's own result replaces "Not open", which the presence change had put there a moment
    // before.
    EXPECT_EQ(view.rowText(StreamApp::spotify), QStringLiteral("Spotify isn't running"));
    EXPECT_FALSE(button(view, checkConnection)->isEnabled());
}

TEST_F(MusicBusTest, OpenStartsTheDesktopEntrysProgramWithItsFixedArguments) {
    startPlayer();
    MusicConnectionsView view(*library, {StreamApp::spotify});
    view.show();
    auto* open = button(view, QStringLiteral("Open"));
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isEnabled()) << "no desktop entry yet";

    const auto marker = installSpotify();
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the event before it returns, so the button can be tested on the next
    // line, and no window manager has to activate the window.
    QCoreApplication::sendEvent(&view, &activate);
    ASSERT_TRUE(open->isEnabled()) << "bringing the window forward reads the installed apps again";

    open->click();
    ASSERT_TRUE(until([&] { return std::filesystem::exists(marker); })) << "the entry's program ran";
    // The Exec line ends in "%U --minimized". With the field code dropped, the program receives
    // one argument, which the script writes with a newline.
    EXPECT_EQ(QRVNTestSupport::readText(marker), "--minimized\n")
        << "the field code is dropped and nothing else is passed";
    ASSERT_TRUE(until([&] {
        return view.rowText(StreamApp::spotify) == QStringLiteral("Opened — sign in there, then check the connection");
    }));
    EXPECT_TRUE(button(view, checkConnection)->isEnabled()) << "the player ran already, so it stays ready to check";
}

TEST_F(MusicBusTest, AnUninstalledAppReadsNotInstalledUntilItsEntryAppears) {
    MusicConnectionsView view(*library, {StreamApp::spotify});
    view.show();
    EXPECT_TRUE(shows(view, QStringLiteral("Not installed")));
    EXPECT_FALSE(button(view, QStringLiteral("Open"))->isEnabled());
    EXPECT_FALSE(button(view, checkConnection)->isEnabled());
    installSpotify();
    // Hiding and showing the view makes it appear again without a new view being built, so the
    // changed row comes from a fresh look at the data folder.
    view.hide();
    view.show();
    EXPECT_TRUE(shows(view, QStringLiteral("Not open"))) << "the view read the installed apps again as it came on screen";
    EXPECT_TRUE(button(view, QStringLiteral("Open"))->isEnabled());
    // The entry makes the app installed but not running, which is enough for Open and not for a
    // check.
    EXPECT_FALSE(button(view, checkConnection)->isEnabled());
}

TEST_F(MusicBusTest, TabReachesEveryControlOfTheSpotifyWindowInOrder) {
    openNamedShow();
    // Tab passes over disabled widgets. The entry enables Open, and the running player enables the
    // check and the capture; without both, the walk would be shorter.
    installSpotify();
    startPlayer();
    QWidget* window = openSpotifyWindow();
    // Focus is given to a widget of the active window, so the key presses have to wait for
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto* field = window->findChild<QRVNLive::HouseTextField*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "spotify:album:1");
    std::vector<QString> reached;
    // Five buttons and a return to the field make six steps, so the last one shows that the order
    // wraps around.
    for (int step = 0; step < 6; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        auto* asButton = qobject_cast<QAbstractButton*>(focused);
        // A widget that is neither a button nor the field is listed by its class name, so a failed
        // comparison tells what took the focus.
        reached.push_back(asButton ? asButton->text() : focused == field ? QStringLiteral("field") : focused->metaObject()->className());
    }
    EXPECT_EQ(reached, (std::vector<QString>{QStringLiteral("Add link"), QStringLiteral("Capture current song"), QStringLiteral("Open"),
                                             checkConnection, QStringLiteral("Close"), QStringLiteral("field")}));
}
