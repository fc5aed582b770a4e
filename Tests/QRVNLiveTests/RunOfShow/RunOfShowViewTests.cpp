// The run-of-show widgets driven with QTest on the offscreen platform: pointer, keys, drags and
// drops with real QMimeData, the rename field, scrolling, and pictures for review.

#include "RunOfShowFixture.hpp"

#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/RunOfShow/DescriptionEditor.hpp"
#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Show/MediaCues.hpp"
#include "QRVNLiveModel/Show/MessageCue.hpp"
#include "QRVNShowStage/FontAliases.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/PaintedText.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDrag>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QUrl>
#include <gmock/gmock.h>

#include <array>
#include <cmath>
#include <fstream>

using namespace RunOfShowTesting;
using QRVNLive::RunOfShowList;
using QRVNLive::RunOfShowView;
using Cell = RunOfShowList::Cell;
using QRVNLive::RunOfShow::EntryKind;
using QRVNLiveModel::CueInsertionPoint;
using QRVNLiveModel::EngineCommand;

namespace {

// Adds a real widget to the model fixture. Tests send pointer, key and drag events to the list's
// viewport and then read either the model, the commands the engine was given, or the list's own
// geometry.
class RunOfShowViewTest : public RunOfShowModelTest {
protected:
    void SetUp() override {
        // The base fixture has to run first, since it provides the model that the show is opened
        // in and that the view is built on.
        RunOfShowModelTest::SetUp();
        open(standardShow());
        makeView();
    }
    void TearDown() override {
        // The view was given a reference to the model, so it is destroyed before the base fixture
        // takes its things down.
        view.reset();
        RunOfShowModelTest::TearDown();
    }
    // Kept apart from SetUp() so that a test can destroy the view and build a second one over the
    // same model, with the selection already made.
    void makeView() {
        view = std::make_unique<RunOfShowView>(*model);
        view->resize(1100, 640);
        // With no scroll time a scroll is finished as soon as it is asked for, so tests read the
        // scroll bar right after an engine update. The glide test sets a time of its own.
        view->list().setScrollSeconds(0);
        QRVNLive::RunOfShowActions actions;
        // The import action just records its arguments. Drop tests can then check which files
        // arrived, and at which point, without running an import.
        actions.importFiles = [this](std::vector<std::filesystem::path> files, bool addCues,
                                     std::optional<CueInsertionPoint> at) {
            imported.push_back({std::move(files), addCues, at});
        };
        view->setActions(actions);
        view->show();
        // Showing a widget queues layout and paint work. Running it here means the rectangles read
        // by the tests are settled.
        QCoreApplication::processEvents();
    }
    RunOfShowList& list() { return view->list(); }
    // The scroll area's viewport receives mouse and drag events, and the positions from cellRect()
    // and entryRect() are used in its coordinates.
    QWidget* port() { return list().viewport(); }
    QPoint centre(int cue, Cell cell) { return list().cellRect(id(cue), cell).center(); }
    // Counts the SetNext commands over everything the engine has been given, not since the last
    // call, so a test expects 1 after the first arm and 2 after the second.
    int arms() {
        int count = 0;
        for (const auto& command : engine().performed) {
            count += command.get<EngineCommand::SetNext>() != nullptr;
        }
        return count;
    }
    // Sends one raw mouse event at a fractional position, which QTest's whole-pixel calls cannot
    // do; the drag threshold test needs 3.9. The buttons argument is the state after the event, so
    // a release passes NoButton.
    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = {}) {
        // Qt's convention for a move is that no button caused it, while the held ones are listed
        // in buttons. A press or release names the left button as its cause.
        QMouseEvent event(type, at, port()->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          buttons, modifiers);
        QApplication::sendEvent(port(), &event);
    }

    struct Import {
        std::vector<std::filesystem::path> files;
        bool addCues;
        std::optional<CueInsertionPoint> at;
    };
    // One entry for each call of the import action, so the size tells how many times a drop
    // reached it.
    std::vector<Import> imported;
    std::unique_ptr<RunOfShowView> view;
};

TEST_F(RunOfShowViewTest, ClickSelectsShiftClickExtendsAndRightClickOpensTheMenuWithoutSelecting) {
    QTest::mouseClick(port(), Qt::LeftButton, {}, centre(1, Cell::name));
    EXPECT_EQ(model->selectedCueID(), id(1));
    // The range runs from the earlier click on cue 1 to cue 3 and takes in cue 2 between them. The
    // model's single selected cue moves to the end that was clicked last.
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, centre(3, Cell::number));
    EXPECT_EQ(model->selectedCueID(), id(3));
    EXPECT_EQ(list().selection().cueIDs, (std::set<UUID>{id(1), id(2), id(3)}));

    QTest::mouseClick(port(), Qt::RightButton, {}, centre(4, Cell::name));
    // The menu request is an event of its own in Qt, so it is sent after the right click, at the
    // same spot. Cue 3 must stay selected through both.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, centre(4, Cell::name), port()->mapToGlobal(centre(4, Cell::name)));
    QApplication::sendEvent(port(), &menuEvent);
    EXPECT_EQ(model->selectedCueID(), id(3));
    // Control comes back here while the menu is open, so it can be found as the active popup and
    // has to be closed by the test.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().front()->text(), "Fire Now");
    EXPECT_TRUE(menu->toolTipsVisible());
    menu->close();
}

TEST_F(RunOfShowViewTest, DoubleClickArmsAndATripleClickArmsOnce) {
    QTest::mouseDClick(port(), Qt::LeftButton, {}, centre(3, Cell::name));
    EXPECT_EQ(arms(), 1);
    EXPECT_EQ(model->selectedCueID(), id(3));
    QTest::mouseClick(port(), Qt::LeftButton, {}, centre(3, Cell::name)); // the third press
    EXPECT_EQ(arms(), 1);
    // A new double-click on another row arms again, which shows that the extra press was ignored
    // without blocking later ones.
    QTest::mouseDClick(port(), Qt::LeftButton, {}, centre(4, Cell::number));
    EXPECT_EQ(arms(), 2);
}

