// The shell of the application's main window: the status bar, the show title, menus made from
// names, and the run of show in the default window.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/App/ShowArgument.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Services/SingleInstance.hpp"
#include "QRVNLive/App/SettingsServices.hpp"
#include "QRVNLive/Settings/MIDISettingsView.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNLive/Settings/SettingsWindow.hpp"
#include "QRVNLive/Shell/HistoryView.hpp"
#include "QRVNLive/SlideEditor/SlideEditorView.hpp"
#include "QRVNLive/SlideEditor/SlidePanel.hpp"
#include "QRVNLive/Shell/TopBar.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/TimerPanel.hpp"
#include "QRVNLive/Services/LiveOutputs.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/Settings/HoldingEditor.hpp"
#include "QRVNLive/Settings/ReadyView.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Shell/ShellParts.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNLive/Shell/ShellView.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Library/LibraryPanel.hpp"
#include "QRVNLive/Rail/ProgramPanel.hpp"
#include "QRVNLive/Rail/RailWidgets.hpp"
#include "QRVNLive/Rail/TransportBar.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"
#include "Views/PaintedText.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"

#include <QDropEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <QToolButton>

namespace {

using namespace AppWindowTesting;

// The tests below build on this fixture. The window, the model, the scratch folder and the
// controlled clock come from AppWindowTest; this class adds the two things the shell tests ask for
// again and again, a status bar that is up to date and a second show to switch to.
class WindowShellTest : public AppWindowTest {
protected:
    // Pending events run first, so what the caller reads from the bar already reflects the model's
    // last change. Tests therefore call this again after a change instead of keeping the pointer
    // from before it.
    QRVNLive::OperatorStatusBar* statusBar() {
        QApplication::processEvents();
        return window->root()->shell()->statusBar();
    }
    // A second show beside the open one.
    std::filesystem::path otherShow() {
        // The file name and the title differ on purpose: the package is "Other" and the show in it
        // "Other night", so a test can tell a text made from the path from one made from the
        // title. The show is written to disk here but not opened.
        const auto url = folder / "Other.quorvane";
        ShowPackage::create(url, ShowTemplates::makeShow(ShowTemplate::blank, "Other night"));
        return url;
    }
};

TEST_F(WindowShellTest, TheStatusBarSaysTheModeOnce) {
    // The order of the two values follows the key: the window starts unlocked, so the first Ctrl+L
    // gives Show Mode and the second gives Edit again. Swapping them would fail the lock check at
    // once.
    for (const bool showMode : {true, false}) {
        key(Qt::Key_L, Qt::ControlModifier);
        ASSERT_EQ(model->isLocked(), showMode);
        auto* bar = statusBar();
        EXPECT_EQ(bar->modeLine()->text(), showMode ? "Show Mode · Playback controls are active" : "Edit · Changes apply live");
        // The status line stays empty through both switches. The mode belongs to the mode line,
        // and a second message about it here would be saying it twice.
        EXPECT_EQ(bar->statusLine()->text(), "");
    }
    // A message set on the model reaches the status line without the test touching the bar, which
    // shows that the line follows the model.
    model->setStatus("Added Walk-in music");
    EXPECT_EQ(statusBar()->statusLine()->text(), "Added Walk-in music");
}

TEST_F(WindowShellTest, AHalfTypedTitleNeverNamesTheNextShow) {
    auto* title = window->findChild<QRVNLive::ShowTitle*>();
    ASSERT_TRUE(title);
    // The title is a button until it is clicked; the click swaps in the field. Nothing below
    // presses Return, so the typed text is still uncommitted when the other show opens.
    QTest::mouseClick(title->button(), Qt::LeftButton);
    ASSERT_TRUE(title->isEditing());
    title->field()->selectAll();
    QTest::keyClicks(title->field(), "Half typed");
    // Taken before the switch, because currentPackage() names the other show afterwards and the
    // first package has to be read again from disk at the end.
    const auto first = model->currentPackage()->url;
    model->openShow(otherShow());
    QApplication::processEvents();
    EXPECT_FALSE(title->isEditing());
    // Losing the focus is the moment a text field usually commits. The focus is moved after the
    // switch so that a leftover edit would show up as "Half typed" on the new show.
    window->menuBar()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(model->currentShow()->title, "Other night");
    // Read from the package on disk, not from the model: the half-typed text must not have been
    // saved into the first show on the way out either.
    EXPECT_EQ(ShowPackage(first).open().title, "Inspector");
}

TEST_F(WindowShellTest, ALateAutosaveOfTheOldShowSaysNothingAboutTheNewOne) {
    // Kept before the edit, since this is the path the autosave will try to write, and the test
    // breaks it below.
    const auto first = model->currentPackage()->url;
    Cue renamed = stored(message.id);
    renamed.name = "Closing words";
    // The edit gives the autosave something to write. Without an unsaved change there would be no
    // save to fail.
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(renamed)));
    // The old package can't be written: a file stands where its folder was.
    std::filesystem::remove_all(first);
    { std::ofstream(first) << "not a folder"; }
    // Moves the test's clock forward by exactly the autosave delay, so the save of the first show
    // begins without any real waiting.
    time.advance(QRVNLive::AppModel::autosaveDelaySeconds);
    model->drainSaves(); // the worker has failed; its answer waits on the main executor
    // The first show goes away while the failed save's answer is still queued. This order is the
    // whole case: fail, close, open the other show, and only then let the answer arrive.
    model->closeWithoutSaving();
    model->openShow(otherShow());
    // Now the late answer is delivered, with the other show already open. If it were taken as news
    // about the current show, it would replace the status checked below.
    time.runUntilIdle();
    QApplication::processEvents();
    // "Opened Other" comes from the package's file name; the show's title is "Other night". The
    // message left by opening must outlive the late failure.
    EXPECT_EQ(model->status(), "Opened Other");
    EXPECT_EQ(statusBar()->statusLine()->text(), "Opened Other");
    // The failure must not mark the newly opened show as having unsaved changes, as nothing in it
    // was edited.
    EXPECT_FALSE(model->isDirty());
}

// Qt reads a single "&" in a menu text as the mark of a shortcut letter: "Q&A" would be drawn as
// "QA" with Alt+A as its key. Doubled as "Q&&A" it is drawn as typed. The test goes through five
// menus built from names and looks for the doubled form in each.
TEST_F(WindowShellTest, NamesWithAnAmpersandShowAsTypedInEveryMenuMadeFromThem) {
    // A section, a cue, a deck and a sound named with "&".
    Show show = *model->currentShow();
    ASSERT_TRUE(model->edit(ShowEdit::renameSection(show.sections[1].id, "Q&A")));
    Cue named = stored(video.id);
    named.name = "Rock & Roll";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(named)));
    model->renameMedia(deckID, "Keynote & Co");
    model->renameMedia(shortSoundID, "Chime & bell");
    model->renameMedia(videoID, "Opener & titles");
    QApplication::processEvents();
    // Collects the raw action texts, with the ampersands still doubled, and not what the menu
    // paints. That is the form both checks below need.
    const auto texts = [](QMenu& menu) {
        QStringList all;
        for (auto* action : menu.actions()) {
            all << action->text();
        }
        return all;
    };
    // Checks two things: the menu holds the name in its escaped form, and no entry at all carries
    // a shortcut letter. The second check also catches an unescaped name that the caller didn't
    // ask about.
    const auto expectPlain = [](const QStringList& shown, const QString& name) {
        EXPECT_TRUE(shown.contains(QRVNLive::plainMenuText(name))) << shown.join(" | ").toStdString();
        for (const auto& text : shown) {
            // QKeySequence::mnemonic gives Alt+A for "Q&A" and an empty sequence for "Q&&A",
            // because it skips doubled ampersands.
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        }
    };

    // The row menu's sections.
    auto* list = window->findChild<QRVNLive::RunOfShowList*>();
    ASSERT_TRUE(list);
    // Opened on another row than the renamed one; what matters is the list of sections in its
    // submenu, where the renamed section must appear.
    QMenu* rowMenu = list->openMenuFor(QRVNLive::RunOfShow::EntryKind::row, sound.id, QPoint(0, 0));
    ASSERT_TRUE(rowMenu);
    QMenu* sections = nullptr;
    // The submenu is found by the text of its parent action, so a change to that wording stops the
    // test at the assertion below instead of checking the wrong menu.
    for (auto* action : rowMenu->actions()) {
        if (action->text() == "Move to section") {
            sections = action->menu();
        }
    }
    ASSERT_TRUE(sections);
    expectPlain(texts(*sections), "Q&A");
    rowMenu->close();

    // The Edit Slides menu.
    auto* editSlides = window->menus()->action("show.editSlides");
    ASSERT_TRUE(editSlides && editSlides->menu());
    expectPlain(texts(*editSlides->menu()), "Keynote & Co");

    // The video editor's picker.
    select(video);
    auto* picker = window->findChild<QRVNLive::MediaPicker*>();
    ASSERT_TRUE(picker);
    // The test owns the menu that makeMenu() returns, so the unique_ptr deletes it at the end of
    // the test. It is never shown; its actions alone are read.
    std::unique_ptr<QMenu> pickerMenu(picker->makeMenu());
    expectPlain(texts(*pickerMenu), "Opener & titles");

    // "Add a song" of a playlist.
    select(playlist);
    // Hidden buttons are passed over, since an editor that isn't on screen can hold one with the
    // same accessible name.
    QToolButton* add = nullptr;
    for (auto* button : window->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add a song" && button->isVisible()) {
            add = button;
        }
    }
    ASSERT_TRUE(add && add->menu());
    // The playlist is cut down to the long sound alone, so the short one, renamed "Chime & bell",
    // is a song that can still be added and has to appear in the menu.
    Cue shorter = stored(playlist.id);
    shorter.kind = CueKind::playlist(PlaylistCue({longSoundID}, false, false, 0, 0, 1, AudioBus::house));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(shorter)));
    QApplication::processEvents();
    // Looked up again after the edit, because the inspector may have made new buttons for the
    // changed cue and the earlier pointer would then be stale.
    for (auto* button : window->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add a song" && button->isVisible()) {
            add = button;
        }
    }
    expectPlain(texts(*add->menu()), "Chime & bell");

    // "Stop one cue" of a clear cue.
    select(clear);
    // The control that opens the menu of the clear cue is sought by its accessible name first. If
    // none is visible, the search below falls back on a button whose text begins with "Slides".
    QAbstractButton* face = nullptr;
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (button->isVisible() && button->accessibleName() == "Clears") {
            face = button;
        }
    }
    if (!face) {
        for (auto* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text().startsWith("Slides")) {
                face = button;
            }
        }
    }
    ASSERT_TRUE(face);
    // The click has to return while the menu is still open, because the next lines find it through
    // activePopupWidget(). A menu run in its own blocking loop would hold the test here.
    QTest::mouseClick(face, Qt::LeftButton);
    QApplication::processEvents();
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(popup);
    QMenu* stopOne = nullptr;
    for (auto* action : popup->actions()) {
        if (action->text() == "Stop one cue") {
            stopOne = action->menu();
        }
    }
    ASSERT_TRUE(stopOne);
    const QStringList stoppable = texts(*stopOne);
    // Matched at its end, unlike the other menus, so an entry may put something before the cue's
    // name. The doubled ampersand is written out here: "Rock & Roll" is held as "Rock && Roll".
    EXPECT_TRUE(std::any_of(stoppable.begin(), stoppable.end(),
                            [](const QString& text) { return text.endsWith("Rock && Roll"); }))
        << stoppable.join(" | ").toStdString();
    for (const auto& text : stoppable) {
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
    }
    popup->close();
}

