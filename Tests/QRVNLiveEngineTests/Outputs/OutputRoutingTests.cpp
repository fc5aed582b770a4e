/*
 * Checks which picture reaches which place: display windows, screen previews, the program output,
 * its preview window and the mirrors. The tests configure screens, publish scenes with layer
 * kinds, routes or lyric pictures, and compare pixels or scene layers with what each place should
 * show. Pixel checks follow showAfter, because windows paint later. Scene and mirror checks follow
 * the call directly, because those results are expected before any event is handled.
 */
#include "OutputManagerFixture.hpp"

#include <QPointer>
#include <qpa/qwindowsysteminterface.h>

namespace QRVNLiveEngine::Testing {
namespace {

using QRVNLiveModel::OutputTestPattern;

const QColor shownGreen(0, 255, 0);
const QColor shownBlue(0, 0, 255);
const QColor shownYellow(255, 255, 0);

// Records the scenes it is given, and counts calls in a place that outlives it.
class RecordingSink final : public QObject, public SceneSink {
public:
    // The counter is shared with the test, which can therefore still read it after the sink has
    // been deleted.
    explicit RecordingSink(std::shared_ptr<int> calls = std::make_shared<int>(0)) : calls_(std::move(calls)) {}
    void apply(const OutputScene& scene, const QRVNShowStage::SurfaceMap&) override {
        // Keeps a copy of each scene, so a test can look at the last one as well as count them.
        scenes.push_back(scene);
        ++*calls_;
    }
    std::vector<OutputScene> scenes;

private:
    std::shared_ptr<int> calls_;
};

// A playing video at the edge of the engine: the test sets the frame it shows now.
class FrameStandIn final : public VideoPlayer {
public:
    const UUID& id() const override { return id_; }
    void prepare(double, std::function<void(const PrepareResult&)>) override {}
    void play() override {}
    void pause() override {}
    // Completes at once, inside the call, so nothing waits on a seek.
    void seek(double, std::function<void()> done) override { done(); }
    double currentSeconds() const override { return 0; }
    // Reports playing although currentSeconds stays at 0; a new picture comes only from the test
    // assigning to frame.
    bool isPlaying() const override { return true; }
    void setVolume(double, bool) override {}
    double volume() const override { return 1; }
    bool loops() const override { return false; }
    void setLoops(bool) override {}
    void setOnEnd(std::function<void()>) override {}
    void setAudioOutputDeviceUID(std::optional<std::string>) override {}
    // Read afresh on each call, so replacing frame is enough to change what the next caller gets.
    QImage currentFrame() const override { return frame; }

