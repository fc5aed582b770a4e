// GO from the transport bar against the engine the application builds, with the rail showing
// what runs.

#include "AppModelFixture.hpp"
#include "QRVNLive/App/EngineServices.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Rail/RunningViews.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "RailFixture.hpp"

#include <QTest>

#include <cerrno>

using namespace RailTesting;

namespace {

// Runs the rail's widgets against a live engine whose time is the test's own clock. A test writes
// a show package to disk, opens it through the model, clicks real buttons and then moves the clock
// until the engine has caught up. Only after that does it compare the engine's state with what the
// widgets show. Clicks go in through Qt's mouse events, so the wiring from button to engine is
// tested as well.
class RailEngineTest : public AppModelTesting::AppModelTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        // The engine gets both its timing and its wall clock from the test's time object, so
        // nothing moves until a test advances it. OutputWindows::never keeps the outputs from
        // opening windows.
        services.makeEngine = QRVNLive::makeLiveEngineFactory(time, time.wallClock(), calendar,
                                                              QRVNLive::makeEngineParts(time),
                                                              QRVNLive::OutputWindows::never);
    }
    // Writes the show to disk first because the model opens packages by path. Running until idle
    // lets the engine publish its first state before the caller reads it. Shows that need media
    // files write their own package instead, as those files must be in place before opening.
    void open(const Show& show) {
        const auto url = folder / "Rail.quorvane";
        ShowPackage::create(url, show);
        model->openShow(url);
        time.runUntilIdle();
    }
    // Returns a copy, and an empty list also when there is no engine state. Tests therefore assert
    // that the state exists before they rely on an empty result.
    std::vector<RunningCue> running() const {
        const auto state = model->engineState();
        return state ? state->running : std::vector<RunningCue>{};
    }

    // A zero offset keeps the results independent of the time zone of the machine.
    QRVNSupport::FixedOffsetCalendar calendar{std::chrono::seconds(0)};
};

CueKind countdown(double seconds) {
    return CueKind::timer(TimerCue(TimerMode::countdown(seconds), 0, true, false, std::nullopt, std::string("Talk")));
}

} // namespace

TEST_F(RailEngineTest, GoFromTheBarRunsTheNextCueAndItsRowStopsIt) {
    const auto talk = namedCue("Keynote timer", countdown(300));
    const auto second = namedCue("Second timer", countdown(60));
    open(showOf({talk, second}));
    // An assert rather than an expect, because the next line dereferences the state.
    ASSERT_TRUE(model->engineState());
    ASSERT_EQ(model->engineState()->nextCueID, talk.id);

    // The window owns the bar and the rail as Qt children and is a local, so both are gone before
    // the fixture takes down the model they refer to.
    QWidget window;
    window.resize(440, 1000);
    auto* bar = new QRVNLive::TransportBar(*model, QRVNLive::TransportBar::Form::wide, &window);
    bar->setGeometry(0, 0, 440, 64);
    auto* rail = new QRVNLive::OperatorRail(*model, &window);
    rail->setSwapSeconds(0);
    rail->setGeometry(0, 64, 440, 900);
    window.show();
    auto& panel = rail->runningPanel();
    EXPECT_TRUE(panel.showsNothingRunning());

    QTest::mouseClick(&bar->goButton(), Qt::LeftButton);
    time.runUntilIdle();
    ASSERT_EQ(running().size(), 1u);
    // A copy, so its id can still be looked up after the stop has emptied the engine's list.
    const auto run = running().front();
    EXPECT_EQ(run.cueID, talk.id);
    EXPECT_EQ(model->engineState()->nextCueID, second.id);
    auto* row = panel.row(run.id);
    ASSERT_NE(row, nullptr) << "the run has no row in the rail";
    EXPECT_FALSE(panel.showsNothingRunning());
    EXPECT_EQ(panel.rowCount(), 1u);
    EXPECT_EQ(row->run().cueID, talk.id);

    // The row follows the engine's publishes and keeps its widget.
    time.advance(2.0);
    // The pointer must be the same one: had the row been rebuilt, the stop click below would go to
    // a widget that is no longer in the rail.
    EXPECT_EQ(panel.row(run.id), row);

    QTest::mouseClick(&row->stopButton(), Qt::LeftButton);
    // The timer counts down from 300 seconds and only about 12 can pass by the end of this wait,
    // so an empty list means that the button ended the run, not the countdown.
    EXPECT_TRUE(time.runUntil([&] { return running().empty(); }, std::chrono::seconds(10))) << "the stop button left the cue running";
    time.runUntilIdle();
    EXPECT_EQ(panel.row(run.id), nullptr);
    EXPECT_EQ(panel.rowCount(), 0u);
    EXPECT_TRUE(panel.showsNothingRunning());
    EXPECT_EQ(model->engineState()->nextCueID, second.id) << "stopping a run moves nothing in the show";
}