TEST_F(WindowShellTest, ASwapKeepsTheOldPanelUntilTheEventLoopTurns) {
    auto* rail = window->findChild<QRVNLive::OperatorRail*>();
    ASSERT_TRUE(rail);
    // With no time given to the swap, its result can be checked right after the drop instead of
    // after an animation.
    rail->setSwapSeconds(0);
    // A QPointer turns null when its widget is deleted, so the same variable can show first that
    // the old panel still lives and later that it is gone.
    QPointer<QWidget> old = rail->slot(1).content();
    ASSERT_TRUE(old);
    // The timer's grip dropped on the preview's slot, as a drag does while it still runs.
    QMimeData data;
    // The drag's payload is plain text naming the panel that moves. The slot it lands on is
    // decided by which widget gets the events.
    data.setText("qrvn-rail:timer");
    QWidget& slot = rail->slot(1);
    const QPointF at(slot.width() / 2.0, slot.height() / 2.0);
    // A drop target is first offered the drag and then the drop, so both events are sent, in that
    // order and straight to the slot. No real drag loop runs, which keeps the test in control of
    // when events are handled.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &enter);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &drop);
    ASSERT_TRUE(drop.isAccepted());
    // The swap itself is immediate: the slot already holds another panel while the old one waits,
    // hidden, to be deleted.
    EXPECT_NE(rail->slot(1).content(), old.data());
    ASSERT_TRUE(old) << "the old panel is still there while the drag unwinds";
    EXPECT_TRUE(old->isHidden());
    // Runs the deletions queued by deleteLater(), as the event loop would on its next turn. Until
    // this line the old panel must exist, because during a real drag its own code is still on the
    // call stack and deleting it would pull the object out from under it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

// Run only as the child of the test below, with an English time format for the operator.
TEST_F(WindowShellTest, TheTimersEndReadsInTheOperatorsTimeFormatInAChildRun) {
    // The variable is set by the parent test alone. In an ordinary run of the whole program this
    // test skips itself, because that process has already settled on its own locale.
    if (!qEnvironmentVariableIsSet("QRVN_OPERATOR_TIME_CHILD")) {
        GTEST_SKIP() << "run by TimerEnds.ReadsInTheOperatorsTimeFormat";
    }
    // The application's default locale and the system locale are two things here: numbers keep
    // following "C", while the time below is written with QLocale::system().
    ASSERT_EQ(QLocale().name(), "C") << "numbers keep the C locale";
    // Guards the test's worth: if the English time format didn't take effect in this process, both
    // formats would be equal and the comparison below would prove nothing.
    ASSERT_NE(QLocale::system().timeFormat(QLocale::ShortFormat), QLocale::c().timeFormat(QLocale::ShortFormat));
    // The published state is copied and one field changed, so the rest of what the window shows
    // stays as the fixture set it.
    EngineState state = engine().engineState;
    QRVNLiveModel::TimerState timer;
    timer.name = "Keynote";
    timer.value = 600;
    timer.total = 1200;
    // The end is a fixed point in time, 14 December 2026 at 15:05 UTC. The expected text converts
    // it to the machine's local time, so the test holds in any time zone; on a machine set to UTC
    // it reads 3:05 in the afternoon.
    timer.endsAt = QRVNSupport::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) + std::chrono::hours(15) +
                   std::chrono::minutes(5);
    state.timer = timer;
    engine().publish(state);
    QApplication::processEvents();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timer.endsAt->time_since_epoch()).count();
    const QString expected = "Ends " + QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
    // All lines that begin with "Ends " are gathered, since more than one place in the window may
    // show the timer. Each must agree, and the list must not be empty, or the loop below would
    // pass without checking anything.
    QStringList ends;
    for (auto* line : window->findChildren<QRVNLive::TextLine*>()) {
        if (line->text().startsWith("Ends ")) {
            ends << line->text();
        }
    }
    ASSERT_FALSE(ends.isEmpty());
    for (const auto& text : ends) {
        EXPECT_EQ(text, expected);
        // A check that doesn't lean on the formatting call used for the expected text: a
        // twelve-hour format must end in AM or PM.
        EXPECT_TRUE(text.endsWith(" AM") || text.endsWith(" PM")) << text.toStdString();
    }
}

TEST(TimerEnds, ReadsInTheOperatorsTimeFormat) {
    // The process reads the operator's locale once, at its start: a child run of this program.
    qputenv("QRVN_OPERATOR_TIME_CHILD", "1");
    // LC_TIME alone is set, so just the time format becomes English and the number format is left
    // as it was, which the child checks.
    qputenv("LC_TIME", "en_US.UTF-8");
    // LC_ALL overrides every single LC_ variable, LC_TIME among them, so it must be out of the
    // environment for the line above to count.
    qunsetenv("LC_ALL");
    std::string output;
    // Starts this same test program again through Linux's link to the running executable, with a
    // filter for one test. The filter repeats the child test's name, so the two must be renamed
    // together.
    const int code = QRVNTestSupport::runProgram(
        "/proc/self/exe", {"--gtest_filter=WindowShellTest.TheTimersEndReadsInTheOperatorsTimeFormatInAChildRun"},
        120000, &output);
    // Removed again so that later tests in this process, and the programs they start, don't take
    // themselves for the child run.
    qunsetenv("QRVN_OPERATOR_TIME_CHILD");
    qunsetenv("LC_TIME");
    EXPECT_EQ(code, 0) << output;
    // An exit code of zero is not enough: a filter that matches nothing also ends with zero. The
    // summary line proves that one test really ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    // The child exits with zero as well when it skips itself, which would happen if the variable
    // didn't reach it. This line turns that into a failure.
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

// A title of megabytes is never measured or cut whole at a layout or paint of the top bar, so the
// window opens at once: it shows the title's beginning, cut between characters.
TEST_F(WindowShellTest, AVeryLongTitleShowsItsBeginningAndTheWindowLaysOut) {
    std::string title;
    // One repeat is 19 bytes in UTF-8, of which the emoji takes 4 and the dot 2. The loop stops at
    // 210,527 repeats, which is 4,000,013 bytes.
    while (title.size() < 4'000'000) {
        title += "Gala \U0001F389 night · ";
    }
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(title, model->currentShow()->subtitle)));
    QApplication::processEvents();
    auto* shown = window->findChild<QRVNLive::ShowTitle*>();
    ASSERT_TRUE(shown);
    const QString text = shown->button()->text();
    // The three extra bytes are the "…" that marks the cut: U+2026 takes three bytes in UTF-8. The
    // limit counts bytes, so the text is converted back to UTF-8 before it is measured.
    EXPECT_LE(text.toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("GALA \U0001F389 NIGHT · GALA"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(QChar(0x2026)));
    // The emoji is a surrogate pair in a QString. A cut that counted bytes or UTF-16 units without
    // looking at characters could leave half of it, which isValidUtf16() rejects.
    EXPECT_TRUE(text.isValidUtf16()) << "no half of a surrogate pair";
    // The button shows the title in capitals, but its accessible name keeps the letters as they
    // were typed.
    EXPECT_TRUE(shown->button()->accessibleName().startsWith(QStringLiteral("Gala \U0001F389 night")));

    // The window lays out and draws with it, also in the compact top bar a narrower window has:
    // the title keeps within the window.
    window->resize(1300, 900);
    QApplication::processEvents();
    // Grabbing renders the whole window into an image, so layout and painting both run with the
    // huge title. A path that measured it whole would stall here.
    window->grab();
    // Searched again, since the compact bar may have a title widget of its own. The visible one
    // counts, as findChildren also returns hidden ones.
    shown = nullptr;
    for (auto* title : window->findChildren<QRVNLive::ShowTitle*>()) {
        if (title->isVisible()) {
            shown = title;
        }
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->button()->text().endsWith(QChar(0x2026)));
    // The button's place is translated into the window's coordinates. Its position in its own
    // parent would say nothing about whether it runs past the window's edge.
    const QRect placed(shown->button()->mapTo(window.get(), QPoint(0, 0)), shown->button()->size());
    EXPECT_GT(placed.width(), 0);
    EXPECT_LE(placed.right(), window->width());

    // The Settings window names the show in its footer from the same beginning.
    key(Qt::Key_Comma, Qt::ControlModifier);
    // Settings is a window of its own, so the grab of the main window above didn't draw it. It is
    // grabbed separately to make its footer lay out and paint too.
    QWidget* settings = window->root()->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    settings->grab();
    // Records that the footer line was found at all. Without it the loop would pass when no label
    // began with the title.
    bool footerShort = false;
    for (auto* label : settings->findChildren<QRVNLive::TextLine*>()) {
        if (label->text().startsWith(QStringLiteral("Gala \U0001F389 night"))) {
            EXPECT_LE(label->text().toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
            footerShort = true;
        }
    }
    EXPECT_TRUE(footerShort);
    settings->close();
}

// With a title of megabytes the Ready Check, opened from the top bar's chip, and the Safe slide
// editor's placeholder each show its beginning, never the whole title, which would hold the main
// thread for tens of seconds and fill the sheet.
TEST_F(WindowShellTest, TheReadyCheckAndTheSafeSlideEditorShowTheBeginningOfAVeryLongTitle) {
    std::string title;
    while (title.size() < 4'000'000) {
        title += "Gala \U0001F389 night \u00B7 ";
    }
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(title, model->currentShow()->subtitle)));
    QApplication::processEvents();
    QRVNLive::ReadyChip* chip = nullptr;
    // The visible chip is the one an operator could click; any other in the window belongs to a
    // bar that isn't showing.
    for (auto* each : window->findChildren<QRVNLive::ReadyChip*>()) {
        if (each->isVisible()) {
            chip = each;
        }
    }
    ASSERT_TRUE(chip);
    QTest::mouseClick(chip->chip(), Qt::LeftButton);
    QApplication::processEvents();
    QRVNLive::ReadyView* ready = nullptr;
    for (auto* each : window->findChildren<QRVNLive::ReadyView*>()) {
        if (each->isVisible()) {
            ready = each;
        }
    }
    ASSERT_TRUE(ready) << "the chip opens the Ready Check";
    window->grab();
    // Set when the label with the show's title is met, so the test can't pass on a sheet that
    // leaves the title out.
    bool named = false;
    for (auto* label : ready->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Gala \U0001F389 night"))) {
            named = true;
            // This label goes on after the shortened title with when the check was made, so it is
            // allowed 64 bytes over the limit rather than the three of a lone "…".
            EXPECT_LE(label->text().toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 64));
            EXPECT_TRUE(label->text().contains(QStringLiteral("\u2026 \u00B7 checked "))) << label->text().right(40).toStdString();
        }
        // Applied to each label in the sheet, whatever it begins with, so a check that quotes the
        // title in the middle of its sentence is caught as well.
        EXPECT_LE(label->text().size(), qsizetype(20000)) << "a label took a text whole";
    }
    EXPECT_TRUE(named);

    key(Qt::Key_Comma, Qt::ControlModifier);
    QWidget* settings = window->root()->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    auto* holding = settings->findChild<QRVNLive::HoldingEditor*>();
    ASSERT_TRUE(holding);
    // The title serves here as the field's placeholder, which the field doesn't hold as its text.
    // It has to be read from the line edit and kept to the same limit as the other places.
    const QString placeholder = holding->titleField().lineEdit()->placeholderText();
    EXPECT_TRUE(placeholder.startsWith(QStringLiteral("Gala \U0001F389 night")));
    EXPECT_LE(placeholder.toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
    settings->grab();
    settings->close();
}

