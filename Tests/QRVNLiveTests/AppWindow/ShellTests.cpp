// The shell of the application's main window: the status bar, the show title, menus made from
// names, and the run of show in the default window.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/PlainMenuText.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Rail/OperatorRail.hpp"
#include "QRVNLive/Rail/TimerPanel.hpp"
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

#include <QDropEvent>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <QToolButton>

namespace {

using namespace AppWindowTesting;

class WindowShellTest : public AppWindowTest {
protected:
    QRVNLive::OperatorStatusBar* statusBar() {
        QApplication::processEvents();
        return window->root()->shell()->statusBar();
    }
    // A second show beside the open one.
    std::filesystem::path otherShow() {
        const auto url = folder / "Other.quorvane";
        ShowPackage::create(url, ShowTemplates::makeShow(ShowTemplate::blank, "Other night"));
        return url;
    }
};

TEST_F(WindowShellTest, TheStatusBarSaysTheModeOnce) {
    for (const bool showMode : {true, false}) {
        key(Qt::Key_L, Qt::ControlModifier);
        ASSERT_EQ(model->isLocked(), showMode);
        auto* bar = statusBar();
        EXPECT_EQ(bar->modeLine()->text(), showMode ? "Show Mode · Playback controls are active" : "Edit · Changes apply live");
        EXPECT_EQ(bar->statusLine()->text(), "");
    }
    model->setStatus("Added Walk-in music");
    EXPECT_EQ(statusBar()->statusLine()->text(), "Added Walk-in music");
}

TEST_F(WindowShellTest, AHalfTypedTitleNeverNamesTheNextShow) {
    auto* title = window->findChild<QRVNLive::ShowTitle*>();
    ASSERT_TRUE(title);
    QTest::mouseClick(title->button(), Qt::LeftButton);
    ASSERT_TRUE(title->isEditing());
    title->field()->selectAll();
    QTest::keyClicks(title->field(), "Half typed");
    const auto first = model->currentPackage()->url;
    model->openShow(otherShow());
    QApplication::processEvents();
    EXPECT_FALSE(title->isEditing());
    window->menuBar()->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(model->currentShow()->title, "Other night");
    EXPECT_EQ(ShowPackage(first).open().title, "Inspector");
}

TEST_F(WindowShellTest, ALateAutosaveOfTheOldShowSaysNothingAboutTheNewOne) {
    const auto first = model->currentPackage()->url;
    Cue renamed = stored(message.id);
    renamed.name = "Closing words";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(renamed)));
    // The old package can't be written: a file stands where its folder was.
    std::filesystem::remove_all(first);
    { std::ofstream(first) << "not a folder"; }
    time.advance(QRVNLive::AppModel::autosaveDelaySeconds);
    model->drainSaves(); // the worker has failed; its answer waits on the main executor
    model->closeWithoutSaving();
    model->openShow(otherShow());
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_EQ(model->status(), "Opened Other");
    EXPECT_EQ(statusBar()->statusLine()->text(), "Opened Other");
    EXPECT_FALSE(model->isDirty());
}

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
    const auto texts = [](QMenu& menu) {
        QStringList all;
        for (auto* action : menu.actions()) {
            all << action->text();
        }
        return all;
    };
    const auto expectPlain = [](const QStringList& shown, const QString& name) {
        EXPECT_TRUE(shown.contains(QRVNLive::plainMenuText(name))) << shown.join(" | ").toStdString();
        for (const auto& text : shown) {
            EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        }
    };

    // The row menu's sections.
    auto* list = window->findChild<QRVNLive::RunOfShowList*>();
    ASSERT_TRUE(list);
    QMenu* rowMenu = list->openMenuFor(QRVNLive::RunOfShow::EntryKind::row, sound.id, QPoint(0, 0));
    ASSERT_TRUE(rowMenu);
    QMenu* sections = nullptr;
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
    std::unique_ptr<QMenu> pickerMenu(picker->makeMenu());
    expectPlain(texts(*pickerMenu), "Opener & titles");

    // "Add a song" of a playlist.
    select(playlist);
    QToolButton* add = nullptr;
    for (auto* button : window->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add a song" && button->isVisible()) {
            add = button;
        }
    }
    ASSERT_TRUE(add && add->menu());
    Cue shorter = stored(playlist.id);
    shorter.kind = CueKind::playlist(PlaylistCue({longSoundID}, false, false, 0, 0, 1, AudioBus::house));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(shorter)));
    QApplication::processEvents();
    for (auto* button : window->findChildren<QToolButton*>()) {
        if (button->accessibleName() == "Add a song" && button->isVisible()) {
            add = button;
        }
    }
    expectPlain(texts(*add->menu()), "Chime & bell");

    // "Stop one cue" of a clear cue.
    select(clear);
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
    rail->setSwapSeconds(0);
    QPointer<QWidget> old = rail->slot(1).content();
    ASSERT_TRUE(old);
    // The timer's grip dropped on the preview's slot, as a drag does while it still runs.
    QMimeData data;
    data.setText("qrvn-rail:timer");
    QWidget& slot = rail->slot(1);
    const QPointF at(slot.width() / 2.0, slot.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &enter);
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&slot, &drop);
    ASSERT_TRUE(drop.isAccepted());
    EXPECT_NE(rail->slot(1).content(), old.data());
    ASSERT_TRUE(old) << "the old panel is still there while the drag unwinds";
    EXPECT_TRUE(old->isHidden());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
}

