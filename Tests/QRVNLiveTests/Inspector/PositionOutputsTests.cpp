// The Position and Outputs tabs: their rules as tables, their commits on a real show, and their
// widgets on the offscreen platform with an engine whose picture answers the test releases.

#include "Inspector/InspectorFixture.hpp"
#include "Rail/RailViewFixture.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/GeometryRules.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/LibraryTrimStrip.hpp"
#include "QRVNLive/Library/Audition.hpp"
#include "QRVNLive/Library/MediaStrip.hpp"
#include "QRVNLive/Outputs/OutputRouting.hpp"
#include "QRVNLive/Inspector/OutputsRules.hpp"
#include "QRVNLive/Inspector/PlacementPreview.hpp"
#include "QRVNLive/Theme/Theme.hpp"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

using namespace InspectorTesting;
using QRVNLive::InspectorTab;
namespace Geometry = QRVNLive::GeometryRules;
namespace Outputs = QRVNLive::OutputsRules;

namespace {

// MARK: position rules

TEST(GeometryRulesTest, BoxesShowRoundedValuesHeldInTheirRange) {
    // An infinite stored value is one of the inputs: it has to land on the end of the range, as
    // -inf does at -360 for rotation.
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        // Scale and offsets are stored as fractions and shown as percent, so their factor is 100;
        // rotation is shown as stored, with factor 1.
        double factor;
        QRVNLive::WholeRange range;
        std::int64_t shown;
    } cases[] = {
        {1, 100, Geometry::scaleRange, 100},     {0.125, 100, Geometry::scaleRange, 13},
        {-0.125, 100, Geometry::offsetRange, -13}, {0.05, 100, Geometry::scaleRange, 5},
        {45.5, 1, Geometry::rotationRange, 46},   {-45.5, 1, Geometry::rotationRange, -46},
        {1e300, 1, Geometry::rotationRange, 360}, {-inf, 1, Geometry::rotationRange, -360},
        {std::nan(""), 1, Geometry::rotationRange, 0}, {std::nan(""), 100, Geometry::scaleRange, 5},
    };
    // Halves round away from zero: 0.125 × 100 = 12.5 shows 13, and -12.5 shows -13. The range has
    // to be applied before the conversion to a whole number, because 1e300 does not fit in 64
    // bits. NaN shows 0 where the range allows it and 5 for scale, whose range has no 0.
    for (const auto& c : cases) {
        EXPECT_EQ(Geometry::shown(c.value, c.factor, c.range), c.shown) << c.value;
    }
}

// Layout takes the stored geometry, the box, a move in progress in pixels and a corner movement in
// pixels, and returns the frame to draw with its scale. Offsets are fractions of the box measured
// from its centre, with y counting upwards, while drag pixels follow the widget and count
// downwards.
TEST(GeometryRulesTest, ThePictureFrameFollowsScaleOffsetsAndDrags) {
    const QSizeF box(320, 180);
    const CueGeometry full;
    EXPECT_EQ(Geometry::layout(full, box, {}, 0).frame, QRectF(0, 0, 320, 180));
    // Half size, moved a quarter right and a quarter up: the centre at (240, 45).
    const CueGeometry placed(0.5, 0.25, 0.25, 0, 1);
    // Centre x is 160 + 0.25 × 320 = 240 and centre y is 90 - 0.25 × 180 = 45. At half size the
    // frame is 160 by 90, so its top left corner is at (160, 0).
    EXPECT_EQ(Geometry::layout(placed, box, {}, 0).frame, QRectF(160, 0, 160, 90));
    // The move is added to the frame as plain pixels, so 160 + 10 = 170 and 0 - 5 = -5. The frame
    // may leave the box; it is not held inside.
    EXPECT_EQ(Geometry::layout(placed, box, {10, -5}, 0).frame, QRectF(170, -5, 160, 90));
    // A corner drag scales about the centre; far up and left never below 5 %, far out past 4 while dragging.
    const auto grown = Geometry::layout(full, box, {}, 160);
    // The corner movement is divided by the box width and added to the scale: 1 + 160 / 320 = 1.5.
    EXPECT_DOUBLE_EQ(grown.scale, 1.5);
    EXPECT_EQ(grown.frame.center(), QPointF(160, 90));
    EXPECT_DOUBLE_EQ(Geometry::layout(full, box, {}, -10000).scale, 0.05);
    // 1 + 5000 / 320 is about 16.6. The upper limit of 4 applies when the drag is committed, as
    // the next test shows, so a frame being dragged may be larger than what will be stored.
    EXPECT_GT(Geometry::layout(full, box, {}, 5000).scale, 4);
}