TEST_F(RunOfShowViewTest, ADragStartsAtFourPointsAndOncePerPress) {
    int drags = 0;
    QString carried;
    // Stands in for running the drag, which would otherwise wait for the pointer. It inspects what
    // the drag carries and returns IgnoreAction, the answer of a drag that no target took.
    list().setStartDrag([&](QDrag& drag) {
        ++drags;
        carried = QString::fromUtf8(drag.mimeData()->data(QRVNLive::RunOfShow::cueMimeType));
        EXPECT_FALSE(drag.mimeData()->hasText()); // no other program takes a cue
        // The size is read in device-independent units, so the check holds on a screen with any
        // pixel ratio.
        EXPECT_EQ(drag.pixmap().deviceIndependentSize().height(), 40);
        return Qt::IgnoreAction;
    });
    const QPointF start = centre(3, Cell::name);
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    // Distance is measured from the press: 3.9 points to the side is still a click, and the next
    // move, 4.0 points down, is the first to count as a drag.
    send(QEvent::MouseMove, start + QPointF(3.9, 0), Qt::LeftButton);
    EXPECT_EQ(drags, 0);
    send(QEvent::MouseMove, start + QPointF(0, 4.0), Qt::LeftButton);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(carried, QString::fromStdString(id(3).string()));
    EXPECT_EQ(model->status(), "Move canceled"); // no target here
    // The same press goes on moving after its drag has ended. A second drag needs a new press, so
    // the count stays at 1.
    send(QEvent::MouseMove, start + QPointF(0, 30), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPointF(0, 30), Qt::NoButton);
    EXPECT_EQ(drags, 1);

    // In Show Mode the cells select but do not drag; the number cell still offers its drag.
    model->setLocked(true);
    // The 20-point move is well past the threshold of 4, so it is the lock and not the distance
    // that prevents a drag from the name cell.
    const QPointF name = centre(4, Cell::name);
    send(QEvent::MouseButtonPress, name, Qt::LeftButton);
    send(QEvent::MouseMove, name + QPointF(20, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, name, Qt::NoButton);
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(model->selectedCueID(), id(4));
    // The same row and the same lock, but from the number cell: this press does start a drag, the
    // second one in the count.
    const QPointF number = centre(4, Cell::number);
    send(QEvent::MouseButtonPress, number, Qt::LeftButton);
    send(QEvent::MouseMove, number + QPointF(0, 10), Qt::LeftButton);
    EXPECT_EQ(drags, 2);
}

// Plays the part of the drag-and-drop system by sending the viewport the Qt events of a drag with
// real mime data. No drag has to be running, so each step can be checked or left out.
class DropTest : public RunOfShowViewTest {
protected:
    // Sends enter, move and (optionally) drop at a point; answers whether the move was accepted.
    bool hover(QMimeData& data, QPoint at, Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(port(), &enter);
        QDragMoveEvent move(at, offered, &data, Qt::LeftButton, {});
        QApplication::sendEvent(port(), &move);
        // Kept for the caller, because the event is gone when this returns. It tells whether the
        // list chose to copy or to move out of the actions offered.
        lastAction = move.dropAction();
        return move.isAccepted();
    }
    bool drop(QMimeData& data, QPoint at) {
        hover(data, at); // a drop always follows a move
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(port(), &event);
        QCoreApplication::processEvents(); // the continuation runs on the next turn
        // Acceptance is decided when the event arrives, before the drop is placed on the next
        // turn. True therefore doesn't mean the show changed; tests read that from the show or the
        // status.
        return event.isAccepted();
    }
    // A cue travels as its id in text form under the list's own mime type, the same form the drag
    // test reads back.
    static void cuePayload(QMimeData& data, int cue) {
        data.setData(QRVNLive::RunOfShow::cueMimeType, QByteArray::fromStdString(id(cue).string()));
    }
    // A film file in the test's folder, dropped as a local file.
    std::filesystem::path filePayload(QMimeData& data) const {
        // The file really exists on disk, though its content is no film.
        const auto file = folder / "clip.mp4";
        std::ofstream(file) << "not really a film";
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
        return file;
    }
    // Overwritten by each hover(), and so also by drop(), which hovers first.
    Qt::DropAction lastAction = Qt::IgnoreAction;
};

TEST_F(DropTest, RowHalvesHeaderAndEndZoneSetOneSharedInsertionPoint) {
    QMimeData data;
    cuePayload(data, 4);
    // Heights 25 and 26 fall on either side of the row's middle. The upper half of Welcome gives
    // cue 1, not cue 2, because its moment begins with Walk-in. The lower half of Walk-in gives
    // cue 3, the first cue after that moment. A point without a cue means the end of its section.
    struct Case {
        const char* what;
        QPoint at;
        CueInsertionPoint expected;
    } cases[] = {
        {"upper half of Welcome: before its moment", list().entryRect(EntryKind::row, id(2)).topLeft() + QPoint(400, 25),
         {id(100), id(1)}},
        {"lower half of Walk-in: after its moment", list().entryRect(EntryKind::row, id(1)).topLeft() + QPoint(400, 26),
         {id(100), id(3)}},
        {"Keynote's header", list().entryRect(EntryKind::header, id(200)).center(), {id(200), id(4)}},
        {"Opening's end zone", list().entryRect(EntryKind::endZone, id(100)).center(), {id(100), std::nullopt}},
        {"below the list", QPoint(400, port()->height() - 5), {id(200), std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(hover(data, c.at)) << c.what;
        EXPECT_EQ(list().insertion(), c.expected) << c.what;
        EXPECT_EQ(lastAction, Qt::MoveAction) << c.what;
    }
    // Leaving the list clears the marker.
    QDragLeaveEvent leave;
    QApplication::sendEvent(port(), &leave);
    EXPECT_FALSE(list().insertion());

    // Dropped on the upper half of Applause: before Speaker's own moment, so nothing moves and
    // the drag ends as canceled.
    const QRect row5 = list().entryRect(EntryKind::row, id(5));
    hover(data, row5.topLeft() + QPoint(400, 10));
    // The drop is accepted even though nothing moves, since the widget answers before the model
    // has tried the move. The status is where the canceled move shows.
    EXPECT_TRUE(drop(data, row5.topLeft() + QPoint(400, 10)));
    EXPECT_FALSE(list().insertion());
    EXPECT_EQ(model->status(), "Move canceled");
    // On the upper half of Walk-in it moves to the top.
    EXPECT_TRUE(drop(data, list().entryRect(EntryKind::row, id(1)).topLeft() + QPoint(400, 5)));
    // Applause follows Speaker by its link, so both land above Walk-in in their old order.
    EXPECT_EQ(cueNames(current()), (std::vector<std::string>{"Speaker", "Applause", "Walk-in", "Welcome", "Intro video"}));
    EXPECT_EQ(model->status(), "Moved Speaker and its linked cues");
}

TEST_F(DropTest, FilesAreCopiedRefusedInShowModeAndReachTheImportWithTheirPoint) {
    const auto file = folder / "clip.mp4";
    std::ofstream(file) << "not really a film";
    QMimeData files;
    // One local file and one web address together. The local one has to go through, and the other
    // is left out without spoiling the drop.
    files.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string())), QUrl("https://example.com/x.mp4")});
    // Text next to the file addresses must not turn the drop into a cue or library payload; the
    // files win.
    files.setText("ignored");
    const QPoint endZone = list().entryRect(EntryKind::endZone, id(100)).center();

    model->setLocked(true);
    // The refusal is already given while hovering, so the pointer shows it and no marker appears,
    // and the drop event is turned down as well.
    EXPECT_FALSE(hover(files, endZone));
    EXPECT_FALSE(list().insertion());
    EXPECT_FALSE(drop(files, endZone));
    model->setLocked(false);

    EXPECT_TRUE(hover(files, endZone));
    // Both copy and move are offered. Files are taken as a copy, unlike a cue, which the earlier
    // test shows is moved.
    EXPECT_EQ(lastAction, Qt::CopyAction);
    EXPECT_TRUE(drop(files, endZone));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].files, (std::vector<std::filesystem::path>{file})); // local files only
    EXPECT_TRUE(imported[0].addCues);
    EXPECT_EQ(imported[0].at, (CueInsertionPoint{id(100), std::nullopt}));

    QMimeData remote;
    remote.setUrls({QUrl("https://example.com/x.mp4")});
    // Hovering accepts addresses without sorting local from remote. That happens when the drop is
    // placed: with no local file left the import is not called, and the status says why.
    EXPECT_TRUE(hover(remote, endZone));
    EXPECT_TRUE(drop(remote, endZone)) << model->status();
    EXPECT_EQ(imported.size(), 1u);
    EXPECT_EQ(model->status(), "Those files couldn't be read. Try Import media.");
}

// An importer that answers only when the test says so, so an import can be kept running.
class HeldImporter final : public QRVNLive::MediaImporting {
public:
    void importFiles(std::vector<std::filesystem::path>, QRVNLiveModel::ShowPackage,
                     std::function<void(QRVNLiveModel::ImportResult)> done) override {
        // Holding the callback back keeps the model in its importing state until finish() is
        // called.
        pending.push_back(std::move(done));
    }
    // Answers the oldest held import with an empty result. At least one import must be pending,
    // since front() on an empty vector is undefined.
    void finish() {
        auto done = std::move(pending.front());
        // The entry is removed before the callback runs, so a callback that starts another import
        // can add to the list without disturbing this one.
        pending.erase(pending.begin());
        done({});
    }
    std::vector<std::function<void(QRVNLiveModel::ImportResult)>> pending;
};

class ImportRunningDropTest : public DropTest {
protected:
    // Puts the held importer in among the model's services, so model->importFiles() ends up there.
    // The fixture keeps a shared pointer too, for calling finish() from a test.
    void configure(QRVNLive::AppModelServices& services) override { services.importer = importer; }
    // Initialised together with the fixture object, so it exists before SetUp() runs.
    std::shared_ptr<HeldImporter> importer = std::make_shared<HeldImporter>();
};

