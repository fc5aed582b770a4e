// The main window's root, shell, bars, sheets, menus and operator keys, driven with QTest on the
// offscreen platform over the app model on virtual time.

#include "AppModelFixture.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Shell/AppMenus.hpp"
#include "QRVNLive/Shell/HistoryView.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Shell/QuitFlow.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Shell/ShellView.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNLive/Shell/TopBar.hpp"
#include "QRVNLive/Start/NewShowView.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "Views/CaptureForReview.hpp"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>

namespace {

using namespace QRVNLive;
using namespace AppModelTesting;

// Puts the root view, menus and operator key filter in a shown main window over the model from
// AppModelTest. A test drives that window with QTest clicks and keys, or changes the model
// directly, then checks the widgets, the model, or the commands collected in `engine().performed`.
// Engine state travels the other way: a test copies `engineState`, changes it and publishes it,
// and the shell reacts. The window must be active before keys are sent, and everything that refers
// to the model must be gone before the base fixture tears it down.
class ShellTest : public AppModelTest {
protected:
    void SetUp() override {
        // The base comes first because the root, the menus and the key filter all take a reference
        // to the model.
        AppModelTest::SetUp();
        window = std::make_unique<QMainWindow>();
        window->setObjectName("main");
        setTreeMood(*window, Mood::monolith);
        root = new RootView(*model, ShellPanes{}, window.get());
        window->setCentralWidget(root);
        // Five operations are stubs that do nothing and the last two are left empty, so the menus
        // stand here without an application behind them.
        menus = new AppMenus(*model, *window->menuBar(), MenuOperations{[] {}, [] {}, [] {}, [] {}, [] {}, {}, {}});
        window->resize(1512, 944);
        window->show();
        window->activateWindow();
        // Without an active window there is no focus widget for `key` to find. A failure here
        // skips the test's body, but GoogleTest still calls TearDown, with `keys` null.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        keys = std::make_unique<OperatorKeyFilter>(*model);
        // A filter on the application object sees each event before its receiver does, so operator
        // keys can act even while a sheet or a text field has the focus. Qt doesn't take ownership
        // of the filter.
        qApp->installEventFilter(keys.get());
    }
    // Undoes SetUp in reverse. The filter leaves the application before it is destroyed, and the
    // window takes its widgets with it while the model they refer to still exists.
    void TearDown() override {
        qApp->removeEventFilter(keys.get());
        keys.reset();
        window.reset();
        AppModelTest::TearDown();
    }
    // Runs pending events first, so that work queued by the last model change is done before the
    // shell is read. Tests that depend on a shell assert that the result isn't null.
    ShellView* shell() {
        QCoreApplication::processEvents();
        return root->shell();
    }
    // Sends a press and a release to the widget that has the focus, as a keyboard would, or to the
    // window when none has it. What a key does therefore depends on where the test left the focus.
    void key(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, static_cast<Qt::Key>(qtKey), modifiers);
    }
    // No engine exists until one has been made for a show, so the count is 0 then and `engine()`
    // isn't touched. Tests compare counts from before and after a key, because opening a show may
    // already have sent commands.
    std::size_t performedCount() { return engines.empty() ? 0 : engine().performed.size(); }

    std::unique_ptr<QMainWindow> window;
    // Owned by the window as its central widget. A test that installs another root must point this
    // at the new one, since `shell` reads through it.
    RootView* root = nullptr;
    AppMenus* menus = nullptr;
    std::unique_ptr<OperatorKeyFilter> keys;
};

TEST_F(ShellTest, StartScreenWithoutAShowAndTheShellWithOne) {
    EXPECT_TRUE(qobject_cast<StartView*>(root->content()));
    openNamedShow();
    ASSERT_TRUE(shell());
    EXPECT_TRUE(model->close());
    // The root may swap its content from the event loop, so pending events run before the start
    // screen is looked for again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(qobject_cast<StartView*>(root->content()));
}

