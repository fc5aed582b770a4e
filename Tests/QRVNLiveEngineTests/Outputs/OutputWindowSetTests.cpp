/*
 * Checks when output windows open, move, hide and close, and what they paint meanwhile. The tests
 * configure screens on virtual displays, then plug, resize or close things and compare the
 * manager's windows and claims with what is really on screen. Most changes go through showAfter,
 * which waits for painting; tests about immediate effects look before any event is handled. A
 * QPointer to a window shows whether it was kept or destroyed. Tests may leave screens changed,
 * since the fixture's SetUp restores them.
 */
#include "OutputManagerFixture.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <qpa/qwindowsysteminterface.h>
#include <set>
#include <thread>

namespace QRVNLiveEngine::Testing {
namespace {

using namespace OutputTestScreens;
using Claim = OutputManager::DisplayClaim;

// Takes the path of a close coming from the window system instead of calling close on the window.
// Delivery is synchronous, so the window has dealt with the request when this returns.
void closeByWindowManager(QWindow& window) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(&window);
}

// Two screens name the same display. The first in the setup gets the window, and the second gets
// none but keeps its own preview. The red layer is routed to "two" only, so a black window proves
// that the second screen's picture did not leak into it.
TEST_F(OutputManagerTest, FirstClaimOfADisplayGetsTheWindowAndTheSecondScreensPreviewKeepsItsOwnPicture) {
    const UUID onlyTwo = UUID::random();
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                    screenOn("two", ScreenDestination::display(key("B")))}));
        publish(audience({colorLayer(onlyTwo, red)}), {}, {{onlyTwo, {"two"}}});
    });

    ASSERT_EQ(manager->windows().size(), 1u);
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->screen()->name(), "B");
    // The window covers its display exactly, at that display's place on the virtual desktop and
    // not at the origin.
    EXPECT_EQ(window->geometry(), screenNamed("B")->geometry());
    EXPECT_EQ(colorAt(*window, 0.5, 0.5), shownBlack);
    ASSERT_EQ(manager->previewScene("two").layers.size(), 1u);
    EXPECT_EQ(manager->previewScene("two").layers[0].id(), onlyTwo);

    const auto& claims = manager->displayClaims();
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_TRUE(claims[0].isAvailable && claims[0].isFirstClaim && claims[0].wantsWindow);
    // Display B is plugged in for both claims; the second loses only by coming later, not by the
    // display being absent.
    EXPECT_TRUE(claims[1].isAvailable);
    EXPECT_FALSE(claims[1].isFirstClaim || claims[1].wantsWindow);
}

// A rename or a new look must leave the same window object in place, as reopening would interrupt
// the output. Another display does need a new window: the old one is destroyed and the new one
// stands on C.
TEST_F(OutputManagerTest, ANameOrLookChangeKeepsTheWindowAndAnotherDisplayReopensIt) {
    OutputSetup setup = setupOf({screenOn("one", ScreenDestination::display(key("B")))});
    showAfter([&] { manager->configure(setup); });
    QPointer<OutputWindow> first = manager->window("one");
    ASSERT_TRUE(first);
    // testFlags is true only when all three are set: no frame, on top of other windows, and never
    // taking the keyboard focus.
    EXPECT_TRUE(first->flags().testFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(first->visibility(), QWindow::FullScreen);

    setup.screens[0].name = "Renamed";
    setup.screens[0].layers = {LayerKind::slides};
    showAfter([&] { manager->configure(setup); });
    EXPECT_EQ(manager->window("one"), first.data());

    setup.screens[0].destination = ScreenDestination::display(key("C"));
    showAfter([&] { manager->configure(setup); });
    // showAfter has already run the deferred deletes, so the old window must be gone by now and
    // not merely hidden.
    EXPECT_TRUE(first.isNull());
    OutputWindow* moved = manager->window("one");
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->isVisible());
    EXPECT_EQ(moved->screen()->name(), "C");
    EXPECT_EQ(moved->geometry(), screenNamed("C")->geometry());
}