TEST_F(ImportRunningDropTest, WhileAnImportRunsNothingLandsAndFilesThatRaceItAreNotLostSilently) {
    QMimeData files;
    const auto file = filePayload(files);
    QMimeData cue;
    cuePayload(cue, 4);
    QMimeData item;
    item.setText("media:" + QString::fromStdString(id(50).string()));
    const QPoint endZone = list().entryRect(EntryKind::endZone, id(100)).center();
    const auto before = current();

    // The test drives the import directly on the model. Its callback is held, so isImporting()
    // stays true for the whole block that follows.
    model->importFiles({file}, false);
    ASSERT_TRUE(model->isImporting());
    // A file, a cue and a library item each take their own way through the drop code, so each has
    // to be refused at hover and at drop.
    for (QMimeData* data : {&files, &cue, &item}) {
        EXPECT_FALSE(hover(*data, endZone)) << data->formats().join(",").toStdString();
        EXPECT_FALSE(list().insertion());
        EXPECT_FALSE(drop(*data, endZone));
    }
    // The model refuses as well when it is called without the widget, so the rule doesn't hang on
    // the list's hover answer.
    EXPECT_FALSE(model->placeRundownPayloads({id(1).string()}, CueInsertionPoint{id(200), std::nullopt}));
    EXPECT_TRUE(imported.empty());
    EXPECT_EQ(current(), before);
    importer->finish();
    ASSERT_FALSE(model->isImporting());

    // Files dropped just before an import starts are answered with a sentence, not dropped quietly.
    EXPECT_TRUE(hover(files, endZone));
    // Sent by hand instead of through drop(), which would run the event loop at once. Here an
    // import has to start between the accepted drop and the turn that places it.
    QDropEvent event(endZone, Qt::CopyAction | Qt::MoveAction, &files, Qt::LeftButton, {});
    QApplication::sendEvent(port(), &event);
    EXPECT_TRUE(event.isAccepted());
    model->importFiles({file}, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(imported.empty());
    EXPECT_EQ(model->status(), "An import is already running. Drop the files again when it finishes.");
    // Ends the second import too, otherwise the last drop would be refused like the first ones.
    importer->finish();

    // Once it has finished the same drop reaches the import with its point.
    EXPECT_TRUE(drop(files, endZone));
    ASSERT_EQ(imported.size(), 1u);
    EXPECT_EQ(imported[0].at, (CueInsertionPoint{id(100), std::nullopt}));
}

// A drop is placed on the event loop's next turn: by then Show Mode may be on or another show open.
TEST_F(DropTest, ADropWhoseShowLocksOrIsReplacedBeforeItsNextTurnPlacesNothing) {
    QMimeData files;
    filePayload(files);
    QMimeData cue;
    cuePayload(cue, 4);
    const QPoint top = list().entryRect(EntryKind::row, id(1)).topLeft() + QPoint(400, 5);
    // Hovers and drops but leaves the event loop alone, so the caller can change the model before
    // the drop is placed. An ASSERT in a lambda leaves just the lambda; the test itself goes on.
    const auto dropOnly = [&](QMimeData& data) {
        ASSERT_TRUE(hover(data, top));
        QDropEvent event(top, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(port(), &event);
        ASSERT_TRUE(event.isAccepted());
    };

    const auto before = current();
    dropOnly(files);
    model->setLocked(true);
    // Read after locking, so a sentence that the lock itself might set is not taken for one from
    // the drop.
    const auto said = model->status();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->status(), said); // silently
    model->setLocked(false);
    EXPECT_TRUE(imported.empty());

    // The same race with a cue in place of files. This one does speak: a cue drag ends with "Move
    // canceled", while the files above were dropped without a word.
    dropOnly(cue);
    model->setLocked(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(current(), before);
    EXPECT_EQ(model->status(), "Move canceled");
    model->setLocked(false);

    // The other show has the same cues with the same ids and differs in its own id alone. The
    // dragged id would therefore be found in it, and the drop has to notice that the show is
    // another one, or it would move Speaker there.
    auto other = standardShow();
    other.id = id(9001);
    dropOnly(cue);
    open(other);
    QCoreApplication::processEvents();
    EXPECT_EQ(cueNames(current()), cueNames(other));
    EXPECT_EQ(model->status(), "Move canceled");
}

TEST_F(DropTest, TheEmptyStateTakesDropsAtNoParticularPlace) {
    // Two sections without a cue still count as empty, so the test covers more than a show with no
    // sections.
    open(show({section(100, "Opening", {}), section(200, "Close", {})}));
    QCoreApplication::processEvents();
    ASSERT_TRUE(list().showsEmptyState());
    QMimeData data;
    // No library item has this id. Hovering doesn't look it up and accepts the drag; the drop is
    // what finds it missing.
    data.setText("media:" + QString::fromStdString(id(50).string()));
    EXPECT_TRUE(hover(data, port()->rect().center()));
    // A default point names neither a section nor a cue, so the model chooses the place.
    EXPECT_EQ(list().insertion(), CueInsertionPoint());
    EXPECT_TRUE(drop(data, port()->rect().center()));
    EXPECT_EQ(model->status(), "That drag couldn't be read. Try dragging again."); // no such item

    // "Add a timer" makes the first cue and the list replaces the empty state at once.
    auto* timer = port()->findChildren<QRVNLive::CapsButton*>().at(1);
    ASSERT_EQ(timer->text(), "Add a timer");
    QTest::mouseClick(timer, Qt::LeftButton);
    EXPECT_EQ(cueNames(current()), (std::vector<std::string>{"Timer"}));
    EXPECT_FALSE(list().showsEmptyState());
    EXPECT_FALSE(timer->isVisible());
}

TEST_F(RunOfShowViewTest, DeleteActsOnlyWhileTheListHasFocus) {
    model->setSelectedCueID(id(3));
    // With the focus in the search field, Delete belongs to the text there, and the selected cue
    // must survive it.
    view->searchField().setFocus();
    QTest::keyClick(&view->searchField(), Qt::Key_Delete);
    EXPECT_TRUE(current().cue(id(3)));
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_Delete);
    EXPECT_FALSE(current().cue(id(3)));
    EXPECT_TRUE(current().cue(id(2))); // only the selected cue, never the range
}

TEST_F(RunOfShowViewTest, RenameFromTheMenuAppliesOnceOnReturnAndFocusLoss) {
    list().perform(QRVNLive::RunOfShow::Action::rename, id(3));
    QLineEdit* field = list().renameField();
    ASSERT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "Intro video");
    // Made after the rename has started, so it counts just the changes to the show from finishing
    // it.
    AppModelTesting::SignalCount edits(*model, &QRVNLive::AppModel::showChanged);
    field->selectAll();
    QTest::keyClicks(field, "  Opening film ");
    QTest::keyClick(field, Qt::Key_Return);
    // Return has already applied the name. Taking the focus away is a second occasion to apply it,
    // and the count of 1 proves that it does nothing then.
    list().setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(edits.count, 1);
    EXPECT_EQ(current().cue(id(3))->name, "Opening film");
    EXPECT_FALSE(field->isVisible());
}

TEST_F(RunOfShowViewTest, TheNextCueScrollsToTheCentreOnlyWhenItsRowIsShown) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    // Sixty rows are far more than the view can show, so cue 40 starts out of sight. The second
    // section exists to be collapsed further down.
    open(show({section(100, "Long", many), section(200, "Tail", {cue(61, "Last")})}));
    QCoreApplication::processEvents();
    auto state = engine().engineState;
    state.nextCueID = id(40);
    engine().publish(state);
    const QRect row = list().entryRect(EntryKind::row, id(40));
    // Two pixels are allowed for the rounding of the row's middle and of half the height.
    EXPECT_NEAR(row.center().y(), port()->height() / 2, 2);

    // Read before the section is collapsed, so neither the collapse nor the new Next cue may move
    // the list.
    const int where = list().verticalScrollBar()->value();
    list().toggle(id(200));
    // Cue 61 is in the collapsed section and has no row to scroll to.
    state.nextCueID = id(61);
    engine().publish(state);
    EXPECT_EQ(list().verticalScrollBar()->value(), where);
}

// The list brings the selected cue into view when the selection moves below the fold or the window
// shrinks, so the inspector's cue and the cue a GO fires are on screen.
TEST_F(RunOfShowViewTest, TheSelectedCueIsBroughtIntoViewWhenTheSelectionMovesOrTheListShrinks) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    open(show({section(100, "Long", many)}));
    QCoreApplication::processEvents();
    // The whole row has to be inside the viewport; one cut by an edge doesn't count as shown.
    const auto inView = [this](int n) { return port()->rect().contains(list().entryRect(EntryKind::row, id(n))); };
    // If the view were tall enough to show row 40 from the start, the scroll checks would prove
    // nothing.
    ASSERT_FALSE(inView(40));

    for (const int n : {40, 3, 60, 55}) { // below, above, the last, already shown
        SCOPED_TRACE(n);
        // Position and visibility are both read before the selection changes. After cue 60 has
        // been brought into view at the end, cue 55 is already on screen, and selecting it must
        // leave the scroll bar alone.
        const int before = list().verticalScrollBar()->value();
        const bool wasShown = inView(n);
        model->setSelectedCueID(id(n));
        EXPECT_TRUE(inView(n));
        if (wasShown) {
            EXPECT_EQ(list().verticalScrollBar()->value(), before);
        }
    }

    model->setSelectedCueID(id(58)); // at the bottom of the view
    // Taking the height from 640 to 360 would push a row near the bottom out of sight, so the list
    // has to scroll along with the shrinking window.
    view->resize(1100, 360);
    QCoreApplication::processEvents();
    EXPECT_TRUE(inView(58));

    // The difference from the resize before it is that cue 58 is out of view when this one starts.
    // The operator's own scroll position then wins over the selection.
    list().verticalScrollBar()->setValue(0); // scrolled away by hand: a resize leaves the list there
    view->resize(1100, 320);
    QCoreApplication::processEvents();
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);

    // A view made while a cue far down is selected opens on it.
    view.reset();
    makeView();
    EXPECT_TRUE(inView(58));
}

