/*
 * Decides what screens and network feeds show, and keeps the windows and feed senders that match
 * the configuration. configure() stores the setup and calls rebuild(), which claims displays,
 * opens and closes windows, starts and retires feeds and reports health. apply() stores the newest
 * scene and pushes filtered versions of it to windows, feeds and mirrors; refreshPictures()
 * repeats that from the stored inputs when an override or the stage picture changes. The stage
 * picture is drawn on a worker and posted back. closeAll() clears feedsAreActive_, which blocks
 * rebuilding until the next configure().
 */
#include "QRVNLiveEngine/Outputs/OutputManager.hpp"

#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/NDI/NDISoundMix.hpp"
#include "QRVNLiveEngine/Outputs/FeedRunner.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"
#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNLiveModel/Control/OperatorChoices.hpp"
#include "QRVNShowStage/OutputPictures.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNShowStage/VisualStack.hpp"
#include "QRVNSupport/Assert.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QDateTime>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace QRVNLiveEngine {

using QRVNLiveModel::LayerKind;
using QRVNLiveModel::LogicalScreen;
using QRVNLiveModel::NetworkFeed;
using QRVNLiveModel::OutputHealth;
using QRVNLiveModel::OutputTestPattern;
using QRVNLiveModel::ScreenRole;
using QRVNShowStage::OutputScene;
using QRVNShowStage::SceneColor;
using QRVNShowStage::SceneContent;
using QRVNShowStage::SceneLayer;
using QRVNShowStage::SceneRect;
using QRVNShowStage::SceneScaling;
using QRVNShowStage::StillImage;
using QRVNSupport::UUID;

namespace {

// Serves both as the selection that means the composition rather than a screen, and as the
// destination that layer routes are matched against for it.
constexpr std::string_view programDestinationID = "_program";
constexpr double longestIdentificationSeconds = 30;

// Display keys are name-based UUIDs in a namespace of our own, so the same monitor on the same
// port keeps its key across restarts.
const QUuid& displayKeyNamespace() {
    static const QUuid space(QStringLiteral("F36E0FCC-D2E5-4900-9791-BD42C4D480C1"));
    return space;
}

// Black with no layers: the answer where a screen or a feed's source screen can't be found.
OutputScene emptyScene() {
    return OutputScene{UUID::random(), SceneColor::black, {}};
}

// A card or pattern as a scene of its own; fresh ids make it appear at once, without a fade.
OutputScene imageScene(QImage image) {
    OutputScene scene = emptyScene();
    scene.layers.emplace_back(UUID::random(), SceneContent::still(StillImage::make(UUID::random(), std::move(image))),
                              SceneRect::full, SceneScaling::fit, 1.0, 0.0, 0.0, std::nullopt);
    return scene;
}

// Null when there is no picture for the pattern; the callers then drop the override, so the screen
// shows its normal picture.
std::optional<OutputScene> patternScene(OutputTestPattern pattern) {
    auto image = QRVNShowStage::OutputPictures::pattern(pattern);
    if (!image)
        return std::nullopt;
    return imageScene(std::move(*image));
}

bool isTestWindowDestination(const LogicalScreen& screen) {
    const auto* display = screen.destination.asDisplay();
    return display && display->displayID == OutputManager::testWindowID;
}

} // namespace

OutputManager::OutputManager(QRVNSupport::Executor& executor, Windows windows, QObject* parent)
    : QObject(parent), executor_(executor), opensWindows_(windows == Windows::open),
      lastScene_{QRVNShowStage::VisualStack::audienceID(), SceneColor::black, {}},
      stageScene_(emptyScene()), stageWorker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.stage")),
      stageLayerID_(UUID::random()), soundMix_(std::make_shared<NDISoundMix>()) {
    screens_ = setup_.effectiveScreens();
    feeds_ = setup_.effectiveFeeds();
    // With windows off, no display signals are connected, so a rebuild comes only from calls into
    // the manager or from a feed that has finished closing.
    if (!opensWindows_)
        return;
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    QRVN_VERIFY_OR(application, return);
    connect(application, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        scheduleRebuild();
    });
    connect(application, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        // Qt moves a removed screen's windows to the primary screen, the operator's: hide them
        // now rather than at the rebuild.
        hideWindowsOn(screen);
        scheduleRebuild();
    });
    connect(application, &QGuiApplication::primaryScreenChanged, this, [this] { scheduleRebuild(); });
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
}

// Producers end before what they use: the stage worker and the two timers go first, then the sound
// taps, the feeds, the identification timers and the windows.
OutputManager::~OutputManager() {
    {
        std::lock_guard lock(stageHandOver_->mutex);
        stageHandOver_->open = false;
    }
    stageWorker_.reset(); // a drawing under way is not handed back; what was posted is dropped with us
    healthTimer_.reset();
    soundTimer_.reset();
    for (const auto& [surfaceID, weak] : tappedSurfaces_)
        if (auto surface = weak.lock())
            surface->setAudioSink(nullptr);
    for (const auto& [feedID, runner] : feedRunners_)
        runner->stop([] {});
    for (const auto& [screenID, identification] : identifications_)
        executor_.cancel(identification.timer);
    for (const auto& [screenID, window] : windows_)
        delete window.data();
    delete programPreview_.data();
}