// In the default window ordinary cue names read whole, beside short descriptions and beside the
// speaker's 240-point message ("To the speaker: Wrap up in 2 minutes" cut "KEYNOTE WALK-ON" to 120
// points): a description gives up room down to half of what the row leaves the two, and is cut at
// its end only then; a name too long for what is left is cut at its end and never takes the
// descriptions' column.
TEST_F(WindowShellTest, TheRunOfShowInTheDefaultWindowShowsWholeCueNamesAndCutsALongOneAtItsEnd) {
    using QRVNShowStage::FontAliases::systemFont;
    // The widths below hold at this size with both side panels open, so all three conditions are
    // asserted before anything is measured.
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    ASSERT_TRUE(model->showInspector());
    Cue longest = stored(image.id);
    // Long enough to be cut in either round. It is the one name allowed to lose its end; the
    // others must be drawn whole.
    longest.name = "Welcome message for every guest arriving through the north entrance hall";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(longest)));
    Cue walkOn = stored(graphic.id);
    walkOn.name = "Keynote walk-on";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(walkOn)));
    select(walkIn);
    auto* list = window->findChild<QRVNLive::RunOfShowList*>();
    ASSERT_TRUE(list);
    // These fonts must be the ones the list draws with. The test works out each elided text itself
    // and looks for exactly that string among the painted ones, so another size or width would
    // give strings that never match.
    const QFontMetricsF names(systemFont(20, QFont::Black, QRVNShowStage::FontAliases::Width::condensed));
    const QFontMetricsF descriptions(systemFont(13, QFont::Normal));
    const QFontMetricsF headings(QRVNLive::capsFont(11));
    // What the row leaves the name and the description: 380 points go to the other cells and gaps.
    const double room = list->viewport()->width() - 380.0;
    // Two rounds: a short message that leaves the names their room, and a longer one that competes
    // with them. The loop variable hides the fixture's cue of the same name, which is why the cue
    // is written as this->message.
    for (const char* message : {"Wrap up", "Wrap up in 2 minutes"}) {
        SCOPED_TRACE(message);
        Cue wrapUp = stored(this->message.id);
        wrapUp.kind = CueKind::message(MessageCue(message, MessageTarget::stage, std::nullopt));
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(wrapUp)));
        QApplication::processEvents();
        // The width the description column would like: the widest of its heading and all the cues'
        // descriptions, each rounded up with one point to spare.
        double needed = std::ceil(headings.horizontalAdvance(QStringLiteral("WHAT IT DOES"))) + 1;
        for (const Cue* cue : model->currentShow()->allCues()) {
            needed = std::max(needed, std::ceil(descriptions.horizontalAdvance(QString::fromStdString(model->describe(*cue)))) + 1);
        }
        // Names of the fixture that read whole only where the descriptions leave them room.
        for (const Cue* cue : {&video, &walkIn, &walkOn}) {
            // A check on the test's own data. These names must be wider than 120 points, or they
            // would be drawn whole even in a column that had been squeezed to that width.
            ASSERT_GT(names.horizontalAdvance(QString::fromStdString(stored(cue->id).name).toUpper()), 120) << cue->name;
        }
        // Applies to "Wrap up in 2 minutes", with 20 characters, and not to "Wrap up", with 7. It
        // makes sure that the name and the description together really ask for more than the row
        // has; otherwise nothing would have to give way.
        if (std::string_view(message).size() > 10) {
            ASSERT_GT(std::min(needed, 290.0) + names.horizontalAdvance(QStringLiteral("KEYNOTE WALK-ON")), room)
                << "the message and the name can't both have all they ask";
        }
        // Counts rows looked at over both scroll positions, so a row in view at each of them
        // counts twice.
        int rows = 0;
        bool sawLong = false, sawMessage = false;
        // The rows at the top, then those down to the speaker's message.
        for (const bool down : {false, true}) {
            auto* bar = list->verticalScrollBar();
            // entryRect() is relative to what is in view, so the present scroll value is added to
            // get the row's place in the whole list. The scroll bar holds the result within its
            // range when the row is too near the end to reach the top.
            bar->setValue(down ? bar->value() + list->entryRect(QRVNLive::RunOfShow::EntryKind::row, this->message.id).top() : 0);
            QApplication::processEvents();
            const QStringList drawn = QRVNLive::Testing::paintedTexts(*list->viewport());
            const std::string shown = drawn.join(" | ").toStdString();
            for (const Cue* cue : model->currentShow()->allCues()) {
                // Rows whose name cell isn't entirely in view are passed over, since their text
                // may be painted in part or not at all.
                const QRect cell = list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::name);
                if (!list->viewport()->rect().contains(cell)) {
                    continue; // out of view
                }
                ++rows;
                // A row counts as a deck when it has a slides cell. Its button takes 96 points
                // from the two columns: with 600 points of room they share 504, and the
                // description may be pressed down to 252 instead of 300.
                const bool deck = !list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::slides).isEmpty();
                const QRect description = list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::description);
                const double shared = deck ? room - 96 : room; // a deck's button comes out of the two
                // Without a slides button the name and the description must use up the room
                // between them, to within a point of rounding. Space lost between the two would
                // show up here.
                if (!deck) {
                    EXPECT_NEAR(cell.width() + description.width(), room, 1) << cue->name;
                }
                const QString upper = QString::fromStdString(cue->name).toUpper();
                // The expected text is cut by the same Qt rule at the cell's real width, so this
                // one check covers both outcomes: a name that fits comes back unchanged, a longer
                // one ends in "…".
                const QString name = names.elidedText(upper, Qt::ElideRight, cell.width());
                EXPECT_TRUE(drawn.contains(name)) << name.toStdString() << " in " << shown;
                if (cue->id == image.id) {
                    sawLong = true;
                    // Taking off the last character removes the "…"; what is left must be the
                    // beginning of the name, which rules out a cut in the middle.
                    EXPECT_TRUE(name.endsWith(QChar(0x2026)) && upper.startsWith(name.chopped(1)))
                        << "the long name is cut at its end: " << name.toStdString();
                } else {
                    EXPECT_EQ(name, upper) << cue->name << " in " << cell.width();
                }
                // However long the name is, its cell ends before the description begins.
                EXPECT_GE(description.left(), cell.right()) << cue->name;
                const QString said = QString::fromStdString(model->describe(*cue));
                const QString saidShown = descriptions.elidedText(said, Qt::ElideRight, description.width());
                EXPECT_TRUE(drawn.contains(saidShown)) << saidShown.toStdString() << " in " << shown;
                // A shortened description is right only in a row that has already been pressed to
                // its limit: the width it needs or half the shared room, whichever is less, with a
                // point allowed for rounding.
                if (saidShown != said) {
                    EXPECT_GE(description.width(), std::min(needed, shared / 2) - 1)
                        << said.toStdString() << " is cut only where the description has half the room";
                    EXPECT_TRUE(said.startsWith(saidShown.chopped(1))) << saidShown.toStdString();
                }
                sawMessage = sawMessage || cue->id == this->message.id;
            }
        }
        // A floor under the loop's work, since rows out of view are skipped without a word. The
        // two flags do the same for the rows the test is really about.
        EXPECT_GE(rows, 8);
        EXPECT_TRUE(sawLong) << "the long name's row is in view";
        EXPECT_TRUE(sawMessage) << "the speaker's message is in view";
        QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()),
                                            QStringLiteral("app-window-run-of-show") +
                                                (std::string_view(message).size() > 10 ? "-speaker-message" : ""));
        list->verticalScrollBar()->setValue(0);
    }
}

// Holds an import for the test to report on: the edge where the import worker would be.
class HeldImport final : public QRVNLive::MediaImporting {
public:
    // Keeps the answer and never calls it, so the import stays under way until the test calls
    // `done`. The files and the package are dropped unread, which is why the paths need not exist.
    // One import can be held at a time; a second would replace the first one's answer.
    void importFiles(std::vector<std::filesystem::path>, ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> answer) override {
        done = std::move(answer);
    }
    // The form that also reports progress. It passes the rest on to importFiles and keeps the
    // report callback beside the answer. The cancellation token is ignored, so cancelling has no
    // effect on an import held here.
    void importFilesWatched(std::vector<std::filesystem::path> files, ShowPackage package,
                            std::function<void(QRVNLiveModel::ImportResult)> answer,
                            std::function<void(QRVNLiveModel::ImportProgress)> report,
                            QRVNSupport::CancellationToken) override {
        importFiles(std::move(files), std::move(package), std::move(answer));
        progress = std::move(report);
    }
    // Called by the test to end the import, with whatever result the case needs. It is empty until
    // an import has been asked for.
    std::function<void(QRVNLiveModel::ImportResult)> done;
    // Called by the test to play the worker's page count. It is set by the watched form alone, so
    // finding it set also proves which of the two forms the model used.
    std::function<void(QRVNLiveModel::ImportProgress)> progress;
};