TEST_F(RunOfShowViewTest, ASelectionThatFollowsTheNextCueLeavesItsGlideToTheCentre) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    open(show({section(100, "Long", many)}));
    QCoreApplication::processEvents();
    // Gives the scroll a duration, so publishing the Next cue starts a glide that is still under
    // way on the next line. The other tests run without one.
    list().setScrollSeconds(0.2);
    auto state = engine().engineState;
    state.nextCueID = id(40);
    engine().publish(state);
    model->setSelectedCueID(id(40)); // as after a GO
    // No event has been processed since the publish, so the glide is still at its start. A
    // selection that scrolled at once would already have left a value other than 0.
    EXPECT_EQ(list().verticalScrollBar()->value(), 0) << "the glide runs on; the row is not pulled to the edge";
}

TEST_F(RunOfShowViewTest, APressOnAPartlyShownRowSelectsItWithoutMovingTheList) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    open(show({section(100, "Long", many)}));
    QCoreApplication::processEvents();
    int cut = 0;
    // Finds the row that crosses the lower edge: its top is above the edge and its bottom at or
    // beyond it. The loop ends at the first one found, and 0 means that the height happened to
    // fall exactly between two rows.
    for (int n = 1; n <= 60 && !cut; ++n) {
        const QRect row = list().entryRect(EntryKind::row, id(n));
        cut = row.top() < port()->height() && row.bottom() >= port()->height() ? n : 0;
    }
    ASSERT_NE(cut, 0);
    const QRect row = list().cellRect(id(cut), Cell::name);
    // Halfway between the top of the row and the edge of the viewport, so the press is on the part
    // that can be seen.
    const QPoint at(row.center().x(), (row.top() + port()->height()) / 2);
    QTest::mouseClick(port(), Qt::LeftButton, {}, at);
    EXPECT_EQ(model->selectedCueID(), id(cut));
    EXPECT_EQ(list().verticalScrollBar()->value(), 0);
}

TEST_F(RunOfShowViewTest, TheScrollPositionFollowsTheTopRowThroughEditsAbove) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    open(show({section(100, "Long", many)}));
    QCoreApplication::processEvents();
    // The list is still at the top here, so the row's position in the viewport is also its scroll
    // value. Ten more leaves row 30 as the top row, cut by 10 points.
    list().verticalScrollBar()->setValue(static_cast<int>(list().entryRect(EntryKind::row, id(30)).top()) + 10);
    const int before = list().entryRect(EntryKind::row, id(30)).top();
    model->edit(QRVNLiveModel::ShowEdit::deleteCue(id(2)));
    model->edit(QRVNLiveModel::ShowEdit::deleteCue(id(3)));
    // Two rows above are gone, so the scroll value has to shrink by their height for row 30 to
    // stay where the eye left it.
    EXPECT_EQ(list().entryRect(EntryKind::row, id(30)).top(), before);
}

// A long name never takes the descriptions' room (nor the heading's) for every row: the columns are
// the same whatever the names, through every kind of edit, and the headings stay over them.
TEST_F(RunOfShowViewTest, TheColumnsStayPutWhateverTheNamesThroughEdits) {
    open(show({section(100, "Names", {cue(1, "Walk-in"), cue(2, "Welcome"), cue(3, "Band")})}));
    QCoreApplication::processEvents();
    // Where the name and the description stand across the row.
    const auto cells = [&](int n) {
        const QRect name = list().cellRect(id(n), Cell::name);
        const QRect description = list().cellRect(id(n), Cell::description);
        // The order matters further down: 0 is the name's left edge, 1 its width, 2 the
        // description's left edge and 3 its width.
        return std::array{name.left(), name.width(), description.left(), description.width()};
    };
    const auto before = cells(1);
    ASSERT_LT(before[3], 200) << "short descriptions leave the names the rest";
    ASSERT_NEAR(before[3], list().descriptionWidth(), 1);
    // Builds the edit from the cue as it is stored now, so a rename doesn't undo what an earlier
    // step changed.
    const auto renamed = [&](int n, const std::string& name) {
        Cue changed = *model->currentShow()->cue(id(n));
        changed.name = name;
        return QRVNLiveModel::ShowEdit::updateCue(changed);
    };
    const std::string longName = "Walk-in music for the opening of the summer conference and every guest";
    // The steps build on each other. The first undo takes back the third step and so brings the
    // long name again, and the second one restores the cue that was just deleted.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a name grows", [&] { model->edit(renamed(2, longName)); }},
        {"another edit leaves it", [&] { model->edit(renamed(3, "Choir")); }},
        {"the long name goes back", [&] { model->edit(renamed(2, "Welcome")); }},
        {"undo brings it again", [&] { model->undo(); }},
        {"its cue is deleted", [&] { model->edit(QRVNLiveModel::ShowEdit::deleteCue(id(2))); }},
        {"undo brings the cue back", [&] { model->undo(); }},
        {"another show with a long first name",
         [&] { open(show({section(100, "Names", {cue(1, longName), cue(2, "B")})})); }},
    };
    for (const auto& [what, act] : steps) {
        SCOPED_TRACE(what);
        act();
        QCoreApplication::processEvents();
        for (const int n : {1, 2, 3}) {
            // Cue 2 is missing after its deletion, and the last show has no cue 3. Missing cues
            // are skipped; the others must stand exactly where they stood at first.
            if (model->currentShow()->cue(id(n))) {
                EXPECT_EQ(cells(n), before) << n;
            }
        }
        // The headings are kept in fractions and the cells in whole pixels, so the headings are
        // rounded before they are compared.
        const auto headings = view->headingColumns();
        EXPECT_EQ(qRound(headings.name.width), before[1]);
        EXPECT_EQ(qRound(headings.description.left), before[2]);
        EXPECT_EQ(qRound(headings.description.width), before[3]);
    }
}