    QImage frame;

private:
    UUID id_ = UUID::random();
};

QImage filled(const QColor& color) {
    QImage image(64, 36, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

// The scene is applied once with a red frame; after that only the player's picture changes. Blue
// can therefore appear only if the window fetches frames from the player by itself.
TEST_F(OutputManagerTest, AWindowShowsEachNewVideoFrameWithoutANewScene) {
    auto video = std::make_shared<FrameStandIn>();
    video->frame = filled(Qt::red);
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
        // Calls apply directly because publish passes an empty map of players, and the video layer
        // needs its player found by id.
        manager->apply(audience({SceneLayer(UUID::random(), SceneContent::video(video->id()), SceneRect::full,
                                            SceneScaling::stretch, 1, 0, 0, std::nullopt)}),
                       {}, {{video->id(), video}}, {}, {}, std::nullopt);
    });
    OutputWindow* window = manager->window("one");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(colorAt(*window, 0.5, 0.5), shownRed);
    // No scene is published here and no frame is requested. The polling below also runs the event
    // loop, which the window needs in order to paint again.
    video->frame = filled(Qt::blue);
    EXPECT_TRUE(OutputTestScreens::waitUntil([&] { return colorAt(*window, 0.5, 0.5) == shownBlue; }));

    // Once no video is on screen the window stops asking for frames.
    showAfter([&] { publish(audience({colorLayer(UUID::random(), green)})); });
    // The count is taken only after the scene without video has been painted, so that last frame
    // is already included. Within the next 100 ms of real time it must not grow.
    const std::uint64_t frames = window->paintedFrames();
    OutputTestScreens::runEventLoop(100);
    EXPECT_EQ(window->paintedFrames(), frames);
}

// Each screen shows one kind of layer, so a preview holding the wrong layer or both layers reveals
// a look that was not applied. Neither destination is a display, so there must be no window and no
// display claim.
TEST_F(OutputManagerTest, PlaceholderAndFeedScreensGetNoWindowButShowTheirPictureInPreview) {
    const UUID slide = UUID::random();
    const UUID media = UUID::random();
    showAfter([&] {
        // Slides go to the placeholder and media to the feed, which gives each preview exactly one
        // expected layer id.
        manager->configure(setupOf({screenOn("placeholder", ScreenDestination::placeholder(), ScreenRole::audience,
                                             {LayerKind::slides}),
                                    screenOn("feed", ScreenDestination::ndi(UUID::random()), ScreenRole::audience,
                                             {LayerKind::media})}));
        publish(audience({colorLayer(slide, red), colorLayer(media, green)}),
                {{slide, LayerKind::slides}, {media, LayerKind::media}});
    });
    EXPECT_TRUE(manager->windows().empty());
    EXPECT_TRUE(manager->displayClaims().empty());
    ASSERT_EQ(manager->previewScene("placeholder").layers.size(), 1u);
    EXPECT_EQ(manager->previewScene("placeholder").layers[0].id(), slide);
    // Its feed is not among the show's feeds: the screen's own look-filtered picture.
    ASSERT_EQ(manager->previewScene("feed").layers.size(), 1u);
    EXPECT_EQ(manager->previewScene("feed").layers[0].id(), media);
}

// A layer without an entry in the routes goes everywhere, while an entry with an empty set goes
// nowhere. The two must not be confused, so the table holds both, along with a single screen and
// the composition alone.
TEST_F(OutputManagerTest, RoutesDecideWhichWindowsShowALayer) {
    struct Case {
        const char* name;
        // No value means that no entry is made in the routes at all, unlike an empty set, which is
        // entered as it is.
        std::optional<std::set<std::string>> route;
        bool onOne;
        bool onTwo;
        bool inComposition;
    };
    const Case cases[] = {
        {"no route: everywhere", std::nullopt, true, true, true},
        {"routed to one", std::set<std::string>{"one"}, true, false, false},
        {"routed to the composition", std::set<std::string>{"_program"}, false, false, true},
        {"routed to nothing", std::set<std::string>{}, false, false, false},
    };
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                screenOn("two", ScreenDestination::display(key("C")))}));
    // With "_program" selected, programScene returns the composition rather than a screen's
    // picture, which is what inComposition is compared with.
    manager->setProgramOutputSelection("_program");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const UUID layer = UUID::random();
        LayerRoutes routes;
        // Leaves the map empty for the first case; writing an empty set there instead would turn
        // it into the last case.
        if (c.route)
            routes[layer] = *c.route;
        showAfter([&] { publish(audience({colorLayer(layer, red)}), {}, routes); });
        // Windows that do not get the layer show the black background of the audience scene.
        EXPECT_EQ(centreOf("one"), c.onOne ? shownRed : shownBlack);
        EXPECT_EQ(centreOf("two"), c.onTwo ? shownRed : shownBlack);
        EXPECT_EQ(manager->programScene().layers.size(), c.inComposition ? 1u : 0u);
    }
}