// The texts of the default window that an operator reads, whole.
class DefaultWindowTest : public WindowShellTest {
protected:
    // The base class fills in its services first and the importer is replaced after that. The
    // other way round, the base could put its own back.
    void configure(QRVNLive::AppModelServices& services) override {
        WindowShellTest::configure(services);
        services.importer = importer;
    }
    // Made together with the fixture, so it exists by the time configure() hands it over. The test
    // and the services share the one object, which lets the test drive the import that the model
    // started.
    std::shared_ptr<HeldImport> importer = std::make_shared<HeldImport>();
};

TEST_F(DefaultWindowTest, TheImportLineKeepsItsCountWholeAndShortensTheFileName) {
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    const std::string file = "Quarterly all-hands keynote with every appendix and the speaker notes.pdf";
    // The file is never created: the held importer doesn't open it. The line on screen needs its
    // name alone.
    model->importFiles({folder / file}, false);
    ASSERT_TRUE(importer->progress);
    // Page 120 of 5,000, sent as the worker would send it. The thousands separator expected below
    // is added by the line's own formatting.
    importer->progress({file, 120, 5000});
    QApplication::processEvents();
    auto* library = shown<QRVNLive::Library::LibraryPanel>();
    ASSERT_TRUE(library);
    auto* line = library->findChild<QRVNLive::TextLine*>(QStringLiteral("libraryImportLine"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->text(), QString::fromStdString("Importing " + file + " \u00B7 120 of 5,000 pages"));
    // text() is the full sentence, while shownLines() is what was drawn after shortening. The test
    // needs both: the first must stay complete, the second must fit.
    const QStringList drawn = line->shownLines();
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_NE(drawn.front(), line->text()) << "the whole line is wider than the library";
    // The count stands at the end, where an ordinary cut would take it first. It must survive
    // whole, together with "Importing " at the front, so the file name between them is all that
    // can shrink.
    EXPECT_TRUE(drawn.front().endsWith(QStringLiteral(" \u00B7 120 of 5,000 pages"))) << drawn.front().toStdString();
    EXPECT_TRUE(drawn.front().startsWith(QStringLiteral("Importing "))) << drawn.front().toStdString();
    EXPECT_TRUE(drawn.front().contains(QChar(0x2026))) << "the file name is shortened";
    EXPECT_LE(QFontMetricsF(line->shownFont()).horizontalAdvance(drawn.front()), line->width());
    // Ends the held import with an empty result, so the model isn't left with an import under way
    // when the fixture is taken down.
    importer->done(QRVNLiveModel::ImportResult{});
}

// While saves are held for another's save, the status line's kept sentence reads whole at its end
// at the default window size, and the sentence before it shortens.
TEST_F(DefaultWindowTest, WhileSavesAreHeldTheKeptSentenceReadsWholeAtTheEndOfTheStatusLine) {
    ASSERT_EQ(window->size(), QSize(1512, 944));
    // The package is changed behind the model's back: its show.json is read, given another title
    // and written again, as another program saving the same show would do. The model's own save
    // then meets a file that isn't the one it opened.
    const auto url = model->currentPackage()->url;
    auto theirs = ShowPackage(url).read();
    theirs.title = "Theirs";
    QRVNSupport::writeFileAtomically(url / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
    ASSERT_TRUE(model->edit(QRVNLiveModel::ShowEdit::setTitle("Mine", "")));
    model->save();
    // Waits for the save to be refused, for three rounds at most, and stops as soon as the changes
    // are held. The bound turns a refusal that never comes into a failed assertion instead of an
    // endless loop.
    for (int round = 0; round < 3 && !model->changesKeptHere(); ++round) {
        saved();
    }
    ASSERT_TRUE(model->changesKeptHere()) << model->status();
    auto* status = statusBar()->statusLine();
    ASSERT_TRUE(status->isVisible());
    // Built from the sentence's data and size, so the conversion doesn't depend on a terminating
    // zero.
    const QString kept = QString::fromUtf8(QRVNLive::AppModel::keptSentence.data(),
                                           static_cast<qsizetype>(QRVNLive::AppModel::keptSentence.size()));
    EXPECT_TRUE(status->text().endsWith(kept)) << status->text().toStdString();
    const QStringList drawn = status->shownLines();
    ASSERT_EQ(drawn.size(), 1);
    // The reason at the front and the kept sentence at the end must both be on the one line drawn.
    // What gives way is the text between them.
    EXPECT_TRUE(drawn.front().endsWith(kept)) << drawn.front().toStdString();
    EXPECT_TRUE(drawn.front().startsWith(QStringLiteral("Couldn't save"))) << drawn.front().toStdString();
    // Text widths are fractional and widget widths whole, hence the half point of tolerance.
    EXPECT_LE(QFontMetricsF(status->shownFont()).horizontalAdvance(drawn.front()), status->width() + 0.5);
}

// The headings and hints of the default window read whole: the run of show's column heading,
// the program monitor's output and the go-cue button's hint.
TEST_F(DefaultWindowTest, HeadingsAndHintsReadWhole) {
    using QRVNLive::Testing::paintedTexts;
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    ASSERT_TRUE(model->showInspector());
    // With no cue selected the go button shows its "Select a cue first" hint, which is the first
    // of the two looked for.
    model->setSelectedCueID(std::nullopt);
    QApplication::processEvents();

    auto* rundown = shown<QRVNLive::RunOfShowView>();
    ASSERT_TRUE(rundown);
    // The painted strings are compared whole. A heading cut for lack of room would have been
    // painted with "…" and wouldn't be in the list.
    EXPECT_TRUE(paintedTexts(*rundown).contains(QStringLiteral("WHAT IT DOES")));

    auto* program = shown<QRVNLive::ProgramPanel>();
    ASSERT_TRUE(program);
    // The panel draws the output's name in capitals, so the engine's own name is turned into the
    // same form. It must not be empty, or the search below would be for no text at all.
    const QString output = QString::fromStdString(engine().state().programOutputName).toUpper();
    ASSERT_FALSE(output.isEmpty());
    EXPECT_TRUE(paintedTexts(*program).contains(output)) << paintedTexts(*program).join(" | ").toStdString();
    const QRect route(program->routeButton().mapTo(program, QPoint(0, 0)), program->routeButton().size());
    EXPECT_LE(route.right(), program->width());

    auto* transport = shown<QRVNLive::TransportBar>();
    ASSERT_TRUE(transport);
    EXPECT_TRUE(paintedTexts(*transport).contains(QStringLiteral("· Select a cue first")))
        << paintedTexts(*transport).join(" | ").toStdString();
    // The Next cue selected: the longer hint is whole too.
    EngineState next = engine().engineState;
    // The walk-in cue is made both next and selected. The two together bring up the other, longer
    // hint, which is the harder one to fit.
    next.nextCueID = walkIn.id;
    engine().publish(next);
    model->setSelectedCueID(walkIn.id);
    QApplication::processEvents();
    transport = shown<QRVNLive::TransportBar>();
    EXPECT_TRUE(paintedTexts(*transport).contains(QStringLiteral("· Selected cue is next — use GO")))
        << paintedTexts(*transport).join(" | ").toStdString();
    QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()), "app-window-default-labels");
}

// The library's cards read their names whole: a name too wide for one line takes a second one in
// a taller card, and the cards whose names fit keep their height.
TEST_F(DefaultWindowTest, LibraryCardNamesReadWholeAndOnlyALongNameTakesASecondLine) {
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    QApplication::processEvents();
    auto* library = shown<QRVNLive::Library::LibraryPanel>();
    ASSERT_TRUE(library);
    QListView& list = library->list();
    const QStringList drawn = QRVNLive::Testing::paintedTexts(*list.viewport());
    const std::string shown = drawn.join(" | ").toStdString();
    for (const QString& text : drawn) {
        EXPECT_FALSE(text.contains(QChar(0x2026))) << shown;
    }
    // A wrapped name is painted as separate pieces, and the space at the break isn't drawn. With
    // all spaces removed, "WALK-IN" and "MUSIC" join to "WALK-INMUSIC", which matches the name
    // treated the same way.
    QString run = drawn.join(QString());
    run.remove(QLatin1Char(' '));
    const auto& items = model->currentShow()->library;
    // The list has one row for each library item, in the same order, so a row's number also serves
    // as the index of its item below.
    ASSERT_EQ(list.model()->rowCount(), int(items.size()));
    int cards = 0;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QString name = QString::fromStdString(items[std::size_t(row)].name).toUpper();
        EXPECT_TRUE(run.contains(QString(name).remove(QLatin1Char(' ')))) << name.toStdString() << " in " << shown;
        const int height = list.visualRect(list.model()->index(row, 0)).height();
        // The two sides must agree on each card: it is taller than 66 exactly when its name wasn't
        // painted in one piece. A tall card around a short name fails, and so does a wrapped name
        // in a low card.
        EXPECT_EQ(height > 66, !drawn.contains(name)) << name.toStdString() << " on a card " << height << " high";
        EXPECT_GE(height, 66) << name.toStdString();
        cards += height;
    }
    // Makes sure that both kinds of card are present. If this name fitted on one line, the rule
    // for tall cards would never be tried.
    EXPECT_FALSE(drawn.contains(QStringLiteral("WALK-IN MUSIC"))) << "the library is too narrow for it on one line: " << shown;
    EXPECT_TRUE(drawn.contains(QStringLiteral("OPENER"))) << shown;
    // The heights summed over all rows equal the list's own height, so the list grew with its
    // taller cards and didn't start to scroll.
    EXPECT_EQ(list.height(), cards) << "every card shows without scrolling the list";
}