// The description column is as wide as the widest description needs, up to 290 points, whatever
// the edit that changed it: the cue's own description, the name a clear's description reads, the
// media item a video's reads, a removed cue; and an edit measures only the descriptions it can change.
TEST_F(RunOfShowViewTest, TheDescriptionColumnFollowsTheWidestDescriptionMeasuringOnlyWhatChanged) {
    using QRVNShowStage::FontAliases::systemFont;
    using namespace QRVNLiveModel;
    // The id is the same on each call, so passing the result to updateMedia() renames the stored
    // item instead of adding another.
    const auto item = [](const std::string& name) {
        return MediaItem(id(50), MediaKind::video, name, name + ".mp4", std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, std::nullopt);
    };
    // Two cues whose descriptions depend on something else: Intro reads the name of media item 50,
    // and Stop the band reads the name of cue 3. Renaming either source has to bring about a new
    // measurement of the cue that reads it.
    Cue intro = cue(2, "Intro");
    intro.kind = CueKind::video(VideoCue(id(50), LayerKind::media, 0, std::nullopt, false, false, 0, 0, 1, std::nullopt));
    Cue stop = cue(4, "Stop the band");
    stop.kind = CueKind::clear(ClearCue(ClearTarget::everything, 0, id(3)));
    open(show({section(100, "Doors", {cue(1, "Walk-in"), intro, cue(3, "Band"), stop})}, {item("Intro")}));
    QCoreApplication::processEvents();
    // Confirms the dependence the steps count on: the clear's description does contain the other
    // cue's name.
    ASSERT_EQ(model->describe(*model->currentShow()->cue(id(4))), "Stops Band");

    const QFontMetricsF font(systemFont(13, QFont::Normal));
    // The column is never narrower than its own heading, even when the descriptions are short.
    const double heading = std::ceil(QFontMetricsF(QRVNLive::capsFont(11)).horizontalAdvance("WHAT IT DOES")) + 1;
    // What the widest description needs, measured afresh.
    const auto needed = [&] {
        double widest = heading;
        for (const Cue* c : model->currentShow()->allCues()) {
            const auto said = QString::fromStdString(model->describe(*c));
            widest = std::max(widest, std::ceil(font.horizontalAdvance(said)) + 1);
        }
        return widest;
    };
    const auto renamed = [&](int n, const std::string& name) {
        Cue changed = *model->currentShow()->cue(id(n));
        changed.name = name;
        return ShowEdit::updateCue(changed);
    };
    const std::string longer = "Doors open: ushers to the aisles";
    const std::string longest = "Doors open: ushers to the aisles, the band to the stage and every light up full";
    // The numbers say how many descriptions an edit can affect. Deleting cue 3 changes one
    // remaining text, the clear's. Undoing that costs two, because the cue returns with its own
    // description and the clear's reads it again. Opening another show measures both of its cues.
    struct Step {
        const char* what;
        std::function<void()> act;
        int measured; // descriptions measured again
    } steps[] = {
        {"a rename no description reads", [&] { model->edit(renamed(1, "Doors")); }, 0},
        {"a rename a clear reads", [&] { model->edit(renamed(3, "The band plays the opening set of the night")); }, 1},
        {"undo", [&] { model->undo(); }, 1},
        {"a longer description", [&] { model->setCueDescription(id(1), longer); }, 1},
        {"a description longer than 290", [&] { model->setCueDescription(id(1), longest); }, 1},
        {"undo narrows", [&] { model->undo(); }, 1},
        {"undo narrows again", [&] { model->undo(); }, 1},
        {"the media item renamed", [&] { model->edit(ShowEdit::updateMedia(item("Intro film for the spring members' meeting"))); }, 1},
        {"the cue a clear stops removed", [&] { model->edit(ShowEdit::deleteCue(id(3))); }, 1},
        {"undo brings it back", [&] { model->undo(); }, 2},
        {"a cue added", [&] { model->edit(ShowEdit::insertCue(cue(5, "Encore"), id(100), id(4))); }, 1},
        {"another show", [&] { open(show({section(100, "Short", {cue(7, "A"), cue(8, "B")})})); }, 2},
    };
    // Keeps the widest column seen over all steps. The check after the loop needs it to be 290,
    // which proves that the limit was really reached.
    double widened = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The list's counter keeps running, so a step's share is the difference between the
        // readings before and after it.
        const auto before = list().measuredDescriptions();
        step.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(list().measuredDescriptions() - before, std::uint64_t(step.measured));
        // The list reports the width the texts need without the limit. The limit of 290 applies to
        // the column, as the next line works out.
        EXPECT_EQ(list().descriptionWidth(), needed());
        const double column = std::min(needed(), 290.0);
        widened = std::max(widened, column);
        const auto headings = view->headingColumns();
        EXPECT_DOUBLE_EQ(headings.description.width, column);
        for (const Cue* c : model->currentShow()->allCues()) {
            const QRect cell = list().cellRect(c->id, Cell::description);
            EXPECT_NEAR(cell.width(), column, 1) << c->name;
            EXPECT_NEAR(cell.left(), headings.description.left, 1) << c->name;
            const auto said = QString::fromStdString(model->describe(*c));
            // A text of up to 289 points needs at most 290 with its extra point and so fits the
            // widest column. It must be drawn whole; just longer ones may be cut.
            if (font.horizontalAdvance(said) <= 289) {
                EXPECT_EQ(font.elidedText(said, Qt::ElideRight, cell.width()), said) << c->name;
            }
        }
    }
    EXPECT_EQ(widened, 290) << "a long description widens its column to 290 at most";
}