// Turns a finished drag into the geometry to store. Pixels become fractions of the box, y changes
// sign, and the fields the drag does not touch, such as the 30 degree rotation, pass through
// unchanged.
TEST(GeometryRulesTest, TheEndOfADragCommitsClampedValues) {
    const QSizeF box(320, 180);
    // Starts at x 0.5, so a move of the full 320 pixels asks for 1.5 and has to be held at 1.
    const CueGeometry right(1, 0.5, 0, 30, 1);
    const struct {
        const char* name;
        CueGeometry committed;
        CueGeometry expected;
    } cases[] = {
        {"a whole box width right from x 0.5 stops at 1", Geometry::moved(right, {320, 0}, box), CueGeometry(1, 1, 0, 30, 1)},
        {"down lowers y", Geometry::moved(CueGeometry(), {0, 90}, box), CueGeometry(1, 0, -0.5, 0, 1)},
        {"30 right and 30 up cancel", Geometry::scaled(CueGeometry(0.5, 0, 0, 0, 1), 30 - 30, box), CueGeometry(0.5, 0, 0, 0, 1)},
        {"far out commits 4", Geometry::scaled(CueGeometry(), 5000, box), CueGeometry(4, 0, 0, 0, 1)},
        {"far in commits 0.05", Geometry::scaled(CueGeometry(), -5000, box), CueGeometry(0.05, 0, 0, 0, 1)},
    };
    // Down 90 of 180 pixels gives y -0.5. The corner movement is one number, horizontal plus
    // vertical, so 30 right and 30 up add to 0 and leave the scale at 0.5. 5000 pixels would give
    // about 16.6 and is stored as 4.
    for (const auto& c : cases) {
        EXPECT_EQ(c.committed, c.expected) << c.name;
    }
}

// The full frame has one stored form, which is no geometry at all. Readers go through current(),
// which turns the missing value into the full frame, and each edit returns whether it changed the
// show.
TEST_F(InspectorTest, FieldsAndButtonsStoreGeometryOnlyAwayFromTheFullFrame) {
    openShow();
    EXPECT_FALSE(stored(video.id).geometry.has_value());
    EXPECT_EQ(Geometry::current(stored(video.id)), CueGeometry::full());

    ASSERT_TRUE(Geometry::change(*model, video.id, [](CueGeometry& g) { g.scale = 0.5; }));
    EXPECT_EQ(stored(video.id).geometry, CueGeometry(0.5, 0, 0, 0, 1));
    const auto steps = undoSteps();
    // The cue is already at x 0 and y 0, so the edited copy equals what is stored. The call
    // returns false and must not add an undo step, or the operator would have to undo a change
    // that did nothing.
    EXPECT_FALSE(Geometry::change(*model, video.id, [](CueGeometry& g) {
        g.x = 0;
        g.y = 0;
    })) << "Center on a centred picture sends nothing";
    EXPECT_EQ(undoSteps(), steps);

    // A typed value beyond the range is held there; back at the full frame nothing is stored.
    ASSERT_TRUE(Geometry::change(*model, video.id, [](CueGeometry& g) { g.x = 7; }));
    EXPECT_EQ(stored(video.id).geometry->x, 1);
    // Both fields have to go back in the same change: scale is 0.5 and x is 1 here, and resetting
    // one of them alone would still leave a geometry to store.
    ASSERT_TRUE(Geometry::change(*model, video.id, [](CueGeometry& g) {
        g.scale = 1;
        g.x = 0;
    }));
    EXPECT_FALSE(stored(video.id).geometry.has_value());

    // place() replaces the whole geometry where change() edits single fields. The first reset
    // clears it and reports a change; the second finds the full frame already and returns false.
    ASSERT_TRUE(Geometry::place(*model, video.id, CueGeometry(0.5, 0, 0, 45, 0)));
    ASSERT_TRUE(Geometry::reset(*model, video.id));
    EXPECT_FALSE(stored(video.id).geometry.has_value());
    EXPECT_FALSE(Geometry::reset(*model, video.id));

    // An edit can arrive after its cue has been deleted, for instance from a control still on
    // screen. It has to return false and leave the show alone.
    ASSERT_TRUE(model->edit(ShowEdit::deleteCue(image.id)));
    EXPECT_FALSE(Geometry::change(*model, image.id, [](CueGeometry& g) { g.scale = 0.5; }));
}