// The lines of `line` as drawn read `sentence` whole, but for a shortened `part`: every word but
// those of the part is there, the part keeps its beginning and end around "…", and no line is
// wider than the line's widget.
void expectWholeButThePart(const QRVNLive::TextLine& line, const QString& sentence, const QString& part,
                           bool shortened) {
    const QStringList drawn = line.shownLines();
    const std::string shown = drawn.join(QStringLiteral(" | ")).toStdString();
    ASSERT_FALSE(drawn.isEmpty());
    const QFontMetricsF metrics(line.shownFont());
    for (const QString& piece : drawn) {
        EXPECT_LE(metrics.horizontalAdvance(piece), line.width() + 0.5) << shown;
    }
    // Joined without spaces, so it makes no difference where the lines were broken. The sentence
    // is treated the same way before the two are compared.
    QString run = drawn.join(QString());
    run.remove(QLatin1Char(' '));
    QString whole = sentence;
    whole.remove(QLatin1Char(' '));
    if (!shortened) {
        EXPECT_EQ(run, whole) << shown;
        return;
    }
    // The part has to occur in the sentence; an index of -1 would make the two cuts below
    // meaningless.
    const qsizetype at = sentence.indexOf(part);
    ASSERT_GE(at, 0);
    QString before = sentence.left(at);
    QString after = sentence.mid(at + part.size());
    before.remove(QLatin1Char(' '));
    after.remove(QLatin1Char(' '));
    // For "/a/long/path.mov isn't a Quorvane show." with the path as its part, the drawn text must
    // start with "/a/" and end with "movisn'taQuorvaneshow.". The first three and last three
    // characters of a part must contain no space, because the spaces are gone from the drawn text.
    EXPECT_TRUE(run.startsWith(before + part.left(3))) << shown;
    EXPECT_TRUE(run.endsWith(part.right(3) + after)) << shown;
    EXPECT_TRUE(run.contains(QChar(0x2026))) << shown;
    // Together with the "…" this shows that something was really left out and the mark wasn't just
    // added to a complete sentence.
    EXPECT_LT(run.size(), whole.size()) << shown;
}

// A path named on the command line that is no show: the sentence reads to its end on the start
// screen and in the status bar, and only the path shortens.
TEST_F(DefaultWindowTest, ARefusedArgumentShortensItsPathAndKeepsTheSentence) {
    const QString folderPath = QStringLiteral("/home/operator/Shows/Spring gala 2027/long/");
    // The start screen has room to wrap, so the first path fits there whole and the second
    // doesn't. In the status bar, with its single line, both are made to shorten.
    const struct {
        const char* title;
        QString argument;
        bool shortenedOnStart;
    } cases[] = {
        {"a file in a folder", folderPath + QStringLiteral("Opening Titles Sequence.mov"), false},
        {"a deep path",
         QStringLiteral("/media/operator/Show drive/Productions/2027/Spring gala/Rehearsal exports/Second run "
                        "through with the full band/Video/Opening Titles Sequence final colour grade v12 "
                        "with burned in captions.mov"),
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const QString sentence = c.argument + QStringLiteral(" isn't a Quorvane show.");
        // Each round begins on the start screen. In the second round this closes the show that the
        // first round opened at its end.
        ASSERT_TRUE(model->close());
        QApplication::processEvents();
        ASSERT_EQ(window->size(), QSize(1512, 944));
        auto* start = qobject_cast<QRVNLive::StartView*>(window->root()->content());
        ASSERT_TRUE(start);
        // The arguments are given as a program receives them, with its own name first, so the
        // refusal takes the same route as on a real start.
        QRVNLive::openShowArgument(*model, QRVNLive::showArgument({"quorvane", c.argument.toStdString()}));
        QApplication::processEvents();
        auto* line = start->findChild<QRVNLive::TextLine*>(QStringLiteral("statusLine"));
        ASSERT_TRUE(line && line->isVisible());
        EXPECT_EQ(line->text(), sentence);
        expectWholeButThePart(*line, sentence, c.argument, c.shortenedOnStart);
        // The width is checked by the helper; this line checks the height, so that no wrapped line
        // is drawn outside the widget.
        EXPECT_LE(line->shownLines().size() * QFontMetricsF(line->shownFont()).height(), line->height() + 0.5)
            << "every line drawn has its room";
        QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()),
                                            QStringLiteral("app-window-start-refusal-") + QString::number(&c - cases));

        // Handed to the window with a show: the status bar's one line shortens the path.
        model->openShow(folder / "Inspector.quorvane");
        QApplication::processEvents();
        ASSERT_TRUE(model->currentShow());
        // The deep path is put in front of the case's own, so the sentence is too long for the
        // status bar in both rounds, even where the start screen showed it whole.
        const QString doubled = cases[1].argument + c.argument;
        QRVNLive::openShowArgument(*model, QRVNLive::showArgument({"quorvane", doubled.toStdString()}));
        auto* status = statusBar()->statusLine();
        ASSERT_TRUE(status->isVisible());
        EXPECT_EQ(status->text(), doubled + QStringLiteral(" isn't a Quorvane show."));
        expectWholeButThePart(*status, status->text(), doubled, true);
    }
}

// A second start named something that isn't a show: the running window says so in its status
// line, as a first start does, and not only on the second start's terminal.
TEST_F(DefaultWindowTest, ASecondStartsRefusalShowsInTheRunningWindowsStatusLine) {
    QRVNLive::SingleInstance::Role role{};
    std::string reason;
    // The test process plays the running program: it takes the claim that a second start will
    // find, and its model and window receive what that start hands over.
    auto instance = QRVNLive::SingleInstance::claim({}, role, reason);
    ASSERT_TRUE(instance) << reason;
    int raised = 0;
    QRVNLive::listenForHandOvers(*instance, *model, *window, [&raised] { ++raised; });

    const std::string argument = "/home/operator/Shows/Spring gala 2027/long/Opening Titles Sequence final v3.mov";
    // A real second process, on Qt's offscreen platform so that it needs no display. Its last
    // argument is the path that isn't a show.
    QRVNTestSupport::ChildProcess second(QRVN_QUORVANE, {"-platform", "offscreen", argument});
    ASSERT_TRUE(second.started());
    // Zero here means that the second start did its part by handing the argument over, although
    // the argument was refused.
    EXPECT_EQ(second.wait(QRVNTestSupport::ChildProcess::Clock::now() + std::chrono::seconds(60)), 0)
        << "handed over and ended";
    const QString sentence = QString::fromStdString(argument) + QStringLiteral(" isn't a Quorvane show.");
    // The hand-over reaches this process through its event loop, so the wait has to keep events
    // running. A plain sleep would never see the counter change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return raised > 0; }, 60000)) << "the hand-over arrived";
    EXPECT_EQ(QString::fromStdString(model->status()), sentence);
    auto* status = statusBar()->statusLine();
    ASSERT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), sentence);
    // This path is short enough for the status line, so the sentence must be drawn complete, with
    // nothing shortened.
    expectWholeButThePart(*status, sentence, QString::fromStdString(argument), false);
    EXPECT_EQ(model->currentShow()->title, "Inspector") << "the open show stays";
    // Released by hand because of the order of the locals: `raised` was declared after `instance`
    // and would be destroyed before it, while the callback still refers to it.
    instance.reset();
}

// The texts under `root` that lose part of what they say: a wrapping label shorter than its
// lines, a label narrower than its one line, or one that reaches past a widget around it (but
// for a scroll area's viewport, which scrolls to the rest of a page downwards).
QStringList cutSentences(QWidget& root) {
    QStringList cut;
    for (auto* label : root.findChildren<QLabel*>()) {
        // The agent instructions' box shows what fits; its button copies the whole text.
        if (!label->isVisibleTo(&root) || label->text().isEmpty() ||
            label->objectName() == QStringLiteral("agentInstructions")) {
            continue;
        }
        const QString said = label->text().left(60);
        // A wrapping label is judged by its height at the width it has, a one-line label by its
        // width. A wrapped label 200 wide and 32 high whose text needs 48 is reported with
        // "(200x32)" after its first words.
        if (label->wordWrap() ? label->height() < label->heightForWidth(label->width())
                              : label->width() < label->sizeHint().width()) {
            cut << said + QStringLiteral(" (") + QString::number(label->width()) + QLatin1Char('x') +
                       QString::number(label->height()) + QLatin1Char(')');
            continue;
        }
        // Climbs from the label to the root, since a label can fit its own parent and still be
        // clipped by a widget further out.
        for (QWidget* inner = label; inner != &root && inner->parentWidget(); inner = inner->parentWidget()) {
            QWidget* outer = inner->parentWidget();
            const QRect placed(label->mapTo(outer, QPoint(0, 0)), label->size());
            auto* scroll = qobject_cast<QAbstractScrollArea*>(outer->parentWidget());
            // A viewport is recognised by asking the scroll area above it, as the widget has no
            // type of its own to tell it by.
            const bool viewport = scroll && scroll->viewport() == outer;
            // Inside a viewport the left and right edges alone count: with a viewport 300 wide, a
            // label at 10 that is 295 wide ends at 304, past 299, and is reported. In any other
            // widget the label has to lie wholly within.
            if (viewport ? placed.left() < 0 || placed.right() > outer->width() - 1 : !outer->rect().contains(placed)) {
                cut << said + QStringLiteral(" (outside ") + QString::fromLatin1(outer->metaObject()->className()) +
                           QLatin1Char(')');
                // One report for each label is enough; widgets further out would repeat the same
                // loss.
                break;
            }
            // The climb ends at the viewport. A label scrolled out of sight lies outside the
            // widgets beyond it, and that is no loss.
            if (viewport) {
                break;
            }
        }
    }
    return cut;
}

// The scroll areas under `root` whose content is wider than what they show: what reaches past the
// viewport sits under the vertical scroll bar or is cut off at the right.
QStringList contentWiderThanItsScrollArea(QWidget& root) {
    QStringList wide;
    for (auto* scroll : root.findChildren<QScrollArea*>()) {
        QWidget* content = scroll->widget();
        // Areas that offer a horizontal scroll bar are left out, because their content can still
        // be reached sideways. With the bar switched off, whatever is wider than the viewport
        // can't be seen.
        if (!scroll->isVisibleTo(&root) || !content || scroll->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
            continue;
        }
        if (content->width() > scroll->viewport()->width()) {
            wide << scroll->objectName() + QStringLiteral(" (") + QString::number(content->width()) +
                        QStringLiteral(" in ") + QString::number(scroll->viewport()->width()) + QLatin1Char(')');
        }
    }
    return wide;
}