TEST_F(ShellTest, ASheetShowsOverTheStartScreenAndEscapeClosesIt) {
    model->setSheet(Sheet::ready());
    ASSERT_TRUE(root->sheet());
    EXPECT_FALSE(root->content()->isEnabled());
    // Puts the focus inside the sheet, so that Escape is sent there and not to the disabled
    // content beneath.
    root->sheet()->setFocus();
    key(Qt::Key_Escape);
    EXPECT_FALSE(model->sheet());
    EXPECT_FALSE(root->sheet());
    EXPECT_TRUE(root->content()->isEnabled());
}

TEST_F(ShellTest, ATransportKeyWorksUnderASheet) {
    openNamedShow();
    model->setSheet(Sheet::newShow());
    ASSERT_TRUE(root->sheet());
    const auto before = performedCount();
    // Aims at the child of the sheet that would hold the focus, or at the sheet itself if it has
    // none, so the key starts from inside the sheet.
    QTest::keyClick(root->sheet()->focusWidget() ? root->sheet()->focusWidget() : root->sheet(), Qt::Key_T,
                    Qt::ControlModifier);
    ASSERT_EQ(performedCount(), before + 1);
    EXPECT_EQ(engine().performed.back(), EngineCommand::setTalkOver(true));
    // The command went through without dismissing the sheet.
    EXPECT_TRUE(model->sheet());
}