// An edit that changes only cues' contents keeps the index and the entries and looks again only at
// those cues; after each edit the list must still show what a list made afresh shows, and the link
// help of the cue below a renamed one must name it as it is now.
TEST_F(RunOfShowViewTest, EditedCuesShowAsAFreshListShowsThem) {
    // Changes a copy of the cue as stored now and sends it through an ordinary edit, so that the
    // step can be undone.
    const auto changed = [&](int n, const std::function<void(Cue&)>& change) {
        Cue cue = *model->currentShow()->cue(id(n));
        change(cue);
        model->edit(QRVNLiveModel::ShowEdit::updateCue(cue));
    };
    // Asks for the tooltip as Qt would, with a help event on the link cell, and reads the text
    // that was shown.
    const auto linkHelp = [&](int n) {
        QHelpEvent event(QEvent::ToolTip, centre(n, Cell::link), port()->mapToGlobal(centre(n, Cell::link)));
        QApplication::sendEvent(port(), &event);
        return QToolTip::text().toStdString();
    };
    // Each step names the cue whose link help is read afterwards, the one below the change. A link
    // reaches across sections: after cue 3, the last of Opening, is renamed, the help of cue 4 in
    // Keynote has to follow. With cue 2 turned off, cue 3 has no partner to name and says "the
    // previous cue".
    struct Step {
        const char* what;
        std::function<void()> act;
        int below;
        const char* help;
    } steps[] = {
        {"a rename", [&] { changed(2, [](Cue& c) { c.name = "Big welcome"; }); }, 3, "Start together with Big welcome"},
        {"a rename of a section's last cue", [&] { changed(3, [](Cue& c) { c.name = "Intro film"; }); }, 4,
         "Start together with Intro film"},
        {"undo", [&] { model->undo(); }, 4, "Start together with Intro video"},
        {"a description", [&] { changed(4, [](Cue& c) { c.descriptionOverride = "Keynote speech"; }); }, 5,
         "Start together with Speaker"},
        {"a cue turned off", [&] { changed(2, [](Cue& c) { c.isEnabled = false; }); }, 3,
         "Start together with the previous cue"},
        {"a group", [&] { model->createCueGroup("Speech", {id(4), id(5)}); }, 5, "Start together with Speaker"},
        {"a rename in the group while searching",
         [&] {
             // The rename happens while the search is active and the search is cleared afterwards,
             // so the list has to be right after both changes.
             model->setSearchText("speak");
             changed(4, [](Cue& c) { c.name = "Speakers"; });
             model->setSearchText("");
         },
         5, "Start together with Speakers"},
        {"a move", [&] { model->edit(QRVNLiveModel::ShowEdit::moveCue(id(3), id(200), 0)); }, 4,
         "Start together with Intro video"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::processEvents();
        EXPECT_EQ(linkHelp(step.below), step.help) << testing::PrintToString(cueNames(*model->currentShow()));
        // A list built now has nothing left over from earlier edits, so any difference comes from
        // what the edited list failed to refresh. It is given the same size because positions and
        // widths depend on it.
        RunOfShowList fresh(*model);
        fresh.resize(list().size());
        EXPECT_EQ(list().descriptionWidth(), fresh.descriptionWidth());
        for (const Cue* cue : model->currentShow()->allCues()) {
            EXPECT_EQ(list().rowAccessibleLabel(cue->id), fresh.rowAccessibleLabel(cue->id)) << cue->name;
            EXPECT_EQ(list().rowAccessibleStatus(cue->id), fresh.rowAccessibleStatus(cue->id)) << cue->name;
            EXPECT_EQ(list().entryRect(EntryKind::row, cue->id).top(), fresh.entryRect(EntryKind::row, cue->id).top())
                << cue->name;
        }
        for (const auto& group : model->currentShow()->cueGroups.value_or(std::vector<QRVNLiveModel::CueGroup>{})) {
            // If the bar were missing from both lists, their empty rectangles would agree. This
            // check rules that out before the positions are compared.
            EXPECT_FALSE(list().entryRect(EntryKind::groupBar, group.id).isEmpty());
            EXPECT_EQ(list().entryRect(EntryKind::groupBar, group.id).top(),
                      fresh.entryRect(EntryKind::groupBar, group.id).top());
        }
    }
}

TEST_F(RunOfShowViewTest, ASearchJumpsToTheFirstMatch) {
    std::vector<Cue> many;
    for (int n = 1; n <= 60; ++n) {
        many.push_back(cue(n, n == 45 ? "Fireworks" : "Cue " + std::to_string(n)));
    }
    open(show({section(100, "Long", many)}));
    QCoreApplication::processEvents();
    // Starting from the bottom means the list has to travel up to reach the match.
    list().verticalScrollBar()->setValue(list().verticalScrollBar()->maximum());
    // The names are written "Cue", so typing capitals also shows that the search ignores case.
    QTest::keyClicks(&view->searchField(), "CUE 5");
    EXPECT_EQ(model->searchText(), "CUE 5");
    EXPECT_EQ(list().entryRect(EntryKind::row, id(5)).top(), 0); // 5 and 50 to 59 match
    // The summary goes on counting the whole show while a search is active, 60 cues and not the 11
    // that match.
    EXPECT_EQ(view->summaryLabel().text(), QString::fromUtf8("60 cues \u00B7 1 section"));
}

TEST_F(RunOfShowViewTest, AnEngineUpdateRepaintsOnlyRowsWhoseLookChanged) {
    auto state = engine().engineState;
    QRVNLiveModel::RunningCue run;
    run.cueID = id(4);
    run.elapsed = 1;
    run.duration = 10;
    state.running = {run};
    engine().publish(state);
    EXPECT_EQ(list().lastRepaintedRows(), (std::vector<UUID>{id(4)}));
    state.running[0].elapsed = 2;
    state.nextCueID = id(5);
    engine().publish(state);
    // Row 4 is repainted for its progress and row 5 because it gained the Next mark.
    EXPECT_EQ(list().lastRepaintedRows(), (std::vector<UUID>{id(4), id(5)}));
    // Publishing the same state again must cost no repaint at all.
    engine().publish(state);
    EXPECT_TRUE(list().lastRepaintedRows().empty());
}

// A publish works out again only the rows whose run or Next mark changed, however long the show.
TEST_F(RunOfShowViewTest, AnEngineUpdateWorksOutOnlyTheRowsWhoseRunOrMarkChanged) {
    std::vector<Cue> many;
    for (int n = 1; n <= 300; ++n) {
        many.push_back(cue(n, "Cue " + std::to_string(n)));
    }
    open(show({section(1000, "Long", many)}));
    auto state = engine().engineState;
    QRVNLiveModel::RunningCue run;
    // The runs carry ids of their own, so the second run added below can be told from the first.
    run.id = id(5000);
    run.cueID = id(4);
    run.elapsed = 1;
    run.duration = 10;
    state.running = {run};
    state.nextCueID = id(5);
    // Sets the starting point. The first step is then compared with a state in which cue 4 runs
    // and cue 5 is Next, not with an idle engine.
    engine().publish(state);

    // Two separate costs are checked: how many rows were worked out again, and which were painted.
    // A moved Next mark touches two rows, the one that loses it and the one that gains it, while a
    // longer history touches none.
    struct Step {
        const char* change;
        std::function<void(QRVNLiveModel::EngineState&)> apply;
        std::size_t recomputed;
        std::vector<UUID> repainted;
    };
    const std::vector<Step> steps{
        {"one run moves on", [](auto& s) { s.running[0].elapsed = 2; }, 1, {id(4)}},
        {"nothing the rows read", [](auto& s) { s.history.resize(s.history.size() + 1); }, 0, {}},
        {"the run's text only", [](auto& s) { s.running[0].detail = "Layer 2"; }, 1, {id(4)}},
        {"the Next mark moves", [](auto& s) { s.nextCueID = id(6); }, 2, {id(5), id(6)}},
        {"a second run starts",
         [](auto& s) {
             QRVNLiveModel::RunningCue second;
             second.id = id(5001);
             second.cueID = id(200);
             s.running.push_back(second);
         },
         1,
         {id(200)}},
        {"the first run ends", [](auto& s) { s.running.erase(s.running.begin()); }, 1, {id(4)}},
    };
    // The state is carried from step to step, so each publish differs from the last by that step's
    // change alone.
    for (const auto& step : steps) {
        step.apply(state);
        engine().publish(state);
        EXPECT_EQ(list().lastRecomputedRowCount(), step.recomputed) << step.change;
        EXPECT_EQ(list().lastRepaintedRows(), step.repainted) << step.change;
    }
    // After the last step cue 4 has ended, cue 200 still runs and cue 6 holds the mark. The spoken
    // statuses confirm that updating row by row ended in the right place.
    EXPECT_THAT(list().rowAccessibleStatus(id(4)), testing::HasSubstr(". Ready."));
    EXPECT_THAT(list().rowAccessibleStatus(id(200)), testing::HasSubstr(". Running."));
    EXPECT_THAT(list().rowAccessibleStatus(id(6)), testing::HasSubstr(". Next."));
}

// A row out of the list (its section collapsed) still follows the engine, and shows it when it comes back.
TEST_F(RunOfShowViewTest, ARowInACollapsedSectionComesBackWithItsRun) {
    list().toggle(id(200));
    auto state = engine().engineState;
    QRVNLiveModel::RunningCue run;
    run.cueID = id(4);
    run.elapsed = 1;
    run.duration = 10;
    state.running = {run};
    engine().publish(state);
    EXPECT_TRUE(list().lastRepaintedRows().empty()) << "a hidden row is not repainted";
    // No engine update comes after this, so the row can show its run just because the earlier
    // publish was kept while it was hidden.
    list().toggle(id(200));
    EXPECT_THAT(list().rowAccessibleStatus(id(4)), testing::HasSubstr(". Running."));
}

TEST_F(RunOfShowViewTest, TheDescriptionEditorWritesOnlyAChangedText) {
    list().perform(QRVNLive::RunOfShow::Action::editDescription, id(1));
    auto* editor = list().descriptionEditor();
    ASSERT_TRUE(editor);
    // Meanwhile the agent gives the cue a description; closing the untouched editor keeps it.
    model->updateStoredCue(id(1), [](Cue& c) { c.descriptionOverride = "From the agent"; });
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(current().cue(id(1))->descriptionOverride, "From the agent");

    list().perform(QRVNLive::RunOfShow::Action::editDescription, id(2));
    // The first editor was closed, so the pointer is fetched again before it is used for cue 2.
    editor = list().descriptionEditor();
    ASSERT_TRUE(editor);
    editor->field()->setText("  Lights up ");
    QTest::keyClick(editor->field(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // The blanks around the typed text are trimmed before it is stored.
    EXPECT_EQ(current().cue(id(2))->descriptionOverride, "Lights up");
}

// With the window's operator keys in place, as in the application: Escape is the panic key, also
// while a name is typed, and passes to the description popover while it is up.
class RunOfShowKeysTest : public RunOfShowViewTest {
protected:
    void SetUp() override {
        RunOfShowViewTest::SetUp();
        view->setObjectName("main");
        view->activateWindow();
        // Keyboard focus needs an active window, and activation comes later than the request.
        // Without this wait the tests that check the focus could fail by chance.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        keys = std::make_unique<QRVNLive::OperatorKeyFilter>(*model);
        // Installed on the application, the filter sees each key before the widget it is meant
        // for. That is how Escape can panic while a text field has the focus.
        qApp->installEventFilter(keys.get());
    }
    void TearDown() override {
        // Taken off before the view is destroyed, so no event from the teardown passes through it.
        qApp->removeEventFilter(keys.get());
        RunOfShowViewTest::TearDown();
    }
    // Counts the commands of one kind over the whole test, in the way arms() does for SetNext.
    template <typename Command>
    int sent() {
        int count = 0;
        for (const auto& command : engine().performed) {
            count += command.get<Command>() != nullptr;
        }
        return count;
    }
    std::unique_ptr<QRVNLive::OperatorKeyFilter> keys;
};

TEST_F(RunOfShowKeysTest, EscapeDuringARenamePanicsAndLeavesTheRenameOpenWithWhatWasTyped) {
    list().perform(QRVNLive::RunOfShow::Action::rename, id(3));
    QLineEdit* field = list().renameField();
    ASSERT_TRUE(field->hasFocus());
    field->selectAll();
    QTest::keyClicks(field, "Opening film"); // its space is typed, not a GO
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(sent<EngineCommand::Panic>(), 1);
    EXPECT_EQ(sent<EngineCommand::Go>(), 0);
    // Escape does not cancel the rename here. The typed text waits in the field and the stored
    // name stays as it was until Return applies it below.
    EXPECT_TRUE(model->isRenaming(id(3)));
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(field->text(), "Opening film");
    EXPECT_EQ(current().cue(id(3))->name, "Intro video");

    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(current().cue(id(3))->name, "Opening film");
    EXPECT_FALSE(model->isRenaming(id(3)));
}

TEST_F(RunOfShowKeysTest, EscapeClosesTheDescriptionPopoverKeepingTheTextAndPanicsNothing) {
    list().perform(QRVNLive::RunOfShow::Action::editDescription, id(2));
    // A QPointer turns null when the editor is deleted. After closing, the test can therefore
    // accept either a deleted editor or a hidden one.
    QPointer<QRVNLive::RunOfShow::DescriptionEditor> editor = list().descriptionEditor();
    ASSERT_TRUE(editor);
    ASSERT_TRUE(editor->isVisible());
    // The operator key filter is in place, so this makes sure the keys reach the popover's field
    // and not the list.
    ASSERT_EQ(QApplication::focusWidget(), editor->field());
    QTest::keyClicks(editor->field(), "Lights up");
    QTest::keyClick(editor->field(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent<EngineCommand::Panic>(), 0);
    EXPECT_TRUE(!editor || !editor->isVisible());
    EXPECT_EQ(current().cue(id(2))->descriptionOverride, "Lights up");
}

TEST_F(RunOfShowViewTest, ShowModeHidesTheEditingControls) {
    model->setLocked(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->addButton().isVisible());
    EXPECT_FALSE(view->libraryButton().isVisible());
    // The number cell and the end zone have fixed sizes in Show Mode, checked here because the
    // positions of the other cells and rows build on them.
    EXPECT_EQ(list().cellRect(id(1), Cell::number).width(), 34);
    EXPECT_EQ(list().entryRect(EntryKind::endZone, id(100)).height(), 12);
    EXPECT_EQ(list().openMenuFor(EntryKind::header, id(100), {}), nullptr);
    // Collapsing works in Show Mode too: the header alone stays.
    QTest::mouseClick(port(), Qt::LeftButton, {}, list().entryRect(EntryKind::header, id(100)).topLeft() + QPoint(29, 28));
    EXPECT_TRUE(list().collapsed().contains(id(100)));
    // An empty rectangle is how the list says that an entry is not shown.
    EXPECT_TRUE(list().entryRect(EntryKind::row, id(1)).isEmpty());
}

TEST_F(RunOfShowViewTest, EachRowIsAnAccessibleButtonThatArmsAsNext) {
    model->setSelectedCueID(id(2));
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(port());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->childCount(), 7); // two collapse buttons and five rows
    QAccessibleInterface* chevron = rows->child(0);
    EXPECT_EQ(chevron->text(QAccessible::Name), "Hide cues in Opening");
    chevron->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(list().collapsed().contains(id(100)));
    EXPECT_EQ(chevron->text(QAccessible::Name), "Show cues in Opening");
    // Collapsing Opening takes its three rows away: 7 becomes 4, the two buttons and the two rows
    // of Keynote.
    EXPECT_EQ(rows->childCount(), 4);
    list().toggle(id(100));
    // Children come in list order. Opening's button is 0, Walk-in 1 and Welcome 2, once the
    // section is open again.
    QAccessibleInterface* row = rows->child(2);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->text(QAccessible::Name), "Cue 2: Welcome");
    EXPECT_EQ(row->text(QAccessible::Value).toStdString(), model->describe(*current().cue(id(2))) + ". Ready. Length .");
    EXPECT_EQ(row->text(QAccessible::UserText), "cue-" + QString::fromStdString(id(2).string()));
    EXPECT_EQ(row->text(QAccessible::Description), "Selects this cue. Enter or double-click arms Next; Space runs it.");
    EXPECT_EQ(row->role(), QAccessible::Button);
    EXPECT_TRUE(row->state().selected);
    EXPECT_FALSE(rows->child(4)->state().selected);
    auto* actions = row->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains("Arm as Next"));
    // Goes through the accessible action by name and has to send the same SetNext as a
    // double-click.
    actions->doAction("Arm as Next");
    EXPECT_EQ(arms(), 1);
    // Looking a child up by position and asking for its position must agree, or a screen reader
    // loses its place.
    EXPECT_EQ(rows->indexOfChild(row), 2);
}

// Searches depth first and tests an item's own text before its submenu. The text has to match
// exactly. Null means not found, and callers that trigger the result at once rely on the item
// being there.
QAction* findAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) {
            return action;
        }
        if (action->menu()) {
            if (QAction* inner = findAction(action->menu(), text)) {
                return inner;
            }
        }
    }
    return nullptr;
}

