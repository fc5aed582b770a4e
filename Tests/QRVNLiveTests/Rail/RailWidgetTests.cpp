// The rail's and the bar's widgets over the app model, driven with QTest on the offscreen platform.

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Rail/MessagePanel.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/PreviewPanel.hpp"
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Rail/RunningViews.hpp"
#include "QRVNLive/Rail/SoundPanel.hpp"
#include "QRVNLive/Rail/TimerPanel.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "RailViewFixture.hpp"
#include "Views/LayoutChecks.hpp"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QScrollArea>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace RailTesting;
using QRVNLive::CenterView;
using QRVNLive::RailPanel;
namespace RailLogic = QRVNLive::RailLogic;

namespace {

// Drops plain text on a widget as a drag from elsewhere would.
bool dropText(QWidget& target, const QString& text) {
    QMimeData data;
    data.setText(text);
    const QPointF at(target.width() / 2.0, target.height() / 2.0);
    // The enter has to come before the drop: QApplication hands a drop on to the widget that
    // accepted the last drag enter. A drop event starts out ignored, so when nothing accepts the
    // enter this function returns false.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &enter);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

// Searches depth first and compares the whole text, so "Main" does not find "Route Main". An entry
// that opens a submenu is compared by its own text before the submenu is searched. Null comes back
// when nothing matches.
QAction* actionNamed(QMenu& menu, const QString& text) {
    for (auto* action : menu.actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu()) {
            if (auto* inner = actionNamed(*action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

std::vector<EngineCommand> lastThree(const std::vector<EngineCommand>& all) {
    // With fewer than three commands the whole list is copied, since `all.end() - 3` would reach
    // before its beginning. The comparison in the test then fails on the length.
    return all.size() < 3 ? all : std::vector(all.end() - 3, all.end());
}

std::optional<std::string> storedOrder(QRVNSupport::PreferencesStore& store) {
    const auto text = store.value("live.railOrder");
    // The preference holds the order as a JSON string, so the parse takes off the quotes around
    // program,timer,preview. No stored value gives nullopt, which the tests tell apart from a
    // stored order.
    return text ? std::optional(nlohmann::json::parse(*text).get<std::string>()) : std::nullopt;
}

} // namespace

// The rail starts with program, preview and timer in slots 0, 1 and 2. A drop carries "qrvn-rail:"
// and the dragged panel's name, and the panel in the target slot goes to where the dragged one
// stood. Both the slots and the store are checked, since a swap has to change them together.
TEST_F(RailViewTest, ADropSwapsSlotsAndStoresTheOrder) {
    QRVNLive::OperatorRail rail(*model);
    rail.resize(340, 900);
    rail.show();
    EXPECT_EQ(rail.slot(1).panel(), RailPanel::preview);
    // Kept to show that a refused drop leaves the same widget in the slot, not a newly built panel
    // of the same kind.
    auto* preview = rail.slot(1).content();

    // Refused: own slot, wrong case, trailing space, any other text.
    for (const QString text : {"qrvn-rail:preview", "qrvn-rail:Timer", "qrvn-rail:timer ", "Walk-in"}) {
        EXPECT_FALSE(dropText(rail.slot(1), text)) << text.toStdString();
    }
    EXPECT_EQ(rail.slot(1).content(), preview);
    EXPECT_EQ(storedOrder(model->defaults()), std::nullopt);

    EXPECT_TRUE(dropText(rail.slot(1), "qrvn-rail:timer"));
    // The timer came from slot 2, so preview goes there and program stays: program, preview, timer
    // becomes program, timer, preview.
    EXPECT_EQ(storedOrder(model->defaults()), "program,timer,preview");
    EXPECT_EQ(rail.slot(1).panel(), RailPanel::timer);
    EXPECT_EQ(rail.slot(2).panel(), RailPanel::preview);
    EXPECT_NE(dynamic_cast<QRVNLive::TimerPanel*>(rail.slot(1).content()), nullptr);
    // No drag leave follows a drop, so the slot's drag highlight has to go with the drop itself.
    EXPECT_FALSE(rail.slot(1).isTargeted());

    // The program grip onto the timer slot makes the timer large.
    EXPECT_TRUE(dropText(rail.slot(1), "qrvn-rail:program"));
    // Program stood in slot 0 and the timer in slot 1. The two trade places and preview keeps slot
    // 2.
    EXPECT_EQ(storedOrder(model->defaults()), "timer,program,preview");
    EXPECT_EQ(rail.slot(0).panel(), RailPanel::timer);
}

TEST_F(RailViewTest, PresentShowsTheDefaultOrderAndGivesTheStoredOneBack) {
    // Set before the rail exists, so the rail has to take its order from the model when it is
    // built, not only from later changes.
    model->setRailOrder({RailPanel::timer, RailPanel::program, RailPanel::preview});
    QRVNLive::OperatorRail rail(*model);
    rail.resize(440, 900);
    rail.show();
    EXPECT_EQ(rail.slot(0).panel(), RailPanel::timer);
    EXPECT_TRUE(rail.disclosure().isHidden());

    // Present overrides what is shown, not what is stored: timer, program, preview now reads
    // program, preview, timer. The check of the store further down and the return to the cues show
    // that the operator's order was kept.
    model->setCenter(CenterView::present);
    EXPECT_EQ(rail.slot(0).panel(), RailPanel::program);
    EXPECT_EQ(rail.slot(1).panel(), RailPanel::preview);
    EXPECT_EQ(rail.slot(2).panel(), RailPanel::timer);
    // Drops are refused, and the playback details fold away until opened.
    EXPECT_FALSE(dropText(rail.slot(1), "qrvn-rail:timer"));
    EXPECT_FALSE(rail.disclosure().isHidden());
    // `isVisible` asks for shown parents as well, so it means something here only because the rail
    // was shown. `isHidden`, used for the disclosure, looks at the widget's own flag.
    EXPECT_FALSE(rail.runningPanel().isVisible());
    QTest::mouseClick(&rail.disclosure(), Qt::LeftButton);
    EXPECT_TRUE(rail.runningPanel().isVisible());
    EXPECT_EQ(storedOrder(model->defaults()), "timer,program,preview");

    model->setCenter(CenterView::cues);
    EXPECT_EQ(rail.slot(0).panel(), RailPanel::timer);
    EXPECT_EQ(rail.slot(1).panel(), RailPanel::program);
}

namespace {
// The rail's widgets that were painted, found by an application-wide filter.
class RailPaints final : public QObject {
public:
    // Installed on the application, it also sees widgets created later. The QObject destructor
    // takes the filter off again, but `rail_` is a plain reference, so the rail has to outlive
    // this object.
    explicit RailPaints(QWidget& rail) : rail_(rail) { QApplication::instance()->installEventFilter(this); }
    std::set<QWidget*> painted;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // An application-wide filter also gets events of objects that are not widgets; the cast
        // gives null for those. `isAncestorOf` is false for the rail itself, so only its
        // descendants are counted.
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Paint && widget && rail_.isAncestorOf(widget)) {
            painted.insert(widget);
        }
        // False lets the event go on to its widget, so watching does not change what is painted.
        return false;
    }

private:
    QWidget& rail_;
};
} // namespace

// A publish reaches only the panels that read what changed: the agent's note in the history
// repaints nothing in the rail.
TEST_F(RailViewTest, APublishTouchesOnlyThePanelsWhoseInputsChanged) {
    open(showOf({}));
    QRVNLive::OperatorRail rail(*model);
    // With no swap time there is no slide, whose frames would be counted as repaints.
    rail.setSwapSeconds(0);
    rail.resize(440, 1000);
    rail.show();
    EngineState state;
    RunningCue run;
    run.id = UUID::random();
    run.cueID = UUID::random();
    run.name = "Walk-in";
    state.running = {run};
    state.stageMessage = "Five minutes";
    QRVNLiveModel::TimerState timer;
    timer.name = "Keynote";
    timer.value = 300;
    timer.total = 300;
    state.timer = timer;
    publish(state);
    // The paints asked for by the first publish have to be done before the filter goes on, or they
    // would be counted against the second.
    QApplication::processEvents();

    RailPaints paints(rail);
    // One default entry makes the state differ from the last one while the running cues, the
    // message and the timer stay equal.
    state.history.resize(1);
    publish(state);
    QApplication::processEvents();
    EXPECT_TRUE(paints.painted.empty()) << paints.painted.size() << " widgets repainted for a note";
    // Rules out the easy way to paint nothing: the rail did take the new state.
    EXPECT_EQ(rail.handedState(), state);

    // The next tick changes what the pictures and the timer read, and they follow it.
    state.timer->value = 299;
    publish(state);
    QApplication::processEvents();
    auto* timerPanel = dynamic_cast<QRVNLive::TimerPanel*>(rail.slot(2).content());
    ASSERT_NE(timerPanel, nullptr);
    // 299 seconds are 4 × 60 + 59, hence "4:59". This also shows that the rail still passes on a
    // change that a panel does read.
    EXPECT_EQ(timerPanel->face().time, QStringLiteral("4:59"));
}

TEST_F(RailViewTest, TheScrollAreaKeepsEightyPointsOnAShortRail) {
    QRVNLive::OperatorRail rail(*model);
    rail.resize(340, 300);
    rail.show();
    // Qt lays widgets out from posted events, so heights read before this could be those of an
    // earlier layout.
    QApplication::processEvents();
    EXPECT_GE(rail.scrollArea().height(), 80);
}

// The message buttons keep their height over the field after a message comes and goes, never
// shrinking to a sliver.
TEST_F(RailViewTest, TheMessageControlsKeepTheirHeightAfterAMessageComesAndGoes) {
    open(showOf({}));
    model->setCenter(CenterView::slides);
    QRVNLive::OperatorRail rail(*model);
    rail.resize(440, 860);
    rail.show();
    QApplication::processEvents();
    EngineState state;
    state.running.push_back(runOf("Brighter Days"));
    // A short message, one long enough to need more room, none, and the short one again. The
    // repeat at the end catches a height left over from the steps before it.
    for (const char* message : {"Doors open in 5", "Wrap by 9:32 — the demo video is next, then the panel and the closing words",
                                "", "Doors open in 5"}) {
        SCOPED_TRACE(message);
        // The empty entry stands for no message at all: `*message` is then the closing zero, so
        // the state gets nullopt and not an empty text.
        state.stageMessage = *message ? std::optional<std::string>(message) : std::nullopt;
        publish(state);
        QApplication::processEvents();
        auto& messages = rail.messagePanel();
        // A panel lower than its layout's minimum would press its controls together, which is how
        // a button turns into a sliver.
        EXPECT_GE(messages.height(), messages.layout()->minimumSize().height());
        for (QWidget* control : std::initializer_list<QWidget*>{&messages.field(), &messages.toSpeaker(), &messages.toAudience()}) {
            // Each control has to stand at its own natural height: its size hint, or its minimum
            // height where that is larger.
            EXPECT_EQ(control->height(), std::max(control->sizeHint().height(), control->minimumHeight()))
                << control->accessibleName().toStdString();
        }
        // Geometry counts from the parent widget, so the field is compared with the widget that
        // holds the buttons and not with a button.
        EXPECT_LE(messages.field().geometry().bottom(), messages.toSpeaker().parentWidget()->geometry().top());
    }
}

TEST_F(RailViewTest, GoCueFiresThenFollowsTheNewNext) {
    auto first = namedCue("Walk-in music");
    auto second = namedCue("Opening video");
    auto third = namedCue("Welcome");
    open(showOf({first, second, third}));
    EngineState state;
    state.nextCueID = first.id;
    publish(state);
    QRVNLive::TransportBar bar(*model, QRVNLive::TransportBar::Form::wide);
    bar.resize(700, 64);
    bar.show();
    // Nothing is selected yet. A known next cue alone does not enable GO CUE, which is for firing
    // out of order.
    EXPECT_FALSE(bar.goCueButton().isEnabled());
    EXPECT_EQ(bar.goCueButton().toolTip(), "Select a cue in the run of show to fire it out of order");

    model->setSelectedCueID(second.id);
    EXPECT_TRUE(bar.goCueButton().isEnabled());
    // The second cue of the show, so its number is 2, and its name is shown in capitals.
    EXPECT_EQ(bar.goCueButton().accessibleDescription(), "· 2 OPENING VIDEO");
    // Plays the engine's part: firing any cue makes the third one next. The publish runs inside
    // `perform`, so the new state reaches the model before the click returns, and the checks below
    // need no waiting.
    rail().onPerform = [&](const EngineCommand& command) {
        if (command.get<EngineCommand::Fire>()) {
            auto next = rail().engineState;
            next.nextCueID = third.id;
            rail().publish(next);
        }
    };
    QTest::mouseClick(&bar.goCueButton(), Qt::LeftButton);
    ASSERT_EQ(performed().size(), 1u);
    EXPECT_EQ(performed()[0], EngineCommand::fire(second.id));
    // After the fire the selection has moved from the second cue to the new next one. The button
    // then points to GO, because the selected cue is no longer out of order.
    EXPECT_EQ(model->selectedCueID(), third.id);
    EXPECT_EQ(bar.goCueButton().accessibleDescription(), "· Selected cue is next — use GO");

    // At the end the selection stays on the fired cue.
    model->setSelectedCueID(first.id);
    // This time the fire leaves no next cue. There is nothing to move the selection to, so it has
    // to stay on the first cue and not be cleared.
    rail().onPerform = [&](const EngineCommand&) {
        auto next = rail().engineState;
        next.nextCueID.reset();
        rail().publish(next);
    };
    QTest::mouseClick(&bar.goCueButton(), Qt::LeftButton);
    EXPECT_EQ(performed().back(), EngineCommand::fire(first.id));
    EXPECT_EQ(model->selectedCueID(), first.id);
    EXPECT_EQ(bar.goButton().accessibleDescription(), "END OF SHOW");
}

// "END OF SHOW" stands whole inside GO in the main window, never pushed below its bottom edge by
// the word's line height: both lines stand whole inside the button, the next line inside its
// 8-point inset, in either form of the bar.
TEST_F(RailViewTest, GosNextLineStandsWholeInsideTheButton) {
    auto walkIn = namedCue("Walk-in music under the long name of its sponsor");
    open(showOf({walkIn}));
    for (const auto form : {QRVNLive::TransportBar::Form::wide, QRVNLive::TransportBar::Form::compact}) {
        QRVNLive::TransportBar bar(*model, form);
        QRVNLive::setTreeMood(bar, QRVNLive::Mood::monolith);
        // Both forms are 64 points high and differ in width, 700 against 560, so the long cue name
        // is tried in two widths.
        bar.resize(form == QRVNLive::TransportBar::Form::wide ? 700 : 560, 64);
        bar.show();
        // No next cue gives "END OF SHOW"; the walk-in cue gives a name too long for the button.
        // The two cover the height and the width of the second line.
        for (const auto& next : {std::optional<UUID>(), std::optional<UUID>(walkIn.id)}) {
            EngineState state;
            state.nextCueID = next;
            publish(state);
            const QImage picture = bar.goButton().grab().toImage();
            // The limits below are counted in picture pixels, so they hold only where the grabbed
            // picture is exactly 64 pixels high.
            ASSERT_EQ(picture.height(), 64);
            // A pixel near the corner stands for the plain button colour that ink is told from.
            const QColor fill = picture.pixelColor(1, 1);
            const auto isInk = [&](int x, int y) {
                const QColor c = picture.pixelColor(x, y);
                // Adds up the differences of the three channels. A pixel off by 20 in each gives
                // 60 and still counts as fill; one off by 21 in each gives 63 and counts as ink.
                return std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green()) + std::abs(c.blue() - fill.blue()) > 60;
            };
            // The box starts inside out, so the first ink pixel sets all four sides. Without any
            // ink it stays that way and would pass the limits below, which is why `lineDrawn` is
            // checked as well.
            int top = picture.height(), bottom = -1, left = picture.width(), right = -1;
            bool lineDrawn = false;
            for (int y = 0; y < picture.height(); ++y) {
                for (int x = 0; x < picture.width(); ++x) {
                    if (isInk(x, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                        left = std::min(left, x);
                        right = std::max(right, x);
                        // In whole numbers 64 × 2 / 3 is 42, so ink in row 43 or lower counts as
                        // the second line.
                        lineDrawn = lineDrawn || y > picture.height() * 2 / 3;
                    }
                }
            }
            const std::string what = bar.goButton().accessibleDescription().toStdString();
            EXPECT_TRUE(lineDrawn) << what;
            // Ink has to lie in rows 2 to 61 of 64, which leaves two clear rows above and below.
            // The limits for left and right leave eight clear columns on either side.
            EXPECT_GE(top, 2) << what;
            EXPECT_LE(bottom, picture.height() - 3) << what;
            EXPECT_GE(left, 8) << what;
            EXPECT_LE(right, picture.width() - 9) << what;
        }
    }
}

TEST_F(RailViewTest, BarButtonsSendTheirCommands) {
    open(showOf({namedCue("A")}));
    QRVNLive::TransportBar bar(*model, QRVNLive::TransportBar::Form::compact);
    bar.show();
    QTest::mouseClick(&bar.goButton(), Qt::LeftButton);
    QTest::mouseClick(&bar.safeSlideButton(), Qt::LeftButton);
    QTest::mouseClick(&bar.panicButton(), Qt::LeftButton);
    // The engine here only records commands and changes no state itself. The test has to publish
    // the holding state before a second click on the same button can mean the opposite.
    EngineState holding;
    holding.holdingOn = true;
    holding.panic = PanicState::fading(QRVNSupport::WallTime{});
    publish(holding);
    EXPECT_EQ(bar.panicButton().accessibleDescription(), "Again = stop");
    QTest::mouseClick(&bar.safeSlideButton(), Qt::LeftButton);
    // The whole list is compared, so order counts and no button may send anything extra. The two
    // clicks on the safe slide button give true and then false, following the published state.
    EXPECT_EQ(performed(), (std::vector{EngineCommand::go(), EngineCommand::setHolding(true), EngineCommand::panic(),
                                        EngineCommand::setHolding(false)}));
    EXPECT_EQ(bar.panicButton().width(), 80);

    QRVNLive::ClearMenu clear(*model, 26);
    actionNamed(clear.menu(), "Fade out all sound")->trigger();
    actionNamed(clear.menu(), "Clear messages")->trigger();
    actionNamed(clear.menu(), "Clear everything")->trigger();
    // Each entry carries its own fade in seconds: 3 for the sound, 0.4 for the messages and 1 for
    // everything.
    EXPECT_EQ(lastThree(performed()),
              (std::vector{EngineCommand::clear(ClearTarget::music, 3.0), EngineCommand::clear(ClearTarget::messages, 0.4),
                           EngineCommand::clear(ClearTarget::everything, 1.0)}));
}

namespace {

Show showWithScreens() {
    auto show = showOf({namedCue("Opener")});
    // One screen on a display and one placeholder, so the route menu has a second screen to choose
    // beside the one that carries the program.
    setScreens(show, {screenOf("main", "Main", ScreenDestination::display("HDMI-1")),
                      screenOf("stage", "Stage", ScreenDestination::placeholder())});
    return show;
}

} // namespace

TEST_F(RailViewTest, RoutingIsOffInShowModeWhileIdentifyAndTestStayOn) {
    open(showWithScreens());
    EngineState state;
    state.programOutputID = "main";
    publish(state);
    QRVNLive::ProgramPanel panel(*model);
    panel.setFrame(true, 175.5);
    panel.setState(state);
    auto& menu = panel.routeMenu();
    EXPECT_TRUE(actionNamed(menu, "Route Main")->isEnabled());
    actionNamed(menu, "Stage")->trigger();
    // The command is only recorded and no new state is published, so Main is still the program
    // output and the next entry still reads "Identify Main".
    EXPECT_EQ(performed().back(), EngineCommand::selectProgramOutput("stage"));
    actionNamed(panel.routeMenu(), "Identify Main · 5 sec")->trigger();
    // Identifying goes straight to the outputs with the screen and the seconds, not through the
    // engine's commands, so it is looked for in `identified`.
    EXPECT_EQ(outputs().identified, (std::vector<std::pair<std::string, double>>{{"main", 5}}));

    model->setLocked(true);
    // The menu is asked for again after the lock, as its entries have to reflect the new mode.
    // Only the routing entry is off; identify, test and the settings entry still work.
    auto& locked = panel.routeMenu();
    EXPECT_FALSE(actionNamed(locked, "Route Main")->isEnabled());
    EXPECT_TRUE(actionNamed(locked, "Identify Main · 5 sec")->isEnabled());
    EXPECT_TRUE(actionNamed(locked, "Test Main")->isEnabled());
    actionNamed(locked, "Output settings…")->trigger();
    EXPECT_EQ(model->settingsRequest(), QRVNLive::SettingsPage::outputs);
}

// In a 340-point rail the program panel's name stays whole, never "PRO…", and a long output name
// beside it gives way.
TEST_F(RailViewTest, TheProgramPanelsNameStaysWholeAndALongOutputNameGivesWay) {
    open(showWithScreens());
    QRVNLive::ProgramPanel panel(*model);
    panel.setFrame(true, 175);
    EngineState state;
    state.programOutputSelection = "_program";
    // Much longer than "PROGRAM", so at 312 points title and name cannot share one row.
    state.programOutputName = "Composition preview";
    panel.setState(state);
    panel.resize(312, 300);
    panel.show();
    QApplication::processEvents();
    EXPECT_EQ(panel.title().shownLines(), QStringList{"PROGRAM"});
    // An equal pixel size shows that the title was not shrunk to make it fit. Whole lines alone
    // would not prove that.
    EXPECT_EQ(panel.title().shownFont().pixelSize(), panel.title().font().pixelSize());
    // The output's name gives way to a row of its own under the title, where it reads whole.
    EXPECT_TRUE(panel.routeBelowTitle());
    EXPECT_GE(panel.routeButton().width(), panel.routeButton().sizeHint().width());
    EXPECT_GT(panel.routeButton().geometry().top(), panel.title().geometry().bottom());
    EXPECT_LE(panel.routeButton().geometry().right(), panel.width());
    // With room beside the title it stays in the header.
    panel.resize(640, 300);
    // The layout has to run again after the resize, or the checks would still see the button in
    // the lower row.
    QApplication::processEvents();
    EXPECT_FALSE(panel.routeBelowTitle());
    EXPECT_LE(panel.routeButton().geometry().top(), panel.title().geometry().bottom());
}

TEST_F(RailViewTest, APatternSetElsewhereShowsWithinASecondAndReturnToLiveClearsIt) {
    open(showWithScreens());
    EngineState state;
    state.programOutputID = "main";
    publish(state);
    QRVNLive::ProgramPanel panel(*model);
    panel.resize(340, 300);
    panel.show();
    panel.setState(state);
    EXPECT_EQ(panel.stripText(), std::nullopt);

    // Written straight into the fake's map, so nothing tells the panel about it. It can find the
    // pattern only by asking, and one second of virtual time has to be enough for that.
    outputs().patterns["main"] = OutputTestPattern::colorBars;
    time.advance(1.0);
    EXPECT_EQ(panel.stripText(), "TEST · Color bars");
    QTest::mouseClick(&panel.returnToLive(), Qt::LeftButton);
    // Going back to live hands the outputs an empty pattern, which erases the entry. The strip
    // goes at once, with no time advanced.
    EXPECT_TRUE(outputs().patterns.empty());
    EXPECT_EQ(panel.stripText(), std::nullopt);

    // From the menu, at once.
    actionNamed(panel.routeMenu(), "Show white")->trigger();
    // The panel set this pattern itself, so the strip has to show it without waiting for the next
    // poll.
    EXPECT_EQ(panel.stripText(), "TEST · White");

    // No screen selected: the polling stops.
    state.programOutputID.reset();
    panel.setState(state);
    EXPECT_EQ(panel.stripText(), std::nullopt);
    // A poll that kept arming itself would leave work on the virtual clock, and it could not run
    // idle.
    time.runUntilIdle();
}

TEST_F(RailViewTest, TheBannerLowersThePictureNeverBelow32) {
    open(showWithScreens());
    EngineState state;
    state.programOutputID = "main";
    state.programCoveredByHolding = true;
    publish(state);
    QRVNLive::ProgramPanel panel(*model);
    panel.show();
    panel.setState(state);
    panel.setFrame(true, 175.5);
    EXPECT_TRUE(panel.showsBanner());
    // The banner takes about 30 points here: 175.5 comes down to 146.
    EXPECT_EQ(panel.picture().height(), 146);
    panel.setFrame(false, 56);
    // From 56 the same banner would leave about 26, so the floor of 32 decides.
    EXPECT_EQ(panel.picture().height(), 32);
    QTest::mouseClick(&panel.revealButton(), Qt::LeftButton);
    EXPECT_EQ(performed().back(), EngineCommand::setHolding(false));
    state.programCoveredByHolding = false;
    panel.setState(state);
    EXPECT_FALSE(panel.showsBanner());
    // With the banner gone the full 56 comes back from the last frame. The height is worked out
    // afresh and not kept from the lowered one.
    EXPECT_EQ(panel.picture().height(), 56);
}

TEST_F(RailViewTest, RowsKeepTheirWidgetAcrossPublishes) {
    open(showOf({namedCue("Walk-in loop")}));
    QRVNLive::RunningPanel panel(*model);
    EngineState state;
    panel.setState(state);
    EXPECT_TRUE(panel.showsNothingRunning());
    auto loop = runOf("Walk-in loop", UUID::random(), true);
    loop.elapsed = 3.2;
    // 205 seconds are 3 × 60 + 25, shown as "3:25". The elapsed 3.2 shows as "0:03".
    loop.duration = 205;
    auto other = runOf("Other");
    state.running = {loop, other};
    panel.setState(state);
    auto* row = panel.row(loop.id);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(panel.showsNothingRunning());
    EXPECT_EQ(row->stopButton().accessibleName(), "Stop Walk-in loop with a short fade");
    EXPECT_EQ(row->pauseButton().accessibleName(), "Pause Walk-in loop");
    EXPECT_EQ(row->positionText(), "0:03 / 3:25");

    // 62.7 shows as "1:02", so the part of a second is cut off; rounding would give "1:03".
    state.running[0].elapsed = 62.7;
    state.running[0].isPaused = true;
    state.running.pop_back();
    panel.setState(state);
    // The same pointer means the row was updated in place. A rebuilt row would lose a press or the
    // focus in the middle of a publish, while the row of the run that ended has to go.
    EXPECT_EQ(panel.row(loop.id), row);
    EXPECT_EQ(panel.row(other.id), nullptr);
    EXPECT_EQ(row->positionText(), "1:02 / 3:25");
    EXPECT_EQ(row->pauseButton().accessibleName(), "Resume Walk-in loop");

    QTest::mouseClick(&row->aheadButton(), Qt::LeftButton);
    QTest::mouseClick(&row->pauseButton(), Qt::LeftButton);
    QTest::mouseClick(&row->stopButton(), Qt::LeftButton);
    // Close to the beginning, so that the step back of 5 seconds would land at -1.8. The seek
    // recorded for it is 0.
    state.running[0].elapsed = 3.2;
    panel.setState(state);
    QTest::mouseClick(&row->backButton(), Qt::LeftButton);
    ASSERT_EQ(performed().size(), 4u);
    EXPECT_EQ(performed()[0].get<EngineCommand::Seek>()->runID, loop.id);
    // 62.7 plus the step of 5 is 67.7. The sum is a floating-point one, hence the tolerant
    // comparison.
    EXPECT_DOUBLE_EQ(performed()[0].get<EngineCommand::Seek>()->seconds, 67.7);
    // The published run is paused, so the same button that was named "Pause" sends a resume.
    EXPECT_EQ(performed()[1], EngineCommand::resume(loop.id));
    EXPECT_EQ(performed()[2], EngineCommand::stop(loop.id));
    EXPECT_EQ(performed()[3], EngineCommand::seek(loop.id, 0));

    // An elapsed time that is no number never becomes a seek.
    state.running[0].elapsed = std::numeric_limits<double>::quiet_NaN();
    panel.setState(state);
    QTest::mouseClick(&row->aheadButton(), Qt::LeftButton);
    // Still the four commands from before: the click was taken and sent nothing, while the text
    // falls back to dashes and keeps the known duration.
    EXPECT_EQ(performed().size(), 4u);
    EXPECT_EQ(row->positionText(), "--:-- / 3:25");
}

TEST_F(RailViewTest, RunningControlsFollowHoldAndPause) {
    open(showOf({}));
    QRVNLive::RunningControls controls(*model);
    controls.show();
    EngineState state;
    controls.setState(state);
    EXPECT_EQ(controls.countText(), "0");
    // With nothing running there is nothing to pause or resume.
    EXPECT_FALSE(controls.allButton().isEnabled());
    state.isHeld = true;
    state.heldCueIDs = {UUID::random(), UUID::random()};
    state.running = {runOf("A"), runOf("B")};
    // One paused run among two is enough to turn the button for all into "resume", as the recorded
    // command shows.
    state.running[1].isPaused = true;
    controls.setState(state);
    EXPECT_EQ(controls.countText(), "2");
    EXPECT_EQ(controls.holdText(), "2 WAITING FOR GO");
    QTest::mouseClick(&controls.allButton(), Qt::LeftButton);
    QTest::mouseClick(&controls.holdButton(), Qt::LeftButton);
    // The hold button sends a toggle and not a value, so it is the engine that decides what the
    // new state is.
    EXPECT_EQ(performed(), (std::vector{EngineCommand::resumeAll(), EngineCommand::toggleHold()}));
}

TEST_F(RailViewTest, TheHouseSliderStreamsOnlyWhatTheOperatorMoves) {
    open(showOf({}));
    QRVNLive::SoundPanel panel(*model);
    panel.resize(340, 200);
    panel.show();
    EngineState state;
    state.masterLevel = 0.4;
    panel.setState(state);
    // The slider counts in thousandths: a level of 0.4 is 400.
    EXPECT_EQ(panel.houseSlider().value(), 400);
    // Setting the slider from a published state must not come back as a command, or the engine's
    // own level would be sent to it again with each publish.
    EXPECT_TRUE(performed().empty());

    auto& slider = panel.houseSlider();
    // A drag as the hand makes it: press, two moves, release. Each move sends its level at once,
    // 500 as 0.5 and 600 as 0.6, and the release adds no third command.
    slider.setSliderDown(true);
    slider.setSliderPosition(500);
    slider.setSliderPosition(600);
    slider.setSliderDown(false);
    ASSERT_EQ(performed().size(), 2u);
    EXPECT_EQ(performed()[0], EngineCommand::setMasterLevel(0.5));
    EXPECT_EQ(performed()[1], EngineCommand::setMasterLevel(0.6));

    // Muted, talking over, music without a playlist.
    state.isMuted = true;
    state.isTalkingOver = true;
    NowPlayingMusic music;
    music.title = "Intro";
    state.music = music;
    // One publish changes three things, and each button has to turn round: mute offers unmuting,
    // talk over offers the music back, and the skip button goes because this music has no
    // playlist.
    panel.setState(state);
    EXPECT_EQ(panel.muteButton().accessibleName(), "Unmute the house");
    EXPECT_TRUE(panel.skipButton()->isHidden());
    EXPECT_EQ(panel.talkOverButton().text(), "Music back up");
    QTest::mouseClick(&panel.talkOverButton(), Qt::LeftButton);
    QTest::mouseClick(&panel.fadeButton(), Qt::LeftButton);
    QTest::mouseClick(&panel.muteButton(), Qt::LeftButton);
    // The click order is talk over, fade, mute, and the commands come in that order with the
    // values that undo the published state.
    EXPECT_EQ(lastThree(performed()),
              (std::vector{EngineCommand::setTalkOver(false), EngineCommand::clear(ClearTarget::music, 3.0),
                           EngineCommand::setMuted(false)}));

    // The meter follows the engine's level.
    outputs().setLevel(0.81);
    // `setLevel` calls its listeners directly, so the meter can be read right after it without
    // running the event loop.
    EXPECT_DOUBLE_EQ(panel.meter().level(), 0.81);
    EXPECT_EQ(panel.meter().accessibleDescription(), "81%");
}

TEST_F(RailViewTest, AMessageGoesAsTypedAndReturnSendsNothing) {
    open(showOf({}));
    QRVNLive::MessagePanel panel(*model);
    panel.show();
    auto& field = panel.field();
    EXPECT_FALSE(panel.toSpeaker().isEnabled());
    QTest::keyClicks(&field, " \t ");
    // Blanks alone do not count as a message, so there is nothing to send yet.
    EXPECT_FALSE(panel.toSpeaker().isEnabled());
    field.clear();
    QTest::keyClicks(&field, "  Wrap up  ");
    EXPECT_TRUE(panel.toSpeaker().isEnabled());
    QTest::keyClick(&field, Qt::Key_Return);
    // Return must neither send the text nor clear the field; sending takes a choice between
    // speaker and audience.
    EXPECT_TRUE(performed().empty());
    EXPECT_EQ(field.text(), "  Wrap up  ");
    QTest::mouseClick(&panel.toAudience(), Qt::LeftButton);
    ASSERT_EQ(performed().size(), 1u);
    // The blanks at both ends are sent along. They matter only for the question whether there is
    // anything to send.
    EXPECT_EQ(performed()[0], EngineCommand::sendMessage("  Wrap up  ", MessageTarget::audience));
    EXPECT_EQ(field.text(), "");
    // Sending empties the field, and an empty field turns the buttons off again, so a second click
    // cannot repeat the message.
    EXPECT_FALSE(panel.toAudience().isEnabled());

    EngineState state;
    state.stageMessage = "Speak up";
    state.audienceMessage = "Welcome";
    panel.setState(state);
    EXPECT_EQ(panel.speakerRow().text(), "Speak up");
    QTest::mouseClick(&panel.audienceRow().clearButton(), Qt::LeftButton);
    // The button only asks for the message to be cleared. The row goes when a published state no
    // longer holds the message, which the next lines show for the speaker's row.
    EXPECT_EQ(performed().back(), EngineCommand::clearMessage(MessageTarget::audience));
    state.stageMessage.reset();
    panel.setState(state);
    EXPECT_TRUE(panel.speakerRow().isHidden());
    EXPECT_FALSE(panel.audienceRow().isHidden());
}

TEST_F(RailViewTest, PositionSeeksOnceOnReleaseAndNeverOnAClick) {
    auto film = namedCue("Film", videoKind(UUID::random()));
    open(showOf({film}));
    auto run = runOf("Film", film.id, true);
    run.elapsed = 30;
    run.duration = 120;
    EngineState state;
    state.running = {run};
    state.programRunID = run.id;
    QRVNLive::ProgramTransportView view(*model);
    view.resize(320, 120);
    view.show();
    view.setState(state);
    ASSERT_EQ(view.row(), RailLogic::TransportRow::seekable);
    auto& slider = view.slider();
    EXPECT_FALSE(slider.isHidden());
    EXPECT_EQ(slider.accessibleName(), "Position in Film");
    // 30 of 120 seconds is a quarter of the way, so the knob stands at a quarter of the slider's
    // steps.
    EXPECT_EQ(slider.value(), RailLogic::sliderSteps / 4);

    // A click: pressed and released without moving.
    slider.setSliderDown(true);
    slider.setSliderDown(false);
    // The release seeks only if the knob was moved. Otherwise a click on the knob would send the
    // run back to where it stood a moment ago.
    EXPECT_TRUE(performed().empty());

    // A drag: many positions, one seek.
    slider.setSliderDown(true);
    slider.setSliderPosition(RailLogic::sliderSteps / 2);
    slider.setSliderPosition(RailLogic::sliderSteps * 3 / 4);
    // Moves during a drag send nothing, unlike those of the house slider; a seek for each one
    // would make the picture jump about.
    EXPECT_TRUE(performed().empty());
    slider.setSliderDown(false);
    ASSERT_EQ(performed().size(), 1u);
    // The last position counts: three quarters of 120 seconds is 90. The earlier stop at one half
    // leaves no trace.
    EXPECT_EQ(performed()[0], EngineCommand::seek(run.id, 90));

    // A step seeks elapsed ± 1 s at once, within the run.
    slider.triggerAction(QAbstractSlider::SliderSingleStepSub);
    // The step starts from the engine's elapsed time, 30, and not from the 90 just asked for,
    // because no state has been published since. One second back is 29.
    EXPECT_EQ(performed().back(), EngineCommand::seek(run.id, 29));
    EXPECT_EQ(performed().size(), 2u);
    // An assistive increment sets a value: one step up, the knob stays with the engine.
    slider.setValue(RailLogic::sliderSteps);
    // A value set from outside, even the slider's maximum, counts as a single step up from 30, so
    // the seek goes to 31 and not to 120.
    EXPECT_EQ(performed().back(), EngineCommand::seek(run.id, 31));
    EXPECT_EQ(performed().size(), 3u);
    // The knob goes back to a quarter, since the engine still reports 30 seconds. It may move on
    // only with a new state.
    EXPECT_EQ(slider.value(), RailLogic::sliderSteps / 4);
    QTest::mouseClick(&view.leadButton(), Qt::LeftButton);
    EXPECT_EQ(performed().back(), EngineCommand::seek(run.id, 0));
    EXPECT_EQ(view.leadButton().accessibleName(), "Back to the beginning of Film");
    EXPECT_EQ(view.rowText(), "0:30 / 2:00");

    // The chosen run stays until it ends.
    view.choose(run.id);
    state.running.push_back(runOf("Other"));
    view.setState(state);
    // Another run arriving must not take over the row that the operator chose.
    EXPECT_EQ(view.chosenRunID(), run.id);
    state.running.erase(state.running.begin());
    view.setState(state);
    // Once the chosen run has ended the choice is dropped. `programRunID` still names the ended
    // run and "Other" is not on the program, so the label says that nothing is there.
    EXPECT_EQ(view.chosenRunID(), std::nullopt);
    EXPECT_EQ(view.label(), "Nothing on Program");
}

// The Next picture is scaled once per picture and band size, never per paint, and a large one
// off the main thread: until its copy lands the cue's name stands in.
TEST_F(RailViewTest, TheNextPictureIsScaledOncePerSizeAndALargeOneOffTheMainThread) {
    const auto logo = namedCue("Logo", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
    open(showOf({logo}));
    QRVNLive::PreviewPanel panel(*model);
    panel.setFrame(false, 84);
    panel.resize(300, 130);
    panel.show();
    EngineState state;
    state.nextCueID = logo.id;
    publish(state);
    panel.setState(state);
    // The publish and the `setState` carry the same next cue and together may cause only one
    // look-up.
    ASSERT_EQ(outputs().lookups.size(), 1u);

    struct Case {
        const char* name;
        QSize size;
        bool scaledAtOnce;
    };
    // The small picture is to be scaled within the paint, the large one on another thread.
    // `scaledAtOnce` is what the counter has to show right after the first paint.
    for (const Case& test : {Case{"small", {320, 180}, true}, Case{"large", {2400, 1350}, false}}) {
        SCOPED_TRACE(test.name);
        QImage picture(test.size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        {
            // The painter lives in a block of its own because it has to be finished before the
            // picture is used. The left half stays red and the right half turns blue, which shows
            // later whether the picture stands in the middle.
            QPainter right(&picture);
            right.fillRect(QRect(test.size.width() / 2, 0, test.size.width() / 2, test.size.height()),
                           Qt::blue);
        }
        auto& scaled = panel.scaledStandby();
        const auto before = scaled.scalings();
        outputs().lookups.back().done(picture);
        panel.band().grab();
        // Counted right after the paint. For the large picture the count must not have moved yet,
        // as its copy is still to come from the other thread.
        EXPECT_EQ(scaled.scalings(), before + (test.scaledAtOnce ? 1 : 0)) << "scaled on the main thread";
        // Waits for the copy in work; the events processed after it let the panel take it over.
        scaled.finish();
        QCoreApplication::processEvents();
        const auto band = [&] { return panel.band().grab().toImage(); };
        const QImage shown = band();
        const int middle = shown.height() / 2;
        // Twenty pixels to either side of the middle: red on the left and blue on the right means
        // that the picture is centred and not mirrored.
        EXPECT_EQ(shown.pixelColor(shown.width() / 2 - 20, middle), QColor(Qt::red));
        EXPECT_EQ(shown.pixelColor(shown.width() / 2 + 20, middle), QColor(Qt::blue));
        for (int paint = 0; paint < 3; ++paint)
            panel.band().grab();
        EXPECT_EQ(scaled.scalings(), before + 1) << "a paint scaled the picture again";

        // A larger band gets a copy of its own size.
        panel.setFrame(true, 120);
        panel.resize(400, 180);
        // Runs only the layout requests, so that the band gets its new size without other events
        // being handled in between.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        panel.band().grab();
        // A paint asks for the copy at the new size and `finish` waits for it. The paint after it
        // has to use that copy, so both cases come to exactly one more scaling.
        scaled.finish();
        panel.band().grab();
        EXPECT_EQ(scaled.scalings(), before + 2);
        const QImage larger = band();
        EXPECT_EQ(larger.pixelColor(larger.width() / 2 + 20, larger.height() / 2), QColor(Qt::blue));
        panel.setFrame(false, 84);
        panel.resize(300, 130);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The next picture comes with an edit of the cue.
        auto edited = *model->currentShow()->cue(logo.id);
        edited.name += " again";
        // The edit drops the old picture and asks for a new one, so `lookups.back()` in the next
        // round is an open look-up and not the one already answered. The frame is put back to its
        // first size for the same reason: both rounds start alike.
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(edited)));
    }
}

TEST_F(RailViewTest, TheNextPictureIsNeverAnOldOneAndAnEditRefreshesIt) {
    auto first = namedCue("Logo", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
    auto second = namedCue("Poster", CueKind::image(ImageCue(UUID::random(), LayerKind::media, 0)));
    open(showOf({first, second}));
    QRVNLive::PreviewPanel panel(*model);
    panel.setFrame(false, 84);
    panel.show();
    EngineState state;
    state.nextCueID = first.id;
    publish(state);
    panel.setState(state);
    ASSERT_EQ(outputs().lookups.size(), 1u);
    state.nextCueID = second.id;
    panel.setState(state);
    // A new next cue is asked for at once, although the first look-up is still unanswered. Both
    // are now open and can be answered in either order.
    ASSERT_EQ(outputs().lookups.size(), 2u);
    QImage red(16, 9, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue = red;
    blue.fill(Qt::blue);
    // The first answer comes late, after the second.
    outputs().lookups[1].done(blue);
    // Answers are matched to the cue that was asked for and not to the order in which they come:
    // the late red one belongs to a cue that is no longer next.
    outputs().lookups[0].done(red);
    ASSERT_TRUE(panel.standby());
    EXPECT_EQ(panel.standby()->pixelColor(0, 0), QColor(Qt::blue));

    // Editing the Next cue asks again and drops the old picture.
    auto edited = *model->currentShow()->cue(second.id);
    edited.name = "Poster B";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(edited)));
    EXPECT_EQ(outputs().lookups.size(), 3u);
    // Gone before the answer comes. Keeping it would show the cue as it was before the edit.
    EXPECT_FALSE(panel.standby());
    outputs().lookups[2].done(red);
    EXPECT_EQ(panel.standby()->pixelColor(0, 0), QColor(Qt::red));

    // A new show's engine is asked afresh; the old engine's late answer is dropped.
    state.nextCueID = first.id;
    panel.setState(state);
    // This reference stays good after the next `open`, because `railEngines` keeps the old engine
    // alive.
    auto& oldOutputs = outputs();
    ASSERT_EQ(oldOutputs.lookups.size(), 4u);
    open(showOf({first, second}));
    publish(state);
    panel.setState(state);
    // The cue is the same as before, but the look-ups belong to an engine, so the new one has to
    // be asked itself.
    ASSERT_EQ(outputs().lookups.size(), 1u);
    oldOutputs.lookups[3].done(red);
    // The answer is for the right cue but comes from the engine of the show before, so it must not
    // be shown.
    EXPECT_FALSE(panel.standby());
    outputs().lookups[0].done(blue);
    EXPECT_EQ(panel.standby()->pixelColor(0, 0), QColor(Qt::blue));

    // Tabs.
    EXPECT_EQ(panel.stageTabTitle(), "Stage");
    EXPECT_FALSE(panel.showsRoutingMenu());
    QTest::mouseClick(&panel.stageTab(), Qt::LeftButton);
    // The choice of tab is kept in the model and not in the panel alone.
    EXPECT_TRUE(model->previewShowsSpeaker());
    EXPECT_TRUE(panel.showsRoutingMenu());
    EXPECT_EQ(panel.band().toolTip(), "The current Stage Display picture; use its routing menu to choose where it goes");
    EXPECT_EQ(panel.stageTab().accessibleName(), "Stage Display");
}

// The program header keeps its own title whole (never "PRO…") in a narrow rail and gives the
// output's name the room there is.
TEST_F(RailViewTest, TheProgramHeaderKeepsItsTitleWholeAndGivesTheOutputNameTheRoomThereIs) {
    open(showOf({}));
    EngineState state;
    state.programOutputName = "Composition preview — no output";
    QRVNLive::ProgramPanel panel(*model);
    panel.setState(state);
    panel.show();
    for (const bool large : {true, false}) {
        for (const int width : {280, 330, 412}) {
            SCOPED_TRACE(std::to_string(width) + (large ? " large" : " small"));
            panel.setFrame(large, 120);
            // The widths run from narrow to roomy, and each is tried in the large and the small
            // frame, since the header has to give the same guarantees in both.
            panel.resize(width, 260);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            EXPECT_EQ(panel.title().shownLines(), QStringList{"PROGRAM"});
            EXPECT_LE(panel.routeButton().geometry().right(), panel.width());
            // The name is shortened only when no room stands empty between the title and the buttons.
            const int gap = panel.previewButton().x() - panel.title().geometry().right();
            // Either the name has its full width or at most 10 points stand free between the title
            // and the preview button. A larger gap beside a shortened name would be room wasted.
            EXPECT_TRUE(panel.routeButton().width() >= panel.routeButton().sizeHint().width() || gap <= 10) << gap;
        }
    }
}

// The small slot's state line shows whole, never cut ("Fire a timer cue to start …").
TEST_F(RailViewTest, TheTimerStateLineShowsWholeInTheSmallSlot) {
    open(showOf({}));
    QRVNLive::OperatorRail rail(*model);
    rail.show();
    // No timer in the state, which is what brings up the line that invites the operator to start
    // one.
    publish(EngineState{});
    for (const int width : {360, 400, 440}) {
        rail.resize(width, 860);
        QApplication::processEvents();
        auto* panel = dynamic_cast<QRVNLive::TimerPanel*>(rail.slot(2).content());
        ASSERT_NE(panel, nullptr);
        // One line with the whole text shows that it was neither wrapped nor cut.
        EXPECT_EQ(panel->detail().shownLines(), QStringList{"Fire a timer cue to start one"})
            << "a line " << panel->detail().width() << " wide in a rail " << width << " wide";
    }
}

TEST_F(RailViewTest, TheTimerPanelsButtonsWaitForATimer) {
    open(showOf({}));
    QRVNLive::TimerPanel panel(*model);
    panel.setFrame(false, 87.5);
    panel.show();
    EngineState state;
    panel.setState(state);
    // Without a timer there is nothing the four buttons could act on, so none of them may be
    // pressed.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(panel.button(i).isEnabled()) << i;
    }
    state.timer = TimerState{};
    state.timer->value = 300;
    state.timer->total = 300;
    state.timer->isPaused = true;
    panel.setState(state);
    EXPECT_TRUE(panel.face().compact);
    // The third button follows the pause: with the timer paused it is named "Continue". It still
    // sends a toggle, as the list below shows.
    EXPECT_EQ(panel.button(2).accessibleName(), "Continue");
    for (int i = 0; i < 4; ++i) {
        QTest::mouseClick(&panel.button(i), Qt::LeftButton);
    }
    // From left to right: a minute less, a minute more, pause or go on, and reset. The steps are
    // in seconds, and no button sends twice.
    EXPECT_EQ(performed(), (std::vector{EngineCommand::adjustTimer(-60), EngineCommand::adjustTimer(60),
                                        EngineCommand::toggleTimerPause(), EngineCommand::resetTimer()}));
}

// The running rows stand 4 points apart with nothing between them, however runs come and go, and
// each name stands 7 points clear of its dot (the dot's spacer takes none of the row's spacing).
TEST_F(RailViewTest, RunningRowsStackWithoutGapsAndNamesStandClearOfTheirDots) {
    open(showOf({}));
    QRVNLive::OperatorRail rail(*model);
    rail.resize(441, 790);
    rail.show();
    // Hides the fixture's helper of the same name in this test and gives the runs a kind label.
    const auto runOf = [](const char* name) {
        QRVNLiveModel::RunningCue run;
        run.id = UUID::random();
        run.cueID = UUID::random();
        run.name = name;
        run.kindLabel = "Video";
        return run;
    };
    EngineState state;
    const auto check = [&](const std::string& step) {
        publish(state);
        // New rows show in the next turn, and the layout follows them.
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        auto& panel = rail.runningPanel();
        // The first row starts 6 points down, the inset at the top of the panel.
        int top = 6;
        for (const auto& run : state.running) {
            auto* row = panel.row(run.id);
            ASSERT_NE(row, nullptr) << step;
            EXPECT_EQ(row->geometry().top(), top) << step << " " << run.name;
            EXPECT_EQ(row->nameLine().geometry().left(), 14) << step << " " << run.name;
            // `bottom()` of a QRect is its last row, so 1 leads to the first free point and 4 more
            // are the gap. A row 20 high at 6 ends at 25, and the next one has to start at 30.
            top = row->geometry().bottom() + 1 + 4;
        }
        // Takes off the gap added after the last row and adds the inset at the bottom. One row 20
        // high makes a panel of 32: 30 - 4 + 6. With spacers left over from ended rows the panel
        // would be higher.
        EXPECT_EQ(panel.height(), top - 4 + 6) << step;
    };
    state.running = {runOf("Walk-on — Ines"), runOf("Lower third — Ines Dralow"), runOf("Keynote deck")};
    check("three");
    // Taking out the middle run shows whether the third row moves up or a hole stays behind.
    state.running.erase(state.running.begin() + 1);
    check("the middle one ended");
    state.running.push_back(runOf("Speaker timer"));
    state.running[0].isPaused = true;
    // Pausing a run and letting it seek changes what its row offers. The check reads each row's
    // own bottom edge, so the rows may differ in height.
    state.running[0].canSeek = true;
    check("one more, the first paused");
}

// In Present at the smallest window the program picture gives way where the rail is too short for
// it: the column stays within the rail, and the transport row never covers the picture's bottom
// edge.
TEST_F(RailViewTest, TheProgramPictureGivesWayWhereTheRailIsTooShortForIt) {
    open(showOf({}));
    model->setCenter(CenterView::present);
    for (const QSize size : {QSize(340, 500), QSize(340, 560), QSize(440, 860)}) {
        SCOPED_TRACE(size.height());
        // Inside the main window the rail gets the height there is, even below its own minimum.
        QWidget host;
        // A top-level window would be held to the rail's minimum height, so a host gives it the
        // small sizes directly.
        host.resize(size);
        QRVNLive::OperatorRail rail(*model, &host);
        rail.setGeometry(QRect(QPoint(), size));
        host.show();
        QRVNLive::Testing::letLayoutsSettle();
        auto* program = dynamic_cast<QRVNLive::ProgramPanel*>(rail.slot(0).content());
        ASSERT_NE(program, nullptr);
        // The minimum of the layout has to fit the height there is, or parts would be laid over
        // each other or outside the rail.
        EXPECT_LE(rail.layout()->minimumSize().height(), rail.height());
        // Picture and transport row are mapped to the rail because their own positions count from
        // different parents. Mapping the full height gives the first point below the picture, so
        // the two may touch.
        const int pictureBottom = program->picture().mapTo(&rail, QPoint(0, program->picture().height())).y();
        const int transportTop = program->transport().mapTo(&rail, QPoint()).y();
        EXPECT_LE(pictureBottom, transportTop);
        const double rule = QRVNLive::RailLogic::pictureHeights(rail.width(), rail.height(), CenterView::present).large;
        // Only the tallest size has the room for the height that the rule asks for. At 500 and 560
        // points the picture may come out lower, so there only the order of the edges is checked.
        if (size.height() == 860) {
            EXPECT_EQ(program->picture().height(), int(std::round(rule))) << "the rule holds where it fits";
        }
    }
}

// Four runs arriving at once make the scrolled column taller; no panel in it may be squeezed
// below its own height, or rows, sound and messages are drawn over each other.
TEST_F(RailViewTest, RunsArrivingAtOnceGrowTheScrolledColumnInsteadOfSqueezingIt) {
    open(showOf({}));
    QRVNLive::OperatorRail rail(*model);
    rail.resize(441, 790);
    rail.show();
    QApplication::processEvents();
    EngineState state;
    // All four go into one state, so the column has to grow in a single step and not row by row.
    for (const char* name : {"Walk-on — Ines", "Lower third — Ines Dralow", "Keynote deck", "Speaker timer"}) {
        QRVNLiveModel::RunningCue run;
        run.id = UUID::random();
        run.cueID = UUID::random();
        run.name = name;
        run.kindLabel = "Video";
        state.running.push_back(run);
    }
    state.stageMessage = "Wrap up in 2 minutes";
    publish(state);
    QApplication::processEvents();
    QWidget* column = rail.scrollArea().widget();
    // The column has to be at least as high as it needs; what does not fit in the rail is left to
    // the scrolling.
    EXPECT_GE(column->height(), column->minimumSizeHint().height());
    for (QWidget* panel : std::initializer_list<QWidget*>{&rail.runningPanel(), &rail.messagePanel()}) {
        // Checked for each panel too, since a column high enough in all could still give one of
        // them too little.
        EXPECT_GE(panel->height(), panel->layout()->minimumSize().height()) << panel->metaObject()->className();
    }
    auto& messages = rail.messagePanel();
    EXPECT_LE(messages.field().geometry().bottom(), messages.toSpeaker().parentWidget()->geometry().top());
}

// In the main window's rail (about 440 points wide) the speaker timer's small slot shows its
// figures whole, never "19:…": they shrink to fit, never cut.
TEST_F(RailViewTest, TheTimerFiguresShowWholeInTheMainWindowsSmallSlot) {
    open(showOf({}));
    QRVNLive::OperatorRail rail(*model);
    rail.show();
    EngineState state;
    state.timer = TimerState{};
    state.timer->name = "Speaker timer";
    state.timer->total = 1200;
    // Tries every width from 420 to 460, because text that fits at one width can be cut a single
    // point below it.
    for (int railWidth = 420; railWidth <= 460; ++railWidth) {
        rail.resize(railWidth, 790);
        // A value with a fraction, a full twenty minutes, one beyond an hour (3725 is 1 hour, 2
        // minutes and 5 seconds) and one below zero, so figures of different lengths are tried.
        for (const double value : {1198.5, 1200.0, 3725.0, -1.0}) {
            state.timer->value = value;
            publish(state);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            auto* panel = dynamic_cast<QRVNLive::TimerPanel*>(rail.slot(2).content());
            ASSERT_NE(panel, nullptr);
            const auto& figures = panel->figures();
            // The shown line has to equal the full text, so both a cut and a wrap onto a second
            // line would fail.
            EXPECT_EQ(figures.shownLines(), QStringList{figures.text()})
                << value << " in a rail " << railWidth << " wide, figures " << figures.width() << " wide";
        }
    }
}

namespace {

QColor centre(QWidget& widget) {
    // A grab paints the widget anew, so this reads what the paint shows now and not what a picture
    // in memory holds.
    const auto image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}

QRVNShowStage::OutputScene sceneOf(QRVNShowStage::SceneColor background, std::vector<QRVNShowStage::SceneLayer> layers = {}) {
    QRVNShowStage::OutputScene scene;
    scene.background = background;
    scene.layers = std::move(layers);
    return scene;
}

} // namespace

TEST_F(RailViewTest, TheMonitorIsBlackUntilFedAndPaintsWhatItIsGiven) {
    QRVNLive::MonitorView monitor(time.clock());
    monitor.resize(160, 90);
    monitor.show();
    // With no scene yet the monitor shows black instead of whatever lies behind it, and counts no
    // scene as shown.
    EXPECT_EQ(centre(monitor), QColor(Qt::black));
    EXPECT_EQ(monitor.shownScene(), 0u);

    // A green still on the right half, no video surfaces.
    QImage green(32, 32, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The rectangle is in fractions of the picture: it starts halfway across and is half as wide,
    // so it covers the right half at any size.
    QRVNShowStage::SceneLayer still(UUID::random(), QRVNShowStage::SceneContent::still(QRVNShowStage::StillImage::make(UUID::random(), green)),
                                    {0.5, 0, 0.5, 1}, QRVNShowStage::SceneScaling::stretch, 1, 0, 0, std::nullopt);
    monitor.apply(sceneOf({1, 0, 0, 1}, {still}), {});
    // The picture is composed on another thread, so the pixels may be read only once it is
    // finished.
    monitor.waitForPicture();
    EXPECT_EQ(monitor.shownScene(), 1u);
    auto picture = monitor.grab().toImage();
    // In a picture 160 wide the halves meet at 80: 40 lies on the red background and 120 on the
    // green still.
    EXPECT_EQ(picture.pixelColor(40, 45), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(120, 45), QColor(Qt::green));
    // A resize places the layers again, before any new scene, in a picture of the new size.
    monitor.resize(320, 90);
    // No new scene is handed in, so the monitor has to compose the one it holds once more.
    monitor.waitForPicture();
    EXPECT_EQ(monitor.picture().size(), QSize(320, 90) * monitor.devicePixelRatio());
    picture = monitor.grab().toImage();
    // The halves now meet at 160, so 120 has gone from green to red. A picture merely shown at its
    // old place would still be green there.
    EXPECT_EQ(picture.pixelColor(120, 45), QColor(Qt::red));
    EXPECT_EQ(picture.pixelColor(240, 45), QColor(Qt::green));
    monitor.apply(sceneOf({0, 0, 1, 1}), {});
    monitor.waitForPicture();
    // The count goes up with scenes and not with pictures: the resize composed again but left it
    // at 1.
    EXPECT_EQ(monitor.shownScene(), 2u);
    EXPECT_EQ(centre(monitor), QColor(Qt::blue));
}

TEST_F(RailViewTest, TheProgramMonitorRegistersOnceAndGoesWithItsPanel) {
    auto show = showWithScreens();
    open(show);
    outputs().scene = sceneOf({0, 0, 1, 1});
    EngineState state;
    state.programOutputID = "main";
    {
        QRVNLive::ProgramPanel panel(*model);
        panel.show();
        panel.setState(state);
        // The same state again must not register the monitor a second time.
        panel.setState(state);
        EXPECT_EQ(outputs().livingMirrors(), 1u);
        ASSERT_NE(panel.monitor(), nullptr);
        panel.monitor()->resize(160, 90);
        panel.monitor()->waitForPicture();
        // Blue was put into the outputs before the panel existed and `draw` has not been called,
        // so this picture comes from the registration itself.
        EXPECT_EQ(centre(*panel.monitor()), QColor(Qt::blue));
        outputs().scene = sceneOf({1, 0, 0, 1});
        outputs().draw();
        panel.monitor()->waitForPicture();
        EXPECT_EQ(centre(*panel.monitor()), QColor(Qt::red));
    }
    // The panel was destroyed at the end of the block, which empties the owner's pointer, and the
    // entry is dropped when the mirrors are counted. The outputs must hold nothing that points
    // into a dead panel.
    EXPECT_EQ(outputs().livingMirrors(), 0u);
}

namespace {

// A video picture that counts its readers: the main thread's reads apart, and the others' held
// at a gate the test opens.
class GatedFrames final : public QRVNShowStage::VideoFrameSource {
public:
    explicit GatedFrames(QColor colour, bool open = true)
        : picture_(64, 36, QImage::Format_RGB32), open_(open) {
        picture_.fill(colour);
    }
    // Each read is counted under the lock. Reads from other threads then wait until the gate is
    // open, while reads from the main thread return at once.
    QImage currentFrame() const override {
        std::unique_lock lock(lock_);
        // The main thread must not wait here: it is the one that opens the gate, so it would wait
        // for itself. Its reads are counted apart, so the tests can require that there are none.
        if (QThread::currentThread() == qApp->thread()) {
            ++mainThreadReads_;
            return picture_;
        }
        ++reads_;
        // The read is announced before the wait, so `waitForReads` can return while the reader is
        // still held. The wait gives up the lock, which lets `open` and the counters go on.
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return picture_;
    }
    void open() {
        std::lock_guard lock(lock_);
        // The gate stays open from here on: readers already held go on, and later ones do not
        // wait.
        open_ = true;
        changed_.notify_all();
    }
    // Blocks the calling thread until the other threads have read `count` pictures in all.
    void waitForReads(int count) const {
        std::unique_lock lock(lock_);
        changed_.wait(lock, [&] { return reads_ >= count; });
    }
    int reads() const {
        std::lock_guard lock(lock_);
        return reads_;
    }
    int mainThreadReads() const {
        std::lock_guard lock(lock_);
        return mainThreadReads_;
    }

private:
    QImage picture_;
    mutable std::mutex lock_;
    // Serves both directions: a reader waits on it for the gate and a test waits on it for reads.
    // That is why `notify_all` is used: waking a single thread could pick the wrong one.
    mutable std::condition_variable changed_;
    mutable int reads_ = 0;
    mutable int mainThreadReads_ = 0;
    bool open_;
};

QRVNShowStage::SceneLayer videoLayer(const UUID& surfaceID) {
    return QRVNShowStage::SceneLayer(UUID::random(), QRVNShowStage::SceneContent::video(surfaceID),
                                     QRVNShowStage::SceneRect::full, QRVNShowStage::SceneScaling::stretch, 1,
                                     0, 0, std::nullopt);
}

} // namespace

// The monitor's paint composes nothing: while its worker is held inside a frame, every paint
// shows the last finished picture and reads no video; the new one shows once the worker is let go.
TEST_F(RailViewTest, TheMonitorsPaintShowsTheLastFinishedPictureAndComposesNothing) {
    QRVNLive::MonitorView monitor(time.clock());
    monitor.resize(160, 90);
    monitor.show();
    monitor.apply(sceneOf({1, 0, 0, 1}), {});
    monitor.waitForPicture();
    // The count to compare with later, taken when the red picture is finished and shown.
    const auto composed = monitor.composedPictures();

    const UUID surfaceID = UUID::random();
    auto video = std::make_shared<GatedFrames>(Qt::green, false);
    // The surface map leads from the layer's ID to the closed gate, so composing this scene stops
    // as soon as it reads the video.
    monitor.apply(sceneOf({0, 0, 1, 1}, {videoLayer(surfaceID)}), {{surfaceID, video}});
    // From here on the worker is known to be inside the frame. Without this wait the paints below
    // might run before it had even begun and prove nothing.
    video->waitForReads(1);
    for (int paint = 0; paint < 3; ++paint) {
        // `repaint` paints at once instead of leaving it to the event loop. If the paint waited
        // for the worker, the test would hang here, since the gate opens only further down.
        monitor.repaint();
        EXPECT_EQ(centre(monitor), QColor(Qt::red)) << "paint " << paint;
    }
    EXPECT_EQ(monitor.composedPictures(), composed);
    // The blue scene has been handed in but not finished, so the count still stands at the red
    // one.
    EXPECT_EQ(monitor.shownScene(), 1u);

    // Opened before the wait for the picture, which could not end while the worker is held.
    video->open();
    monitor.waitForPicture();
    EXPECT_EQ(monitor.shownScene(), 2u);
    EXPECT_EQ(centre(monitor), QColor(Qt::green));
    EXPECT_EQ(video->mainThreadReads(), 0) << "the video was read on the main thread";
}

// A main thread held as by a long edit stops nothing: the worker goes on composing the playing
// video meanwhile, and the first turn of the main thread afterwards shows its latest picture.
TEST_F(RailViewTest, AHeldMainThreadDoesNotStopTheMonitorComposing) {
    QRVNLive::MonitorView monitor(time.clock());
    monitor.resize(160, 90);
    monitor.show();
    const UUID surfaceID = UUID::random();
    // The gate is open from the start, so the worker's reads are counted but not held up.
    auto video = std::make_shared<GatedFrames>(Qt::green);
    monitor.apply(sceneOf({0, 0, 1, 1}, {videoLayer(surfaceID)}), {{surfaceID, video}});
    monitor.waitForPicture();
    const auto composed = monitor.composedPictures();
    const int reads = video->reads();

    // No event of the main thread runs while it waits here.
    video->waitForReads(reads + 6);
    // A read may be counted before its picture is finished, so six more reads prove only five more
    // pictures.
    EXPECT_GE(monitor.composedPictures(), composed + 5);
    // Composing went on while nothing new was shown, because showing a picture needs the main
    // thread.
    EXPECT_EQ(monitor.shownScene(), 1u);

    // The spy goes on after the held stretch, so it counts just what the next turn of the main
    // thread shows.
    QSignalSpy shown(&monitor, &QRVNLive::MonitorView::pictureShown);
    QCoreApplication::processEvents();
    EXPECT_GE(shown.count(), 1);
    EXPECT_EQ(centre(monitor), QColor(Qt::green));
    EXPECT_EQ(video->mainThreadReads(), 0);
}

TEST_F(RailViewTest, EveryIconButtonIsNamedByItsHelp) {
    open(showWithScreens());
    QRVNLive::OperatorRail rail(*model);
    QRVNLive::TransportBar bar(*model, QRVNLive::TransportBar::Form::wide);
    EngineState state;
    // The state holds one of each thing that brings up icon buttons: a running row, music, a
    // message and a timer.
    state.running = {runOf("Film", UUID::random(), true)};
    state.music = NowPlayingMusic{};
    state.stageMessage = "Hi";
    state.timer = TimerState{};
    publish(state);
    int seen = 0;
    for (QWidget* root : {static_cast<QWidget*>(&rail), static_cast<QWidget*>(&bar)}) {
        for (auto* button : root->findChildren<QRVNLive::IconButton*>()) {
            // Asks whether the button would be seen if its root were shown, because neither root
            // is shown in this test.
            if (!button->isVisibleTo(root)) {
                continue;
            }
            EXPECT_FALSE(button->accessibleName().isEmpty());
            // Qt may read a tool tip as rich text, so the name is escaped: a cue called "A & B"
            // has "&amp;" in the tip and still reads as typed.
            EXPECT_EQ(button->toolTip(), button->accessibleName().toHtmlEscaped());
            ++seen;
        }
    }
    EXPECT_GE(seen, 9); // preview window, four timer buttons, a row's stop and pause, mute, a message's clear
}

namespace {

// The rail and the bar in a main window, with the operator key map on the application.
class RailKeysTest : public RailViewTest {
protected:
    void SetUp() override {
        RailViewTest::SetUp();
        window.setObjectName("main");
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* column = new QVBoxLayout(&window);
        // The window is the parent of the three widgets and deletes them, so the fixture keeps
        // plain pointers to them.
        bar = new QRVNLive::TransportBar(*model, QRVNLive::TransportBar::Form::wide, &window);
        clear = new QRVNLive::ClearMenu(*model, 26, &window);
        rail = new QRVNLive::OperatorRail(*model, &window);
        column->addWidget(bar);
        column->addWidget(clear);
        column->addWidget(rail, 1);
        window.resize(440, 1100);
        keys = std::make_unique<QRVNLive::OperatorKeyFilter>(*model);
        // Set on the application, the filter sees a key before the focused widget does. That is
        // what lets Space mean GO instead of pressing a button.
        qApp->installEventFilter(keys.get());
    }
    void TearDown() override {
        // Taken off before the base tears down, since the filter works on the model.
        qApp->removeEventFilter(keys.get());
        RailViewTest::TearDown();
    }
    void showWindow() {
        window.show();
        window.activateWindow();
        // Keyboard focus is given only in an active window, so the tests wait for that before they
        // set it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    QRVNLive::TransportBar* bar = nullptr;
    QRVNLive::ClearMenu* clear = nullptr;
    QRVNLive::OperatorRail* rail = nullptr;
    std::unique_ptr<QRVNLive::OperatorKeyFilter> keys;
};

TEST_F(RailKeysTest, SpaceOnAFocusedClearOrStopButtonIsOneGoAndPressesNothing) {
    auto film = namedCue("Film");
    open(showOf({film, namedCue("Next")}));
    EngineState state;
    state.running = {runOf("Film", film.id, true)};
    publish(state);
    showWindow();
    auto* row = rail->runningPanel().row(state.running[0].id);
    ASSERT_NE(row, nullptr);
    for (QWidget* focused : {static_cast<QWidget*>(&clear->button()), static_cast<QWidget*>(&row->stopButton())}) {
        const auto before = performed().size();
        focused->setFocus(Qt::TabFocusReason);
        // Without the focus the key would prove nothing about a focused button, so the test stops
        // here in that case.
        ASSERT_TRUE(focused->hasFocus()) << focused->accessibleName().toStdString();
        QTest::keyClick(focused, Qt::Key_Space);
        // Exactly one more command: if the stop button had also been pressed, its stop would stand
        // beside the GO.
        ASSERT_EQ(performed().size(), before + 1) << focused->accessibleName().toStdString();
        EXPECT_EQ(performed().back(), EngineCommand::go());
        EXPECT_FALSE(clear->menu().isVisible());
    }
}

TEST_F(RailKeysTest, TabReachesEveryControlAndEachShowsItsFocus) {
    open(showWithScreens());
    EngineState state;
    state.running = {runOf("Film", UUID::random(), true)};
    state.stageMessage = "Hi";
    state.timer = TimerState{};
    publish(state);
    showWindow();
    std::set<QWidget*> expected;
    for (auto* widget : window.findChildren<QWidget*>()) {
        // Collects what Tab should reach: visible, enabled and open to Tab focus. Widgets with a
        // focus proxy pass the focus on to another, and scroll areas and scroll bars are no
        // controls of their own.
        if (widget->isVisibleTo(&window) && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) &&
            !widget->focusProxy() && !qobject_cast<QScrollArea*>(widget) && !qobject_cast<QScrollBar*>(widget)) {
            expected.insert(widget);
        }
    }
    // Guards against a pass with nothing to check, should the filter above let too little through.
    ASSERT_GE(expected.size(), 10u);
    QWidget* first = bar->findChildren<QWidget*>().front();
    first->setFocus(Qt::TabFocusReason);
    std::set<QWidget*> reached;
    QWidget* start = QApplication::focusWidget();
    ASSERT_NE(start, nullptr);
    // The limit ends the walk if Tab gets caught in a ring that does not lead back to the start.
    for (int step = 0; step < 200; ++step) {
        QWidget* focused = QApplication::focusWidget();
        reached.insert(focused);
        // The mark is drawn: the control looks different once focus has left it.
        const QImage withFocus = focused->grab().toImage();
        QTest::keyClick(focused, Qt::Key_Tab);
        QWidget* next = QApplication::focusWidget();
        // Compared only when the focus has moved and the widget is one of the expected controls.
        // Line edits are left out of the picture check but still have to be reached.
        if (next != focused && expected.count(focused) > 0 && !qobject_cast<QLineEdit*>(focused)) {
            EXPECT_NE(focused->grab().toImage(), withFocus)
                << "no focus mark on " << focused->metaObject()->className() << " " << focused->accessibleName().toStdString();
        }
        // Back at the first control, so the ring is complete.
        if (next == start) {
            break;
        }
    }
    for (QWidget* widget : expected) {
        EXPECT_TRUE(reached.count(widget) > 0)
            << "Tab never reaches " << widget->metaObject()->className() << " " << widget->accessibleName().toStdString();
    }
}

TEST_F(RailViewTest, ASwappedPanelGlidesFromWhereItStoodAndEasesOut) {
    QRVNLive::OperatorRail rail(*model);
    rail.resize(340, 900);
    rail.show();
    QApplication::processEvents();
    // Measured before the drop, in the rail's coordinates, since the swap changes what stands in
    // the slots.
    const QPoint timerStood = rail.slot(2).mapTo(&rail, QPoint());
    EXPECT_TRUE(dropText(rail.slot(1), "qrvn-rail:timer"));
    auto* slide = rail.slot(1).slide();
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->duration(), 200);
    // It starts where the timer stood and lands at the slot's own place.
    EXPECT_EQ(rail.slot(1).mapTo(&rail, slide->startValue().toPoint()), timerStood);
    // The slide's values are offsets within the slot: it starts at the way back to the old place
    // and ends at no offset.
    EXPECT_EQ(slide->endValue().toPoint(), QPoint(0, 0));
    // An ease-out: most of the way in the first half, none of it backwards.
    EXPECT_GT(slide->easingCurve().valueForProgress(0.5), 0.6);
    // Close to the end the curve has not gone past its goal, so the panel does not overshoot. The
    // check above asks for more than 0.6 at half time, where an even pace would give 0.5.
    EXPECT_LE(slide->easingCurve().valueForProgress(0.99), 1.0);

    rail.setSwapSeconds(0);
    EXPECT_TRUE(dropText(rail.slot(1), "qrvn-rail:preview"));
    // With a swap time of zero the panels trade places directly, and no animation is left behind
    // from the swap before.
    EXPECT_EQ(rail.slot(1).slide(), nullptr);
}

} // namespace