// The media layer fills the picture, the layer of no kind covers the left quarter and the slide
// the right quarter. Sampling at 0.1, 0.5 and 0.9 of the width hits one layer each. On "clean"
// only the middle turns black, as media is not in its look and the unknown layer stays.
TEST_F(OutputManagerTest, ALookFiltersLayersByKindButKeepsLayersOfNoKind) {
    OutputSetup setup = setupOf({screenOn("all", ScreenDestination::display(key("B"))),
                                 screenOn("clean", ScreenDestination::display(key("C")), ScreenRole::audience,
                                          {LayerKind::slides, LayerKind::messages})});
    const UUID media = UUID::random();
    const UUID unknown = UUID::random();
    const UUID slide = UUID::random();
    showAfter([&] {
        manager->configure(setup);
        // The green layer is left out of the kinds on purpose; that absence is what makes it a
        // layer of no kind.
        publish(audience({colorLayer(media, red), colorLayer(unknown, green, SceneRect{0, 0, 0.25, 1}),
                          colorLayer(slide, blue, SceneRect{0.75, 0, 0.25, 1})}),
                {{media, LayerKind::media}, {slide, LayerKind::slides}});
    });
    OutputWindow* all = manager->window("all");
    OutputWindow* clean = manager->window("clean");
    ASSERT_TRUE(all && clean);
    EXPECT_EQ(colorAt(*all, 0.1, 0.5), shownGreen);
    EXPECT_EQ(colorAt(*all, 0.5, 0.5), shownRed);
    EXPECT_EQ(colorAt(*all, 0.9, 0.5), shownBlue);
    EXPECT_EQ(colorAt(*clean, 0.1, 0.5), shownGreen);
    EXPECT_EQ(colorAt(*clean, 0.5, 0.5), shownBlack);
    EXPECT_EQ(colorAt(*clean, 0.9, 0.5), shownBlue);

    // Every kind shown: no filtering at all, even of layers of no known kind.
    const QRVNLiveModel::LayerSet everything(QRVNLiveModel::defaultLayers().begin(), QRVNLiveModel::defaultLayers().end());
    const OutputScene scene = audience({colorLayer(media, red), colorLayer(unknown, green)});
    EXPECT_EQ(OutputManager::sceneShowing(scene, {{media, LayerKind::media}}, everything), scene);
    // The media layer is dropped because only slides are shown, and the layer without a kind
    // remains, which leaves one of two.
    EXPECT_EQ(OutputManager::sceneShowing(scene, {{media, LayerKind::media}}, {LayerKind::slides}).layers.size(), 1u);
}

// Three colours tell the sources apart: yellow is the full slide, blue the two-line picture and
// green the three-line picture. A limit of 2 must pick the entry with key 2.
TEST_F(OutputManagerTest, ALyricLineLimitShowsItsLyricPictureOrTheFullSlide) {
    const UUID lyric = UUID::random();
    const OutputScene scene = audience({stillLayer(lyric, Qt::yellow)});
    showAfter([&] {
        manager->configure(setupOf({screenOn("full", ScreenDestination::display(key("B"))),
                                    screenOn("two lines", ScreenDestination::display(key("C")), ScreenRole::audience,
                                             QRVNLiveModel::defaultLayers(), 2)}));
        publish(scene, {{lyric, LayerKind::slides}}, {}, {{2, still(Qt::blue)}, {3, still(Qt::green)}}, lyric);
    });
    EXPECT_EQ(centreOf("full"), shownYellow);
    EXPECT_EQ(centreOf("two lines"), shownBlue);

    // Only a three-line picture is offered now. The screen limited to two lines must go back to
    // the full yellow slide and not take the green one.
    showAfter([&] { publish(scene, {{lyric, LayerKind::slides}}, {}, {{3, still(Qt::green)}}, lyric); });
    EXPECT_EQ(centreOf("two lines"), shownYellow);
}