TEST_F(ShellTest, OperatorKeysGoPanicAndPassThrough) {
    openNamedShow();
    ASSERT_TRUE(shell());
    // Keeps the focus away from text fields, where a space or a letter would be typed and not
    // taken as an operator key.
    window->setFocus();
    const auto cues = model->currentShow()->allCues();

    key(Qt::Key_Space);
    EXPECT_EQ(engine().performed.back(), EngineCommand::go());
    key(Qt::Key_Space, Qt::ShiftModifier);
    EXPECT_EQ(engine().performed.back(), EngineCommand::go());
    // Space with Control and Right with Alt aren't operator keys, although both keys act when
    // pressed plain. An unchanged count shows that neither sent a command.
    auto count = performedCount();
    key(Qt::Key_Space, Qt::ControlModifier);
    key(Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(performedCount(), count);

    model->setSelectedCueID(std::nullopt);
    key(Qt::Key_Return); // nothing selected: swallowed, nothing armed
    EXPECT_EQ(performedCount(), count);
    // With nothing selected, Up picks the first cue. A second Up stays there and doesn't wrap to
    // the end, and Down then moves to the second, so the show needs at least two cues.
    key(Qt::Key_Up);
    EXPECT_EQ(model->selectedCueID(), cues.front()->id);
    key(Qt::Key_Up);
    EXPECT_EQ(model->selectedCueID(), cues.front()->id);
    key(Qt::Key_Down);
    EXPECT_EQ(model->selectedCueID(), cues[1]->id);

    key(Qt::Key_S);
    EXPECT_EQ(engine().performed.back(), EngineCommand::setHolding(true));
    key(Qt::Key_Period);
    EXPECT_EQ(engine().performed.back(), EngineCommand::setHolding(true)); // the state didn't change
    key(Qt::Key_Right);
    EXPECT_EQ(engine().performed.back(), EngineCommand::nextSlide());
    // Taken again because the keys above sent commands of their own.
    count = performedCount();
    key(Qt::Key_X); // no deck on screen: passes
    key(Qt::Key_1);
    EXPECT_EQ(performedCount(), count);
    key(Qt::Key_Escape);
    EXPECT_EQ(engine().performed.back(), EngineCommand::panic());
}

TEST_F(ShellTest, LettersJumpTheDeckOnScreenToItsSections) {
    openNamedShow();
    ASSERT_TRUE(shell());
    using namespace QRVNLiveModel;
    // Twelve pages give slides 0 to 11, so each section start below, the last being 10, lies
    // within the deck.
    std::vector<std::string> pages;
    for (int i = 0; i < 12; ++i) {
        pages.push_back("Decks/Talk/page-" + std::to_string(i + 1) + ".png");
    }
    // Two sections share the letter V, to test cycling. Solo begins with S, which is also the hold
    // key, and no section begins with X.
    DeckInfo deck(pages, {}, {{"Intro", 0}, {"Verse 1", 3}, {"Verse 2", 6}, {"Chorus", 9}, {"Solo", 10}}, "PDF",
                  std::nullopt, std::nullopt, std::nullopt);
    const MediaItem item(UUID::random(), MediaKind::deck, "Talk", "Decks/Talk.pdf", std::nullopt, std::nullopt,
                         std::nullopt, deck, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(item)));
    // Copies an existing cue to get a complete one, then gives it a new ID so that the show
    // doesn't hold two cues with the same ID.
    Cue cue = *model->currentShow()->allCues().front();
    cue.id = UUID::random();
    SlidesCue slides;
    slides.deckID = item.id;
    cue.kind = CueKind::slides(slides);
    ASSERT_TRUE(model->edit(ShowEdit::insertCue(cue, std::nullopt, std::nullopt)));
    auto state = engine().engineState;
    state.activeDeckCueID = cue.id;
    // Publishes the deck as standing on the given slide. The jump is worked out from the published
    // slide, so each step sets its own start and doesn't rely on the previous jump.
    const auto at = [&](int slide) {
        state.activeSlide = slide;
        engine().publish(state);
    };
    window->setFocus();
    // An empty `sent` means that the key must send no command at all.
    struct Step {
        int from;
        Qt::Key key;
        std::optional<EngineCommand> sent;
    };
    // From slide 4, inside Verse 1, V goes to the next V section, Verse 2 at 6. From 6 no later
    // section begins with V, so the search wraps round to Verse 1 at 3. S holds the show and
    // doesn't jump to Solo at 10, because operator keys win over section letters.
    for (const auto& step : std::vector<Step>{{4, Qt::Key_V, EngineCommand::goToSlide(6)},
                                              {6, Qt::Key_V, EngineCommand::goToSlide(3)},
                                              {3, Qt::Key_C, EngineCommand::goToSlide(9)},
                                              {9, Qt::Key_I, EngineCommand::goToSlide(0)},
                                              {0, Qt::Key_X, std::nullopt},
                                              {0, Qt::Key_4, std::nullopt},
                                              {0, Qt::Key_S, EngineCommand::setHolding(true)}}) {
        at(step.from);
        const auto count = performedCount();
        key(step.key);
        if (step.sent) {
            // The count is checked as well as the last command, so that a command left from an
            // earlier step can't pass for this one.
            ASSERT_EQ(performedCount(), count + 1) << step.key;
            EXPECT_EQ(engine().performed.back(), *step.sent) << step.key;
        } else {
            EXPECT_EQ(performedCount(), count) << step.key;
        }
    }
}

TEST_F(ShellTest, WithoutAShowEveryKeyPassesEscapeIncluded) {
    window->setFocus();
    key(Qt::Key_Escape);
    key(Qt::Key_Space);
    // Stronger than an unchanged command count: the keys didn't even cause an engine to be made.
    EXPECT_TRUE(engines.empty());
}

TEST_F(ShellTest, EscapeDuringTheTitleRenamePanicsAndLeavesItOpen) {
    openNamedShow();
    ASSERT_TRUE(shell());
    ShowTitle* title = shell()->topBar()->title();
    QTest::mouseClick(title->button(), Qt::LeftButton);
    ASSERT_TRUE(title->isEditing());
    ASSERT_TRUE(title->field()->hasFocus());
    // Space would normally send Go. While the title field has the focus it must reach the field
    // and leave the count alone.
    const auto count = performedCount();
    key(Qt::Key_Space); // typed into the field
    EXPECT_EQ(performedCount(), count);
    // Panic has to work at any moment, so Escape keeps that meaning here and doesn't cancel the
    // rename.
    key(Qt::Key_Escape);
    EXPECT_EQ(engine().performed.back(), EngineCommand::panic());
    EXPECT_TRUE(title->isEditing());

    // The spaces and the tab at the ends are trimmed when the name is saved, while the space
    // between the words stays.
    title->field()->setText("  Spring Gala \t");
    key(Qt::Key_Return);
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(model->currentShow()->title, "Spring Gala");
}