// Run only as the child of the test below, with an English time format for the operator.
TEST_F(WindowShellTest, TheTimersEndReadsInTheOperatorsTimeFormatInAChildRun) {
    if (!qEnvironmentVariableIsSet("QRVN_OPERATOR_TIME_CHILD")) {
        GTEST_SKIP() << "run by TimerEnds.ReadsInTheOperatorsTimeFormat";
    }
    ASSERT_EQ(QLocale().name(), "C") << "numbers keep the C locale";
    ASSERT_NE(QLocale::system().timeFormat(QLocale::ShortFormat), QLocale::c().timeFormat(QLocale::ShortFormat));
    EngineState state = engine().engineState;
    QRVNLiveModel::TimerState timer;
    timer.name = "Keynote";
    timer.value = 600;
    timer.total = 1200;
    timer.endsAt = QRVNSupport::WallTime(std::chrono::sys_days(std::chrono::year(2026) / 12 / 14)) + std::chrono::hours(15) +
                   std::chrono::minutes(5);
    state.timer = timer;
    engine().publish(state);
    QApplication::processEvents();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timer.endsAt->time_since_epoch()).count();
    const QString expected = "Ends " + QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
    QStringList ends;
    for (auto* line : window->findChildren<QRVNLive::TextLine*>()) {
        if (line->text().startsWith("Ends ")) {
            ends << line->text();
        }
    }
    ASSERT_FALSE(ends.isEmpty());
    for (const auto& text : ends) {
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(text.endsWith(" AM") || text.endsWith(" PM")) << text.toStdString();
    }
}