// The program monitor over the application's own wiring: GO of an image cue reaches the rail's
// monitor through the output manager's mirror, and the monitor's worker composes it from a real
// picture file of the package.
TEST_F(RailEngineTest, TheProgramMonitorShowsWhatGoPutsOnTheProgramOutput) {
    const UUID imageID = UUID::random();
    const auto logo = namedCue("Logo", CueKind::image(ImageCue(imageID, LayerKind::media, 0)));
    auto show = showOf({logo});
    show.library.push_back(MediaItem(imageID, MediaKind::image, "Logo", "Images/logo.png", std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Built in place because screenOf gives a screen no layers, while the image cue needs the
    // media layer to appear on.
    setScreens(show,
               {LogicalScreen("main", "Main", ScreenRole::audience, ScreenDestination::display("HDMI-1"),
                              defaultLayers(), std::nullopt, std::nullopt)});
    const auto url = folder / "Monitor.quorvane";
    const auto package = ShowPackage::create(url, show);
    // QImage::save creates no folders and would fail without this one. The path matches the
    // library item's "Images/logo.png", taken relative to the media folder.
    std::filesystem::create_directories(package.mediaFolder() / "Images");
    QImage picture(320, 180, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(
        picture.save(QString::fromStdString((package.mediaFolder() / "Images/logo.png").string()), "PNG"));
    model->openShow(url);
    time.runUntilIdle();
    ASSERT_TRUE(model->engineState());

    QWidget window;
    window.resize(440, 400);
    auto* bar = new QRVNLive::TransportBar(*model, QRVNLive::TransportBar::Form::wide, &window);
    bar->setGeometry(0, 0, 440, 64);
    auto* panel = new QRVNLive::ProgramPanel(*model, &window);
    panel->setGeometry(0, 64, 440, 330);
    window.show();
    panel->setState(*model->engineState());
    QRVNLive::MonitorView* monitor = panel->monitor();
    ASSERT_NE(monitor, nullptr);
    // Waits for the worker before grabbing, then reads the middle pixel. Halving the size of the
    // grabbed image, not of the widget, keeps the point central under display scaling too.
    const auto centre = [&] {
        monitor->waitForPicture();
        const QImage shown = monitor->grab().toImage();
        return shown.pixelColor(shown.width() / 2, shown.height() / 2);
    };
    // Black before GO proves that the green seen later comes from the click.
    EXPECT_EQ(centre(), QColor(Qt::black));

    QTest::mouseClick(&bar->goButton(), Qt::LeftButton);
    // An exact colour match works because the picture is one flat colour and PNG is lossless.
    EXPECT_TRUE(time.runUntil([&] { return centre() == QColor(Qt::darkGreen); }, std::chrono::seconds(10)))
        << "the monitor never showed the image GO put on Program";
    // Equal numbers mean that the picture on show belongs to the latest scene applied, with none
    // still waiting.
    EXPECT_EQ(monitor->shownScene(), monitor->appliedScenes());
}

// A deck whose second page lies on a share that refuses its reads (the tests' FUSE file system):
// the next-slide button of the program panel leaves the rail on the slide the program shows, and
// the rail says why the next one isn't up, in its transport row and in the running row alike.
TEST_F(RailEngineTest, ThePageTheShareRefusesLeavesTheRailOnTheSlideShownAndSaysWhy) {
    const UUID deckID = UUID::random();
    auto show = showOf({namedCue("Sermon", CueKind::slides(SlidesCue(deckID, 0, std::nullopt)))});
    show.library.push_back(MediaItem(deckID, MediaKind::deck, "Sermon", "Decks/Sermon.pdf", std::nullopt,
                                     std::nullopt, std::nullopt,
                                     DeckInfo({"Decks/Sermon/page-1.png", "Decks/Sermon/page-2.png"},
                                              {"", ""}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt),
                                     std::nullopt, std::nullopt));
    const auto url = folder / "Sermon.quorvane";
    const auto package = ShowPackage::create(url, show);
    // The pages are written outside the package and reach it through the mount:
    // "Decks/Sermon/page-1.png" in the package is served from decks/Sermon/page-1.png in the test
    // folder.
    std::filesystem::create_directories(folder / "decks" / "Sermon");
    for (const auto& [page, colour] :
         {std::pair{"page-1.png", Qt::darkBlue}, std::pair{"page-2.png", Qt::darkRed}}) {
        QImage picture(320, 180, QImage::Format_RGB32);
        picture.fill(colour);
        ASSERT_TRUE(
            picture.save(QString::fromStdString((folder / "decks" / "Sermon" / page).string()), "PNG"));
    }
    QRVNTestSupport::BlockingMount mount(folder / "decks", package.mediaFolder() / "Decks", "page-2.png");
    if (!mount.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << mount.unavailable();
    }
    // Set before the show opens, so that even an early read of page 2 ahead of its turn is
    // refused.
    mount.refuse(EIO);
    model->openShow(url);
    time.runUntilIdle();
    ASSERT_TRUE(model->engineState());

    QWidget window;
    window.resize(440, 1000);
    auto* bar = new QRVNLive::TransportBar(*model, QRVNLive::TransportBar::Form::wide, &window);
    bar->setGeometry(0, 0, 440, 64);
    auto* rail = new QRVNLive::OperatorRail(*model, &window);
    rail->setSwapSeconds(0);
    rail->setGeometry(0, 64, 440, 900);
    window.show();
    auto* program = rail->findChild<QRVNLive::ProgramPanel*>();
    ASSERT_NE(program, nullptr);
    auto& transport = program->transport();

    QTest::mouseClick(&bar->goButton(), Qt::LeftButton);
    // activeSlide counts from zero while the text counts from one, so 0 here goes with "Slide 1 of
    // 2".
    ASSERT_TRUE(
        time.runUntil([&] { return model->engineState()->activeSlide == 0; }, std::chrono::seconds(10)));
    time.runUntilIdle();
    EXPECT_EQ(transport.rowText(), "Slide 1 of 2");

    QTest::mouseClick(&transport.nextButton(), Qt::LeftButton);
    // "Input/output error" is the system's text for the EIO given to the mount. The transport row
    // and the running row are both held to this one string.
    const QString refused = "Slide 1 of 2 · slide 2 couldn't be read: Input/output error";
    EXPECT_TRUE(time.runUntil([&] { return transport.rowText() == refused; }, std::chrono::seconds(10)))
        << transport.rowText().toStdString();
    EXPECT_EQ(model->engineState()->activeSlide, 0) << "the rail counted a slide the program never showed";
    const auto running = model->engineState()->running;
    ASSERT_EQ(running.size(), 1u);
    auto* row = rail->runningPanel().row(running.front().id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(QRVNLive::RailLogic::rowStatus(row->run()), refused);

    // Once the share answers, the next press shows the slide and the rail follows.
    mount.release();
    time.runUntilIdle();
    QTest::mouseClick(&transport.nextButton(), Qt::LeftButton);
    // One press leads from slide 1 to slide 2, so the refused press has not moved the position.
    EXPECT_TRUE(
        time.runUntil([&] { return transport.rowText() == "Slide 2 of 2"; }, std::chrono::seconds(10)))
        << transport.rowText().toStdString();
}