TEST_F(RunOfShowViewTest, TheAddMenuAddsReadyMadeCuesAfterTheSelectionAndSectionsAtTheEnd) {
    const QRVNSupport::FixedOffsetCalendar utc(std::chrono::seconds(0));
    // A fixed clock at ten past eleven in the evening, in UTC, makes the suggested countdown time
    // the same on any machine.
    view->setClock([] { return std::chrono::sys_days(std::chrono::year{2026} / 3 / 14) + std::chrono::hours(23) +
                               std::chrono::minutes(10); },
                   utc);
    model->setSelectedCueID(id(1)); // Walk-in's moment holds Welcome too
    std::unique_ptr<QMenu> menu(view->makeAddMenu());
    findAction(menu.get(), "Countdown to a time")->trigger();
    EXPECT_EQ(model->status(), "Added Countdown");
    const auto names = cueNames(current());
    // Cue 1 is selected, but its moment covers positions 0 and 1, so the new cue goes in at 2 and
    // doesn't split the linked pair.
    EXPECT_EQ(names[2], "Countdown");
    const auto* countdown = current().sections[0].cues[2].kind.get<QRVNLiveModel::CueKind::Case::timer>();
    // The time is stored as a minute of the day from 0 to 1439, so midnight at the end of the
    // evening is written as 0.
    EXPECT_EQ(countdown->mode.asCountTo()->minuteOfDay, 0); // the coming midnight, never 1440
    findAction(menu.get(), "Everything")->trigger();
    EXPECT_EQ(model->status(), "Added Clear everything");
    findAction(menu.get(), "Section")->trigger();
    EXPECT_EQ(current().sections.back().title, "New section");
    EXPECT_EQ(current().sections.size(), 3u);
}

TEST_F(RunOfShowViewTest, TheMenuKeyOpensTheSelectedRowsMenuAndHeadersRenameOnDoubleClick) {
    model->setSelectedCueID(id(4));
    list().setFocus();
    QTest::keyClick(&list(), Qt::Key_F10, Qt::ShiftModifier);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_TRUE(menu);
    // Cue 4 opens its section, and still the menu names the last cue of the section before it as
    // the partner.
    EXPECT_TRUE(findAction(menu, "Start together with Intro video"));
    menu->close();

    const QRect header = list().entryRect(EntryKind::header, id(200));
    QTest::mouseDClick(port(), Qt::LeftButton, {}, header.topLeft() + QPoint(80, 28));
    EXPECT_TRUE(model->isRenaming(id(200)));
    list().renameField()->setText("Main keynote");
    // QLineEdit does not emit textEdited for setText(), so the model's rename text is set as well
    // before Return applies it.
    model->setRenameText("Main keynote");
    QTest::keyClick(list().renameField(), Qt::Key_Return);
    EXPECT_EQ(current().sections[1].title, "Main keynote");
}

// A long section title is cut with "…" before the section's planned times, never drawn over them,
// and its rename field stops short of them too.
TEST_F(RunOfShowViewTest, ALongSectionTitleIsCutBeforeItsPlannedTimes) {
    const std::string title = "Keynote and panel with every speaker of the morning, their guests and the closing "
                              "awards of the first day of the conference, with thanks to everyone who came";
    auto s = show({section(100, title, {cue(1, "Walk-in")}), section(200, "Break", {cue(2, "Coffee music")})});
    // Planned times are minutes from midnight: 540 is 9:00, and 45 more make 585, which is 9:45.
    // That gives the text in plan below.
    s.sections.edit(0).plannedStart = 540;
    s.sections.edit(0).plannedMinutes = 45;
    open(s);
    const QString plan = QStringLiteral("9:00 AM \u2013 9:45 AM");
    // Titles are drawn in capitals, so the painted text is compared with the capital form.
    const QString whole = QString::fromStdString(title).toUpper();
    using namespace QRVNShowStage::FontAliases;
    const double planWidth =
        QFontMetricsF(systemFont(12, QFont::Medium, Width::standard, Design::monospaced)).horizontalAdvance(plan);
    for (const int width : {640, 900, 1300}) {
        view->resize(width, 640);
        QCoreApplication::processEvents();
        const QStringList drawn = QRVNLive::Testing::paintedTexts(*port());
        const std::string label = std::to_string(width) + ": " + drawn.join(" | ").toStdString();
        EXPECT_TRUE(drawn.contains(plan)) << label;
        EXPECT_FALSE(drawn.contains(whole)) << label;
        // A cut title has to be a real beginning of the whole one followed by "…". The size check
        // keeps a lone "…" from passing, since an empty beginning would match anything.
        const auto cut = std::find_if(drawn.begin(), drawn.end(), [&](const QString& text) {
            return text.size() > 1 && text.endsWith(QChar(0x2026)) && whole.startsWith(text.chopped(1));
        });
        EXPECT_NE(cut, drawn.end()) << label;
        EXPECT_TRUE(drawn.contains(QStringLiteral("BREAK"))) << label;

        const QRect header = list().entryRect(EntryKind::header, id(100));
        list().perform(QRVNLive::RunOfShow::Action::renameSection, id(100));
        ASSERT_TRUE(model->isRenaming(id(100)));
        // Counted from the header's right edge: a 20-point margin, then the width of the times,
        // then a gap of 10. The field has to end at or before that.
        EXPECT_LE(list().renameField()->geometry().right(), header.right() - 20 - planWidth - 10) << label;
        // Ends the rename without applying it, so the next width starts with no field open.
        model->cancelRename();
    }
    QRVNLive::Testing::captureForReview(*view, {760, 400}, "run-of-show-long-section-title");
}