// The key is a version 5 UUID of manufacturer, model and serial number, so equal inputs give equal
// keys. Without a serial number the screen's name takes its place, so two such monitors of one
// model still differ by name. A screen with none of these has no key, and the callers leave it
// out.
std::optional<std::string> OutputManager::displayKey(const QScreen& screen) {
    const QString manufacturer = screen.manufacturer();
    const QString model = screen.model();
    QString serial = screen.serialNumber();
    if (serial.isEmpty())
        serial = screen.name();
    if (manufacturer.isEmpty() && model.isEmpty() && serial.isEmpty())
        return std::nullopt;
    // The separators keep the fields apart: without them "AB" with "C" and "A" with "BC" would
    // give the same key.
    const QString identity = manufacturer + QChar(u'\n') + model + QChar(u'\n') + serial;
    const QUuid key = QUuid::createUuidV5(displayKeyNamespace(), identity);
    return key.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

std::vector<QRVNLiveModel::DisplayInfo> OutputManager::availableDisplays() {
    std::vector<QRVNLiveModel::DisplayInfo> displays;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (QScreen* screen : QGuiApplication::screens()) {
        auto key = displayKey(*screen);
        if (!key)
            continue;
        QRVNLiveModel::DisplayInfo info;
        info.id = std::move(*key);
        QStringList madeBy;
        for (const QString& part : {screen->manufacturer(), screen->model()})
            if (!part.isEmpty())
                madeBy << part;
        info.name = (madeBy.isEmpty() ? screen->name() : madeBy.join(u' ')).toStdString();
        const QRect geometry = screen->geometry();
        const double ratio = screen->devicePixelRatio();
        // Qt gives the geometry in device-independent units: a width of 1920 at a ratio of 1.5 is
        // 2880 pixels. The cast cuts off fractions.
        info.pixelWidth = static_cast<int>(geometry.width() * ratio);
        info.pixelHeight = static_cast<int>(geometry.height() * ratio);
        info.isMain = screen == primary;
        displays.push_back(std::move(info));
    }
    return displays;
}

// MARK: configuration and the window set

void OutputManager::configure(const QRVNLiveModel::OutputSetup& setup) {
    setup_ = setup;
    screens_ = setup_.effectiveScreens();
    feeds_ = setup_.effectiveFeeds();
    // Cleared so that the next updateStage() counts as a change; until then requestStage() asks
    // for nothing and the last drawn picture stays.
    stageSnapshot_.reset();

    // What belongs to screens no longer in the setup is dropped before the rebuild, so a removed
    // id can't keep an override, a pattern or an identification timer.
    std::set<std::string> ids;
    for (const LogicalScreen& screen : screens_)
        ids.insert(screen.id);
    // A request for the test window lasts only while its screen still has the test window as its
    // destination.
    std::erase_if(requestedTestWindowIDs_, [&](const std::string& id) {
        const LogicalScreen* screen = effectiveScreen(id);
        return !screen || !isTestWindowDestination(*screen);
    });
    for (auto it = identifications_.begin(); it != identifications_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        executor_.cancel(it->second.timer);
        it = identifications_.erase(it);
    }
    std::erase_if(overrides_, [&](const auto& entry) { return !ids.count(entry.first); });
    std::erase_if(testPatterns_, [&](const auto& entry) { return !ids.count(entry.first); });
    feedsAreActive_ = true;
    rebuild();
    startHealthTimer();
}

void OutputManager::scheduleRebuild() {
    // Qt's screen list is current only once the change that signalled has been handled.
    if (rebuildPending_)
        return;
    // Display changes that arrive before the queued call runs share one rebuild. The flag is
    // cleared before rebuild(), so a change during it queues another.
    rebuildPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildPending_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void OutputManager::watchScreen(QScreen* screen) {
    connect(screen, &QScreen::geometryChanged, this, [this] { scheduleRebuild(); });
}

void OutputManager::hideWindowsOn(QScreen* screen) {
    // Looks at both the screen the window was opened for and the one Qt has it on now, as the two
    // can differ once a screen goes. The window is only hidden; the rebuild releases it.
    for (const auto& [screenID, window] : windows_) {
        if (window && window->kind() == OutputWindow::Kind::display &&
            (window->targetScreen() == screen || window->screen() == screen))
            window->hide();
    }
}

// Works in steps: claim displays for screens, release windows that no longer fit, open the missing
// ones, then rebuild the feeds and push health and pictures. It compares with what is already
// open, so a call with nothing changed keeps the windows and the running feeds.
void OutputManager::rebuild() {
    // After closeAll nothing opens again, whatever asks, until the next configure.
    if (!feedsAreActive_)
        return;
    std::map<std::string, QScreen*> connected;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (auto key = displayKey(*screen))
            connected.emplace(std::move(*key), screen); // the first screen with a key keeps it
    }

    // Claims go in screen order: of two screens set to one display, the first gets the window and
    // screenHealth() reports the second as a duplicate.
    std::set<std::string> claimed;
    std::map<std::string, QScreen*> wantedWindows; // null for the test window
    std::map<std::string, std::string> wantedKeys;
    displayClaims_.clear();
    for (const LogicalScreen& screen : screens_) {
        const auto* display = screen.destination.asDisplay();
        if (!display)
            continue;
        const std::string& key = display->displayID;
        const bool isTestWindow = key == testWindowID;
        const auto found = connected.find(key);
        // insert().second is true only for the first screen with this key. The claim counts even
        // while the display is disconnected, so a second screen doesn't step in for the first.
        DisplayClaim claim{screen.id, key, isTestWindow || found != connected.end(), claimed.insert(key).second, false};
        // The test window needs a request from setTestWindowVisible() and window opening switched
        // on; a real display only has to be connected and claimed first by this screen.
        claim.wantsWindow = isTestWindow
                                ? requestedTestWindowIDs_.count(screen.id) && opensWindows_ && claim.isFirstClaim
                                : claim.isAvailable && claim.isFirstClaim;
        if (claim.wantsWindow) {
            wantedWindows[screen.id] = isTestWindow ? nullptr : found->second;
            wantedKeys[screen.id] = key;
        }
        displayClaims_.push_back(std::move(claim));
    }

    for (auto it = windows_.begin(); it != windows_.end();) {
        const auto wanted = wantedWindows.find(it->first);
        const auto key = windowDisplayIDs_.find(it->first);
        OutputWindow* window = it->second;
        // A window stays only if it still exists, its screen wants one for the same display key
        // and, for a display window, its target is the same QScreen. A monitor that came back as a
        // new QScreen object therefore gets a new window.
        const bool keep = window && wanted != wantedWindows.end() && key != windowDisplayIDs_.end() &&
                          key->second == wantedKeys[it->first] &&
                          (window->kind() != OutputWindow::Kind::display || window->targetScreen() == wanted->second);
        if (keep) {
            ++it;
            continue;
        }
        if (window)
            releaseWindow(window);
        windowDisplayIDs_.erase(it->first);
        it = windows_.erase(it);
    }

    if (opensWindows_) {
        for (const auto& [screenID, screen] : wantedWindows) {
            if (!windows_.count(screenID)) {
                if (screen) {
                    auto* window = new OutputWindow(OutputWindow::Kind::display, executor_.clock(), screen);
                    install(window, screenID);
                    // Not showFullScreen(), which activates the window and takes focus from the
                    // operator, nor show(), which resets the state to normal.
                    window->setWindowStates(Qt::WindowFullScreen);
                    window->setVisible(true);
                } else {
                    openTestWindow(screenID);
                }
                windowDisplayIDs_[screenID] = wantedKeys[screenID];
            }
            OutputWindow* window = windows_[screenID];
            // Follow a resolution or arrangement change of a display that stays connected.
            if (screen && window && window->geometry() != screen->geometry()) {
                // The window leaves full screen before it is moved and returns to it afterwards,
                // so that the new geometry isn't set on a full-screen window.
                window->setWindowStates(Qt::WindowNoState);
                window->setGeometry(screen->geometry());
                window->setWindowStates(Qt::WindowFullScreen);
            }
        }
    }

    std::vector<OutputHealth> entries = screenHealth();
    std::vector<OutputHealth> feedEntries = rebuildFeeds();
    entries.insert(entries.end(), feedEntries.begin(), feedEntries.end());
    updateHealth(std::move(entries));
    refreshPictures();
}

void OutputManager::install(OutputWindow* window, const std::string& screenID) {
    windows_[screenID] = window;
    window->apply(previewScene(screenID), lastFrameSources_);
}

void OutputManager::openTestWindow(const std::string& screenID) {
    QScreen* operatorScreen = QGuiApplication::primaryScreen();
    auto* window = new OutputWindow(OutputWindow::Kind::testWindow, executor_.clock(), operatorScreen);
    window->setTitle(QStringLiteral("Audience output — test window"));
    const QPoint origin = operatorScreen ? operatorScreen->geometry().topLeft() : QPoint();
    window->setGeometry(QRect(origin + QPoint(160, 160), QSize(960, 540)));
    install(window, screenID);
    // Queued, so that the rebuild that releases the window runs after the window's own close
    // handling has returned. The request is erased first, or rebuild() would go on wanting the
    // window.
    connect(
        window, &OutputWindow::closedByOperator, this,
        [this, screenID] {
            requestedTestWindowIDs_.erase(screenID);
            rebuild();
        },
        Qt::QueuedConnection);
    window->show();
}

// deleteLater() keeps the object alive until the event loop runs, so code still inside one of the
// window's signals isn't left with a deleted sender. Callers drop their own pointer.
void OutputManager::releaseWindow(OutputWindow* window) {
    window->hide();
    window->deleteLater();
}

void OutputManager::closeAll() {
    // Cleared first: the completions of the feeds retired below check it and then don't rebuild,
    // and updateSoundTaps() reads it and removes the taps.
    feedsAreActive_ = false;
    stopHealthTimer();
    for (const auto& [screenID, identification] : identifications_)
        executor_.cancel(identification.timer);
    identifications_.clear();
    overrides_.clear();
    testPatterns_.clear();
    requestedTestWindowIDs_.clear();
    if (programPreview_) {
        releaseWindow(programPreview_);
        programPreview_ = nullptr;
    }
    retireFeeds();
    updateSoundTaps();
    for (const auto& [screenID, window] : windows_) {
        if (window)
            releaseWindow(window);
    }
    windows_.clear();
    windowDisplayIDs_.clear();
}

OutputWindow* OutputManager::window(const std::string& screenID) const {
    const auto found = windows_.find(screenID);
    return found == windows_.end() ? nullptr : found->second.data();
}

std::vector<OutputWindow*> OutputManager::windows() const {
    std::vector<OutputWindow*> open;
    for (const auto& [screenID, window] : windows_)
        if (window)
            open.push_back(window);
    return open;
}

// MARK: routing, program output and mirrors

void OutputManager::apply(const OutputScene& scene, const std::map<UUID, LayerKind>& kinds,
                          const VideoPlayerMap& surfaces, const LayerRoutes& routes,
                          const LyricPartPictures& lyricParts, const std::optional<UUID>& lyricLayerID) {
    // Stored first, because previewScene(), feedScene() and programScene() read the members and
    // not the parameters. refreshPictures() passes these same members back in, so the assignments
    // must stay harmless when source and target are one object.
    lastScene_ = scene;
    lastKinds_ = kinds;
    lastSurfaces_ = surfaces;
    lastRoutes_ = routes;
    lastLyricParts_ = lyricParts;
    lastLyricLayerID_ = lyricLayerID;
    lastFrameSources_.clear();
    for (const auto& [surfaceID, player] : lastSurfaces_)
        lastFrameSources_.emplace(surfaceID, player);

    for (const auto& [screenID, window] : windows_)
        if (window)
            window->apply(previewScene(screenID), lastFrameSources_);
    applyToFeeds();
    updateSoundTaps();

    std::erase_if(mirrors_, [](const Mirror& mirror) { return !mirror.object; });
    if (!mirrors_.empty()) {
        const OutputScene program = programScene();
        // A mirror may add or remove mirrors while it is called.
        const std::vector<Mirror> mirrors = mirrors_;
        // The object is checked again in the loop, since one mirror's call may destroy another. A
        // mirror that was removed meanwhile but is still alive gets this last scene.
        for (const Mirror& mirror : mirrors)
            if (mirror.object)
                mirror.sink->apply(program, lastFrameSources_);
    }
    if (programPreview_)
        programPreview_->setTitle(QStringLiteral("Program — ") + QString::fromStdString(programOutputName()));
}

// The pointer refers into screens_, so it holds only until configure() replaces the list. Null
// means there is no such screen.
const LogicalScreen* OutputManager::effectiveScreen(std::string_view screenID) const {
    const auto found = std::find_if(screens_.begin(), screens_.end(),
                                    [&](const LogicalScreen& screen) { return screen.id == screenID; });
    return found == screens_.end() ? nullptr : &*found;
}

// An override, which is an identification card or a test pattern, comes before anything else. A
// screen with an NDI destination then shows its feed's picture, so a preview matches what is sent;
// if that feed is missing, the screen's own picture is used.
OutputScene OutputManager::previewScene(const std::string& screenID) const {
    if (const auto found = overrides_.find(screenID); found != overrides_.end())
        return found->second;
    const LogicalScreen* screen = effectiveScreen(screenID);
    if (!screen)
        return emptyScene();
    if (const auto* ndi = screen->destination.asNDI()) {
        const auto feed = std::find_if(feeds_.begin(), feeds_.end(),
                                       [&](const NetworkFeed& candidate) { return candidate.id == ndi->feedID; });
        if (feed != feeds_.end())
            return feedScene(*feed);
    }
    return picture(*screen);
}

// A stage screen gets the last drawn stage picture, while requestStage() asks for a newer one if
// the inputs changed. Another screen gets the live scene through three filters in turn: layer
// routes, the layer kinds of its look, and the lyric line limit.
OutputScene OutputManager::picture(const LogicalScreen& screen) const {
    if (screen.role == ScreenRole::stage) {
        requestStage();
        return stageScene_;
    }
    const QRVNLiveModel::OutputLook look = setup_.resolvedLook(screen);
    const QRVNLiveModel::LayerSet showing(look.layers.begin(), look.layers.end());
    return withLyricPart(sceneShowing(routedScene(lastScene_, lastRoutes_, screen.id), lastKinds_, showing),
                         look.lyricLines);
}

// A layer without an entry in the routes goes to every destination; one with an entry goes only to
// those listed, so an empty entry shows it nowhere. If the routes hold only layer A with screen
// s1, screen s2 loses A but keeps layer B. The layer order stays.
OutputScene OutputManager::routedScene(const OutputScene& scene, const LayerRoutes& routes, std::string_view destinationID) {
    OutputScene routed{scene.destinationID, scene.background, {}};
    routed.layers.reserve(scene.layers.size());
    for (const SceneLayer& layer : scene.layers) {
        const auto route = routes.find(layer.id());
        if (route == routes.end() || route->second.count(std::string(destinationID)))
            routed.layers.push_back(layer);
    }
    return routed;
}

OutputScene OutputManager::sceneShowing(const OutputScene& scene, const std::map<UUID, LayerKind>& kinds,
                                        const QRVNLiveModel::LayerSet& showing) {
    // A set as large as the default one filters nothing, and the scene is returned as it is.
    if (showing.size() == QRVNLiveModel::defaultLayers().size())
        return scene;
    OutputScene filtered{scene.destinationID, scene.background, {}};
    for (const SceneLayer& layer : scene.layers) {
        const auto kind = kinds.find(layer.id());
        // A layer whose kind isn't known is kept rather than hidden.
        if (kind == kinds.end() || showing.count(kind->second))
            filtered.layers.push_back(layer);
    }
    return filtered;
}

// Swaps the lyric layer's content for the picture made for this line limit and leaves the layer's
// other values alone. The scene is a copy, so lastScene_ keeps the full slide. If an earlier
// filter removed the lyric layer, nothing is replaced.
OutputScene OutputManager::withLyricPart(OutputScene scene, std::optional<std::int64_t> limit) const {
    if (!limit || !lastLyricLayerID_)
        return scene;
    const auto part = lastLyricParts_.find(*limit);
    if (part == lastLyricParts_.end())
        return scene; // no picture for this limit: the full lyric slide
    for (SceneLayer& layer : scene.layers) {
        if (layer.id() == *lastLyricLayerID_) {
            layer.content = SceneContent::still(part->second);
            break;
        }
    }
    return scene;
}

// No selection means the first screen. The program destination gives null, as does a setup without
// screens. Other values are returned unchecked, so the id may name a screen that is gone, which
// programOutputName() reports as disconnected.
std::optional<std::string> OutputManager::programOutputID() const {
    if (!programOutputSelection_)
        return screens_.empty() ? std::nullopt : std::optional<std::string>(screens_.front().id);
    if (*programOutputSelection_ == programDestinationID)
        return std::nullopt;
    return programOutputSelection_;
}

// With an output chosen this is that screen's picture, overrides included. Otherwise it is the
// composition, with the layers that are routed to the program destination or have no route.
OutputScene OutputManager::programScene() const {
    if (const auto id = programOutputID())
        return previewScene(*id);
    return routedScene(lastScene_, lastRoutes_, programDestinationID);
}

std::string OutputManager::programOutputName() const {
    const auto id = programOutputID();
    if (!id)
        return QRVNLiveModel::visualDestinations(setup_).empty() ? "Composition preview — no output"
                                                                 : "Composition preview";
    const LogicalScreen* screen = effectiveScreen(*id);
    return screen ? screen->name : "Disconnected output";
}

// Only stores the choice: mirrors and the preview's title pick it up at the next apply().
void OutputManager::setProgramOutputSelection(std::optional<std::string> outputID) {
    programOutputSelection_ = std::move(outputID);
}

void OutputManager::addMirror(SceneSink& sink) {
    // Mirrors are tracked through QObject, so that a destroyed one can be noticed; a sink that
    // isn't a QObject is refused.
    auto* object = dynamic_cast<QObject*>(&sink);
    QRVN_VERIFY_OR(object, return);
    // The object check matters because a new sink may sit at the address of a destroyed one, whose
    // stale entry must not count as known.
    const bool known = std::any_of(mirrors_.begin(), mirrors_.end(),
                                   [&](const Mirror& mirror) { return mirror.object && mirror.sink == &sink; });
    if (known)
        return;
    mirrors_.push_back(Mirror{object, &sink});
    sink.apply(programScene(), lastFrameSources_);
}

void OutputManager::removeMirror(SceneSink& sink) {
    std::erase_if(mirrors_, [&](const Mirror& mirror) { return !mirror.object || mirror.sink == &sink; });
}

void OutputManager::showProgramPreview() {
    if (!opensWindows_)
        return;
    if (!programPreview_) {
        QScreen* operatorScreen = QGuiApplication::primaryScreen();
        auto* window = new OutputWindow(OutputWindow::Kind::programPreview, executor_.clock(), operatorScreen);
        window->setTitle(QStringLiteral("Program — ") + QString::fromStdString(programOutputName()));
        QRect frame(QPoint(), QSize(960, 540));
        if (operatorScreen)
            frame.moveCenter(operatorScreen->geometry().center());
        window->setGeometry(frame);
        addMirror(*window);
        programPreview_ = window;
        QPointer<OutputWindow> preview(window);
        connect(
            window, &OutputWindow::closedByOperator, this,
            [this, preview] {
                // The queued call may come after closeAll() has let the window go, so the pointer
                // is checked before use.
                if (!preview)
                    return;
                removeMirror(*preview);
                // Cleared only if it still names this window, so that a preview opened meanwhile
                // stays.
                if (programPreview_ == preview)
                    programPreview_ = nullptr;
                preview->deleteLater();
            },
            Qt::QueuedConnection);
    }
    programPreview_->show();
    programPreview_->raise();
    programPreview_->requestActivate();
}

// MARK: identification, test patterns, test windows and the stage picture

void OutputManager::identify(const std::string& screenID, double seconds) {
    // NaN compares false with 0, so isfinite() is needed to refuse it; infinity is refused too
    // rather than cut to the longest time.
    if (!std::isfinite(seconds) || seconds <= 0)
        return;
    const LogicalScreen* screen = effectiveScreen(screenID);
    if (!screen)
        return;
    auto card = QRVNShowStage::OutputPictures::identify(QString::fromStdString(screen->name), screen->role);
    if (!card)
        return;
    // A second call replaces the card and restarts its time: with the earlier timer cancelled, the
    // new card isn't taken down early.
    cancelIdentification(screenID);
    overrides_.insert_or_assign(screenID, imageScene(std::move(*card)));
    refreshPictures();

    // The token tells this identification from a later one for the same screen, in case the
    // callback still runs after its timer was replaced.
    const std::uint64_t token = ++nextIdentificationToken_;
    QPointer<OutputManager> self(this);
    const auto delay = QRVNSupport::duration(std::min(seconds, longestIdentificationSeconds));
    const auto timer = executor_.schedule(delay, [self, screenID, token] {
        if (!self)
            return;
        const auto current = self->identifications_.find(screenID);
        if (current == self->identifications_.end() || current->second.token != token)
            return; // replaced or withdrawn meanwhile
        self->identifications_.erase(current);
        // testPatterns_ still holds the pattern that the card covered, so it comes back when the
        // card goes; without one the normal picture returns.
        std::optional<OutputScene> fallback;
        if (const auto pattern = self->testPatterns_.find(screenID); pattern != self->testPatterns_.end())
            fallback = patternScene(pattern->second);
        if (fallback)
            self->overrides_.insert_or_assign(screenID, std::move(*fallback));
        else
            self->overrides_.erase(screenID);
        self->refreshPictures();
    });
    identifications_[screenID] = Identification{timer, token};
}

// Ends the timer and its record only. The card itself stays in overrides_, and both callers then
// replace or erase it.
void OutputManager::cancelIdentification(const std::string& screenID) {
    const auto found = identifications_.find(screenID);
    if (found == identifications_.end())
        return;
    executor_.cancel(found->second.timer);
    identifications_.erase(found);
}

void OutputManager::setTestPattern(std::optional<OutputTestPattern> pattern, const std::string& screenID) {
    // Ended first, so that the pattern or its removal shows at once and the card's timer can't
    // change the override later.
    cancelIdentification(screenID);
    std::optional<OutputScene> override;
    if (pattern) {
        testPatterns_.insert_or_assign(screenID, *pattern);
        override = patternScene(*pattern);
    } else {
        testPatterns_.erase(screenID);
    }
    if (override)
        overrides_.insert_or_assign(screenID, std::move(*override));
    else
        overrides_.erase(screenID);
    refreshPictures();
}

std::optional<OutputTestPattern> OutputManager::testPattern(const std::string& screenID) const {
    const auto found = testPatterns_.find(screenID);
    return found == testPatterns_.end() ? std::nullopt : std::optional(found->second);
}

void OutputManager::clearDiagnostics() {
    for (const auto& [screenID, identification] : identifications_)
        executor_.cancel(identification.timer);
    identifications_.clear();
    testPatterns_.clear();
    overrides_.clear();
    refreshPictures();
}

bool OutputManager::testWindowIsVisible(const std::string& screenID) const {
    const OutputWindow* open = window(screenID);
    return open && open->isVisible() && requestedTestWindowIDs_.count(screenID);
}

void OutputManager::setTestWindowVisible(bool visible, const std::string& screenID) {
    const LogicalScreen* screen = effectiveScreen(screenID);
    if (!screen || !isTestWindowDestination(*screen))
        return;
    if (!visible) {
        requestedTestWindowIDs_.erase(screenID);
        rebuild();
        return;
    }
    requestedTestWindowIDs_.insert(screenID);
    rebuild();
    // rebuild() opens nothing when another screen claimed the test window first, when windows are
    // off or after closeAll(), so the lookup may give null.
    if (OutputWindow* open = window(screenID)) {
        open->raise();
        open->requestActivate();
    }
}

void OutputManager::updateStage(const QRVNLiveModel::ConfidenceState& confidence,
                                const std::optional<QRVNLiveModel::TimerState>& timer,
                                const std::optional<std::string>& nextCueName, QRVNSupport::WallTime date) {
    // The time counts in whole seconds: calls at 12:00:05.2 and 12:00:05.9 give equal snapshots if
    // nothing else changed, and the second one draws nothing.
    StageSnapshot snapshot{confidence, std::nullopt, nextCueName,
                           std::chrono::duration_cast<std::chrono::seconds>(date.time_since_epoch()).count()};
    if (timer) {
        // Only what the stage picture draws, the value in the whole seconds it shows, so that
        // neither fractions of a second nor the timer's bookkeeping count as a change.
        QRVNLiveModel::TimerState shown;
        shown.name = timer->name;
        shown.value = static_cast<double>(QRVNShowStage::TimeText::timerSeconds(timer->value, timer->isCountUp));
        shown.isCountUp = timer->isCountUp;
        shown.isPaused = timer->isPaused;
        shown.isWarning = timer->isWarning;
        shown.isOverrun = timer->isOverrun;
        snapshot.timer = std::move(shown);
    }
    if (stageSnapshot_ && *stageSnapshot_ == snapshot)
        return;
    stageSnapshot_ = std::move(snapshot);

    // The snapshot is stored even when no output shows the stage, so stagePreviewScene() or a
    // stage screen added later has something to draw from.
    if (!showsStage())
        return;
    requestStage();
}

bool OutputManager::showsStage() const {
    return std::any_of(screens_.begin(), screens_.end(),
                       [](const LogicalScreen& screen) { return screen.role == ScreenRole::stage; }) ||
           std::any_of(feeds_.begin(), feeds_.end(), [](const NetworkFeed& feed) {
               return feed.source.kind() == QRVNLiveModel::NetworkFeedSource::Case::stage;
           });
}

void OutputManager::requestStage() const {
    // Returns if the wanted snapshot is already drawn or on its way, which lets the picture
    // lookups call this freely; without the second check a repeated apply() would queue the same
    // drawing again.
    if (!stageSnapshot_ || (renderedStageSnapshot_ && *renderedStageSnapshot_ == *stageSnapshot_) ||
        (requestedStageSnapshot_ && *requestedStageSnapshot_ == *stageSnapshot_))
        return;
    requestedStageSnapshot_ = stageSnapshot_;
    // The counter is shared with the queued work, which can read it without touching the manager.
    // If requests 4, 5 and 6 wait while 3 is drawn, 4 and 5 find a newer number and return, and
    // only 6 is drawn.
    const std::uint64_t request = ++*stageRequest_;
    // The worker draws from its own copy of the inputs and hands the picture back to the main
    // thread; a request that a newer one superseded before it started is not drawn at all.
    auto* self = const_cast<OutputManager*>(this);
    stageWorker_->post([self, snapshot = *stageSnapshot_, request, latest = stageRequest_, handOver = stageHandOver_] {
        if (latest->load() != request)
            return;
        std::optional<QString> nextCue;
        if (snapshot.nextCueName)
            nextCue = QString::fromStdString(*snapshot.nextCueName);
        auto image = QRVNShowStage::OutputPictures::stage(snapshot.confidence, snapshot.timer, nextCue,
                                                          QDateTime::fromSecsSinceEpoch(snapshot.second));
        // Checking and posting share one lock with the destructor, which closes the hand-over
        // before it goes on. A post is therefore made while the manager still exists or not at
        // all.
        std::lock_guard lock(handOver->mutex);
        if (!handOver->open)
            return;
        postQueued(self, [self, snapshot, image = std::move(image)]() mutable {
            self->stageDrawn(snapshot, std::move(image));
        });
    });
}

void OutputManager::stageDrawn(const StageSnapshot& snapshot, std::optional<QImage> image) {
    // A failed drawing releases only its own request, so that requestStage() can repeat it; a
    // newer request stays on its way.
    if (!image) {
        // Asked for again at the next call.
        if (requestedStageSnapshot_ && *requestedStageSnapshot_ == snapshot)
            requestedStageSnapshot_.reset();
        return;
    }
    if (renderedStageSnapshot_ && *renderedStageSnapshot_ == snapshot)
        return;
    // Recorded before refreshPictures(), which leads back to requestStage(): that must find this
    // snapshot drawn.
    renderedStageSnapshot_ = snapshot;
    // The layer id stays while the picture id changes, so every output swaps the picture in place.
    stageScene_.layers.clear();
    stageScene_.layers.emplace_back(stageLayerID_, SceneContent::still(StillImage::make(UUID::random(), std::move(*image))),
                                    SceneRect::full, SceneScaling::fit, 1.0, 0.0, 0.0, std::nullopt);
    if (showsStage())
        refreshPictures();
    emit stageChanged();
}

OutputScene OutputManager::stagePreviewScene() const {
    requestStage();
    return stageScene_;
}

void OutputManager::drainStageDrawing() {
    // Covers the worker's queue only: a finished picture still arrives through a call posted to
    // the main thread.
    stageWorker_->drain();
}

void OutputManager::refreshPictures() {
    apply(lastScene_, lastKinds_, lastSurfaces_, lastRoutes_, lastLyricParts_, lastLyricLayerID_);
}

// MARK: seams of the network feeds and the health list

OutputScene OutputManager::feedScene(const NetworkFeed& feed) const {
    // A feed linked to a screen follows that screen's override, so an identification card or test
    // pattern also goes out over NDI. If several screens use one feed, the first in screen order
    // decides.
    const auto linked = std::find_if(screens_.begin(), screens_.end(), [&](const LogicalScreen& screen) {
        const auto* ndi = screen.destination.asNDI();
        return ndi && ndi->feedID == feed.id;
    });
    if (linked != screens_.end()) {
        if (const auto found = overrides_.find(linked->id); found != overrides_.end())
            return found->second;
    }
    switch (feed.source.kind()) {
    case QRVNLiveModel::NetworkFeedSource::Case::audience: {
        // Routes are matched by screen id, so a linked feed goes by its screen's id; a feed
        // without a screen goes by its own.
        const std::string destination = linked != screens_.end() ? linked->id : feed.id.string();
        return withLyricPart(sceneShowing(routedScene(lastScene_, lastRoutes_, destination), lastKinds_, feed.layerSet()),
                             feed.lyricLines);
    }
    case QRVNLiveModel::NetworkFeedSource::Case::stage:
        requestStage();
        return stageScene_;
    case QRVNLiveModel::NetworkFeedSource::Case::screen:
        // Uses picture() and not previewScene(): the source screen's override isn't sent, and
        // feeds that show each other's screens can't send the lookup round in a circle.
        if (const LogicalScreen* screen = effectiveScreen(feed.source.asScreen()->screenID))
            return picture(*screen);
        return emptyScene();
    }
    return emptyScene();
}

// MARK: network feeds

namespace {

constexpr const char* senderUnavailable = "The NDI sender is unavailable. Check the runtime and output name.";

// The same clock and epoch that FeedRunner::tick() reads, so the times given to a compositor with
// a scene and for a frame agree.
double hostSeconds(const QRVNSupport::Executor& executor) {
    return QRVNSupport::seconds(executor.clock().now().time_since_epoch());
}

} // namespace

std::vector<OutputHealth> OutputManager::rebuildFeeds() {
    // Running feeds are compared with the wanted ones: a changed or removed feed is retired, a new
    // one is started. Feeds with an invalid format or a missing source screen are left out without
    // an error entry, as feedHealth() works out those reasons itself.
    std::vector<NetworkFeed> kept;
    std::map<UUID, const NetworkFeed*> wanted;
    for (const NetworkFeed& feed : feeds_) {
        if (!feed.hasValidFormat())
            continue;
        if (const auto* source = feed.source.asScreen(); source && !effectiveScreen(source->screenID))
            continue;
        kept.push_back(feed);
    }
    // The pointers refer into `kept`, so they are taken only once it has stopped growing;
    // push_back could move its elements.
    for (const NetworkFeed& feed : kept)
        wanted.try_emplace(feed.id, &feed); // the first of two feeds with one id wins

    for (auto it = feedRunners_.begin(); it != feedRunners_.end();) {
        const auto found = wanted.find(it->first);
        // A runner keeps the feed value it was started with, so a changed feed needs a new runner
        // and sender.
        if (found != wanted.end() && *found->second == it->second->feed()) {
            ++it;
            continue;
        }
        retireFeed(*it->second);
        it = feedRunners_.erase(it);
    }

    // No new sender while an old one still closes: they may publish under the same name.
    if (feedsAreActive_ && closingFeedTokens_.empty()) {
        // Feeds held back here start later: the last completion in retireFeed() calls rebuild()
        // again.
        for (const NetworkFeed& feed : kept) {
            if (feedRunners_.count(feed.id))
                continue;
            std::shared_ptr<FeedSender> sender;
            // A failure is recorded under the feed's id for feedHealth() and skips only this feed.
            // The next rebuild tries again, and the entry is erased once the feed runs.
            if (!makeFeedSender_) {
                feedErrors_[feed.id] = senderUnavailable;
                continue;
            }
            try {
                sender = makeFeedSender_(feed);
            } catch (const std::exception& error) {
                feedErrors_[feed.id] = error.what();
                continue;
            } catch (...) {
                // Whatever a factory throws, the show goes on without this feed.
                feedErrors_[feed.id] = senderUnavailable;
                continue;
            }
            if (!sender) {
                feedErrors_[feed.id] = senderUnavailable;
                continue;
            }
            auto runner = std::make_shared<FeedRunner>(feed, std::move(sender), executor_, feedPacing_);
            // The compositor gets its scene before start(), because the pacer's first tick comes
            // at once.
            runner->compositor().apply(feedScene(feed), lastSurfaces_, hostSeconds(executor_));
            runner->start();
            feedRunners_.emplace(feed.id, std::move(runner));
            feedErrors_.erase(feed.id);
        }
    }
    updateSoundTaps();
    return feedHealth();
}

void OutputManager::retireFeed(FeedRunner& runner) {
    {
        // No sound block may reach a sender once it closes.
        std::lock_guard guard(soundSendersLock_);
        std::erase_if(soundSenders_, [&](const std::shared_ptr<FeedSender>& sender) {
            return sender.get() == &runner.sender();
        });
    }
    const UUID token = UUID::random();
    closingFeedTokens_.insert(token);
    QPointer<OutputManager> self(this);
    // Captured by itself, because `self` may only be checked on the main thread, while the
    // completion can run on another one or after the manager is gone.
    QRVNSupport::Executor* executor = &executor_;
    // The completion may come on the sender's own queue: it only posts to the main thread.
    runner.stop([self, executor, token] {
        executor->post([self, token] {
            if (!self)
                return;
            self->closingFeedTokens_.erase(token);
            if (self->feedsAreActive_ && self->closingFeedTokens_.empty())
                self->rebuild();
        });
    });
}

void OutputManager::retireFeeds() {
    for (const auto& [feedID, runner] : feedRunners_)
        retireFeed(*runner);
    feedRunners_.clear();
}

void OutputManager::applyToFeeds() {
    const double now = hostSeconds(executor_);
    for (const auto& [feedID, runner] : feedRunners_)
        runner->compositor().apply(feedScene(runner->feed()), lastSurfaces_, now);
}

// MARK: feed sound

void OutputManager::updateSoundTaps() {
    const bool wanted = feedsAreActive_ && std::any_of(feedRunners_.begin(), feedRunners_.end(), [](const auto& entry) {
                            return entry.second->feed().sendsSound == true;
                        });
    for (auto it = tappedSurfaces_.begin(); it != tappedSurfaces_.end();) {
        if (wanted && lastSurfaces_.count(it->first)) {
            ++it;
            continue;
        }
        // The sink goes before the source: the other way round, a block pushed in between could
        // reach the mix after its source was removed.
        if (auto surface = it->second.lock())
            surface->setAudioSink(nullptr);
        soundMix_->removeSource(it->first);
        it = tappedSurfaces_.erase(it);
    }
    if (!wanted) {
        if (soundTimer_) {
            // The timer ends before the sources go; its destructor waits for a sendSound() under
            // way on the pacer's thread.
            soundTimer_.reset();
            soundMix_->removeAllSources();
        }
        updateSoundSenders();
        return;
    }
    for (const auto& [surfaceID, player] : lastSurfaces_) {
        // apply() comes here with each scene; a surface already tapped keeps the sink it has.
        if (tappedSurfaces_.count(surfaceID) || !player)
            continue;
        std::shared_ptr<VideoSurface> surface = player->videoSurface();
        if (!surface)
            continue; // a player without a surface has no sound to tap
        // The sink holds the mix and the id, never the manager: it runs on a decode thread.
        std::shared_ptr<NDISoundMix> mix = soundMix_;
        const UUID id = surfaceID;
        surface->setAudioSink([mix, id](const std::vector<std::vector<float>>& channels, double sampleRate) {
            mix->push(id, channels, sampleRate);
        });
        tappedSurfaces_.emplace(surfaceID, surface);
    }
    updateSoundSenders();
    if (!soundTimer_) {
        // Joined before the manager's members go, so the ticks may hold it plainly.
        soundTimer_ = std::make_unique<FramePacer>(feedPacing_, executor_, "qrvn.feed.sound",
                                                   std::chrono::milliseconds(20),
                                                   std::chrono::milliseconds(20), [this] { sendSound(); });
    }
}

void OutputManager::updateSoundSenders() {
    std::vector<std::shared_ptr<FeedSender>> senders;
    if (feedsAreActive_)
        for (const auto& [feedID, runner] : feedRunners_)
            if (runner->feed().sendsSound == true)
                senders.push_back(runner->sharedSender());
    // The list is built outside the lock and only moved in under it, so sendSound() is held up
    // briefly.
    std::lock_guard guard(soundSendersLock_);
    soundSenders_ = std::move(senders);
}

void OutputManager::sendSound() {
    // The sound pacer's thread, or the executor's.
    const std::optional<QRVNLiveEngine::NDIAudioFrame> block = soundMix_->pull();
    if (!block)
        return;
    // Held across the sends, so that retireFeed(), which takes the same lock to remove a sender,
    // goes on to close it only after a block under way has been handed over.
    std::lock_guard guard(soundSendersLock_);
    for (const auto& sender : soundSenders_)
        sender->sendAudio(*block);
}

// MARK: output health

namespace {

// An NDI destination makes the entry a feed, even when the screen's role is the stage.
OutputHealth::Role roleOf(const LogicalScreen& screen) {
    if (screen.destination.asNDI())
        return OutputHealth::Role::feed;
    return screen.role == ScreenRole::stage ? OutputHealth::Role::confidence : OutputHealth::Role::audience;
}

} // namespace

std::vector<OutputHealth> OutputManager::screenHealth() const {
    std::vector<OutputHealth> entries;
    for (const LogicalScreen& screen : screens_) {
        if (screen.destination.asNDI())
            continue;
        if (!screen.destination.asDisplay()) {
            entries.emplace_back(roleOf(screen), screen.name, false, screen.id, std::nullopt, true,
                                 "Placeholder — preview only; no signal is sent.");
            continue;
        }
        const auto claim = std::find_if(displayClaims_.begin(), displayClaims_.end(),
                                        [&](const DisplayClaim& candidate) { return candidate.screenID == screen.id; });
        QRVN_VERIFY_OR(claim != displayClaims_.end(), continue);
        // Only the test window can be closed on purpose; for other displays this is true.
        const bool windowWanted = claim->displayKey != testWindowID || claim->wantsWindow;
        std::optional<std::string> detail;
        // The first reason that fits is given: a duplicate claim comes before a closed test
        // window, and that before a disconnected display. No detail is left when the screen is
        // connected.
        if (!claim->isFirstClaim)
            detail = "This display is already assigned to another screen.";
        else if (!windowWanted)
            detail = "Test window is closed. Open it from the Program menu.";
        else if (!claim->isAvailable)
            detail = "The selected display is disconnected.";
        entries.emplace_back(roleOf(screen), screen.name, claim->isAvailable && claim->isFirstClaim && windowWanted,
                             screen.id, std::nullopt, false, std::move(detail));
    }
    return entries;
}

std::vector<OutputHealth> OutputManager::feedHealth() const {
    std::vector<OutputHealth> entries;
    // Goes through the screens and not the feeds, so a feed that no screen uses has no entry.
    for (const LogicalScreen& screen : screens_) {
        const auto* ndi = screen.destination.asNDI();
        if (!ndi)
            continue;
        const auto runner = feedRunners_.find(ndi->feedID);
        const bool running = runner != feedRunners_.end();
        std::optional<QRVNLiveModel::NDISenderStatus> status;
        if (running)
            status = runner->second->sender().diagnostics();
        // Looked up in the setup and not among the runners, so that a feed that couldn't start is
        // told apart from one that is missing.
        const auto feed = std::find_if(feeds_.begin(), feeds_.end(),
                                       [&](const NetworkFeed& candidate) { return candidate.id == ndi->feedID; });
        const bool hasFeed = feed != feeds_.end();
        bool sourcePresent = true;
        if (hasFeed)
            if (const auto* source = feed->source.asScreen())
                sourcePresent = effectiveScreen(source->screenID) != nullptr;
        // A sender without diagnostics counts as connected while its runner exists; one with them
        // must be sending and have no error.
        const bool connected =
            running && sourcePresent && (!status || (status->isSending && !status->lastError));

        std::optional<std::string> detail;
        // The checks go from the setup to the running sender. `feed` is therefore dereferenced
        // only once it is known to exist, and a wrong setup is named before a sender's error.
        if (!hasFeed)
            detail = "The selected NDI configuration is missing.";
        else if (!sourcePresent)
            detail = "The selected picture source is missing.";
        else if (!feed->hasValidFormat())
            detail = "Invalid picture size or frame rate.";
        else if (!closingFeedTokens_.empty() && !running)
            detail = "Reconnecting…";
        else if (status && status->lastError)
            detail = status->lastError;
        else if (const auto error = feedErrors_.find(ndi->feedID); error != feedErrors_.end())
            detail = error->second;
        entries.emplace_back(OutputHealth::Role::feed, screen.name, connected, screen.id, std::move(status), false,
                             std::move(detail));
    }
    return entries;
}

void OutputManager::startHealthTimer() {
    stopHealthTimer();
    // Without feeds no entry changes between rebuilds, so no timer is needed.
    if (feeds_.empty())
        return;
    QPointer<OutputManager> self(this);
    healthTimer_ = std::make_unique<RepeatingTimer>(executor_, std::chrono::seconds(1), std::chrono::seconds(1), [self] {
        if (!self || !self->feedsAreActive_)
            return;
        // Screen entries change only with a rebuild; the feeds' counters change all the time.
        std::vector<OutputHealth> entries;
        for (const OutputHealth& entry : self->health_)
            if (entry.role != OutputHealth::Role::feed)
                entries.push_back(entry);
        std::vector<OutputHealth> feedEntries = self->feedHealth();
        // Screens first and then feeds, as in rebuild(): another order would count as a change in
        // updateHealth().
        entries.insert(entries.end(), feedEntries.begin(), feedEntries.end());
        self->updateHealth(std::move(entries));
    });
}

void OutputManager::stopHealthTimer() {
    healthTimer_.reset();
}

void OutputManager::updateHealth(std::vector<OutputHealth> health) {
    // Equal lists end here, so the timer doesn't call the listener each second when nothing
    // changed.
    if (health == health_)
        return;
    health_ = std::move(health);
    if (onHealthChange_)
        onHealthChange_(health_);
}

} // namespace QRVNLiveEngine