// The edit function runs on the cue as it is stored at the time of the commit, not on a copy held
// since the tab was drawn. Otherwise turning the picture would write back the old name and the old
// scale.
TEST_F(InspectorTest, APlacementChangeKeepsWhatAnotherWriterChangedMeanwhile) {
    openShow();
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue renamed = stored(image.id);
        renamed.name = "Renamed elsewhere";
        renamed.geometry = CueGeometry(0.5, 0, 0, 0, 1);
        return renamed;
    }())));
    ASSERT_TRUE(Geometry::change(*model, image.id, [](CueGeometry& g) { g.rotation = 90; }));
    EXPECT_EQ(stored(image.id).name, "Renamed elsewhere");
    // The scale of 0.5 comes from the other writer and the 90 degrees from this edit; both survive
    // in one geometry.
    EXPECT_EQ(stored(image.id).geometry, CueGeometry(0.5, 0, 0, 90, 1));
}

// MARK: outputs rules

Show screensShow() {
    // Shared by the outputs tests: two audience screens, main and side, with a stage screen
    // between them. Side is a placeholder, yet it still counts as a place to send pictures, and
    // stage has to be left out of the lists the rules build.
    Show show = ShowTemplates::makeShow(ShowTemplate::blank, "Outputs");
    show.outputs.usesLogicalScreens = true;
    LogicalScreen main("main", "Main", ScreenRole::audience, ScreenDestination::display("display-1"), {}, std::nullopt, std::nullopt);
    LogicalScreen stage("stage", "Confidence", ScreenRole::stage, ScreenDestination::display("display-2"), {}, std::nullopt, std::nullopt);
    LogicalScreen side("side", "Side", ScreenRole::audience, ScreenDestination::placeholder(), {}, std::nullopt, std::nullopt);
    show.outputs.screens = {main, stage, side};
    return show;
}

TEST(OutputsTabTexts, NamesAndConnectionsInTheSettingsWords) {
    OutputSetup outputs = screensShow().outputs;
    NetworkFeed feed;
    feed.id = UUID::random();
    feed.name = "Stream";
    outputs.feeds = {feed};
    // Just display-1 is connected, so a screen saved with display-9 has to fall back to the
    // unavailable text.
    const std::vector<DisplayInfo> displays{{"display-1", "Studio Panel", 1920, 1080, true}};
    auto screen = [](ScreenDestination destination) {
        return LogicalScreen("x", "X", ScreenRole::audience, std::move(destination), {}, std::nullopt, std::nullopt);
    };
    EXPECT_EQ(QRVNLive::OutputRoutingPresentation::name("main", outputs), "Main");
    // An identifier that matches no screen still gets a readable name, so a cue that points at a
    // removed output can be shown.
    EXPECT_EQ(QRVNLive::OutputRoutingPresentation::name("gone", outputs), "Saved output \u00B7 unavailable");
    const struct {
        ScreenDestination destination;
        const char* line;
    } cases[] = {
        {ScreenDestination::display("test-window"), "Local test window"},
        {ScreenDestination::display("display-1"), "Display \u00B7 Studio Panel"},
        {ScreenDestination::display("display-9"), "Saved display \u00B7 unavailable"},
        {ScreenDestination::ndi(feed.id), "NDI\u00AE \u00B7 Stream"},
        {ScreenDestination::ndi(UUID::random()), "Saved NDI\u00AE output \u00B7 unavailable"},
        {ScreenDestination::placeholder(), "Placeholder \u00B7 not sending"},
    };
    // The test window has its own text although it is missing from the display list, so it has to
    // be recognised before the lookup. The second NDI case uses a fresh random identifier, which
    // matches no feed.
    for (const auto& c : cases) {
        EXPECT_EQ(QRVNLive::OutputRoutingPresentation::connection(screen(c.destination), outputs, displays), c.line);
    }
}