TEST(TimerEnds, ReadsInTheOperatorsTimeFormat) {
    // The process reads the operator's locale once, at its start: a child run of this program.
    qputenv("QRVN_OPERATOR_TIME_CHILD", "1");
    qputenv("LC_TIME", "en_US.UTF-8");
    qunsetenv("LC_ALL");
    std::string output;
    const int code = QRVNTestSupport::runProgram(
        "/proc/self/exe", {"--gtest_filter=WindowShellTest.TheTimersEndReadsInTheOperatorsTimeFormatInAChildRun"},
        120000, &output);
    qunsetenv("QRVN_OPERATOR_TIME_CHILD");
    qunsetenv("LC_TIME");
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

// A title of megabytes was measured whole at every layout of the top bar and cut whole at every
// paint: the window took minutes to open. It shows the title's beginning, cut between characters.
TEST_F(WindowShellTest, AVeryLongTitleShowsItsBeginningAndTheWindowLaysOut) {
    std::string title;
    while (title.size() < 4'000'000) {
        title += "Gala \U0001F389 night · ";
    }
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(title, model->currentShow()->subtitle)));
    QApplication::processEvents();
    auto* shown = window->findChild<QRVNLive::ShowTitle*>();
    ASSERT_TRUE(shown);
    const QString text = shown->button()->text();
    EXPECT_LE(text.toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
    EXPECT_TRUE(text.startsWith(QStringLiteral("GALA \U0001F389 NIGHT · GALA"))) << text.left(40).toStdString();
    EXPECT_TRUE(text.endsWith(QChar(0x2026)));
    EXPECT_TRUE(text.isValidUtf16()) << "no half of a surrogate pair";
    EXPECT_TRUE(shown->button()->accessibleName().startsWith(QStringLiteral("Gala \U0001F389 night")));

    // The window lays out and draws with it, also in the compact top bar a narrower window has:
    // the title keeps within the window.
    window->resize(1300, 900);
    QApplication::processEvents();
    window->grab();
    shown = nullptr;
    for (auto* title : window->findChildren<QRVNLive::ShowTitle*>()) {
        if (title->isVisible()) {
            shown = title;
        }
    }
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->button()->text().endsWith(QChar(0x2026)));
    const QRect placed(shown->button()->mapTo(window.get(), QPoint(0, 0)), shown->button()->size());
    EXPECT_GT(placed.width(), 0);
    EXPECT_LE(placed.right(), window->width());

    // The Settings window names the show in its footer from the same beginning.
    key(Qt::Key_Comma, Qt::ControlModifier);
    QWidget* settings = window->root()->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    settings->grab();
    bool footerShort = false;
    for (auto* label : settings->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Gala \U0001F389 night"))) {
            EXPECT_LE(label->text().toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
            footerShort = true;
        }
    }
    EXPECT_TRUE(footerShort);
    settings->close();
}

// With a title of megabytes the Ready Check, opened from the top bar's chip, handed the whole title
// to its line: the main thread stood for 19-47 s and the sheet filled with the title. The Safe
// slide editor's placeholder took the whole title too. Both show its beginning.
TEST_F(WindowShellTest, TheReadyCheckAndTheSafeSlideEditorShowTheBeginningOfAVeryLongTitle) {
    std::string title;
    while (title.size() < 4'000'000) {
        title += "Gala \U0001F389 night \u00B7 ";
    }
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(title, model->currentShow()->subtitle)));
    QApplication::processEvents();
    QRVNLive::ReadyChip* chip = nullptr;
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
    bool named = false;
    for (auto* label : ready->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("Gala \U0001F389 night"))) {
            named = true;
            EXPECT_LE(label->text().toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 64));
            EXPECT_TRUE(label->text().contains(QStringLiteral("\u2026 \u00B7 checked "))) << label->text().right(40).toStdString();
        }
        EXPECT_LE(label->text().size(), qsizetype(20000)) << "a label took a text whole";
    }
    EXPECT_TRUE(named);

    key(Qt::Key_Comma, Qt::ControlModifier);
    QWidget* settings = window->root()->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    auto* holding = settings->findChild<QRVNLive::HoldingEditor*>();
    ASSERT_TRUE(holding);
    const QString placeholder = holding->titleField().lineEdit()->placeholderText();
    EXPECT_TRUE(placeholder.startsWith(QStringLiteral("Gala \U0001F389 night")));
    EXPECT_LE(placeholder.toUtf8().size(), qsizetype(QRVNLive::shownTitleBytes + 3));
    settings->grab();
    settings->close();
}