TEST_F(ShellTest, TitleRenameKeepsTheNameForBlanksAndSavesOnAnOutsideClick) {
    openNamedShow();
    ShowTitle* title = shell()->topBar()->title();
    // Remembered and compared, so the test doesn't depend on whether opening the show left
    // something to undo.
    const auto undoBefore = model->history().canUndo();
    title->beginEditing();
    // Three spaces trim to nothing, so the old name stays and no undo step is added.
    title->field()->setText("   ");
    key(Qt::Key_Return);
    EXPECT_EQ(model->currentShow()->title, "Gala night");
    EXPECT_EQ(model->history().canUndo(), undoBefore);

    title->beginEditing();
    title->field()->setText("Gala night"); // the same name applies no edit
    key(Qt::Key_Return);
    EXPECT_EQ(model->history().canUndo(), undoBefore);

    title->beginEditing();
    title->field()->setText("Autumn Ball");
    // The mode line is just a place outside the field. Clicking there saves the new name, unlike a
    // cancel.
    QTest::mouseClick(shell()->statusBar()->modeLine(), Qt::LeftButton);
    EXPECT_FALSE(title->isEditing());
    EXPECT_EQ(model->currentShow()->title, "Autumn Ball");

    // In show mode the title can't be renamed, so the same click that opened the field before does
    // nothing.
    model->setLocked(true);
    QTest::mouseClick(title->button(), Qt::LeftButton);
    EXPECT_FALSE(title->isEditing());
}

TEST_F(ShellTest, HistoryButtonOpensAndClosesItsPopup) {
    openNamedShow();
    auto state = engine().engineState;
    for (int i = 0; i < 3; ++i) {
        // Entries are appended oldest first and the popup lists the newest first, so "Fired cue 2"
        // must be the top row.
        state.history.emplace_back(QRVNLiveModel::HistoryEntry::Kind::fired, "Fired cue " + std::to_string(i),
                                   time.wallClock().now());
    }
    engine().publish(state);
    TopBar* bar = shell()->topBar();
    QTest::mouseClick(bar->historyButton(), Qt::LeftButton);
    ASSERT_TRUE(model->showHistory());
    ASSERT_TRUE(bar->historyPopup() && bar->historyPopup()->isVisible());
    const QStringList rows = bar->historyPopup()->view()->rowTexts();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows.front().endsWith("Fired cue 2"));
    Testing::captureForReview(*bar->historyPopup()->view(), QSizeF(420, 460), "shell-history");
    // Taking the capture can leave the popup hidden. It is opened again if so, because the last
    // click has to be the one that closes it.
    if (!bar->historyPopup()->isVisible()) {
        QTest::mouseClick(bar->historyButton(), Qt::LeftButton);
    }
    ASSERT_TRUE(bar->historyPopup()->isVisible());
    QTest::mouseClick(bar->historyButton(), Qt::LeftButton);
    EXPECT_FALSE(model->showHistory());
    EXPECT_FALSE(bar->historyPopup()->isVisible());
}