// The captions and buttons under `root` narrower than their text: a caption cut with "…", a
// button's title clipped.
QStringList cutCaptions(QWidget& root) {
    QStringList cut;
    // Compares a widget's width with the width it asks for. Widgets that are hidden or have no
    // text are skipped, and the report gives both numbers, as in "Title (80 of 120)".
    const auto check = [&](QWidget* widget, const QString& text) {
        if (widget->isVisibleTo(&root) && !text.isEmpty() && widget->width() < widget->sizeHint().width()) {
            cut << text.left(60) + QStringLiteral(" (") + QString::number(widget->width()) + QStringLiteral(" of ") +
                       QString::number(widget->sizeHint().width()) + QLatin1Char(')');
        }
    };
    for (auto* caps : root.findChildren<QRVNLive::Caps*>()) {
        check(caps, caps->text());
    }
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        // A button without text is checked under its accessible name, so that a squeezed icon
        // button is reported by something readable.
        check(button, button->text().isEmpty() ? button->accessibleName() : button->text());
    }
    return cut;
}

// Opens Settings through its menu action, found by object name, and returns the settings widget
// inside the window that appears. The result is null if no window came up, so callers assert on it
// before they use it.
QRVNLive::SettingsWindow* openSettings(QRVNLive::MainWindow& window) {
    const auto menus = window.findChildren<QAction*>();
    for (auto* action : menus) {
        if (action->objectName() == QStringLiteral("file.settings")) {
            action->trigger();
        }
    }
    QApplication::processEvents();
    QWidget* top = window.root()->settingsWindow();
    if (!top || !top->isVisible()) {
        return nullptr;
    }
    return top->findChild<QRVNLive::SettingsWindow*>();
}

// Every page of the Settings window, with a show and without one, at the size it opens at: no
// heading, sentence or button text is cut, and the pages that need a show lay their heading and
// sentence across the page.
TEST_F(DefaultWindowTest, EverySettingsPageReadsWholeWithAndWithoutAShow) {
    // With the show first, because the second round closes it and nothing here opens it again.
    for (const bool withShow : {true, false}) {
        SCOPED_TRACE(withShow ? "with a show" : "without a show");
        if (!withShow) {
            ASSERT_TRUE(model->close());
            QApplication::processEvents();
        }
        auto* settings = openSettings(*window);
        ASSERT_TRUE(settings);
        for (const auto page : QRVNLive::SettingsLogic::allPages) {
            settings->select(page);
            // The new page's labels wrap to their final widths only after the layouts have run.
            // Measured earlier, they would be judged at sizes nobody sees.
            QRVNLive::Testing::letLayoutsSettle();
            QWidget* shown = settings->page();
            ASSERT_TRUE(shown);
            const std::string name = shown->objectName().toStdString();
            // Compared with an empty string instead of testing for an empty list, so a failure
            // prints the texts that were cut and their sizes.
            EXPECT_EQ(cutSentences(*shown).join(QStringLiteral(" | ")).toStdString(), "") << name;
            if (!withShow && QRVNLive::SettingsLogic::needsShow(page)) {
                const QString heading = QRVNLive::SettingsLogic::noShowHeading(page);
                for (auto* label : shown->findChildren<QRVNLive::SettingsText*>()) {
                    if (label->text() == heading) {
                        EXPECT_LT(label->heightForWidth(label->width()), QFontMetrics(label->font()).height() * 3 / 2)
                            << name << ": the heading takes one line";
                    }
                    // Without a show, a page's texts must take at least three quarters of its
                    // width. A label left in a narrow column would still wrap whole and get past
                    // the check for cut sentences.
                    EXPECT_GE(label->width(), shown->width() * 3 / 4) << name << ": " << label->text().toStdString();
                }
            }
            QRVNLive::Testing::captureForReview(*settings, QSizeF(settings->size()),
                                                QStringLiteral("app-window-settings-") + (withShow ? "show-" : "none-") +
                                                    shown->objectName());
        }
        settings->window()->close();
        QApplication::processEvents();
    }
}

// The MIDI page's hints wrap whole: the Panic hint ends "to stop at once.".
TEST_F(DefaultWindowTest, TheMIDIPagesPanicHintWrapsWhole) {
    auto* settings = openSettings(*window);
    ASSERT_TRUE(settings);
    settings->select(QRVNLive::SettingsPage::midi);
    QRVNLive::Testing::letLayoutsSettle();
    auto* row = settings->page()->findChild<QWidget*>(QStringLiteral("midi-panic"));
    ASSERT_TRUE(row);
    bool found = false;
    for (auto* label : row->findChildren<QRVNLive::SettingsText*>()) {
        // The hint is recognised by its last words, the part that would go missing if the label
        // got too little height.
        if (label->text().endsWith(QStringLiteral("press again during the fade to stop at once."))) {
            found = true;
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "every wrapped line has its room";
            const QRect placed(label->mapTo(row, QPoint(0, 0)), label->size());
            EXPECT_TRUE(row->rect().contains(placed)) << "inside its row";
        }
    }
    // Fails the test when the hint's wording has changed or the hint is gone, as the checks inside
    // the loop would then never have run.
    EXPECT_TRUE(found);
    QRVNLive::Testing::captureForReview(*settings, QSizeF(settings->size()), QStringLiteral("app-window-settings-midi"));
    settings->window()->close();
}

// The footer of the Settings window cuts a long show title after its second line with "…".
TEST_F(DefaultWindowTest, TheSettingsFooterEndsACutTitleWithAnEllipsis) {
    // A title that fits on one line without a mark, and one that needs more than the two lines the
    // footer has.
    const struct {
        std::string title;
        int lines;
        bool cut;
    } cases[] = {
        {"Gala", 1, false},
        {"The Northern Regional Arts Council Spring Gala with the Festival Orchestra, the Youth Choir and Special "
         "Guests: Evening Performance",
         2, true},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(model->edit(ShowEdit::setTitle(c.title, model->currentShow()->subtitle)));
        auto* settings = openSettings(*window);
        ASSERT_TRUE(settings);
        QRVNLive::Testing::letLayoutsSettle();
        QRVNLive::TextLine* footer = settings->footerTitle();
        ASSERT_TRUE(footer && footer->isVisible());
        const QStringList drawn = footer->shownLines();
        EXPECT_EQ(drawn.size(), c.lines) << drawn.join(" | ").toStdString();
        // The mark is expected on the last line drawn, and in the cut case alone: a short title
        // must not end in "…".
        EXPECT_EQ(drawn.back().endsWith(QChar(0x2026)), c.cut) << drawn.join(" | ").toStdString();
        // The first line must be the title's own beginning, so the shortening can't have dropped
        // anything from the front.
        EXPECT_TRUE(QString::fromStdString(c.title).startsWith(drawn.front()));
        EXPECT_GE(footer->height(), int(QFontMetricsF(footer->shownFont()).height() * drawn.size()))
            << "both lines have their room";
        const QFontMetricsF metrics(footer->shownFont());
        for (const QString& line : drawn) {
            EXPECT_LE(metrics.horizontalAdvance(line), footer->width() + 0.5) << line.toStdString();
        }
        QRVNLive::Testing::captureForReview(*settings, QSizeF(settings->size()), QStringLiteral("app-window-settings-footer"));
        settings->window()->close();
        QApplication::processEvents();
    }
}

// "What just happened" hangs from its button inside the window, at the default size and the
// smallest, and its entries wrap at words within the popup.
TEST_F(DefaultWindowTest, TheHistoryStaysInsideTheWindowAndWrapsItsEntriesWhole) {
    EngineState state = engine().engineState;
    const auto now = QRVNSupport::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) + std::chrono::hours(19);
    using Kind = QRVNLiveModel::HistoryEntry::Kind;
    // A short entry and two long ones that have to wrap, so that both kinds are laid out in the
    // same popup.
    state.history = {
        QRVNLiveModel::HistoryEntry(Kind::fired, "Opener video", now),
        QRVNLiveModel::HistoryEntry(Kind::warning,
                                    "A file of the last show was still being read when it closed; Quorvane left that "
                                    "reading to finish on its own.",
                                    now + std::chrono::seconds(5)),
        QRVNLiveModel::HistoryEntry(Kind::edit,
                                    "Renamed Walk-in loop with sponsors and the house announcements to Walk-in loop "
                                    "with sponsors, the house announcements and the raffle",
                                    now + std::chrono::seconds(9)),
    };
    engine().publish(state);
    for (const QSize size : {QSize(1512, 944), window->minimumSize()}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QRVNLive::Testing::letLayoutsSettle();
        ASSERT_EQ(window->size(), size);
        // A resize can change the window and leave its content behind. These two checks make sure
        // that the content took the new size, or the rest would be measuring the old layout.
        ASSERT_EQ(window->centralWidget(), window->root()) << "the content stays the window's";
        ASSERT_EQ(window->root()->width(), size.width()) << "the content follows the window";
        auto* top = shown<QRVNLive::TopBar>();
        ASSERT_TRUE(top);
        // The bar turns compact below a width of 1480, so the default 1512 has the full bar. Each
        // form is expected to open the history from its own button.
        EXPECT_EQ(top->isCompact(), size.width() < 1480);
        QTest::mouseClick(top->historyButton(), Qt::LeftButton);
        QApplication::processEvents();
        auto* popup = top->historyPopup();
        ASSERT_TRUE(popup && popup->isVisible());
        // The popup's geometry is in screen coordinates, so the window's rectangle is moved there
        // as well before the two are compared.
        const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        EXPECT_TRUE(inside.contains(popup->frameGeometry()))
            << popup->frameGeometry().x() << "+" << popup->frameGeometry().width() << " in " << inside.x() << "+"
            << inside.width();
        QRVNLive::HistoryView* view = popup->view();
        const QStringList drawn = QRVNLive::Testing::paintedTexts(*view);
        QString run = drawn.join(QString());
        run.remove(QLatin1Char(' '));
        for (const auto& entry : state.history) {
            QString text = QString::fromStdString(entry.text);
            text.remove(QLatin1Char(' '));
            // Found with spaces removed, as a wrapped entry is painted in several pieces. If any
            // word had been left out or shortened, the entry's text wouldn't be there in one run.
            EXPECT_TRUE(run.contains(text)) << entry.text << " in " << drawn.join(" | ").toStdString();
        }
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_TRUE(scroll);
        const QFontMetricsF metrics(QRVNLive::shellFont(13, QFont::DemiBold));
        for (const QString& line : drawn) {
            // The measure is the scroll area's viewport and not the popup, because a vertical
            // scroll bar takes its width from the text.
            EXPECT_LE(metrics.horizontalAdvance(line), scroll->viewport()->width()) << line.toStdString();
        }
        QRVNLive::Testing::captureForReview(*view, QSizeF(view->size()), QStringLiteral("app-window-history"));
        popup->hide();
        QApplication::processEvents();
    }
}