// Goes through unplugging in two stages, first right after the screen vanishes and then after
// queued work has run. Between them the window still exists but must already be hidden, otherwise
// the audience picture would cover the operator's screen.
TEST_F(OutputManagerTest, UnpluggingHidesTheWindowAtOnceAndReplugReopensItWithNoCall) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                    screenOn("two", ScreenDestination::display(key("C")))}));
        publish(audience({colorLayer(UUID::random(), red)}));
    });
    QPointer<OutputWindow> onB = manager->window("one");
    ASSERT_TRUE(onB);

    std::vector<Screen> withoutB = standard();
    // Index 1 is B in the standard order, so A stays first and primary.
    withoutB.erase(withoutB.begin() + 1);
    setScreens(withoutB);
    // In the same turn, before any queued work: Qt has moved the window to the operator's screen.
    ASSERT_TRUE(onB);
    EXPECT_FALSE(onB->isVisible());
    expectNoOutputWindowOnAnotherScreen();

    settle();
    // Once queued work has run, the hidden window is destroyed, while "two" on C keeps its window.
    EXPECT_TRUE(onB.isNull());
    EXPECT_EQ(manager->window("one"), nullptr);
    EXPECT_NE(manager->window("two"), nullptr);
    EXPECT_FALSE(manager->displayClaims()[0].isAvailable);
    expectNoOutputWindowOnAnotherScreen();

    // Only the screens change here, with no configure and no publish. The red seen below must
    // therefore come from the setup and scene the manager still holds.
    showAfter([&] { setScreens(standard()); });
    OutputWindow* back = manager->window("one");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->screen()->name(), "B");
    EXPECT_EQ(centreOf("one"), shownRed);
    expectNoOutputWindowOnAnotherScreen();
}

// C shrinks in place while its window is open, and the window must take over the new size and
// paint for it. Only the right half is red, so a picture not scaled to the new size would show the
// wrong colours.
TEST_F(OutputManagerTest, AWindowFollowsItsDisplaysGeometry) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("two", ScreenDestination::display(key("C")))}));
        publish(audience({colorLayer(UUID::random(), red, SceneRect{0.5, 0, 0.5, 1})}));
    });
    std::vector<Screen> smaller = standard();
    smaller[2].geometry = QRect(3840, 0, 1280, 720);
    showAfter([&] { setScreens(smaller); });

    OutputWindow* window = manager->window("two");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(3840, 0, 1280, 720));
    // The grabbed picture has the new size too, so the window's contents were repainted and not
    // only its outer geometry changed.
    EXPECT_EQ(grab(*window).size(), QSize(1280, 720));
    // On 1280 pixels the samples fall at 320 and 960, on either side of the colour edge at 640.
    EXPECT_EQ(colorAt(*window, 0.25, 0.5), shownBlack);
    EXPECT_EQ(colorAt(*window, 0.75, 0.5), shownRed);
}

// Unlike a display window, the test window needs a request besides its configured screen, and
// closing it takes that request back. It is an ordinary titled window on the primary screen, so it
// can have any shape and has to letterbox.
TEST_F(OutputManagerTest, TheTestWindowOpensOnRequestLetterboxesAndItsCloseButtonWithdrawsTheRequest) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("test", ScreenDestination::display("test-window"))}));
        publish(audience({colorLayer(UUID::random(), red)}));
    });
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_FALSE(manager->testWindowIsVisible("test"));
    EXPECT_FALSE(manager->displayClaims()[0].wantsWindow);

    showAfter([&] { manager->setTestWindowVisible(true, "test"); });
    QPointer<OutputWindow> window = manager->window("test");
    ASSERT_TRUE(window);
    EXPECT_TRUE(manager->testWindowIsVisible("test"));
    EXPECT_EQ(window->title(), "Audience output — test window");
    EXPECT_EQ(window->screen(), QGuiApplication::primaryScreen());
    EXPECT_EQ(window->geometry(), QRect(160, 160, 960, 540));

    // Taller than 16:9: black bands above and below the picture.
    showAfter([&] {
        // At a width of 960 a 16:9 picture is 540 high, which leaves (740 − 540) / 2 = 100 pixels
        // above and below. The samples at 0.03 and 0.97 fall on rows 22 and 717, both within the
        // bands.
        window->resize(960, 740);
        publish(audience({colorLayer(UUID::random(), red)}));
    });
    EXPECT_EQ(colorAt(*window, 0.5, 0.03), shownBlack);
    EXPECT_EQ(colorAt(*window, 0.5, 0.97), shownBlack);
    EXPECT_EQ(colorAt(*window, 0.5, 0.5), shownRed);

    closeByWindowManager(*window);
    settle();
    EXPECT_FALSE(manager->testWindowIsVisible("test"));
    // The request must go along with the window, or later work on the windows could open it again.
    EXPECT_TRUE(manager->requestedTestWindowIDs().empty());
    EXPECT_EQ(manager->window("test"), nullptr);
    EXPECT_TRUE(window.isNull());
}

