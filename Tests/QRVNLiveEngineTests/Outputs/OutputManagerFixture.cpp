/*
 * Supplies the scenes, layers and screen setups that the output tests give to an OutputManager,
 * and runs each test against a fresh manager on the standard virtual screens. A test makes its
 * changes inside showAfter, which drains the stage drawing, runs queued events and waits until the
 * exposed windows have painted. After that, colorAt and centreOf read pixels back from the
 * windows. The screens belong to the whole process, so SetUp restores them before it creates the
 * manager.
 */
#include "OutputManagerFixture.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace QRVNLiveEngine::Testing {

using namespace OutputTestScreens;

SceneLayer colorLayer(const UUID& id, SceneColor color, SceneRect frame) {
    return SceneLayer(id, SceneContent::color(color), frame, SceneScaling::stretch, 1, 0, 0, std::nullopt);
}

QRVNShowStage::StillImageRef still(const QColor& color) {
    // A tenth of 1920 × 1080 each way keeps the 16:9 shape of the standard screens, and one flat
    // colour survives scaling unchanged.
    QImage image(192, 108, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return QRVNShowStage::StillImage::make(UUID::random(), image);
}

SceneLayer stillLayer(const UUID& id, const QColor& color) {
    return SceneLayer(id, SceneContent::still(still(color)), SceneRect::full, SceneScaling::stretch, 1, 0, 0,
                      std::nullopt);
}

OutputScene audience(std::vector<SceneLayer> layers) {
    return OutputScene{QRVNShowStage::VisualStack::audienceID(), SceneColor::black, std::move(layers)};
}

LogicalScreen screenOn(const std::string& id, ScreenDestination destination, ScreenRole role,
                       std::vector<LayerKind> layers, std::optional<std::int64_t> lyricLines) {
    return LogicalScreen(id, "Screen " + id, role, std::move(destination), std::move(layers), lyricLines, std::nullopt);
}

OutputSetup setupOf(std::vector<LogicalScreen> screens) {
    OutputSetup setup;
    setup.usesLogicalScreens = true;
    setup.screens = std::move(screens);
    return setup;
}

// A missing screen or key gives a plain text instead, so a mistyped name is never dereferenced as
// null.
std::string key(const char* screenName) {
    QScreen* screen = screenNamed(QString::fromLatin1(screenName));
    if (!screen)
        return "no such screen";
    return OutputManager::displayKey(*screen).value_or("no key");
}

void OutputManagerTest::SetUp() {
    // An earlier test may have left screens unplugged or resized; settling here keeps that news
    // from reaching the new manager.
    setScreens(standard());
    settle();
    manager = std::make_unique<OutputManager>(time, OutputManager::Windows::open);
    // Feeds tick on virtual time here; the feeds' own threads have tests of their own.
    manager->setFeedPacing(FramePacing::executor);
}

void OutputManagerTest::TearDown() {
    // The manager goes first, so that deletes posted while it shuts down still run within this
    // test.
    manager.reset();
    settle();
}

void OutputManagerTest::settle() {
    // Handling one event may queue another, hence several rounds. processEvents alone leaves
    // deferred deletes pending when no event loop is running, so they are sent explicitly.
    for (int turn = 0; turn < 4; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void OutputManagerTest::showAfter(const std::function<void()>& change) {
    change();
    // A stage picture the change asked for is drawn on the worker and lands on the next turn.
    manager->drainStageDrawing();
    settle();
    const bool painted = waitUntil([&] {
        std::vector<OutputWindow*> windows = manager->windows();
        if (OutputWindow* preview = manager->programPreviewWindow())
            windows.push_back(preview);
        // An unexposed window counts as done, since waiting for its frame could use up the whole
        // timeout. With no windows the condition holds at once.
        return std::all_of(windows.begin(), windows.end(), [](OutputWindow* window) {
            return !window->isExposed() || window->hasPaintedLastScene();
        });
    });
    ASSERT_TRUE(painted) << "an output window never painted its last scene";
}

void OutputManagerTest::publish(const OutputScene& scene, const std::map<UUID, LayerKind>& kinds, const LayerRoutes& routes,
                                const LyricPartPictures& lyricParts, const std::optional<UUID>& lyricLayerID) {
    manager->apply(scene, kinds, {}, routes, lyricParts, lyricLayerID);
}

QColor OutputManagerTest::colorAt(OutputWindow& window, double x, double y) {
    const QImage image = grab(window);
    if (image.isNull())
        return QColor();
    // A fraction of 1 would land one pixel past the edge: 1.0 × 1920 is 1920, while the last
    // column is 1919.
    const QPoint point(std::min(static_cast<int>(x * image.width()), image.width() - 1),
                       std::min(static_cast<int>(y * image.height()), image.height() - 1));
    return image.pixelColor(point);
}

QColor OutputManagerTest::centreOf(const std::string& screenID) {
    OutputWindow* window = manager->window(screenID);
    // A missing window gives an invalid colour, which equals none of the shown colours, black
    // included.
    return window ? colorAt(*window, 0.5, 0.5) : QColor();
}

void OutputManagerTest::expectNoOutputWindowOnAnotherScreen() {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        auto* output = qobject_cast<OutputWindow*>(window);
        // Test windows and the program preview may stand on the primary screen, so only visible
        // display windows are checked.
        if (!output || output->kind() != OutputWindow::Kind::display || !output->isVisible())
            continue;
        EXPECT_EQ(output->screen(), output->targetScreen()) << output->screen()->name().toStdString();
        EXPECT_NE(output->screen(), QGuiApplication::primaryScreen());
    }
}

} // namespace QRVNLiveEngine::Testing