TEST_F(RunOfShowViewTest, OnlyADeckCarriesTheSlidesButton) {
    Cue deck = cue(6, "Keynote deck");
    QRVNLiveModel::SlidesCue slides;
    slides.deckID = id(70);
    deck.kind = QRVNLiveModel::CueKind::slides(slides);
    open(show({section(100, "Opening", {cue(1, "Walk-in"), deck})}));
    QCoreApplication::processEvents();
    std::vector<UUID> opened;
    QRVNLive::RunOfShowActions actions;
    actions.openInSlides = [&](const UUID& cueID) { opened.push_back(cueID); };
    // Replaces the actions set by makeView(), so in this test the import action is no longer
    // there.
    view->setActions(actions);
    EXPECT_TRUE(list().cellRect(id(1), Cell::slides).isEmpty());
    const QRect button = list().cellRect(id(6), Cell::slides);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(port(), Qt::LeftButton, {}, button.center());
    EXPECT_EQ(opened, (std::vector<UUID>{id(6)}));
    EXPECT_NE(model->selectedCueID(), id(6)); // the button acts; it does not select
}

// A deck's name keeps its 120 points beside its "Slides" button in a narrow window, never cut to
// "…" by the button taking its room; and the headings stand over their columns, not a scroll bar's
// width right of them.
TEST_F(RunOfShowViewTest, ADecksNameKeepsItsRoomBesideTheButtonAndHeadingsStandOverTheirColumns) {
    Cue deck = cue(6, "Brighter days");
    QRVNLiveModel::SlidesCue slides;
    slides.deckID = id(70);
    deck.kind = QRVNLiveModel::CueKind::slides(slides);
    open(show({section(100, "Doors", {cue(1, "Pre-show mix"), deck})}));
    for (const int width : {700, 860, 1100, 1400}) {
        view->resize(width, 640);
        // Delivers just the pending layout requests, enough to settle the rectangles after the
        // resize without running the rest of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QRect name = list().cellRect(id(6), Cell::name);
        const QRect button = list().cellRect(id(6), Cell::slides);
        const QRect description = list().cellRect(id(6), Cell::description);
        // The button sits between the name and the description. The checks below ask for at least
        // 12 points between neighbours, from the name to the length column.
        EXPECT_GE(name.width(), 120) << width;
        EXPECT_LE(name.right(), button.left() - 12) << width;
        EXPECT_LE(button.right(), description.left() - 12) << width;
        EXPECT_LE(description.right(), list().cellRect(id(6), Cell::length).left() - 12) << width;

        const auto headings = view->headingColumns();
        const auto over = [&](Cell cell) { return list().cellRect(id(1), cell); };
        EXPECT_EQ(qRound(headings.name.left), over(Cell::name).left()) << width;
        EXPECT_EQ(qRound(headings.description.left), over(Cell::description).left()) << width;
        // Left plus width is used because QRect::right() lies one pixel short of the real edge,
        // while the heading's right() is the edge itself.
        EXPECT_EQ(qRound(headings.length.right()), over(Cell::length).left() + over(Cell::length).width()) << width;
        EXPECT_EQ(qRound(headings.status.right()), over(Cell::status).left() + over(Cell::status).width()) << width;
    }
    // Wide enough, the deck's description lines up with the others.
    EXPECT_EQ(list().cellRect(id(6), Cell::description).left(), list().cellRect(id(1), Cell::description).left());
}

TEST_F(RunOfShowViewTest, GroupSelectedCuesMakesAGroupOfTheSelectedRange) {
    QTest::mouseClick(port(), Qt::LeftButton, {}, centre(4, Cell::name));
    QTest::mouseClick(port(), Qt::LeftButton, Qt::ShiftModifier, centre(5, Cell::name));
    ASSERT_EQ(list().selection().cueIDs, (std::set<UUID>{id(4), id(5)}));
    list().perform(QRVNLive::RunOfShow::Action::groupSelected, id(5));
    // The dialog is already open when perform() returns, so the test can fill it in and accept it
    // itself.
    auto* dialog = qobject_cast<QDialog*>(list().groupDialog());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* name = dialog->findChild<QLineEdit*>("groupName");
    EXPECT_EQ(name->text(), "New group");
    name->setText(" Speech ");
    dialog->accept();
    ASSERT_TRUE(current().cueGroups && current().cueGroups->size() == 1);
    EXPECT_EQ(current().cueGroups->front().name, "Speech"); // the show tidies the name it stores
    EXPECT_EQ(current().cueGroups->front().cueIDs, (std::vector<UUID>{id(4), id(5)}));
    // Accepting changed the show. Running the event loop lets the list lay out the new group bar
    // before its place is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(list().entryRect(EntryKind::groupBar, current().cueGroups->front().id).isEmpty());

    // The bar's controls carry their labels; the repeat button switches the stored group.
    QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(port());
    QAccessibleInterface* repeat = rows->child(5); // header, 3 rows, header, then the bar
    ASSERT_TRUE(repeat);
    EXPECT_EQ(repeat->text(QAccessible::Name), "Repeat");
    EXPECT_EQ(rows->child(6)->text(QAccessible::Name), "Group settings");
    repeat->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(current().cueGroups->front().repeats);
    // The interface fetched before the press is asked again and gives the new label, so it reads
    // the group's current state and not a stored text.
    EXPECT_EQ(repeat->text(QAccessible::Name), "Repeating");
}

// MARK: pictures

Show pictureShow() {
    // Packs many row looks into one show: linked cues, a disabled one (Applause), a repeating
    // group of cues 7 and 8, and a section with planned times next to sections without them.
    auto s = show({section(100, "Doors and welcome",
                           {cue(1, "Walk-in music"), cue(2, "House lights down", Follow::withPrevious),
                            cue(3, "Welcome video"), cue(4, "Speaker timer", Follow::afterPrevious)}),
                   section(200, "Keynote", {cue(5, "Keynote slides"), cue(6, "Applause", Follow::manual, false),
                                            cue(7, "Lower third"), cue(8, "Q and A")}),
                   section(300, "Break", {cue(9, "Coffee music")})},
                  {}, std::vector<QRVNLiveModel::CueGroup>{QRVNLiveModel::CueGroup(id(400), "Walk-in loop", {id(7), id(8)}, true)});
    // 1140 minutes from midnight is 19:00, and with 30 minutes planned the section ends at 19:30.
    s.sections.edit(0).plannedStart = 1140;
    s.sections.edit(0).plannedMinutes = 30;
    return s;
}

TEST_F(RunOfShowViewTest, PicturesForReview) {
    open(pictureShow());
    QCoreApplication::processEvents();
    QRVNLiveModel::EngineState state;
    QRVNLiveModel::RunningCue video;
    video.cueID = id(3);
    // 30 of 90 seconds puts the video's progress at one third. The music below is given no
    // duration, so the picture holds both kinds of running row.
    video.elapsed = 30;
    video.duration = 90;
    video.isOnScreen = true;
    QRVNLiveModel::RunningCue music;
    music.cueID = id(1);
    music.elapsed = 10;
    state.running = {music, video};
    state.nextCueID = id(5);
    state.lastFiredCueID = id(3);
    engine().publish(state);
    model->setSelectedCueID(id(7));
    list().toggle(id(300));
    list().verticalScrollBar()->setValue(0);
    QMimeData data;
    // The text is no real payload, but hovering is enough here: the marker appears without the
    // text being read as a cue or an item.
    data.setText("x");
    const QPoint marker = list().entryRect(EntryKind::row, id(7)).topLeft() + QPoint(300, 5);
    // An enter without a leave or a drop after it keeps the insertion marker on screen for the
    // picture.
    QDragEnterEvent enter(marker, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(port(), &enter);
    ASSERT_EQ(list().insertion(), (CueInsertionPoint{id(200), id(7)}));
    // The capture moves the view into a window of its own, and a focused field's focus loss would
    // end the rename before it is drawn: the rename starts in the hidden view.
    view->hide();
    list().perform(QRVNLive::RunOfShow::Action::rename, id(4));
    model->setRenameText("Speaker timer, 20 minutes");
    // isVisible() would be false while the view is hidden. isVisibleTo() asks whether the field
    // would show once the view does.
    ASSERT_TRUE(list().renameField()->isVisibleTo(view.get()));
    QRVNLive::Testing::captureForReview(*view, {1100, 760}, "run-of-show");

    EXPECT_TRUE(model->isRenaming(id(4)));
    // Closes the rename before Show Mode is turned on, so the second picture shows plain rows.
    model->finishRename();
    view->show();
    model->setLocked(true);
    QRVNLive::Testing::captureForReview(*view, {1100, 760}, "run-of-show-show-mode");

    // The lock is lifted first, so the empty state is pictured as it looks in Edit.
    model->setLocked(false);
    open(show({section(100, "Opening", {})}));
    QRVNLive::Testing::captureForReview(*view, {1100, 560}, "run-of-show-empty");
}

} // namespace