// Publishes an audience layer beside a stage picture and checks that the stage window holds the
// stage layer alone. The ids are compared as well as the counts, since a single layer could also
// be the wrong one.
TEST_F(OutputManagerTest, AStageScreenShowsOnlyTheStagePicture) {
    const UUID audienceLayer = UUID::random();
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B"))),
                                    screenOn("stage", ScreenDestination::display(key("C")), ScreenRole::stage)}));
        // The stage picture asked for here is drawn on a worker, so the scene is read only after
        // showAfter has drained that drawing.
        manager->updateStage(QRVNLiveModel::ConfidenceState{}, std::nullopt, std::string("Walk-in"), time.wallNow());
        publish(audience({colorLayer(audienceLayer, red)}));
    });
    const OutputScene stage = manager->stagePreviewScene();
    ASSERT_EQ(stage.layers.size(), 1u);
    OutputWindow* window = manager->window("stage");
    ASSERT_NE(window, nullptr);
    // Looks into the window's own renderer, so the check covers what the window was given and not
    // just what the manager reports.
    const auto& shown = window->renderer().currentScene();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->layers.size(), 1u);
    EXPECT_EQ(shown->layers[0].id(), stage.layers[0].id());
    EXPECT_FALSE(window->renderer().managedLayer(audienceLayer));
    EXPECT_EQ(manager->previewScene("stage"), stage);
    EXPECT_EQ(centreOf("one"), shownRed);
}