// The counterpart of the test window's close: the same request must leave a display window in
// place, visible and the same object.
TEST_F(OutputManagerTest, DisplayWindowsIgnoreTheWindowManagersCloseRequest) {
    showAfter([&] { manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))})); });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    closeByWindowManager(*window);
    settle();
    EXPECT_EQ(manager->window("one"), window);
    EXPECT_TRUE(window->isVisible());
}

// With Windows::never the claims are still worked out, so a display claim says that it wants a
// window although none is opened. The test window differs: its request has no effect on either its
// visibility or its claim.
TEST_F(OutputManagerTest, AManagerThatNeverOpensWindowsOpensNothingYetKeepsItsFacts) {
    // Replaces the manager from SetUp, which is destroyed here; the new one shares the same
    // virtual time.
    manager = std::make_unique<OutputManager>(time, OutputManager::Windows::never);
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                screenOn("test", ScreenDestination::display("test-window"))}));
    manager->setTestWindowVisible(true, "test");
    manager->showProgramPreview();
    settle();

    EXPECT_TRUE(manager->windows().empty());
    EXPECT_EQ(manager->programPreviewWindow(), nullptr);
    for (QWindow* window : QGuiApplication::topLevelWindows())
        EXPECT_FALSE(window->isVisible()) << window->title().toStdString();
    EXPECT_FALSE(manager->testWindowIsVisible("test"));
    const auto& claims = manager->displayClaims();
    ASSERT_EQ(claims.size(), 2u);
    EXPECT_TRUE(claims[0].wantsWindow);
    EXPECT_TRUE(claims[1].isAvailable && claims[1].isFirstClaim);
    EXPECT_FALSE(claims[1].wantsWindow);
}

// Nothing is configured on purpose. The manager starts with a built-in screen "test-window" as its
// program output, and a request for that id is enough to open it.
TEST_F(OutputManagerTest, BeforeConfigureOnlyTheTestWindowScreenExists) {
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_EQ(manager->programOutputID(), "test-window");
    EXPECT_EQ(manager->programOutputName(), "Audience test window");
    showAfter([&] { manager->setTestWindowVisible(true, "test-window"); });
    EXPECT_TRUE(manager->testWindowIsVisible("test-window"));
    EXPECT_EQ(manager->windows().size(), 1u);
}

// Gives "one" a pattern and "test" a card and a window request, then configures a setup with
// neither screen. What was kept under the old ids must go, or a screen added later under the same
// id would inherit it.
TEST_F(OutputManagerTest, ConfigurePrunesThePatternsCardsAndRequestsOfScreensThatLeft) {
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                screenOn("test", ScreenDestination::display("test-window"))}));
    manager->setTestPattern(QRVNLiveModel::OutputTestPattern::white, "one");
    manager->identify("test", 10);
    manager->setTestWindowVisible(true, "test");
    // The identification card has scheduled one task on the virtual clock, most likely to be
    // forgotten when its screen leaves.
    ASSERT_EQ(time.scheduledCount(), 1u);

    showAfter([&] { manager->configure(setupOf({screenOn("three", ScreenDestination::display(key("C")))})); });
    EXPECT_EQ(manager->testPattern("one"), std::nullopt);
    EXPECT_TRUE(manager->requestedTestWindowIDs().empty());
    // The card's task must be cancelled and not merely ignored when due, so nothing is left on the
    // clock.
    EXPECT_EQ(time.scheduledCount(), 0u);
    EXPECT_TRUE(manager->previewScene("one").layers.empty());
    EXPECT_TRUE(manager->previewScene("test").layers.empty());
    ASSERT_EQ(manager->windows().size(), 1u);
    EXPECT_NE(manager->window("three"), nullptr);
}