// The two answers are independent: a video has both a picture and sound, while a stage message has
// neither and gets the no-output item. For timers and messages the answer depends on who sees
// them, not on the kind alone.
TEST(OutputsRulesTest, EachKindShowsItsSections) {
    auto cue = [](CueKind kind) { return cueOf("c", std::move(kind)); };
    // The two timers differ in the fourth argument alone, and that decides whether the timer has a
    // picture to route.
    TimerCue speakerTimer(TimerMode::countdown(60), 0, true, false, std::nullopt, std::nullopt);
    TimerCue audienceTimer(TimerMode::countdown(60), 0, true, true, std::nullopt, std::nullopt);
    using Item = Outputs::SecondItem;
    const struct {
        const char* name;
        Cue cue;
        bool picture;
        Item second;
    } cases[] = {
        {"video", cue(CueKind::video(VideoCue(UUID::random(), LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt))), true, Item::sound},
        {"sound", cue(CueKind::audio(AudioCue(UUID::random(), 0, std::nullopt, 0, 0, 1, false, AudioBus::house, std::nullopt))), false, Item::sound},
        {"playlist", cue(CueKind::playlist(PlaylistCue({}, false, false, 0, 0, 1, AudioBus::house))), false, Item::sound},
        {"image", cue(CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0))), true, Item::none},
        {"lower third", cue(CueKind::graphic(GraphicCue("a", "b", std::nullopt))), true, Item::none},
        {"speaker timer", cue(CueKind::timer(speakerTimer)), false, Item::noOutput},
        {"audience timer", cue(CueKind::timer(audienceTimer)), true, Item::none},
        {"stage message", cue(CueKind::message(MessageCue("m", MessageTarget::stage, std::nullopt))), false, Item::noOutput},
        {"audience message", cue(CueKind::message(MessageCue("m", MessageTarget::audience, std::nullopt))), true, Item::none},
        {"clear", cue(CueKind::clear(ClearCue(ClearTarget::slides, 0, std::nullopt))), false, Item::noOutput},
        {"spotify playlist", cue(CueKind::spotifyPlaylist(StreamPlaylistCue("spotify:playlist:a", "a", false, 0, 80))), false, Item::musicApp},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Outputs::hasPicture(c.cue), c.picture) << c.name;
        EXPECT_EQ(Outputs::secondItem(c.cue), c.second) << c.name;
    }
    // Index 10 is the Spotify row, the last in the table, so a row added above it has to move this
    // number. The rfind call with position 0 tests for a prefix.
    EXPECT_EQ(Outputs::musicAppText(cases[10].cue).toStdString().rfind("Spotify", 0), 0u);
}