// The main window at the default size and the smallest, with long names, notes, screen, feed and
// song texts: with each cue selected (its inspector up on each tab that names them), and under
// each sheet, no label of the window loses part of its sentence.
TEST_F(DefaultWindowTest, TheWindowsLabelsReadWholeWithLongNamesAtEverySize) {
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("The Northern Regional Arts Council Spring Gala with the Festival "
                                               "Orchestra and Special Guests",
                                               "Evening performance in the main hall, with the youth choir")));
    for (const Cue* cue : model->currentShow()->allCues()) {
        // The cue is copied, lengthened and handed back as an edit, so the window learns of the
        // new name and notes the way it would from an operator's change.
        Cue longer = *cue;
        longer.name = cue->name + " for the second half after the interval and the raffle";
        longer.notes = "Wait for the stage manager's call on channel two, then count three after the applause "
                       "before going; if the speaker runs over, hold until the chair has thanked every sponsor.";
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(longer)));
    }
    // The screens' and the feed's names as long as the outputs sheet lets an operator type them.
    OutputSetup outputs = model->currentShow()->outputs;
    // One id ties two things together: the second screen sends to this feed, and the feed takes
    // its picture from that screen.
    const UUID feedID = UUID::random();
    outputs.screens = {
        LogicalScreen("S1", "Front projector over the balcony of the main hall, stage left", ScreenRole::audience,
                      ScreenDestination::placeholder(), {}, std::nullopt, std::nullopt),
        LogicalScreen("S2", "Livestream to the overflow rooms and the foyer screens downstairs", ScreenRole::audience,
                      ScreenDestination::ndi(feedID), {}, std::nullopt, std::nullopt),
        LogicalScreen("S3", "Confidence monitor at the front edge of the stage for the speakers", ScreenRole::stage,
                      ScreenDestination::placeholder(), {}, std::nullopt, std::nullopt),
    };
    outputs.usesLogicalScreens = true;
    const auto& layers = defaultLayers();
    outputs.feeds = {NetworkFeed(feedID, "Quorvane livestream to the overflow rooms and the foyer screens downstairs",
                                 LayerSet(layers.begin(), layers.end()), false, 30, 1920, 1080, std::nullopt,
                                 NetworkFeedSource::screen("S2"))};
    ASSERT_TRUE(model->edit(ShowEdit::setOutputs(outputs)));
    // A song with a long title and long sung lines, whose lyrics sheet opens below.
    auto song = QRVNLiveModel::Song::parsing(
        "[Verse 1]\nWe gather here from every town along the river and the northern hills tonight\n"
        "And every voice that joins the song will carry on until the morning light\n"
        "[Chorus]\nSing it out, sing it out, for the ones who came before us and the ones still on the way\n",
        QRVNLiveModel::LyricLook::overBackground, 2);
    song.title = "The Long Road Home to the Northern Hills (Festival Orchestra and Youth Choir arrangement)";
    std::optional<UUID> songID;
    // The song's id is known only once the model calls back, so it is held in an optional and
    // asserted before the lyrics sheet needs it.
    model->addSong(song, [&songID](std::optional<MediaItem> stored) {
        if (stored) {
            songID = stored->id;
        }
    });
    drawn();
    ASSERT_TRUE(songID);
    for (const QSize size : {QSize(1512, 944), window->minimumSize()}) {
        window->resize(size);
        QRVNLive::Testing::letLayoutsSettle();
        ASSERT_EQ(window->size(), size);
        ASSERT_EQ(window->centralWidget(), window->root()) << "the content stays the window's";
        ASSERT_EQ(window->root()->width(), size.width()) << "the content follows the window";
        auto* top = shown<QRVNLive::TopBar>();
        ASSERT_TRUE(top);
        EXPECT_EQ(top->isCompact(), size.width() < 1480) << size.width();
        for (const Cue* cue : model->currentShow()->allCues()) {
            select(*cue);
            // The cue's own fields, where the screens are named, and its notes.
            for (const auto tab : {QRVNLive::InspectorTab::main, QRVNLive::InspectorTab::outputs,
                                   QRVNLive::InspectorTab::notes}) {
                model->setInspectorTab(tab);
                QRVNLive::Testing::letLayoutsSettle();
                EXPECT_EQ(cutSentences(*window->root()).join(QStringLiteral(" | ")).toStdString(), "")
                    << size.width() << " with " << cue->name << " on tab " << int(model->inspectorTab());
            }
        }
        model->setInspectorTab(QRVNLive::InspectorTab::main);
        QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()),
                                            QStringLiteral("app-window-long-names-") + QString::number(size.width()));
        // The sheets the menus open over the window, and the outputs sheet the status bar opens.
        for (const char* id : {"show.ready", "file.new", "show.lyrics", "outputs", "song"}) {
            // The list mixes menu actions with two sheets that have none. Where no action is
            // found, the name decides: the lyrics sheet of the new song, or the outputs sheet.
            if (QAction* action = menuAction(QString::fromLatin1(id))) {
                action->trigger();
            } else if (std::string_view(id) == "song") {
                model->setSheet(QRVNLive::Sheet::lyrics(*songID));
            } else {
                // Any other name that gets here is a menu id that no longer exists. The assertion
                // reports it instead of quietly opening the outputs sheet in its place.
                ASSERT_EQ(std::string_view(id), "outputs");
                model->setSheet(QRVNLive::Sheet::outputs());
            }
            QRVNLive::Testing::letLayoutsSettle();
            // Proves that a sheet is really up. Otherwise the two checks below would be looking at
            // the bare window.
            EXPECT_TRUE(model->sheet().has_value()) << id;
            EXPECT_EQ(cutSentences(*window->root()).join(QStringLiteral(" | ")).toStdString(), "")
                << size.width() << " with " << id;
            // Looks for what the label check lets through: content under a sheet's vertical scroll
            // bar that isn't a label.
            EXPECT_EQ(contentWiderThanItsScrollArea(*window->root()).join(QStringLiteral(" | ")).toStdString(), "")
                << size.width() << " with " << id;
            QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()),
                                                QStringLiteral("app-window-sheet-") + QString::fromLatin1(id) +
                                                    QLatin1Char('-') + QString::number(size.width()));
            // The sheet is taken down before the next one is asked for, so that each is measured
            // alone over the window.
            model->setSheet(std::nullopt);
            QRVNLive::Testing::letLayoutsSettle();
        }
    }
}


// Make Slides and the editor of an imported deck, at the main window's sizes, the editor's opening
// size and its smallest, with the longest names and notes a show holds: no caption, sentence or
// button loses its point, and no panel's content reaches under its scroll bar.
TEST_F(DefaultWindowTest, TheSlideEditorReadsWholeWithLongTextsAtEverySize) {
    QAction* make = menuAction(QStringLiteral("show.makeSlides"));
    ASSERT_TRUE(make);
    make->trigger();
    drawn();
    QApplication::processEvents();
    const auto& library = model->currentShow()->library;
    // The deck just made is told apart from the imported one by its source, which reads
    // "Quorvane".
    const auto made = std::find_if(library.begin(), library.end(), [](const MediaItem& item) {
        return item.deck && item.deck->source == "Quorvane";
    });
    ASSERT_NE(made, library.end());
    // The id is copied out, because the renames and slide edits that follow change the library
    // this iterator points into.
    const UUID madeID = made->id;
    const std::string longName = "Sponsor wall with every partner of the Northern Regional Arts Council Spring Gala 2027";
    // Named in the editor's own field, as the operator names a new deck.
    auto* madeView = editors->window(madeID) ? editors->window(madeID)->findChild<QRVNLive::SlideEditorView*>() : nullptr;
    ASSERT_TRUE(madeView);
    QLineEdit* nameField = madeView->nameField()->lineEdit();
    nameField->setFocus();
    nameField->selectAll();
    // Typed and confirmed with Return, so the name passes through the editor's own field and its
    // commit, which the check on the stored name below relies on.
    QTest::keyClicks(nameField, QString::fromStdString(longName));
    QTest::keyClick(nameField, Qt::Key_Return);
    QApplication::processEvents();
    model->renameMedia(imageID, longName + " final colour grade.png");
    // The slides are changed in place through the model, so the open editor is told of the picture
    // and the notes like any other edit.
    model->updateSlides(madeID, [this](std::vector<MadeSlide>& slides) {
        slides.front().imageID = imageID;
        slides.front().notes = "Hold here until the chair of the board has thanked every sponsor by name, then cue "
                               "the walk-on music and bring the lights down for the keynote.";
    });
    drawn();
    ASSERT_EQ(model->currentShow()->media(madeID)->deck->made->front().imageID, imageID);
    EXPECT_EQ(model->currentShow()->media(madeID)->name, longName);
    // The second case is the imported deck, whose pages come from a file. It is opened on its
    // first page beside the editor that is already up.
    model->openSlideEditor(deckID, 0);
    QApplication::processEvents();

    for (const UUID& id : {madeID, deckID}) {
        QRVNLive::SlideEditorWindow* editor = editors->window(id);
        ASSERT_TRUE(editor && editor->isVisible());
        auto* view = editor->findChild<QRVNLive::SlideEditorView*>();
        ASSERT_TRUE(view);
        ASSERT_FALSE(view->slides().empty());
        // Selecting a box brings its fields into the panel, which makes the panel fuller and the
        // check harder. A slide without boxes is checked as it is.
        if (const auto boxes = view->slides().front().effectiveBoxes(); !boxes.empty()) {
            view->setSelectedBoxID(boxes.front().id); // the panel shows the box's fields too
        }
        // From the main window's default size down to the smallest the editor allows. Each resize
        // is asserted, since a window would quietly refuse a size below its minimum.
        for (const QSize size : {QSize(1512, 944), QSize(1180, 760), QSize(1080, 680), editor->minimumSize()}) {
            editor->resize(size);
            QRVNLive::Testing::letLayoutsSettle();
            ASSERT_EQ(editor->size(), size);
            const std::string where = (id == madeID ? "made slides at " : "imported pages at ") + std::to_string(size.width());
            EXPECT_EQ(cutSentences(*editor).join(QStringLiteral(" | ")).toStdString(), "") << where;
            EXPECT_EQ(cutCaptions(*editor).join(QStringLiteral(" | ")).toStdString(), "") << where;
            EXPECT_EQ(contentWiderThanItsScrollArea(*editor).join(QStringLiteral(" | ")).toStdString(), "") << where;
            QRVNLive::Testing::captureForReview(*editor, QSizeF(editor->size()),
                                                QStringLiteral("slide-editor-long-") +
                                                    (id == madeID ? QStringLiteral("made-") : QStringLiteral("pages-")) +
                                                    QString::number(size.width()));
            // The first picture shows the top of the panel; this second one shows its end. The
            // panel is then scrolled back so that the next size starts from the top again.
            if (QRVNLive::SlidePanel* panel = view->panel()) { // and the panel's end, the slide's background
                panel->verticalScrollBar()->setValue(panel->verticalScrollBar()->maximum());
                QRVNLive::Testing::captureForReview(*editor, QSizeF(editor->size()),
                                                    QStringLiteral("slide-editor-long-end-") +
                                                        (id == madeID ? QStringLiteral("made-") : QStringLiteral("pages-")) +
                                                        QString::number(size.width()));
                panel->verticalScrollBar()->setValue(0);
            }
        }
    }
}