// The header stops saying "Saving…" once the status line said the autosave failed, though the show
// stays dirty.
TEST_F(ShellTest, TheHeaderNeverKeepsSavingAfterASaveFailed) {
    const auto url = openNamedShow();
    TopBar* bar = shell()->topBar();
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Changed", "")));
    EXPECT_EQ(bar->saveLine()->text(), "Saving…");
    {
        // Saves to this show fail for as long as this object lives. The end of the block lets them
        // succeed again.
        FailingSaves failing(url);
        // Lets the pending autosave run, and here fail, on virtual time.
        settle();
        EXPECT_TRUE(shell()->statusBar()->statusLine()->text().startsWith("Autosave failed: "))
            << shell()->statusBar()->statusLine()->text().toStdString();
        EXPECT_EQ(bar->saveLine()->text(), "Not saved · the last save failed");
        ASSERT_TRUE(model->edit(ShowEdit::setTitle("Again", "")));
        EXPECT_EQ(bar->saveLine()->text(), "Not saved · the last save failed") << "a new change hides no failure";
    }
    // The show is still dirty, so the next autosave now succeeds, and only that success clears the
    // failure from the header.
    settle();
    EXPECT_TRUE(bar->saveLine()->text().startsWith("Saved ")) << bar->saveLine()->text().toStdString();
}

TEST_F(ShellTest, StatusBarShowsTheStatusLineAfterItsItems) {
    openNamedShow();
    OperatorStatusBar* bar = shell()->statusBar();
    model->setStatus("Added Walk-in music");
    EXPECT_EQ(bar->statusLine()->text(), "Added Walk-in music");
    EXPECT_EQ(bar->statusLine()->toolTip(), "Added Walk-in music");
    // Checks the order on screen: the status line starts to the right of the mode line.
    EXPECT_GT(bar->statusLine()->x(), bar->modeLine()->x());
    EXPECT_FALSE(bar->showsAgent());
    model->setAgentConnections(2);
    EXPECT_TRUE(bar->showsAgent());
    // The button only asks the model for the outputs page, and the root answers that request by
    // opening the settings window.
    QTest::mouseClick(bar->outputsButton(), Qt::LeftButton);
    EXPECT_EQ(model->settingsRequest(), SettingsPage::outputs);
    EXPECT_TRUE(root->settingsWindow());
}