// Two layers are published, one routed to "one" and one without a route. Screen "one" therefore
// has 2 layers, while "two" and the composition have 1. The names tell a composition with screens
// to go to from one without.
TEST_F(OutputManagerTest, ProgramOutputFollowsTheSelection) {
    struct Case {
        const char* name;
        std::vector<LogicalScreen> screens;
        std::optional<std::string> selection;
        std::optional<std::string> id;
        std::string programName;
        std::size_t layers;
    };
    const UUID onlyOne = UUID::random();
    const UUID everywhere = UUID::random();
    const std::vector<LogicalScreen> two = {screenOn("one", ScreenDestination::display(key("B"))),
                                            screenOn("two", ScreenDestination::display(key("C")))};
    const std::vector<LogicalScreen> stageOnly = {
        screenOn("stage", ScreenDestination::display(key("B")), ScreenRole::stage)};
    // A selected screen that does not exist keeps its id, is named "Disconnected output" and has
    // no layers; it must not fall back to the first screen. A setup with only a stage screen
    // counts as having no output.
    const Case cases[] = {
        {"no selection follows the first screen", two, std::nullopt, "one", "Screen one", 2},
        {"no screens: the composition with no output", {}, std::nullopt, std::nullopt, "Composition preview — no output", 1},
        {"a stage screen is no visual destination", stageOnly, "_program", std::nullopt, "Composition preview — no output", 1},
        {"the composition preview", two, "_program", std::nullopt, "Composition preview", 1},
        {"a named screen", two, "two", "two", "Screen two", 1},
        {"an unknown screen", two, "gone", "gone", "Disconnected output", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OutputSetup setup = setupOf(c.screens);
        setup.audienceWindowForTesting = false;
        manager->configure(setup);
        manager->setProgramOutputSelection(c.selection);
        // The route names "one" only, so the red layer is what makes the layer counts differ
        // between the cases.
        publish(audience({colorLayer(onlyOne, red), colorLayer(everywhere, green)}), {}, {{onlyOne, {"one"}}});
        EXPECT_EQ(manager->programOutputID(), c.id);
        EXPECT_EQ(manager->programOutputName(), c.programName);
        const OutputScene program = manager->programScene();
        EXPECT_EQ(program.layers.size(), c.layers);
        EXPECT_EQ(program.background, SceneColor::black);
    }
}

// The published scene has a red layer, so a last mirror scene with one still layer that is white
// in the middle shows that the pattern replaced the content and was not laid over it.
TEST_F(OutputManagerTest, ATestPatternOnTheProgramScreenReachesTheMirrors) {
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
    RecordingSink monitor;
    manager->addMirror(monitor);
    publish(audience({colorLayer(UUID::random(), red)}));
    // Comes after the publish, so the mirror must be told of the pattern itself, without another
    // scene being published.
    manager->setTestPattern(OutputTestPattern::white, "one");
    ASSERT_FALSE(monitor.scenes.empty());
    const OutputScene& last = monitor.scenes.back();
    ASSERT_EQ(last.layers.size(), 1u);
    const auto* picture = last.layers[0].content.ifStill();
    ASSERT_TRUE(picture && *picture);
    // A picture too small to contain this pixel would give an invalid colour and fail the
    // comparison.
    EXPECT_EQ((*picture)->image().pixelColor(960, 540), shownWhite);
}

// A mirror gets the current scene once when added and then one scene for each publish. For monitor
// the count goes 1 after both adds, 2 and 3 after the two publishes, and stays at 3 once it is
// removed.
TEST_F(OutputManagerTest, AMirrorIsRegisteredOnceAndADestroyedOneIsNeverCalled) {
    manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
    RecordingSink monitor;
    manager->addMirror(monitor);
    // The second add of the same sink must neither send the scene again nor cause double delivery
    // later.
    manager->addMirror(monitor);
    EXPECT_EQ(monitor.scenes.size(), 1u);
    publish(audience({colorLayer(UUID::random(), red)}));
    EXPECT_EQ(monitor.scenes.size(), 2u);

    auto calls = std::make_shared<int>(0);
    // Made with new so that the test decides when it dies. It is deleted without removeMirror, and
    // the shared counter must then stay at 1 through the next publish.
    auto* gone = new RecordingSink(calls);
    manager->addMirror(*gone);
    EXPECT_EQ(*calls, 1);
    delete gone;
    publish(audience({colorLayer(UUID::random(), green)}));
    EXPECT_EQ(*calls, 1);
    EXPECT_EQ(monitor.scenes.size(), 3u);

    manager->removeMirror(monitor);
    publish(audience({}));
    EXPECT_EQ(monitor.scenes.size(), 3u);
}

// Follows the preview window through its life: opened once, reused on a second request, retitled
// with the program, destroyed on close and opened anew. The QPointer turns null when the window is
// deleted, so it can be checked without touching freed memory.
TEST_F(OutputManagerTest, TheProgramPreviewIsOneWindowUntilTheOperatorClosesIt) {
    showAfter([&] {
        manager->configure(setupOf({screenOn("one", ScreenDestination::display(key("B")))}));
        publish(audience({colorLayer(UUID::random(), red)}));
        manager->showProgramPreview();
    });
    QPointer<OutputWindow> preview = manager->programPreviewWindow();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->title(), "Program — Screen one");
    EXPECT_EQ(preview->size(), QSize(960, 540));
    EXPECT_EQ(colorAt(*preview, 0.5, 0.5), shownRed);
    manager->showProgramPreview();
    EXPECT_EQ(manager->programPreviewWindow(), preview.data());

    // Wider than 16:9: black bands left and right, and the title follows the program.
    showAfter([&] {
        // At a height of 540 a 16:9 picture is 960 wide, which leaves (1200 − 960) / 2 = 120
        // pixels on each side. The sample at 0.05 × 1200 = 60 lies within the left band.
        preview->resize(1200, 540);
        manager->setProgramOutputSelection("_program");
        publish(audience({colorLayer(UUID::random(), green)}));
    });
    EXPECT_EQ(preview->title(), "Program — Composition preview");
    EXPECT_EQ(colorAt(*preview, 0.05, 0.5), shownBlack);
    EXPECT_EQ(colorAt(*preview, 0.5, 0.5), shownGreen);

    // Synchronous delivery handles the close before the call returns; settle then runs the
    // deferred delete that destroys the window.
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(preview.data());
    settle();
    EXPECT_EQ(manager->programPreviewWindow(), nullptr);
    EXPECT_TRUE(preview.isNull());
    // Publishing with the preview gone checks that the manager no longer uses the destroyed
    // window.
    publish(audience({}));

    manager->showProgramPreview();
    EXPECT_NE(manager->programPreviewWindow(), nullptr);
}

} // namespace
} // namespace QRVNLiveEngine::Testing