// Opens a display window, the test window and the program preview, closes them together and then
// tries to bring windows back by other means. Only configure may reopen them.
TEST_F(OutputManagerTest, CloseAllLeavesNothingOpenUntilTheNextConfigure) {
    const OutputSetup setup = setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                       screenOn("test", ScreenDestination::display("test-window"))});
    showAfter([&] {
        manager->configure(setup);
        manager->setTestWindowVisible(true, "test");
        manager->showProgramPreview();
    });
    // The program preview is open as well but is not part of windows, hence 2 and not 3.
    ASSERT_EQ(manager->windows().size(), 2u);

    manager->closeAll();
    settle();
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_EQ(manager->programPreviewWindow(), nullptr);
    EXPECT_TRUE(manager->requestedTestWindowIDs().empty());
    for (QWindow* window : QGuiApplication::topLevelWindows())
        EXPECT_FALSE(window->isVisible()) << window->title().toStdString();

    // Neither a display change nor a test-window request after closeAll reopens anything.
    std::vector<Screen> withoutB = standard();
    withoutB.erase(withoutB.begin() + 1);
    // Unplugging and replugging B reopens a window in normal running, as another test here shows;
    // after closeAll it must not.
    setScreens(withoutB);
    settle();
    setScreens(standard());
    settle();
    // closeAll emptied the requests, so this is a new one. It is recorded now and takes effect at
    // the next configure.
    manager->setTestWindowVisible(true, "test");
    settle();
    EXPECT_TRUE(manager->windows().empty());

    // The request stands, so configure opens the test window with the display window.
    showAfter([&] { manager->configure(setup); });
    EXPECT_EQ(manager->windows().size(), 2u);
    EXPECT_NE(manager->window("one"), nullptr);
    EXPECT_TRUE(manager->testWindowIsVisible("test"));
}

// A dissolve of 2 seconds runs on virtual time, which moves only when the test advances it. The
// window must keep painting frames meanwhile, without any new scene.
TEST_F(OutputManagerTest, AWindowKeepsPaintingWhileADissolveRuns) {
    showAfter([&] { manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))})); });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    showAfter([&] {
        publish(audience({SceneLayer(UUID::random(), SceneContent::color(red), SceneRect::full, SceneScaling::stretch, 1,
                                     2.0, 0, std::nullopt)}));
    });
    // Virtual time stands still, so the dissolve stays under way and frames keep coming.
    const std::uint64_t frames = window->paintedFrames();
    // Three further frames, not one, so that a single late frame cannot pass for continuous
    // painting.
    EXPECT_TRUE(waitUntil([&] { return window->paintedFrames() >= frames + 3; }));
    // No virtual time has passed, so the red layer is still at the very start of its dissolve and
    // the centre is black.
    EXPECT_EQ(colorAt(*window, 0.5, 0.5), shownBlack);
    // Moves exactly to the end of the dissolve. The window has to notice the new time through its
    // own painting, as nothing is published.
    time.advance(2.0);
    EXPECT_TRUE(waitUntil([&] { return colorAt(*window, 0.5, 0.5) == shownRed; }));
}