TEST(OutputsRulesTest, DestinationsFollowTheOrderTheyWereTurnedOn) {
    // An empty list and no list are different values: empty means the cue sends its picture
    // nowhere, no list means it follows the show.
    std::optional<std::vector<std::string>> list = std::vector<std::string>{};
    list = Outputs::toggled(list, "B", true);
    list = Outputs::toggled(list, "A", true);
    EXPECT_EQ(*list, (std::vector<std::string>{"B", "A"}));
    // Turning B off and on again puts it at the end, so B, A becomes A, B.
    list = Outputs::toggled(Outputs::toggled(list, "B", false), "B", true);
    EXPECT_EQ(*list, (std::vector<std::string>{"A", "B"}));
    // Turning on an identifier that is already there leaves it once, even when the saved list held
    // it twice.
    EXPECT_EQ(Outputs::toggled(std::vector<std::string>{"A", "A"}, "A", true), (std::vector<std::string>{"A"}));
    // Removing the last entry gives an empty list, not a missing one, so the cue does not silently
    // go back to following the show.
    EXPECT_TRUE(Outputs::toggled(std::vector<std::string>{"A"}, "A", false).empty());
    EXPECT_EQ(Outputs::toggled(std::nullopt, "A", true), (std::vector<std::string>{"A"}));

    Show show = screensShow();
    Cue cue = cueOf("c", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
    cue.visualOutputIDs = std::vector<std::string>{"deleted", "side"};
    // The show's audience screens come first in the show's order, then saved identifiers that
    // match none of them. The deleted one keeps a row so that it can be turned off, and side is
    // not listed twice.
    EXPECT_EQ(Outputs::destinationRows(show, cue), (std::vector<std::string>{"main", "side", "deleted"}));
    // The starting list for a cue that stops following: all audience screens when the show has no
    // default, otherwise the show's default list.
    EXPECT_EQ(Outputs::ownListFor(show), (std::vector<std::string>{"main", "side"}));
    show.outputs.defaultVisualOutputIDs = std::vector<std::string>{"side"};
    EXPECT_EQ(Outputs::ownListFor(show), (std::vector<std::string>{"side"}));
}

TEST(OutputsRulesTest, ASavedDeviceThatIsGoneStaysListedAndSelected) {
    const std::vector<QRVNLive::LiveOutputs::SoundOutput> outputs{{"house-sink", "House"}};
    using Choice = Outputs::SoundChoice;
    // The first two entries are fixed and use reserved words as values; devices follow under their
    // sink identifiers.
    const std::vector<Choice> base{{"Follow show settings", "inherit"}, {"System output", "system"}, {"House", "house-sink"}};
    EXPECT_EQ(Outputs::soundChoices(std::nullopt, outputs), base);
    EXPECT_EQ(Outputs::soundChoices(std::string("system"), outputs), base);
    EXPECT_EQ(Outputs::soundChoices(std::string("house-sink"), outputs), base);
    // A saved device that is not connected is added at the end with its identifier in the label,
    // because its name is no longer known. Without that row the picker could not show what the cue
    // has stored.
    auto missing = base;
    missing.push_back({"Missing output \u2014 usb-sink", "usb-sink"});
    EXPECT_EQ(Outputs::soundChoices(std::string("usb-sink"), outputs), missing);
    EXPECT_EQ(Outputs::soundValue(std::nullopt), "inherit");
}

// Opens a saved show that has the three screens and one image cue. Tests call openScreens() first
// and then use the cue member for its identifier; the current values have to be read with
// stored(), since the member is not updated by edits.
class OutputsCommitTest : public InspectorTest {
protected:
    void openScreens() {
        Show show = screensShow();
        cue = cueOf("Opener", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
        show.sections = std::vector<Section>{Section(UUID::random(), "Doors", std::nullopt, std::nullopt, {cue})};
        const auto url = folder / "Screens.quorvane";
        ShowPackage::create(url, show);
        model->openShow(url);
    }
    Cue cue;
};

TEST_F(OutputsCommitTest, FollowOffStoresTheAudienceScreensAndTheLastDestinationOffStoresNone) {
    openScreens();
    // A copy of the show as the tab would have drawn it. setFollows() takes it along with the
    // model, and with no default set it yields main and side as the first own list.
    const Show drawn = *model->currentShow();
    ASSERT_TRUE(Outputs::setFollows(*model, cue.id, false, drawn));
    EXPECT_EQ(stored(cue.id).visualOutputIDs, (std::vector<std::string>{"main", "side"}));
    ASSERT_TRUE(Outputs::setDestination(*model, cue.id, "main", false));
    ASSERT_TRUE(Outputs::setDestination(*model, cue.id, "side", false));
    // The comparison is with an empty list, which is a stored value. Had the last removal cleared
    // the field, the cue would be following the show again.
    EXPECT_EQ(stored(cue.id).visualOutputIDs, std::vector<std::string>{});
    ASSERT_TRUE(Outputs::setFollows(*model, cue.id, true, drawn));
    EXPECT_FALSE(stored(cue.id).visualOutputIDs.has_value());

    ASSERT_TRUE(Outputs::setSound(*model, cue.id, "system"));
    EXPECT_EQ(stored(cue.id).audioDeviceID, "system");
    // Choosing to inherit removes the stored device instead of saving the word, so choosing it a
    // second time changes nothing and returns false.
    ASSERT_TRUE(Outputs::setSound(*model, cue.id, "inherit"));
    EXPECT_FALSE(stored(cue.id).audioDeviceID.has_value());
    EXPECT_FALSE(Outputs::setSound(*model, cue.id, "inherit"));

    ASSERT_TRUE(model->edit(ShowEdit::deleteCue(cue.id)));
    EXPECT_FALSE(Outputs::setDestination(*model, cue.id, "main", true));
}

// MARK: widgets

class TabsViewTest : public InspectorTest {
protected:
    // The base class fills in its services first; the engine factory is replaced afterwards so
    // that this one stays in place. Each engine made is kept in railEngines, where the tests can
    // reach it.
    void configure(QRVNLive::AppModelServices& services) override {
        InspectorTest::configure(services);
        services.makeEngine = [this](const Show&, const ShowPackage&, bool) {
            auto engine = std::make_shared<RailTesting::RailEngine>();
            railEngines.push_back(engine);
            return engine;
        };
    }
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        window.resize(760, 560);
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* layout = new QVBoxLayout(&window);
        view = new QRVNLive::InspectorView(*model, &window);
        layout->addWidget(view);
        // The window has to be shown and active before a test starts, because key presses and
        // focus changes depend on it.
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void TearDown() override {
        // The view holds a reference to the model, so it goes before the base class tears down.
        // Deleting it also removes it from its parent window, which therefore does not delete it
        // again.
        delete view;
        InspectorTest::TearDown();
    }
    void show(const Cue& cue, InspectorTab tab) {
        model->setSelectedCueID(cue.id);
        model->setInspectorTab(tab);
        // Runs the queued events so that the view has caught up with the new selection before a
        // test looks for its widgets.
        QApplication::processEvents();
    }
    // The engine made last is taken as the current one, so a show has to be open before this is
    // called.
    RailTesting::FakeOutputs& outputs() { return railEngines.back()->fakeOutputs; }
    // The sections are rebuilt on every change and the old ones hidden until they are deleted.
    QComboBox* shownPicker() const {
        for (auto* picker : view->content()->findChildren<QComboBox*>("soundOutput")) {
            if (picker->isVisibleTo(view)) {
                return picker;
            }
        }
        return nullptr;
    }
    // Null when the current content has no preview, so tests check it before use.
    QRVNLive::PlacementPreview* preview() const { return view->content()->findChild<QRVNLive::PlacementPreview*>(); }
    // Publishes a state in which this cue is the sole one running. A second call replaces the
    // first, so the earlier cue counts as stopped.
    void runCue(const Cue& cue) {
        EngineState state;
        RunningCue running;
        running.id = UUID::random();
        running.cueID = cue.id;
        state.running.push_back(running);
        railEngines.back()->publish(state);
        QApplication::processEvents();
    }

    std::vector<std::shared_ptr<RailTesting::RailEngine>> railEngines;
    QWidget window;
    QRVNLive::InspectorView* view = nullptr;
};

TEST_F(TabsViewTest, ThePreviewShowsTheEnginesPictureAndDropsAnAnswerForACueLeft) {
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(QColor(200, 40, 40));
    show(image, InspectorTab::position);
    ASSERT_NE(preview(), nullptr);
    // Selecting the cue asks the engine for one picture; the answer waits until the test calls
    // done().
    ASSERT_EQ(outputs().lookups.size(), 1u);
    EXPECT_EQ(outputs().lookups[0].cueID, image.id);
    outputs().lookups[0].done(picture);
    ASSERT_TRUE(preview()->picture().has_value());
    // The picture fills its frame: the middle of the box is the picture's red.
    const QImage shown = preview()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(preview()->boxRect().center().toPoint()), QColor(200, 40, 40));

    // A late answer for a cue the operator has left goes nowhere.
    show(video, InspectorTab::position);
    // The video's lookup is left open while the selection moves on to the slides, and is answered
    // afterwards. That is the order in which a slow answer could end up on the wrong cue.
    ASSERT_EQ(outputs().lookups.size(), 2u);
    show(slides, InspectorTab::position);
    outputs().lookups[1].done(picture);
    ASSERT_NE(preview(), nullptr);
    EXPECT_FALSE(preview()->picture().has_value());
    QApplication::processEvents();
    // An answer without a picture is valid too and leaves the preview empty.
    outputs().lookups.back().done(std::nullopt);
    EXPECT_FALSE(preview()->picture().has_value());
}

TEST_F(TabsViewTest, DraggingThePictureCommitsOnceAtTheEndAndTheCornerScales) {
    show(image, InspectorTab::position);
    auto* p = preview();
    ASSERT_NE(p, nullptr);
    const auto steps = undoSteps();
    const QPoint start = p->boxRect().center().toPoint();
    QTest::mousePress(p, Qt::LeftButton, {}, start);
    QTest::mouseMove(p, start + QPoint(40, 0));
    QTest::mouseMove(p, start + QPoint(80, 45));
    EXPECT_EQ(undoSteps(), steps) << "nothing commits while dragging";
    // The frame follows the pointer during the drag although nothing is stored yet.
    EXPECT_EQ(p->frameRect().topLeft(), p->boxRect().topLeft() + QPointF(80, 45));
    QTest::mouseRelease(p, Qt::LeftButton, {}, start + QPoint(80, 45));
    EXPECT_EQ(undoSteps(), steps + 1);
    // The stored offsets match a box of 320 by 180: 80 / 320 = 0.25 to the right, and 45 / 180 =
    // 0.25 down, which is stored as -0.25. Both moves and the release make one undo step.
    EXPECT_EQ(stored(image.id).geometry, CueGeometry(1, 0.25, -0.25, 0, 1));

    // The corner of the moved picture lies outside the box; reset, then drag the corner inwards.
    ASSERT_TRUE(Geometry::reset(*model, image.id));
    // Lets the preview take in the reset, so that the handle is back at the corner of the full
    // frame before its position is read.
    QApplication::processEvents();
    const QPoint corner = p->handleRect().center().toPoint() - QPoint(2, 2);
    QTest::mousePress(p, Qt::LeftButton, {}, corner);
    QTest::mouseMove(p, corner - QPoint(80, 80));
    QTest::mouseRelease(p, Qt::LeftButton, {}, corner - QPoint(80, 80));
    // 80 left and 80 up add to -160, and 1 - 160 / 320 = 0.5. The offsets stay 0 because the
    // corner scales about the centre.
    EXPECT_EQ(stored(image.id).geometry, CueGeometry(0.5, 0, 0, 0, 1));

    // A press without movement commits nothing.
    const auto before = undoSteps();
    QTest::mouseClick(p, Qt::LeftButton, {}, p->boxRect().center().toPoint());
    EXPECT_EQ(undoSteps(), before);
}

TEST_F(TabsViewTest, TheBoxesAndButtonsEditThePlacementAndResetFollowsIt) {
    show(video, InspectorTab::position);
    auto* reset = view->content()->findChild<QRVNLive::CapsButton*>("geometryReset");
    auto* half = view->content()->findChild<QRVNLive::CapsButton*>("geometryHalf");
    ASSERT_TRUE(reset && half);
    // Nothing is stored for this cue yet, so there is nothing to reset.
    EXPECT_FALSE(reset->isEnabled());
    QTest::mouseClick(half, Qt::LeftButton);
    EXPECT_EQ(stored(video.id).geometry, CueGeometry(0.5, 0, 0, 0, 1));
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(preview()->geometryValue(), CueGeometry(0.5, 0, 0, 0, 1));

    QLineEdit* scale = nullptr;
    // The scale box is found by its text, which is 50 after the Half button has stored 0.5. The
    // search therefore has to come after that click.
    for (auto* edit : view->content()->findChildren<QLineEdit*>()) {
        if (edit->text() == "50") {
            scale = edit;
        }
    }
    ASSERT_NE(scale, nullptr);
    QTest::mouseClick(scale, Qt::LeftButton);
    scale->selectAll();
    QTest::keyClicks(scale, "100");
    QTest::keyClick(scale, Qt::Key_Return);
    // 100 percent with no offset or rotation is the full frame, so the typed value clears the
    // stored geometry and the reset button goes off with it.
    EXPECT_FALSE(stored(video.id).geometry.has_value());
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(TabsViewTest, TheLiveMarkerStandsWhileTheCueRuns) {
    show(image, InspectorTab::position);
    EXPECT_FALSE(preview()->isLive());
    runCue(image);
    EXPECT_TRUE(preview()->isLive());
    // Another cue running is not enough: the marker belongs to the cue being shown, which has left
    // the running list.
    runCue(video);
    EXPECT_FALSE(preview()->isLive());
}

TEST_F(TabsViewTest, TheOutputsTabRoutesPictureAndSoundAndShowModeTakesEveryControl) {
    // The device list is set before the tab is opened, because the picker takes its choices from
    // it when it is built.
    outputs().sounds = {{"house-sink", "House"}};
    show(video, InspectorTab::outputs);
    auto labels = [&] {
        QStringList texts;
        for (auto* label : view->content()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(view)) {
                texts << label->text();
            }
        }
        return texts;
    };
    EXPECT_TRUE(labels().contains(Outputs::followsText));
    auto* follow = view->content()->findChild<QRVNLive::HouseToggle*>("followShowOutputs");
    ASSERT_NE(follow, nullptr);
    QTest::mouseClick(follow, Qt::LeftButton);
    ASSERT_TRUE(stored(video.id).visualOutputIDs.has_value());
    // The follow text disappears when the section is rebuilt, which needs the queued events to run
    // first.
    QApplication::processEvents();
    EXPECT_FALSE(labels().contains(Outputs::followsText));

    auto* picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Follow show settings");
    // Two fixed choices plus the one device, so House sits at index 2.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(2), "House");

    // A device unplugged stays selected under its identifier; plugged in again, under its name.
    ASSERT_TRUE(Outputs::setSound(*model, video.id, "house-sink"));
    outputs().sounds.clear();
    // Clearing the fake's list tells nobody. The rename is an unrelated change that makes the tab
    // rebuild, and the rebuild reads the device list again.
    ASSERT_TRUE(QRVNLive::CueCommit::change(*model, video.id, [](Cue& c) { c.name = "Opener again"; }));
    QApplication::processEvents();
    // The earlier pointer belongs to the section that was replaced, so the picker has to be looked
    // up again.
    picker = shownPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), "Missing output \u2014 house-sink");

    auto* settings = view->content()->findChild<QRVNLive::CapsButton*>("outputSettings");
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(model->settingsRequest(), QRVNLive::SettingsPage::outputs);

    // Locking has to reach the button, the toggles and the picker alike, so that no routing can be
    // changed from this tab during a show.
    model->setLocked(true);
    QApplication::processEvents();
    EXPECT_FALSE(settings->isEnabled());
    for (auto* toggle : view->content()->findChildren<QRVNLive::HouseToggle*>()) {
        EXPECT_FALSE(toggle->isEnabled());
    }
    EXPECT_FALSE(shownPicker()->isEnabled());
}