// In the default window the descriptions take only what their texts need, so with the usual short
// descriptions ordinary cue names read whole; a name too long for what is left is cut at its end
// and never takes the descriptions' column.
TEST_F(WindowShellTest, TheRunOfShowInTheDefaultWindowShowsWholeCueNamesAndCutsALongOneAtItsEnd) {
    using QRVNShowStage::FontAliases::systemFont;
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    ASSERT_TRUE(model->showInspector());
    Cue wrapUp = stored(message.id);
    wrapUp.kind = CueKind::message(MessageCue("Wrap up", MessageTarget::stage, std::nullopt));
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(wrapUp)));
    Cue longest = stored(image.id);
    longest.name = "Welcome message for every guest arriving through the north entrance hall";
    ASSERT_TRUE(model->edit(ShowEdit::updateCue(longest)));
    select(walkIn);
    QApplication::processEvents();
    auto* list = window->findChild<QRVNLive::RunOfShowList*>();
    ASSERT_TRUE(list);
    const QFontMetricsF names(systemFont(20, QFont::Black, QRVNShowStage::FontAliases::Width::condensed));
    const QFontMetricsF descriptions(systemFont(13, QFont::Normal));
    // What the row leaves the name and the description: 380 points go to the other cells and gaps.
    const double room = list->viewport()->width() - 380.0;
    double needed = std::ceil(QFontMetricsF(QRVNLive::capsFont(11)).horizontalAdvance(QStringLiteral("WHAT IT DOES"))) + 1;
    for (const Cue* cue : model->currentShow()->allCues()) {
        needed = std::max(needed, std::ceil(descriptions.horizontalAdvance(QString::fromStdString(model->describe(*cue)))) + 1);
    }
    ASSERT_LT(needed, room - 120) << "the usual descriptions leave the names more than their least";
    // Names of the fixture that read whole only beside short descriptions.
    for (const Cue* cue : {&video, &graphic}) {
        ASSERT_GT(names.horizontalAdvance(QString::fromStdString(cue->name).toUpper()), 120) << cue->name;
    }
    const QStringList drawn = QRVNLive::Testing::paintedTexts(*list->viewport());
    const std::string shown = drawn.join(" | ").toStdString();
    int rows = 0;
    bool sawLong = false;
    for (const Cue* cue : model->currentShow()->allCues()) {
        const QRect cell = list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::name);
        if (!list->viewport()->rect().contains(cell)) {
            continue; // out of view
        }
        ++rows;
        const bool deck = !list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::slides).isEmpty();
        if (!deck) {
            EXPECT_NEAR(cell.width(), room - needed, 1) << cue->name << ": the name has what the descriptions leave";
        }
        const QString upper = QString::fromStdString(cue->name).toUpper();
        const QString name = names.elidedText(upper, Qt::ElideRight, cell.width());
        EXPECT_TRUE(drawn.contains(name)) << name.toStdString() << " in " << shown;
        if (cue->id == image.id) {
            sawLong = true;
            EXPECT_TRUE(name.endsWith(QChar(0x2026)) && upper.startsWith(name.chopped(1)))
                << "the long name is cut at its end: " << name.toStdString();
        } else if (cue->id == video.id || cue->id == graphic.id || names.horizontalAdvance(upper) < cell.width()) {
            EXPECT_EQ(name, upper) << cue->name << " in " << cell.width();
        }
        const QRect description = list->cellRect(cue->id, QRVNLive::RunOfShowList::Cell::description);
        EXPECT_GE(description.left(), cell.right()) << cue->name;
        if (!deck) {
            EXPECT_NEAR(description.width(), needed, 1) << cue->name;
        }
        const QString said = QString::fromStdString(model->describe(*cue));
        EXPECT_EQ(descriptions.elidedText(said, Qt::ElideRight, description.width()), said) << "in " << description.width();
        EXPECT_TRUE(drawn.contains(said)) << said.toStdString() << " in " << shown;
    }
    EXPECT_GE(rows, 4);
    EXPECT_TRUE(sawLong) << "the long name's row is in view";
    QRVNLive::Testing::captureForReview(*window->root(), QSizeF(window->root()->size()), "app-window-run-of-show");
}

// Holds an import for the test to report on: the edge where the import worker would be.
class HeldImport final : public QRVNLive::MediaImporting {
public:
    void importFiles(std::vector<std::filesystem::path>, ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> answer) override {
        done = std::move(answer);
    }
    void importFilesWatched(std::vector<std::filesystem::path> files, ShowPackage package,
                            std::function<void(QRVNLiveModel::ImportResult)> answer,
                            std::function<void(QRVNLiveModel::ImportProgress)> report,
                            QRVNSupport::CancellationToken) override {
        importFiles(std::move(files), std::move(package), std::move(answer));
        progress = std::move(report);
    }
    std::function<void(QRVNLiveModel::ImportResult)> done;
    std::function<void(QRVNLiveModel::ImportProgress)> progress;
};