TEST_F(ShellTest, LayoutFollowsWidthShowModeAndTheLibrary) {
    openNamedShow();
    ShellView* view = shell();
    // At the fixture's width of 1512 the layout is the wide one, with a full top bar and both side
    // panels in place.
    EXPECT_FALSE(view->topBar()->isCompact());
    EXPECT_EQ(view->topBar()->height(), 84);
    EXPECT_TRUE(view->panels().libraryColumn);
    EXPECT_TRUE(view->panels().inspector);

    // Show mode takes away both the inspector and the library column, whatever the width.
    model->setLocked(true);
    EXPECT_FALSE(view->panels().inspector);
    EXPECT_FALSE(view->panels().libraryColumn);
    model->setLocked(false);

    window->resize(1200, 800);
    QCoreApplication::processEvents();
    EXPECT_TRUE(view->topBar()->isCompact());
    EXPECT_TRUE(view->geometry().narrow);
    EXPECT_FALSE(model->showLibrary()); // becoming narrow closed it
    // In the narrow layout an opened library floats over the content and doesn't take a column of
    // its own.
    model->setShowLibrary(true);
    EXPECT_TRUE(view->panels().floatingLibrary);
    QWidget* layer = view->findChild<QWidget*>("floatingLayer");
    ASSERT_TRUE(layer && layer->isVisible());
    // A click on the layer near its corner closes the library through the model, so the model and
    // the screen agree.
    QTest::mouseClick(layer, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_FALSE(model->showLibrary());
}

// Captures take the root out of its window for a moment, so they come last.
TEST_F(ShellTest, ShellCaptures) {
    openNamedShow();
    ASSERT_TRUE(shell());
    Testing::captureForReview(*root, QSizeF(1512, 944), "shell-wide");
    Testing::captureForReview(*root, QSizeF(1200, 800), "shell-compact");
    model->setLocked(true);
    Testing::captureForReview(*root, QSizeF(1512, 944), "shell-show-mode");
}

TEST_F(ShellTest, ShellWithItsViewsCaptures) {
    openNamedShow();
    // The views as the application places them; the library needs the engine, so it stays a placeholder.
    auto* withViews = new RootView(*model, ShellPanes::standard(), window.get());
    // QMainWindow deletes its previous central widget when given a new one, so the old `root` must
    // not be used after this and is replaced on the next line.
    window->setCentralWidget(withViews);
    root = withViews;
    ASSERT_TRUE(root->shell());
    Testing::captureForReview(*root, QSizeF(1512, 944), "shell-views-wide");
    model->setLocked(true);
    Testing::captureForReview(*root, QSizeF(1512, 944), "shell-views-show-mode");
}

TEST_F(ShellTest, TurningShowModeOnBringsTheRunOfShowBack) {
    openNamedShow();
    ASSERT_TRUE(shell());
    // Starts from the other centre view, so that the change back to the cues can only come from
    // turning show mode on.
    model->setCenter(CenterView::present);
    model->setLocked(true);
    EXPECT_EQ(model->center(), CenterView::cues);
}

TEST_F(ShellTest, NewShowSheetCreatesOnReturnAndStartsFreshEachTime) {
    model->setSheet(Sheet::newShow());
    auto* sheet = qobject_cast<NewShowView*>(root->sheet());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->chosen(), QRVNLiveModel::ShowTemplate::conference);
    EXPECT_EQ(sheet->summaryText(), "Doors, opening, keynote, break, and closing, with countdowns.");
    sheet->nameField()->setText("Typed");
    QTest::mouseClick(sheet->templateButton(QRVNLiveModel::ShowTemplate::panel), Qt::LeftButton);
    EXPECT_EQ(sheet->chosen(), QRVNLiveModel::ShowTemplate::panel);
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(model->sheet());
    EXPECT_FALSE(model->currentShow());

    // The sheet is opened a second time after a cancel. The earlier pointer belongs to the closed
    // sheet and is fetched again below.
    model->setSheet(Sheet::newShow());
    QCoreApplication::processEvents();
    sheet = qobject_cast<NewShowView*>(root->sheet());
    ASSERT_TRUE(sheet);
    // Neither the name "Typed" nor the panel template chosen before the cancel survives into the
    // new sheet.
    EXPECT_TRUE(sheet->nameField()->text().isEmpty());
    EXPECT_EQ(sheet->chosen(), QRVNLiveModel::ShowTemplate::conference);
    sheet->nameField()->setFocus();
    // Return creates the show even with an empty name, and the title then falls back to "Untitled
    // show".
    key(Qt::Key_Return);
    EXPECT_FALSE(model->sheet());
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Untitled show");
}

TEST_F(ShellTest, NewShowSheetCapture) {
    model->setSheet(Sheet::newShow());
    ASSERT_TRUE(root->sheet());
    Testing::captureForReview(*root, QSizeF(1512, 944), "shell-new-show-sheet");
}

TEST_F(ShellTest, PresentationFromTheSheetOpensOnThePresentView) {
    model->setSheet(Sheet::newShow());
    auto* sheet = qobject_cast<NewShowView*>(root->sheet());
    ASSERT_TRUE(sheet);
    QTest::mouseClick(sheet->templateButton(QRVNLiveModel::ShowTemplate::presentation), Qt::LeftButton);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(model->currentShow());
    // The presentation template opens on the present view, so its slides are in front at once.
    EXPECT_EQ(model->center(), CenterView::present);
}