// The MIDI devices a test plugs in: the machine running the tests has none.
class PluggedMIDI final : public QRVNLiveEngine::MIDIInputting {
public:
    // Starting and stopping flip a flag and nothing more; no device is opened.
    void start() override { running = true; }
    void stop() override { running = false; }
    bool isRunning() const override { return running; }
    const std::vector<QRVNLiveModel::MIDISourceInfo>& sources() const override { return list; }
    const std::optional<std::string>& lastError() const override { return error; }
    // Plays the plugging in of devices. The list is replaced before the handler is told, so a
    // handler that asks sources() already gets the new one. The handler must be set by then, which
    // is why the test calls this after MIDI has started.
    void plug(std::vector<QRVNLiveModel::MIDISourceInfo> sources) {
        list = std::move(sources);
        onSourcesChange(list);
    }
    bool running = false;
    // sources() hands out a reference to this very list, so it has to live as long as the input
    // does.
    std::vector<QRVNLiveModel::MIDISourceInfo> list;
    std::optional<std::string> error;
};

class MIDIWindowTest : public DefaultWindowTest {
protected:
    // Puts a real control centre behind the window with made-up devices beneath it, so that
    // learning runs through the application's own code and the hardware alone is replaced.
    void configure(QRVNLive::AppModelServices& services) override {
        DefaultWindowTest::configure(services);
        center = std::make_shared<QRVNLiveEngine::MIDIControlCenter>(
            QRVNLive::AppModel::savedMIDISettings(*defaults),
            [this] {
                // The centre asks for its input through this function. The test keeps the same
                // object it returns, and so can send messages into exactly the input the centre
                // listens to.
                input = std::make_shared<PluggedMIDI>();
                return input;
            },
            time.wallClock());
        services.midi = QRVNLive::makeSettingsMIDIControl(center);
    }
    std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center;
    // Null until the centre has asked for an input, so the test starts MIDI and asserts on this
    // before it plugs anything in.
    std::shared_ptr<PluggedMIDI> input;
};

// The MIDI page with the longest assignments the remote takes and long device names, each learnt
// as the operator learns it: every trigger, device and heard line reads whole.
TEST_F(MIDIWindowTest, TheMIDIPageReadsWholeWithTheLongestAssignmentsAndDeviceNames) {
    using QRVNLiveModel::MIDIMessage;
    model->startMIDI();
    ASSERT_TRUE(input);
    input->plug({{1, "USB MIDI foot controller with four switches and an expression pedal, stage left"},
                 {2, "Front of house lighting desk network MIDI session for the second universe"}});
    auto* settings = openSettings(*window);
    ASSERT_TRUE(settings);
    settings->select(QRVNLive::SettingsPage::midi);
    QRVNLive::Testing::letLayoutsSettle();
    // The page may contain the MIDI view or be that view itself. findChild looks at descendants
    // alone, so the second case needs the cast below.
    auto* page = settings->page()->findChild<QRVNLive::MIDISettingsView*>();
    if (!page) {
        page = qobject_cast<QRVNLive::MIDISettingsView*>(settings->page());
    }
    ASSERT_TRUE(page);
    // Channel 16 and value 127 are the highest MIDI has, which gives the texts their most digits.
    // The four messages differ, so each row learns a trigger of its own.
    const MIDIMessage longest[] = {MIDIMessage::programChange(16, 127), MIDIMessage::controlChange(16, 127, 127),
                                   MIDIMessage::noteOn(16, 127, 127), MIDIMessage::controlChange(15, 119, 127)};
    for (std::size_t row = 0; row < std::size(longest); ++row) {
        // Learning takes two steps in this order: the row's button starts it, and the next message
        // that arrives becomes the row's trigger. The devices alternate, rows 0 and 2 hearing the
        // first and rows 1 and 3 the second.
        QTest::mouseClick(page->row(row).learn, Qt::LeftButton);
        input->onMessage(longest[row], input->list[row % 2]);
        QApplication::processEvents();
        // Confirms that the row took the message. A row still on "Not set" would be short and pass
        // the width checks for the wrong reason.
        EXPECT_NE(page->row(row).trigger->text(), QStringLiteral("Not set")) << row;
    }
    QRVNLive::Testing::letLayoutsSettle();
    EXPECT_EQ(cutSentences(*settings->page()).join(QStringLiteral(" | ")).toStdString(), "")
        << page->deviceLines().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(cutCaptions(*settings->page()).join(QStringLiteral(" | ")).toStdString(), "");
    QRVNLive::Testing::captureForReview(*settings, QSizeF(settings->size()), QStringLiteral("app-window-settings-midi-long"));
    settings->window()->close();
}

// Make Slides leaves the new deck's name field with the focus, waiting for a name; a rename from
// the library meanwhile shows there, and the focus leaving the untouched field keeps it.
TEST_F(DefaultWindowTest, ARenameWhileTheNewDecksNameWaitsForTypingStays) {
    menuAction(QStringLiteral("show.makeSlides"))->trigger();
    drawn();
    QApplication::processEvents();
    // The new deck is the last item in the library, so its id is taken from the end.
    const UUID madeID = model->currentShow()->library.back().id;
    ASSERT_TRUE(editors->window(madeID));
    auto* view = editors->window(madeID)->findChild<QRVNLive::SlideEditorView*>();
    ASSERT_TRUE(view);
    QLineEdit* field = view->nameField()->lineEdit();
    // The case depends on this focus: the rename has to arrive while the field is waiting for
    // typing, which is when a field might refuse to update.
    ASSERT_TRUE(field->hasFocus());
    model->renameMedia(madeID, "Sponsor wall");
    QApplication::processEvents();
    EXPECT_EQ(field->text(), QStringLiteral("Sponsor wall"));
    // Leaving the field may commit its text. Had the field kept the deck's first name, this would
    // write it back over "Sponsor wall"; the last check reads the stored name to rule that out.
    view->filmstrip()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(model->currentShow()->media(madeID)->name, "Sponsor wall");
}

// The sound server's names, which the machine running the tests doesn't have: the default output
// is whatever a case names.
class NamedDefaultOutput final : public QRVNLive::SoundOutputNames {
public:
    // The device asked for is ignored: the answer is the name the test has set, with the mark that
    // tells the default output from a chosen one.
    std::string name(const std::optional<std::string>&) const override { return defaultName + " (default)"; }
    // Changed by the test while the window is open, in place of the sound server's default output
    // changing.
    std::string defaultName = "This computer";
};

class SoundHeadingWindowTest : public DefaultWindowTest {
protected:
    // The same object goes to the services and stays in the fixture, so a new name set by the test
    // is what the rail reads next.
    void configure(QRVNLive::AppModelServices& services) override {
        DefaultWindowTest::configure(services);
        services.soundOutputs = outputs;
    }
    std::shared_ptr<NamedDefaultOutput> outputs = std::make_shared<NamedDefaultOutput>();
};

// The rail's sound heading at the default size and the smallest: a short default output reads
// whole; a long device name shortens, but never the " (default)" that says the sound follows the
// computer's choice.
TEST_F(SoundHeadingWindowTest, TheHouseOutputKeepsItsNameWholeOrItsDefaultMark) {
    // The two short names must be drawn complete at both window sizes. The long one must lose its
    // middle or end but keep its mark.
    const struct {
        std::string device;
        bool whole;
    } cases[] = {
        {"This computer", true},
        {"HDA Intel PCH", true},
        {"Built-in Audio Analog Stereo through the rack's second interface", false},
    };
    for (const QSize size : {QSize(1512, 944), window->minimumSize()}) {
        window->resize(size);
        QRVNLive::Testing::letLayoutsSettle();
        ASSERT_EQ(window->size(), size);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.device + " at " + std::to_string(size.width()));
            outputs->defaultName = c.device;
            auto* house = window->findChild<QRVNLive::TextLine*>(QStringLiteral("soundHouseOutput"));
            ASSERT_TRUE(house && house->isVisibleTo(window.get()));
            // The heading is drawn in capitals, mark included, so the expected text for "HDA Intel
            // PCH" is "HDA INTEL PCH (DEFAULT)".
            const QString whole = QString::fromStdString(c.device).toUpper() + QStringLiteral(" (DEFAULT)");
            // The panel reads the device list again on its own time, as the sound server changes it.
            EXPECT_TRUE(QTest::qWaitFor([&] { return house->text() == whole; }, 30000)) << house->text().toStdString();
            QRVNLive::Testing::letLayoutsSettle();
            const QStringList drawn = house->shownLines();
            ASSERT_EQ(drawn.size(), 1);
            EXPECT_LE(QFontMetricsF(house->shownFont()).horizontalAdvance(drawn.front()), house->width() + 0.5);
            if (c.whole) {
                EXPECT_EQ(drawn.front(), whole);
            } else {
                // For the long device the line must begin with "BUILT-IN", its first eight
                // characters, and the "…" must stand directly before the mark, so the cut falls at
                // the end of the name itself.
                EXPECT_TRUE(drawn.front().endsWith(QStringLiteral("\u2026 (DEFAULT)"))) << drawn.front().toStdString();
                EXPECT_TRUE(drawn.front().startsWith(whole.left(8))) << drawn.front().toStdString();
            }
        }
        QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()),
                                            QStringLiteral("app-window-sound-heading-") + QString::number(size.width()));
    }
}

} // namespace