TEST_F(TabsViewTest, VideoAndSoundEditorsEmbedTheLibraryTrimStripWhoseMarksKeepTheTrimRules) {
    auto services = QRVNLive::Library::makeStandInLibraryServices();
    auto audition = std::make_shared<QRVNLive::Library::Audition>();
    // The view is handed a factory for the strip. The factory's result depends on the cue: sound
    // and video get one, an image does not.
    view->setTrimStrip(QRVNLive::libraryTrimStrips(*model, services, audition));
    show(image, InspectorTab::main);
    EXPECT_EQ(view->content()->findChild<QRVNLive::Library::MediaStrip*>(), nullptr) << "a still has no length";
    show(sound, InspectorTab::main);
    EXPECT_NE(view->content()->findChild<QRVNLive::Library::MediaStrip*>(), nullptr);
    show(video, InspectorTab::main);
    auto* strip = view->content()->findChild<QRVNLive::Library::MediaStrip*>();
    ASSERT_NE(strip, nullptr);
    QApplication::processEvents();
    auto& wave = strip->waveform();
    // The drag positions are derived from the width, so the strip must have been laid out. Above
    // 100 pixels, one pixel of the 30 seconds is worth less than 0.3 s, which keeps rounding
    // within the 0.5 s allowed below.
    ASSERT_GT(wave.width(), 100);

    // The In handle dragged to the middle of the 30-second file stores 15 s through the rules.
    const int middle = wave.width() / 2;
    // With no In mark set, its handle stands at the left edge, so the press goes to x 1. Releasing
    // at half the width means half of 30 seconds.
    QTest::mousePress(&wave, Qt::LeftButton, {}, QPoint(1, 50));
    QTest::mouseMove(&wave, QPoint(middle / 2, 50));
    QTest::mouseMove(&wave, QPoint(middle, 50));
    QTest::mouseRelease(&wave, Qt::LeftButton, {}, QPoint(middle, 50));
    const double stored15 = storedPayload<CueKind::Case::video>(video.id).inPoint;
    EXPECT_NEAR(stored15, 15, 0.5);
    // The strip follows the stored cue: an In mark stored elsewhere moves its handle.
    ASSERT_TRUE(QRVNLive::CueCommit::payload<CueKind::Case::video>(*model, video.id, [](auto& p) { p.inPoint = 4; }));
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(strip->waveform().marks().inPoint, 4);
}

} // namespace