TEST_F(ShellTest, ClockFollowsVirtualTimeInTheLocale) {
    // The time source reads the virtual clock in UTC, and the locale is fixed, so the machine's
    // time zone and language don't affect the result.
    ClockView clock(nullptr, [this] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.wallClock().now().time_since_epoch());
        return QDateTime::fromMSecsSinceEpoch(ms.count(), QTimeZone::utc());
    }, QLocale(QLocale::English, QLocale::UnitedStates));
    const QString first = clock.text();
    // Moving on by 61 seconds changes both the minute and the second. The clock has no way to
    // notice until `tick` reads the time source again.
    time.advance(61);
    clock.tick();
    EXPECT_NE(clock.text(), first);
    EXPECT_TRUE(clock.text().endsWith(" AM") || clock.text().endsWith(" PM"));
    clock.setLocale(QLocale(QLocale::German, QLocale::Germany));
    // Two colons mean hours, minutes and seconds, and the absence of an "M" shows that the AM or
    // PM mark is gone in German.
    EXPECT_EQ(clock.text().count(':'), 2);
    EXPECT_FALSE(clock.text().contains("M"));
}

TEST_F(ShellTest, AMoodChangeRepaintsEveryFollowedWindow) {
    MoodKeeper moods(*defaults);
    QWidget second;
    moods.follow(*window);
    moods.follow(second);
    moods.setMood(Mood::daylight);
    // Read from the root and not the window, which shows that the mood reaches widgets inside a
    // followed window.
    EXPECT_EQ(treeMood(root), Mood::daylight);
    EXPECT_EQ(treeMood(&second), Mood::daylight);
    EXPECT_EQ(storedMood(*defaults), Mood::daylight);
}

TEST_F(ShellTest, QuittingWhileCuesRunAsksAndKeepRunningChangesNothing) {
    openNamedShow();
    auto state = engine().engineState;
    // The entries are left at their defaults, since the question needs only their number, here "2
    // cues".
    state.running.resize(2);
    engine().publish(state);
    int finished = 0;
    QuitFlow flow(*model, panels, [this]() -> QWidget* { return window.get(); }, [&finished] { ++finished; });

    flow.request(false);
    ASSERT_TRUE(flow.question());
    EXPECT_EQ(flow.question()->text(), "Quit while the show is running?");
    EXPECT_EQ(flow.question()->informativeText(),
              "2 cues are playing. The audience screens will go dark and all sound will stop.");
    EXPECT_EQ(flow.question()->defaultButton()->text(), "Keep Running");
    // The default button is the harmless one, so a stray Return keeps the show running.
    flow.question()->defaultButton()->click();
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(engine().shutdowns, 0);
    EXPECT_TRUE(model->currentShow());

    // Refusing once must not block a later request: the question comes up again.
    flow.request(false);
    ASSERT_TRUE(flow.question());
    for (auto* button : flow.question()->buttons()) {
        if (button->text() == "Quit") {
            button->click();
        }
    }
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(flow.isQuitting());
}

TEST_F(ShellTest, AnAgentOrASignalQuitsWithoutAsking) {
    openNamedShow();
    auto state = engine().engineState;
    state.running.resize(1);
    engine().publish(state);
    int finished = 0;
    QuitFlow agent(*model, panels, [this]() -> QWidget* { return window.get(); }, [&finished] { ++finished; });
    // True marks a request from an agent, which nobody at the screen may be there to answer, so no
    // question appears although a cue is running.
    agent.request(true);
    EXPECT_FALSE(agent.question());
    EXPECT_EQ(finished, 1);

    QuitFlow signal(*model, panels, [this]() -> QWidget* { return window.get(); }, [&finished] { ++finished; });
    signal.quitWithoutAsking();
    // Both flows add to the same counter, so 2 means that each finished exactly once.
    EXPECT_EQ(finished, 2);
    EXPECT_FALSE(model->isDirty());
}

TEST_F(ShellTest, NothingRunningQuitsWithoutAQuestion) {
    int finished = 0;
    QuitFlow flow(*model, panels, [this]() -> QWidget* { return window.get(); }, [&finished] { ++finished; });
    // The same request that asks while cues run finishes at once here, because no show is open.
    flow.request(false);
    EXPECT_FALSE(flow.question());
    EXPECT_EQ(finished, 1);
}

} // namespace