// A hidden window stops putting frames on screen at once, before the window system's news that it
// is no longer exposed arrives: a scene given after the hide is taken over but never shown.
TEST_F(OutputManagerTest, AHiddenWindowStopsPresentingAtOnce) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
        publish(audience({colorLayer(UUID::random(), red)}));
    });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    // The exposure news is only queued, so from here to the end of the test nothing may run the
    // event loop; showAfter, settle and waitUntil are ruled out.
    window->hide();
    publish(audience({colorLayer(UUID::random(), green)}));
    // The number of the scene just given, which the worker's progress is compared with below.
    const std::uint64_t scene = window->appliedScenes();
    // No event may be handled meanwhile, or the exposure news would arrive.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits by yielding instead of handling events. The 10 second limit keeps a worker that never
    // takes the scene from hanging the test.
    while (window->presented().takenScene != scene && std::chrono::steady_clock::now() < limit)
        std::this_thread::yield();
    const OutputWindow::Presented presented = window->presented();
    // Makes sure the worker did take the scene; without this the next check would also hold if
    // nothing had happened at all.
    ASSERT_EQ(presented.takenScene, scene);
    EXPECT_LT(presented.lastScene, scene) << "a hidden window showed a new scene";
}

// Frames are painted on a worker: a frame of an earlier scene must never land over a later one,
// and the window must end on the last scene it was given, however fast scenes come.
TEST_F(OutputManagerTest, AWindowNeverShowsAnOlderSceneAfterANewerOneAndEndsOnTheLast) {
    showAfter([&] { manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))})); });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    std::vector<int> shownGreys;
    // Being declared after shownGreys, the watcher is destroyed first, which ends the connection
    // before the list it writes to disappears.
    QObject watcher;
    QObject::connect(window, &OutputWindow::framePainted, &watcher,
                     [&] { shownGreys.push_back(colorAt(*window, 0.5, 0.5).red()); });
    const int steps = 24;
    // The grey grows with the step, from 1/30 up to 24/30 = 0.8, so its red value tells how new
    // the shown scene is.
    const auto grey = [](int step) { return SceneColor(step / 30.0, step / 30.0, step / 30.0, 1); };
    for (int step = 1; step <= steps; ++step) {
        // A new picture under each colour is scaled afresh, so the worker is busy while the
        // next scenes arrive, some in the same turn.
        publish(audience({stillLayer(UUID::random(), Qt::darkCyan), colorLayer(UUID::random(), grey(step),
                                                                                {0.25, 0.25, 0.5, 0.5})}));
        // Events run only on every third step, so three scenes arrive in one turn and some may be
        // skipped without being shown.
        if (step % 3 == 0)
            QCoreApplication::processEvents();
    }
    // Changes nothing; it is called for its wait, until the window has painted the last scene.
    showAfter([] {});
    const QColor last = QColor::fromRgbF(static_cast<float>(steps / 30.0), static_cast<float>(steps / 30.0),
                                         static_cast<float>(steps / 30.0));
    EXPECT_EQ(centreOf("one"), last);
    ASSERT_FALSE(shownGreys.empty());
    EXPECT_EQ(shownGreys.back(), last.red());
    // Equal neighbours are allowed, since a scene may be painted more than once. A single step
    // back to a darker grey means that an older frame landed late.
    EXPECT_TRUE(std::is_sorted(shownGreys.begin(), shownGreys.end())) << "an older scene's frame landed after a newer one";

    // A change after everything has settled is shown too, not the frame kept from before.
    showAfter([&] { publish(audience({colorLayer(UUID::random(), red)})); });
    EXPECT_EQ(centreOf("one"), shownRed);
}

// A test window made larger must not count as showing its scene until a frame of the new size is painted.
TEST_F(OutputManagerTest, AResizedWindowPaintsItsSceneAtTheNewSize) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("test", ScreenDestination::display("test-window"))}));
        publish(audience({colorLayer(UUID::random(), red, {0, 0, 0.5, 1})}));
    });
    showAfter([&] { manager->setTestWindowVisible(true, "test"); });
    OutputWindow* window = manager->window("test");
    ASSERT_NE(window, nullptr);
    // Grows from 960 × 540 to 1280 × 720, which is still 16:9, so the picture fills the window
    // without bands.
    showAfter([&] { window->resize(window->size() + QSize(320, 180)); });
    const QRectF picture = OutputWindow::pictureRect(window->kind(), QSizeF(window->size()));
    const QImage shown = grab(*window);
    // Compared in device pixels, since the grabbed image is not in the window's logical units.
    ASSERT_EQ(shown.size(), window->size() * window->devicePixelRatio());
    const auto at = [&](double x, double y) {
        return shown.pixelColor(QPointF(picture.left() + x * picture.width(), picture.top() + y * picture.height()).toPoint());
    };
    EXPECT_EQ(at(0.25, 0.5), shownRed);
    EXPECT_EQ(at(0.75, 0.5), shownBlack);
    // The edge now lies at 640, and the samples fall near 627 and 653. In a frame of the old size
    // the edge would be at 480, so the first of them would not be red.
    EXPECT_EQ(at(0.49, 0.02), shownRed);
    EXPECT_EQ(at(0.51, 0.98), shownBlack);
}