// The texts of the default window that an operator reads, whole.
class DefaultWindowTest : public WindowShellTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        WindowShellTest::configure(services);
        services.importer = importer;
    }
    std::shared_ptr<HeldImport> importer = std::make_shared<HeldImport>();
};

TEST_F(DefaultWindowTest, TheImportLineKeepsItsCountWholeAndShortensTheFileName) {
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    const std::string file = "Quarterly all-hands keynote with every appendix and the speaker notes.pdf";
    model->importFiles({folder / file}, false);
    ASSERT_TRUE(importer->progress);
    importer->progress({file, 120, 5000});
    QApplication::processEvents();
    auto* library = shown<QRVNLive::Library::LibraryPanel>();
    ASSERT_TRUE(library);
    auto* line = library->findChild<QRVNLive::TextLine*>(QStringLiteral("libraryImportLine"));
    ASSERT_TRUE(line && line->isVisible());
    EXPECT_EQ(line->text(), QString::fromStdString("Importing " + file + " \u00B7 120 of 5,000 pages"));
    const QStringList drawn = line->shownLines();
    ASSERT_EQ(drawn.size(), 1);
    EXPECT_NE(drawn.front(), line->text()) << "the whole line is wider than the library";
    EXPECT_TRUE(drawn.front().endsWith(QStringLiteral(" \u00B7 120 of 5,000 pages"))) << drawn.front().toStdString();
    EXPECT_TRUE(drawn.front().startsWith(QStringLiteral("Importing "))) << drawn.front().toStdString();
    EXPECT_TRUE(drawn.front().contains(QChar(0x2026))) << "the file name is shortened";
    EXPECT_LE(QFontMetricsF(line->shownFont()).horizontalAdvance(drawn.front()), line->width());
    importer->done(QRVNLiveModel::ImportResult{});
}

// The headings and hints of the default window read whole: the run of show's column heading,
// the program monitor's output and the go-cue button's hint.
TEST_F(DefaultWindowTest, HeadingsAndHintsReadWhole) {
    using QRVNLive::Testing::paintedTexts;
    ASSERT_EQ(window->size(), QSize(1512, 944));
    ASSERT_TRUE(model->showLibrary());
    ASSERT_TRUE(model->showInspector());
    model->setSelectedCueID(std::nullopt);
    QApplication::processEvents();

    auto* rundown = shown<QRVNLive::RunOfShowView>();
    ASSERT_TRUE(rundown);
    EXPECT_TRUE(paintedTexts(*rundown).contains(QStringLiteral("WHAT IT DOES")));

    auto* program = shown<QRVNLive::ProgramPanel>();
    ASSERT_TRUE(program);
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
    QString run = drawn.join(QString());
    run.remove(QLatin1Char(' '));
    const auto& items = model->currentShow()->library;
    ASSERT_EQ(list.model()->rowCount(), int(items.size()));
    int cards = 0;
    for (int row = 0; row < list.model()->rowCount(); ++row) {
        const QString name = QString::fromStdString(items[std::size_t(row)].name).toUpper();
        EXPECT_TRUE(run.contains(QString(name).remove(QLatin1Char(' ')))) << name.toStdString() << " in " << shown;
        const int height = list.visualRect(list.model()->index(row, 0)).height();
        EXPECT_EQ(height > 66, !drawn.contains(name)) << name.toStdString() << " on a card " << height << " high";
        EXPECT_GE(height, 66) << name.toStdString();
        cards += height;
    }
    EXPECT_FALSE(drawn.contains(QStringLiteral("WALK-IN MUSIC"))) << "the library is too narrow for it on one line: " << shown;
    EXPECT_TRUE(drawn.contains(QStringLiteral("OPENER"))) << shown;
    EXPECT_EQ(list.height(), cards) << "every card shows without scrolling the list";
}

} // namespace