// Compares the manager's list with Qt's screens one by one, in the same order, and then checks
// that keys are stable when another display is swapped.
TEST_F(OutputManagerTest, AvailableDisplaysListKeysPixelsAndThePrimaryScreen) {
    // Upper-case UUID text whose third group starts with 5, the version made by hashing a name;
    // the fourth group starts with the variant digit.
    const QRegularExpression uuidText("^[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    auto displays = OutputManager::availableDisplays();
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(displays.size(), static_cast<std::size_t>(screens.size()));
    std::set<std::string> keys;
    for (std::size_t i = 0; i < displays.size(); ++i) {
        const std::string name = screens[static_cast<qsizetype>(i)]->name().toStdString();
        EXPECT_EQ(displays[i].id, key(name.c_str()));
        EXPECT_TRUE(uuidText.match(QString::fromStdString(displays[i].id)).hasMatch()) << displays[i].id;
        EXPECT_EQ(displays[i].name, name);
        EXPECT_EQ(displays[i].pixelWidth, 1920);
        EXPECT_EQ(displays[i].pixelHeight, 1080);
        EXPECT_EQ(displays[i].isMain, name == "A");
        keys.insert(displays[i].id);
    }
    // A set drops duplicates, so four entries mean that the four displays have different keys.
    EXPECT_EQ(keys.size(), 4u);
    const std::string keyOfB = key("B");

    // A high-density display in place of D; the keys of the others stay.
    std::vector<Screen> swapped = standard();
    // At a pixel ratio of 2 the 1512 × 982 logical size stands for 3024 × 1964 device pixels,
    // which is what the list must report.
    swapped[3] = Screen{"Built-in", QRect(5760, 0, 1512, 982), 2};
    setScreens(swapped);
    settle();
    EXPECT_EQ(key("B"), keyOfB);
    displays = OutputManager::availableDisplays();
    const auto builtIn = std::find_if(displays.begin(), displays.end(),
                                      [](const QRVNLiveModel::DisplayInfo& info) { return info.name == "Built-in"; });
    ASSERT_NE(builtIn, displays.end());
    EXPECT_EQ(builtIn->id, key("Built-in"));
    EXPECT_EQ(builtIn->pixelWidth, 3024);
    EXPECT_EQ(builtIn->pixelHeight, 1964);
    EXPECT_FALSE(builtIn->isMain);
}

// Window geometry is in logical units, so it stays 1512 × 982 although the display has twice as
// many pixels each way. The samples lie one hundredth of the width on either side of the middle,
// so a picture painted for the wrong density would put the edge elsewhere.
TEST_F(OutputManagerTest, AHighDensityDisplayWindowFillsItsScreen) {
    std::vector<Screen> screens = standard();
    screens[3] = Screen{"Built-in", QRect(5760, 0, 1512, 982), 2};
    setScreens(screens);
    // Lets the screen change finish before key looks up "Built-in" and the manager opens a window
    // there.
    settle();
    showAfter([&] {
        manager->configure(setupOf({screenOn("laptop", ScreenDestination::display(key("Built-in")))}));
        publish(audience({colorLayer(UUID::random(), red, SceneRect{0.5, 0, 0.5, 1})}));
    });
    OutputWindow* window = manager->window("laptop");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->geometry(), QRect(5760, 0, 1512, 982));
    EXPECT_EQ(colorAt(*window, 0.49, 0.5), shownBlack);
    EXPECT_EQ(colorAt(*window, 0.51, 0.5), shownRed);
}

} // namespace
} // namespace QRVNLiveEngine::Testing
