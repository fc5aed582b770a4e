// The slides view, the Present view, the background picker and the lyrics sheet, driven with QTest
// on the offscreen platform against the real app model and real packages.

#include "PresentFixture.hpp"
#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/ScaledPictures.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Present/BackgroundPicker.hpp"
#include "QRVNLive/Present/BackgroundPicture.hpp"
#include "QRVNLive/Model/SlideDrawing.hpp"
#include "QRVNLive/Present/LyricsSheet.hpp"
#include "QRVNLive/Present/PresentView.hpp"
#include "QRVNLive/Present/SlidesParts.hpp"
#include "QRVNLive/Present/SlidesView.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "QRVNShowStage/BackdropLoops.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

using namespace PresentTesting;
using QRVNLive::AppModel;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::LyricLook;

namespace {

// Opens shows with real page pictures for the widget tests. The aliases below give the same
// fixture other names, so that the tests are grouped by the view they drive.
class PresentViewTest : public AppModelTesting::AppModelTest {
protected:
    // Opens `s` in a package whose imported pages exist as pictures.
    void open(const Show& s) {
        // The counter gives each call its own package, so one test can open a second show without
        // meeting the first one's files.
        const auto url = folder / ("Present" + std::to_string(++opened) + ".quorvane");
        QRVNLiveModel::ShowPackage::create(url, s);
        const QRVNLiveModel::ShowPackage package(url);
        for (const auto& item : s.library) {
            if (!item.deck) {
                continue;
            }
            int n = 0;
            for (const auto& page : item.deck->pages) {
                const auto file = package.mediaFolder() / page;
                std::filesystem::create_directories(file.parent_path());
                QImage picture(320, 180, QImage::Format_RGB32);
                // Turns the hue by 40 degrees a page, so the first nine pages of a deck differ in
                // colour; the tenth is back at the first hue. The count starts again for each
                // item.
                picture.fill(QColor::fromHsv((40 * n++) % 360, 120, 200));
                // The painter is a temporary and ends with this statement. A painter still active
                // on the picture could leave the drawing unfinished when it is saved on the next
                // line.
                QPainter(&picture).drawText(picture.rect(), Qt::AlignCenter, QString::fromStdString(item.name));
                picture.save(QString::fromStdString(file.string()));
            }
        }
        // Opened only now, when the pages are on disk, so no view can look for one too early.
        model->openShow(url);
    }
    // Welcome (PDF of 3 pages, notes) and Hymn (a song of 2 pages).
    Show decksShow() {
        auto hymn = pagesDeck(11, "Hymn", 2);
        // Two parts of one line each, matching the two pages given to the deck. The song is what
        // makes this item offer lyrics; Welcome has none.
        hymn.song = QRVNLiveModel::Song::parsing("[Verse 1]\nOne\n\n[Chorus]\nTwo\n", LyricLook::overBackground, 2);
        return show({section(100, "Opening", {deckCue(1, "Welcome", 10), plainCue(2, "Video"), deckCue(3, "Hymn", 11)})},
                    {pagesDeck(10, "Welcome", 3, {"Greet everyone", "", "Thank the band"}), hymn});
    }
    const Show& current() { return *model->currentShow(); }
    // Gives the submenu under the entry of that title, or the menu itself when the entry has no
    // submenu, and null when no entry matches. Only the menu's own entries are searched.
    static QMenu* find(QMenu* menu, const QString& title) {
        for (auto* action : menu->actions()) {
            if (action->text() == title) {
                return action->menu() ? action->menu() : menu;
            }
        }
        return nullptr;
    }
    // Gives the entry itself, to trigger it or read its state, and null when the menu has none of
    // that title. The text must match exactly, a doubled ampersand included.
    static QAction* action(QMenu* menu, const QString& title) {
        for (auto* entry : menu->actions()) {
            if (entry->text() == title) {
                return entry;
            }
        }
        return nullptr;
    }
    int opened = 0;
};

using SlidesViewTest = PresentViewTest;

// Each card's picture is scaled once for the card's size: repaints copy it, and a new card size
// scales it once more.
TEST_F(SlidesViewTest, ACardsPictureIsScaledOncePerCardSize) {
    open(show({section(100, "Talks", {deckCue(1, "Talk", 10)})}, {pagesDeck(10, "Talk", 6)}));
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    QRVNLive::Testing::letLayoutsSettle();
    auto* grid = view.grid();
    auto* scaled = grid->findChild<QRVNLive::ScaledPictures*>(QStringLiteral("slideThumbnails"));
    ASSERT_NE(scaled, nullptr);
    // The first grab makes the cards ask for their pictures, the worker then reads them and the
    // events bring the answers back. Only the second grab draws them, so a single one would count
    // no scaling.
    const auto paint = [&] {
        (void)grid->viewport()->grab();
        picturesRead();
        QCoreApplication::processEvents();
        return grid->viewport()->grab().toImage();
    };
    const QImage first = paint();
    const auto scalings = scaled->scalings();
    EXPECT_EQ(scalings, 6u) << "one copy per card";
    // The row is asked for instead of assumed, since a background tile would move the slides down
    // by one.
    const QRect card = grid->visualRect(grid->model()->index(view.rowOfSlide(0), 0));
    // A page is 16 by 9, so half its height is its width times 9/32: on a card 210 wide that is 59
    // pixels below the top. This lands in the middle of the picture and not in the text under it.
    EXPECT_NE(first.pixelColor(card.center().x(), card.top() + card.width() * 9 / 32), QColor(Qt::black))
        << "the card shows its page";
    for (int again = 0; again < 3; ++again)
        (void)grid->viewport()->grab();
    EXPECT_EQ(scaled->scalings(), scalings) << "a repaint scaled a picture again";

    const int cardWidth = card.width();
    view.resize(1400, 600);
    QRVNLive::Testing::letLayoutsSettle();
    (void)paint();
    const int newWidth = grid->visualRect(grid->model()->index(view.rowOfSlide(0), 0)).width();
    // The second count means something only if the wider window really changed the size of the
    // cards.
    ASSERT_NE(newWidth, cardWidth);
    // Six cards, each scaled once more for the new width: 12 in all.
    EXPECT_EQ(scaled->scalings(), scalings + 6);
}

TEST_F(SlidesViewTest, ACardClickPinsSelectsThenShowsTheSlideAlsoInShowMode) {
    open(decksShow());
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    ASSERT_TRUE(view.shown());
    EXPECT_EQ(view.shown()->cue.name, "Welcome");
    std::vector<std::string> order;
    // Runs at the moment the command reaches the engine, so it sees whether the pin and the
    // selection were already set. Checking them after the click would not show the order.
    engine().onPerform = [&](const EngineCommand& command) {
        order.push_back(model->slidesDeckCueID() == id(1) && model->selectedCueID() == id(1) ? "pinned" : "not yet");
        const auto* go = command.get<EngineCommand::GoToDeckSlide>();
        ASSERT_TRUE(go);
        EXPECT_EQ(go->index, 2);
    };
    const auto rect = view.grid()->visualRect(view.grid()->model()->index(view.rowOfSlide(2), 0));
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(order, std::vector<std::string>{"pinned"});

    model->setLocked(true);
    // The pin is taken away so that the second click has work to do. The order list growing to two
    // shows that the command still goes out in Show Mode, and the hook checks its slide index
    // again.
    model->setSlidesDeckCueID(std::nullopt);
    QTest::mouseClick(view.grid()->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(order.size(), 2u);
}

// At every width the grid's columns fill the row, with no gap of a whole card at the right.
TEST_F(SlidesViewTest, CardColumnsFillTheRowAtEveryWidth) {
    open(show({section(100, "Talks", {deckCue(1, "Talk", 10)})}, {pagesDeck(10, "Talk", 12)}));
    QRVNLive::SlidesView view(*model);
    view.show();
    std::vector<int> wrong;
    for (int width = 300; width <= 1600; width += 7) { // finer than the bands where a column was lost
        view.resize(width, 700);
        QRVNLive::Testing::letLayoutsSettle();
        auto* grid = view.grid();
        // Inside the 12-point padding, left of the scroll bar.
        const int inner = grid->width() - grid->verticalScrollBar()->width() - 24;
        const int firstTop = grid->visualRect(grid->model()->index(0, 0)).top();
        int columns = 0;
        // Starts beyond any possible cell, so the first card measured replaces it.
        int left = 1 << 20;
        int right = 0;
        int cardWidth = 0;
        for (int row = 0; row < grid->model()->rowCount(); ++row) {
            // visualRect answers in the viewport's coordinates. Moving it by the viewport's
            // position makes left comparable with the 12 points of padding, which are measured
            // from the grid's edge.
            const QRect cell = grid->visualRect(grid->model()->index(row, 0)).translated(grid->viewport()->pos());
            // Cards with the same top as the first one form the first row; counting them gives the
            // number of columns.
            if (cell.top() - grid->viewport()->pos().y() == firstTop) {
                ++columns;
                left = std::min(left, cell.left());
                right = std::max(right, cell.left() + cell.width());
                cardWidth = cell.width();
            }
        }
        // As many cards of at least 210 points as fit with 12 between them, within the padding.
        const bool fit = columns * 210 + (columns - 1) * 12 <= inner;
        // The one point of tolerance lets either count pass at the exact limit. Three cards need 3
        // × 210 + 2 × 12 = 654: at 653 there must be two columns, at 654 two or three, and from
        // 655 on three.
        const bool noRoomForMore = (columns + 1) * 210 + columns * 12 > inner - 1;
        if (!fit || !noRoomForMore || cardWidth < 210 || cardWidth > 330 || left != 12 || right > 12 + inner) {
            wrong.push_back(width);
            ADD_FAILURE() << width << ": " << columns << " columns of " << cardWidth << " from " << left << " to "
                          << right << " in " << inner;
        }
        // Four bad widths are enough to show a pattern; going on would only repeat the message.
        if (wrong.size() > 3) {
            break;
        }
    }
    EXPECT_TRUE(wrong.empty());
}

TEST_F(SlidesViewTest, CardMenusOfferLyricsOnlyForSongsAndDisableInShowMode) {
    open(decksShow());
    QRVNLive::SlidesView view(*model);
    // Menus made without a parent belong to the caller, hence the unique_ptr. Nothing is pinned or
    // live yet, so this one is for Welcome, the first deck.
    std::unique_ptr<QMenu> deck(view.makeCellMenu(0, nullptr));
    EXPECT_TRUE(action(deck.get(), "Edit slide"));
    EXPECT_FALSE(action(deck.get(), "Edit lyrics…"));
    model->setSlidesDeckCueID(id(3));
    std::unique_ptr<QMenu> song(view.makeCellMenu(0, nullptr));
    ASSERT_TRUE(action(song.get(), "Edit lyrics…"));
    action(song.get(), "Edit lyrics…")->trigger();
    ASSERT_TRUE(model->sheet());
    // The sheet is given the library item, 11, and not the cue, 3, that was pinned.
    EXPECT_EQ(model->sheet()->lyricsItem, id(11));
    model->setSheet(std::nullopt);
    model->setLocked(true);
    std::unique_ptr<QMenu> locked(view.makeCellMenu(0, nullptr));
    // Separators are let through because they are no choices. The remaining entries must all be
    // disabled in Show Mode.
    for (auto* entry : locked->actions()) {
        EXPECT_TRUE(entry->isSeparator() || !entry->isEnabled()) << entry->text().toStdString();
    }
}

TEST_F(SlidesViewTest, BlackSlidesGoBeforeTheFirstAndAfterTheLastWithAPendingEditFirst) {
    open(decksShow());
    QRVNLive::SlidesView view(*model);
    // A PDF deck: its pages become made slides and the black one lands among them.
    const auto history = model->history().undoStack().size();
    // Stands for a name still being typed when the menu is used. It has to be recorded before the
    // slide is inserted, which is why the history grows by two.
    model->stagePendingEdit(this, [this] { model->renameMedia(id(10), "Welcome (typed)"); });
    std::unique_ptr<QMenu> first(view.makeCellMenu(view.rowOfSlide(0), nullptr));
    action(first.get(), "Insert black slide before")->trigger();
    drawn();
    EXPECT_EQ(model->history().undoStack().size(), history + 2);
    EXPECT_EQ(current().media(id(10))->name, "Welcome (typed)");
    // A copy, so it doesn't follow later edits and is read again after the second insertion.
    auto made = *current().media(id(10))->deck->made;
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].layout, QRVNLiveModel::MadeSlide::Layout::solid);
    EXPECT_EQ(made[0].color, 0);
    // The first PDF page has moved from index 0 to 1 and still counts as imported, so turning the
    // deck into made slides kept its picture.
    EXPECT_TRUE(made[1].isImported());
    EXPECT_EQ(current().media(id(10))->deck->pages.size(), 4u);

    // After the first insertion the deck has four slides, so slide 3 is the last one, and the new
    // slide has to land at index 4.
    std::unique_ptr<QMenu> last(view.makeCellMenu(view.rowOfSlide(3), nullptr));
    action(last.get(), "Insert black slide after")->trigger();
    drawn();
    made = *current().media(id(10))->deck->made;
    ASSERT_EQ(made.size(), 5u);
    EXPECT_EQ(made[4].layout, QRVNLiveModel::MadeSlide::Layout::solid);
    EXPECT_EQ(model->slideEditorSelection().at(id(10)), made[4].id); // the editor opens on it
}

TEST_F(SlidesViewTest, EmptyStateButtonsAndTheGridComingBack) {
    open(show({section(100, "Opening", {plainCue(2, "Video")})}));
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    EXPECT_FALSE(view.shown());
    EXPECT_TRUE(view.emptyState()->isVisible());
    // Collected once: the empty state keeps the same buttons while Show Mode goes on and off, so
    // the lookup below can be used throughout the test.
    auto buttons = view.emptyState()->findChildren<QRVNLive::CapsButton*>();
    auto button = [&](const QString& title) {
        for (auto* b : buttons) {
            if (b->text() == title) {
                return b;
            }
        }
        return static_cast<QRVNLive::CapsButton*>(nullptr);
    };
    ASSERT_TRUE(button("Add lyrics"));
    button("Add lyrics")->click();
    ASSERT_TRUE(model->sheet());
    // A sheet without an item is one for a new song.
    EXPECT_FALSE(model->sheet()->lyricsItem);
    model->setSheet(std::nullopt);
    model->setLocked(true);
    // isEnabledTo also counts a disabled parent between the button and the view, so it holds
    // whether the button or a group around it is turned off.
    EXPECT_FALSE(button("Import a presentation")->isEnabledTo(&view));
    button("← Back to Cues")->click();
    EXPECT_EQ(model->center(), QRVNLive::CenterView::cues);
    model->setLocked(false);

    // Added from outside the view, which must notice the change in the show by itself. The song
    // makes one slide and has no background of its own, so the grid has a single row.
    model->addSong(QRVNLiveModel::Song::parsing("[Verse 1]\nHello\n", LyricLook::overBackground, 2));
    drawn();
    ASSERT_TRUE(view.shown());
    EXPECT_FALSE(view.emptyState()->isVisible());
    EXPECT_EQ(view.grid()->model()->rowCount(), 1);
}

TEST_F(SlidesViewTest, ActionsMenuEditsTheLiveSlideAndSwitchesDecks) {
    auto s = decksShow();
    // Carries markup and an ampersand, to show that the name is treated as plain text in the help
    // and in the menus.
    s.sections.edit(0).cues.edit(0).name = "<b>Big</b> & Co";
    open(s);
    QRVNLive::SlidesView view(*model);
    EngineState state;
    state.activeDeckCueID = id(1);
    state.activeSlide = 2;
    engine().publish(state);
    EXPECT_EQ(view.header()->titleHelp(), "<b>Big</b> & Co · 3 slides · PDF");
    std::unique_ptr<QMenu> menu(view.header()->makeActionsMenu(nullptr));
    action(menu.get(), "Edit slides…")->trigger();
    // The pages of the PDF have become made slides by the time the editor opens, so the selection
    // can name one by its identifier. Live index 2 picks the third and not the first.
    const auto& made = *current().media(id(10))->deck->made;
    EXPECT_EQ(model->slideEditorSelection().at(id(10)), made[2].id); // the live slide
    EXPECT_TRUE(action(menu.get(), "3 slides · from PDF"));
    auto* others = find(menu.get(), "Other decks");
    ASSERT_TRUE(others);
    ASSERT_EQ(others->actions().size(), 2);
    // A single ampersand in a Qt menu text marks a shortcut letter and isn't shown, so the name's
    // own one has to be doubled.
    EXPECT_EQ(others->actions()[0]->text(), "<b>Big</b> && Co");
    others->actions()[1]->trigger();
    EXPECT_EQ(model->slidesDeckCueID(), id(3));
    // The pin beats the live deck: Welcome is still live in the engine while the view changes to
    // Hymn.
    EXPECT_EQ(view.shown()->cue.name, "Hymn");
    EXPECT_TRUE(view.header()->lyricsButton()->isVisibleTo(&view));

    model->setLocked(true);
    std::unique_ptr<QMenu> locked(view.header()->makeActionsMenu(nullptr));
    EXPECT_FALSE(action(locked.get(), "Edit slides…")->isEnabled());
    EXPECT_FALSE(view.header()->backgroundButton()->isEnabled());
    EXPECT_FALSE(view.header()->lyricsButton()->isEnabled());
}

TEST_F(SlidesViewTest, SectionButtonsJumpAlsoInShowMode) {
    auto s = decksShow();
    // Each group has a title and the index of the first slide it covers, so "Chorus" starts on the
    // third page.
    s.library.edit(0).deck->groups = {{"Verse 1", 0}, {"Chorus", 2}};
    open(s);
    QRVNLive::SlidesView view(*model);
    model->setLocked(true);
    const auto sections = view.header()->sectionButtons();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[1]->text(), "Chorus");
    // Works like a click on the card: it pins the deck, selects its cue and sends the slide, and
    // Show Mode stops none of the three.
    sections[1]->click();
    EXPECT_EQ(model->slidesDeckCueID(), id(1));
    EXPECT_EQ(model->selectedCueID(), id(1));
    const auto* go = engine().performed.back().get<EngineCommand::GoToDeckSlide>();
    ASSERT_TRUE(go);
    EXPECT_EQ(go->index, 2);
}

TEST_F(SlidesViewTest, TheTileIsLiveOnlyWhileThisDeckShowsItsBackgroundAlone) {
    auto s = decksShow();
    s.library.edit(0).deck->background = Backdrop::color(0x0E1230);
    open(s);
    QRVNLive::SlidesView view(*model);
    ASSERT_TRUE(view.hasTile());
    // Both helpers read the grid's model through its roles, as painting and accessibility need
    // them, so no pixel has to be examined.
    auto isLive = [&](int row) { return view.grid()->model()->index(row, 0).data(QRVNLive::Present::cellIsLiveRole).toBool(); };
    auto value = [&](int row) { return view.grid()->model()->index(row, 0).data(QRVNLive::Present::cellValueRole).toString(); };
    EngineState state;
    state.activeDeckCueID = id(1);
    state.isDeckBackgroundOnly = true;
    engine().publish(state);
    EXPECT_TRUE(isLive(0));
    EXPECT_EQ(value(0), "Live");
    EXPECT_FALSE(isLive(1));
    // From background alone to slide 0: the mark leaves the tile in row 0 and goes to row 1,
    // because the tile comes before the slides.
    state.isDeckBackgroundOnly = false;
    state.activeSlide = 0;
    engine().publish(state);
    EXPECT_FALSE(isLive(0));
    EXPECT_TRUE(isLive(1));
    EXPECT_EQ(value(1), "Live. Greet everyone");
    EXPECT_EQ(view.notes()->panelText(), "Greet everyone");
    auto* cells = QAccessible::queryAccessibleInterface(view.grid()->viewport());
    ASSERT_TRUE(cells);
    // The tile and three cards. They are children of the viewport for accessibility although none
    // of them is a widget.
    ASSERT_EQ(cells->childCount(), 4);
    EXPECT_EQ(cells->child(0)->text(QAccessible::Name), "Background only");
    EXPECT_EQ(cells->child(0)->text(QAccessible::Value), "");
    EXPECT_EQ(cells->child(0)->text(QAccessible::Description),
              "Shows this presentation's background without lyrics or slides");
    EXPECT_EQ(cells->child(1)->text(QAccessible::Name), "Slide 1");
    EXPECT_EQ(cells->child(1)->text(QAccessible::Value), "Live. Greet everyone");
    EXPECT_EQ(cells->child(1)->text(QAccessible::Description), "Shows this slide on its audience outputs");
    state.activeDeckCueID = id(3);
    state.isDeckBackgroundOnly = true;
    engine().publish(state);
    // Hymn is live now, and without a pin the view would change to it. Pinning Welcome keeps the
    // tile under test on screen.
    model->setSlidesDeckCueID(id(1));
    EXPECT_FALSE(isLive(0)); // another deck's background

    // Clicking the tile sends a command of its own instead of a slide index.
    view.clickCell(0);
    EXPECT_TRUE(engine().performed.back().get<EngineCommand::ShowDeckBackground>());
}

// The open notes panel shows a scroll bar only for a note longer than it, none under a one-line
// note.
TEST_F(SlidesViewTest, TheNotesPanelScrollsOnlyANoteLongerThanIt) {
    std::string longNote;
    for (int line = 1; line <= 30; ++line) {
        longNote += "Remember point " + std::to_string(line) + "\n";
    }
    auto s = decksShow();
    // A short note on slide 0 and thirty lines on slide 1, so changing the live slide is enough to
    // go from one to the other.
    s.library.edit(0).deck->notes = {"Greet everyone", longNote};
    open(s);
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    // Opens the panel. It shows the note of the live slide, so each turn of the loop publishes a
    // state.
    view.notes()->toggle();
    view.show();
    auto* panel = view.notes()->findChild<QScrollArea*>();
    ASSERT_NE(panel, nullptr);
    for (const int slide : {0, 1}) {
        SCOPED_TRACE(slide);
        EngineState state;
        state.activeDeckCueID = id(1);
        state.activeSlide = slide;
        engine().publish(state);
        QRVNLive::Testing::letLayoutsSettle();
        EXPECT_LE(panel->height(), 90);
        // The range and the bar are checked apart: a range of zero means nothing is hidden, and
        // the bar must then be gone as well. The height stays within 90 for both notes.
        EXPECT_EQ(panel->verticalScrollBar()->maximum() > 0, slide == 1);
        EXPECT_EQ(panel->verticalScrollBar()->isVisibleTo(panel), slide == 1) << "the bar shows only with more to read";
    }
}

TEST_F(SlidesViewTest, ChangeBackgroundOpensThePickerAtTheHeaderButtonAndTheMarkedChoiceRecordsNothing) {
    auto s = decksShow();
    s.library.edit(0).deck->background = Backdrop::color(0x0E1230);
    open(s);
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    std::unique_ptr<QMenu> menu(view.makeCellMenu(0, nullptr));
    // Chosen from the menu of a cell, yet the picker hangs from the header's button: its left edge
    // lines up with the button and it starts lower down.
    action(menu.get(), "Change background…")->trigger();
    ASSERT_TRUE(view.backgroundPicker());
    const auto anchor = view.header()->backgroundButton()->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(view.backgroundPicker()->x(), anchor.x());
    EXPECT_GT(view.backgroundPicker()->y(), anchor.y());
    // Kept in a local, as the iterator found next points into it.
    auto choices = view.backgroundPicker()->picker()->choices();
    const auto marked = std::find_if(choices.begin(), choices.end(), [](const auto& c) { return c.marked; });
    ASSERT_NE(marked, choices.end());
    EXPECT_EQ(marked->label, "Color 0E1230");
    EXPECT_EQ(std::count_if(choices.begin(), choices.end(), [](const auto& c) { return c.marked; }), 1);
    const auto length = model->history().undoStack().size();
    QTest::mouseClick(marked->button, Qt::LeftButton);
    // The closed picker is deleted by a deferred event. No event loop runs in the test to deliver
    // it, so it is sent by hand before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.backgroundPicker());
    // The colour chosen is the one the deck already has: the picker closes as for any choice but
    // leaves no undo step.
    EXPECT_EQ(model->history().undoStack().size(), length);

    model->setLocked(true);
    std::unique_ptr<QMenu> locked(view.makeCellMenu(0, nullptr));
    EXPECT_FALSE(action(locked.get(), "Change background…")->isEnabled());
}

TEST_F(SlidesViewTest, ThePickerStaysOpenForImportAndClosesOnEscape) {
    open(decksShow());
    const auto picture = MediaItem(id(20), MediaKind::image, "Still", "still.png", std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt);
    // Added after the show was opened, to have an image in the library that the picker can list.
    ASSERT_TRUE(model->edit(QRVNLiveModel::ShowEdit::addMedia(picture)));
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    view.openBackgroundPicker();
    auto* window = view.backgroundPicker();
    ASSERT_TRUE(window);
    window->picker()->importButton()->click(); // the chooser answers later: the picker stays
    EXPECT_TRUE(view.backgroundPicker());
    const auto choices = window->picker()->choices();
    EXPECT_TRUE(std::any_of(choices.begin(), choices.end(), [](const auto& c) { return c.label == "Still"; }));
    // Welcome has no background of its own, so the mark is on the first choice, which stands for
    // none.
    EXPECT_TRUE(choices.front().marked); // "Use backgrounds from Cues"
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.backgroundPicker());
}

TEST_F(SlidesViewTest, ThePickerClosesOnAPressElsewhereInTheWindowOnly) {
    open(decksShow());
    QRVNLive::SlidesView view(*model);
    view.resize(900, 600);
    view.show();
    view.openBackgroundPicker();
    ASSERT_TRUE(view.backgroundPicker());
    // Three presses in turn: on the picker itself, in another window, and in the view's own
    // window. Deferred deletions are delivered after each, so a picker closed by the wrong press
    // would be gone at the check that follows it.
    QTest::mousePress(view.backgroundPicker()->picker(), Qt::LeftButton, {}, QPoint(8, 8)); // inside it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view.backgroundPicker());
    QWidget elsewhere; // another window of the application
    elsewhere.resize(100, 100);
    elsewhere.show();
    QTest::mousePress(&elsewhere, Qt::LeftButton, {}, QPoint(50, 50));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(view.backgroundPicker());
    // Lies in the grid's 12 points of padding, so it hits no card and sends no slide.
    QTest::mousePress(view.grid()->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(view.backgroundPicker());
    EXPECT_EQ(model->history().undoStack().size(), 0u) << "closing chooses nothing";
}

TEST_F(SlidesViewTest, PickerMarksKeepTheOpeningBackgroundWhileTheLibraryFollowsTheShow) {
    auto s = decksShow();
    s.library.edit(0).deck->background = Backdrop::color(0x10231A);
    open(s);
    // Made on its own with an empty closing callback, so it stays in place while the show changes
    // around it. It takes the marked background from the item as it is at this moment.
    QRVNLive::PresentationBackgroundPicker picker(*model, current().library[0], QRVNLive::Present::pickerColors, [] {});
    // Changes the deck behind the open picker. The mark must stay on 10231A, the background it was
    // opened with, while the new library video still has to appear among the choices.
    model->setPresentationBackground(Backdrop::color(0x25182E), id(10));
    drawn();
    ASSERT_EQ(current().media(id(10))->deck->background, Backdrop::color(0x25182E));
    ASSERT_TRUE(model->edit(QRVNLiveModel::ShowEdit::addMedia(MediaItem(
        id(30), MediaKind::video, "Loop", "loop.mp4", 8.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt))));
    std::vector<QString> marked;
    bool listsLoop = false;
    for (const auto& choice : picker.choices()) {
        if (choice.marked) {
            marked.push_back(choice.label);
        }
        listsLoop = listsLoop || choice.label == "Loop";
    }
    EXPECT_EQ(marked, std::vector<QString>{"Color 10231A"});
    EXPECT_TRUE(listsLoop);
}

TEST_F(PresentViewTest, BackgroundPicturesShowTheBaseColourAtOnceAndDropAStalePoster) {
    auto s = decksShow();
    s.library.push_back(MediaItem(id(40), MediaKind::video, "Loop", "loop.mp4", 8.0, 2.0, std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt));
    s.library.push_back(MediaItem(id(41), MediaKind::image, "Still", "still.png", std::nullopt, std::nullopt,
                                  std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    open(s);
    // The two media files are made after the package is open, and no picture widget has asked for
    // them yet.
    QImage still(64, 36, QImage::Format_RGB32);
    still.fill(QColor(0, 200, 0));
    still.save(QString::fromStdString((model->currentPackage()->mediaFolder() / "still.png").string()));
    std::ofstream(model->currentPackage()->mediaFolder() / "loop.mp4") << "movie";
    struct Asked {
        std::filesystem::path file;
        double seconds;
        std::function<void(QImage)> done;
    };
    // Requests are kept instead of answered, so the test decides when each poster arrives and in
    // which order.
    std::vector<Asked> asked;
    QRVNLive::setPresentationPosterSource(
        [&](const std::filesystem::path& file, double seconds, std::function<void(QImage)> done) {
            asked.push_back({file, seconds, std::move(done)});
        });
    // Draws the widget into an image and reads the colour in its middle as text. Rendering
    // directly needs no window on a screen.
    const auto pixel = [](QWidget& widget) {
        QImage shot(widget.size(), QImage::Format_RGB32);
        widget.render(&shot);
        return shot.pixelColor(shot.width() / 2, shot.height() / 2).name();
    };
    using QRVNLive::PresentationBackgroundPicture;
    {
        // The colour and the image widgets live in a scope of their own and are gone before the
        // video is tried, so any request counted later comes from the video.
        PresentationBackgroundPicture colour(*model, Backdrop::color(0x0E1230));
        colour.resize(160, 90);
        colour.show();
        EXPECT_EQ(pixel(colour), "#0e1230");
        PresentationBackgroundPicture image(*model, Backdrop::media(id(41)));
        image.resize(160, 90);
        image.show();
        QApplication::processEvents();
        // Two steps are needed before the picture shows: picturesRead lets the worker finish, and
        // the events then carry its answer to the widget.
        EXPECT_EQ(pixel(image), "#000000") << "the base colour while the worker reads the picture";
        picturesRead();
        QApplication::processEvents();
        EXPECT_EQ(pixel(image), "#00c800") << "a library image shows its thumbnail";
        EXPECT_TRUE(asked.empty()) << "colours and images ask for no poster";
    }
    PresentationBackgroundPicture video(*model, Backdrop::media(id(40)));
    video.resize(160, 90);
    video.show();
    EXPECT_EQ(pixel(video), "#000000") << "black until the poster comes";
    EXPECT_TRUE(asked.empty()) << "its file is looked up on the model's worker first";
    picturesRead();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file.filename(), "loop.mp4");
    // The poster time comes from the library item, which was stored with 2.0 seconds.
    EXPECT_EQ(asked[0].seconds, 2.0);

    // The poster time changes before the first poster arrives: the new key asks again and the
    // first answer, come late, is dropped.
    auto moved = *current().media(id(40));
    moved.posterSeconds = 5.0;
    ASSERT_TRUE(model->edit(QRVNLiveModel::ShowEdit::updateMedia(moved)));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].seconds, 5.0);
    QImage red(32, 18, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage blue(32, 18, QImage::Format_RGB32);
    blue.fill(Qt::blue);
    // Answers the request for 2 seconds after the one for 5 has gone out. Its key is no longer the
    // widget's, so the red picture must not be taken, and the later answer in blue still must.
    asked[0].done(red);
    QCoreApplication::processEvents();
    EXPECT_EQ(pixel(video), "#000000") << "a stale poster never shows";
    asked[1].done(blue);
    QCoreApplication::processEvents();
    EXPECT_EQ(pixel(video), "#0000ff");
    // Any edit makes the widget look at the show again. This one touches another item, so the key
    // of the video is unchanged and no third request follows.
    model->edit(QRVNLiveModel::ShowEdit::addMedia(MediaItem(id(42), MediaKind::audio, "Hum", "hum.wav", 3.0,
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                          std::nullopt)));
    EXPECT_EQ(asked.size(), 2u) << "the same key loads nothing again";
    // The source refers to the local list, so it has to be taken out before that list goes out of
    // scope.
    QRVNLive::setPresentationPosterSource({});
}

// A loop rendered after its tile was drawn shows its first frame at the next redraw, not the base
// colour until the view is made again.
TEST_F(SlidesViewTest, ALoopRenderedAfterTheTileWasDrawnShowsItsFirstFrameAtTheNextRedraw) {
    auto s = decksShow();
    // A built-in loop is drawn from a movie on disk, which may not have been rendered yet when the
    // tile first appears.
    s.library.edit(0).deck->background = Backdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::forest);
    open(s);
    struct Asked {
        std::filesystem::path file;
        double seconds;
        std::function<void(QImage)> done;
    };
    std::vector<Asked> asked;
    QRVNLive::setPresentationPosterSource(
        [&](const std::filesystem::path& file, double seconds, std::function<void(QImage)> done) {
            asked.push_back({file, seconds, std::move(done)});
        });
    QRVNLive::SlidesView view(*model);
    view.resize(1000, 640);
    view.show();
    QRVNLive::Testing::letLayoutsSettle();
    ASSERT_TRUE(view.hasTile());
    auto* grid = view.grid();
    // Redraws the grid, lets a changed key start its load, and reads the middle of the tile's
    // picture. Half the height of a 16 by 9 picture is its width times 9/32.
    const auto tilePixel = [&] {
        grid->viewport()->repaint();
        QCoreApplication::processEvents(); // a key that moved loads on the next turn
        const QRect tile = grid->visualRect(grid->model()->index(0, 0));
        const QImage shot = grid->viewport()->grab().toImage();
        return shot.pixelColor(tile.center().x(), tile.top() + tile.width() * 9 / 32).name();
    };
    EXPECT_EQ(tilePixel(), "#061d16") << "the forest loop's base colour while its movie is not on disk";
    EXPECT_TRUE(asked.empty()) << "a loop not yet rendered asks for nothing";

    // The loop finishes rendering: the next redraw asks for its first frame.
    const auto folder = QRVNShowStage::BackdropLoops::folder();
    // From here on folder is the one where loops are kept; the local name hides the fixture's.
    std::filesystem::create_directories(folder);
    const auto movie = QRVNShowStage::BackdropLoops::url(QRVNLiveModel::BuiltInBackdrop::forest, folder);
    std::ofstream(movie) << "movie";
    // The redraw finds the movie and asks for its frame, but the answer is still held back, so the
    // base colour stays for now.
    EXPECT_EQ(tilePixel(), "#061d16");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].file, movie);
    // A loop has no poster time of its own, so its frame is taken from the very start.
    EXPECT_EQ(asked[0].seconds, 0.0);
    QImage frame(32, 18, QImage::Format_RGB32);
    frame.fill(QColor(200, 40, 40));
    asked[0].done(frame);
    QCoreApplication::processEvents();
    // The frame's red 200, green 40 and blue 40, written in hexadecimal.
    EXPECT_EQ(tilePixel(), "#c82828");
    EXPECT_EQ(asked.size(), 1u) << "redraws of the same key ask nothing more";
    QRVNLive::setPresentationPosterSource({});
}

TEST_F(SlidesViewTest, BackgroundPicturesAreHiddenFromAccessibilityWhileTheirTilesAreNamed) {
    auto s = decksShow();
    s.library.edit(0).deck->background = Backdrop::color(0x0E1230);
    open(s);
    QRVNLive::SlidesView slides(*model);
    // The picker is searched as well as the slides view, since both hold background pictures.
    QRVNLive::PresentationBackgroundPicker picker(*model, current().library[0], QRVNLive::Present::pickerColors, [] {});
    picker.resize(354, 560);
    picker.show();
    auto pictures = slides.findChildren<QRVNLive::PresentationBackgroundPicture*>();
    pictures += picker.findChildren<QRVNLive::PresentationBackgroundPicture*>();
    // Keeps the loop below from passing because it found nothing to check.
    ASSERT_GE(pictures.size(), 7);
    for (auto* picture : pictures) {
        auto* face = QAccessible::queryAccessibleInterface(picture);
        ASSERT_NE(face, nullptr);
        EXPECT_TRUE(face->state().invisible);
        EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
        // Its tile keeps its own name.
        if (auto* tile = QAccessible::queryAccessibleInterface(picture->parentWidget())) {
            // Only parents with the role of a button are asked for a name; the slides view and
            // other containers carry none on behalf of the picture.
            if (picture->parentWidget() != &slides && tile->role() == QAccessible::Button) {
                EXPECT_FALSE(tile->text(QAccessible::Name).isEmpty());
            }
        }
    }
}

using PresentListTest = PresentViewTest;

// Sends a drag of `text` over `target` and drops it; answers whether the drop was taken.
bool dropOn(QWidget& target, const QString& text, bool release = true) {
    QMimeData data;
    data.setText(text);
    const QPoint at = target.rect().center();
    // The enter comes first, as in a real drag: the target marks the landing place on it, before
    // anything is dropped.
    QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &enter);
    // Leaves the drag hanging over the target with its marks in place and answers whether the
    // enter was accepted. The tests of the landing line rely on this.
    if (!release) {
        return enter.isAccepted();
    }
    QDropEvent drop(at, Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(&target, &drop);
    return drop.isAccepted();
}

TEST_F(PresentListTest, DropsOnRowsAndTheEndZoneMoveWholeMoments) {
    auto s = decksShow();
    s.sections.edit(0).cues.push_back(deckCue(4, "Encore", 10, Follow::withPrevious)); // Hymn and Encore: one moment
    s.sections.edit(0).cues.push_back(plainCue(5, "Walk-out"));
    open(s);
    QRVNLive::PresentView view(*model);
    auto* list = view.list();
    auto rows = list->rows();
    // Welcome, Hymn and Encore. The video and the walk-out are cues of the show but no rows of
    // this list.
    ASSERT_EQ(rows.size(), 3u);
    auto names = [&] {
        std::vector<std::string> all;
        for (const auto* c : current().allCues()) {
            all.push_back(c->name);
        }
        return all;
    };
    // Onto its own moment: declined, the order stays.
    EXPECT_FALSE(dropOn(*(rows[2]), QString::fromStdString("qrvn-moment:" + id(3).string())));
    EXPECT_TRUE(dropOn(*(rows[0]), QString::fromStdString("qrvn-moment:" + id(3).string())));
    // Encore travels with Hymn although only Hymn was dragged, and both land directly before
    // Welcome.
    EXPECT_EQ(names(), (std::vector<std::string>{"Hymn", "Encore", "Welcome", "Video", "Walk-out"}));
    EXPECT_FALSE(list->dropCueID());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the old rows go

    EXPECT_TRUE(dropOn(*list->endZone(), QString::fromStdString("qrvn-moment:" + id(3).string())));
    // The end zone means the end of the show and not of the list: the pair goes behind Walk-out,
    // which has no row.
    EXPECT_EQ(names(), (std::vector<std::string>{"Welcome", "Video", "Walk-out", "Hymn", "Encore"}));
    EXPECT_FALSE(list->dropAtEnd());
    // The plain identifier of a cue lacks the prefix of a moment, so the zone declines it.
    EXPECT_FALSE(dropOn(*list->endZone(), QString::fromStdString(id(1).string()))); // a bare cue id
}

// A declined drop ends the drag as an accepted one does: no landing line or end-zone highlight stays.
TEST_F(PresentListTest, ADeclinedDropLeavesNoLandingLineOrEndHighlight) {
    open(decksShow());
    QRVNLive::PresentView view(*model);
    auto* list = view.list();
    const QString card = QStringLiteral("media:") + QString::fromStdString(id(10).string());
    const QString ownMoment = QString::fromStdString("qrvn-moment:" + id(3).string());
    struct Case {
        const char* what;
        bool onEndZone;
        QString text;
        bool showModeBeforeDrop;
    } cases[] = {
        {"a library card on a row", false, card, false},
        {"a row on its own moment", false, ownMoment, false},
        {"a row in Show Mode", false, QString::fromStdString("qrvn-moment:" + id(1).string()), true},
        {"a library card on the end zone", true, card, false},
        {"the end zone in Show Mode", true, ownMoment, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->setLocked(false);
        QApplication::processEvents();
        // Looked up afresh for each case, since the rows may have been made anew after the last
        // change. The last row is Hymn, cue 3, which makes ownMoment a drop onto itself.
        QWidget* target = c.onEndZone ? list->endZone() : list->rows().back();
        ASSERT_NE(target, nullptr);
        // Entering is accepted whatever the text, even for a library card. What the drag carries
        // is judged only at the drop, so a mark is already showing when the drop is declined.
        ASSERT_TRUE(dropOn(*target, c.text, false)) << "the drag is offered while editing";
        EXPECT_TRUE(c.onEndZone ? list->dropAtEnd() : list->dropCueID().has_value());
        if (c.showModeBeforeDrop) {
            // The lock comes between enter and drop, as when Show Mode is turned on during a drag.
            model->setLocked(true);
        }
        QMimeData data;
        data.setText(c.text);
        QDropEvent drop(target->rect().center(), Qt::MoveAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(target, &drop);
        EXPECT_FALSE(drop.isAccepted());
        // The mark must go although the drop was refused: Qt sends no leave after a drop, so
        // nothing else would clear it.
        EXPECT_FALSE(list->dropCueID());
        EXPECT_FALSE(list->dropAtEnd());
    }
    EXPECT_EQ(current().allCues().size(), 3u) << "nothing moved";
}

TEST_F(PresentListTest, DropLinesAreClearedOnlyByTheirOwner) {
    open(decksShow());
    QRVNLive::PresentView view(*model);
    auto rows = view.list()->rows();
    ASSERT_EQ(rows.size(), 2u);
    auto* first = (rows[0]);
    auto* second = (rows[1]);
    // Any text will do to enter a row; nothing is dropped in this test.
    dropOn(*first, QStringLiteral("x"), false);
    EXPECT_EQ(view.list()->dropCueID(), id(1));
    dropOn(*second, QStringLiteral("x"), false);
    EXPECT_EQ(view.list()->dropCueID(), id(3));
    // Qt hands a leave to the current target only, so the first row's late leave is its own call.
    view.list()->clearDropCueID(id(1));
    // The line belongs to cue 3 by now, so clearing it in the name of cue 1 changes nothing.
    // Without that rule a late leave from the old row would wipe the new row's line.
    EXPECT_EQ(view.list()->dropCueID(), id(3));
    QDragLeaveEvent leave;
    QApplication::sendEvent(second, &leave);
    EXPECT_FALSE(view.list()->dropCueID());
}

TEST_F(PresentListTest, RowsMarkShownAndLiveAndNamesStayPlainText) {
    auto s = decksShow();
    s.sections.edit(0).cues.edit(2).name = "<b>Bold</b> & Co";
    open(s);
    QRVNLive::PresentView view(*model);
    view.resize(1000, 600);
    auto rows = view.list()->rows();
    EngineState state;
    state.activeDeckCueID = id(3);
    engine().publish(state);
    model->setSlidesDeckCueID(id(1));
    // Fetched again after the state and the pin have changed, in case the list made new rows for
    // them.
    rows = view.list()->rows();
    EXPECT_EQ((rows[1])->accessibleName(), "<b>Bold</b> & Co");
    EXPECT_EQ((rows[1])->accessibleDescription(), "Song · 2 slides");
    std::unique_ptr<QMenu> menu(view.list()->makeRowMenu(*current().allCues()[0], nullptr));
    auto* before = find(menu.get(), "Move before");
    ASSERT_TRUE(before);
    // Only Hymn is offered: Welcome can't be moved before itself, and the video is no row.
    ASSERT_EQ(before->actions().size(), 1);
    EXPECT_EQ(before->actions()[0]->text(), "<b>Bold</b> && Co");
    // Welcome is the first moment of the list, so there is no earlier one to go before.
    EXPECT_FALSE(action(menu.get(), "Move earlier")->isEnabled());
    action(menu.get(), "Move later")->trigger();
    EXPECT_EQ(current().allCues()[0]->name, "Video"); // Welcome's moment jumped over Hymn's, to the end

    model->setLocked(true);
    std::unique_ptr<QMenu> locked(view.list()->makeRowMenu(*current().allCues()[0], nullptr));
    EXPECT_EQ(locked->actions().size(), 1); // "Back to Cues" only
    EXPECT_FALSE(view.list()->endZone()->isVisibleTo(&view));
}

// The add menu is drawn without a framed button, and the caption beside it keeps its words, never
// clipped mid-letter, a little smaller in the narrowest column.
TEST_F(PresentListTest, TheHeaderCaptionIsWholeInTheWidestAndTheNarrowestColumn) {
    open(decksShow());
    QRVNLive::PresentView view(*model);
    view.show();
    for (const int width : {700, 1200}) {
        view.resize(width, 500);
        QRVNLive::Testing::letLayoutsSettle();
        const bool narrow = width == 700;
        // 21 percent of 700 is 147 and of 1200 is 252, so the column is at its lower limit in one
        // turn and at its upper in the other.
        ASSERT_EQ(view.list()->width(), narrow ? 170 : 215);
        QRVNLive::TextLine* caption = nullptr;
        for (auto* line : view.list()->findChildren<QRVNLive::TextLine*>()) {
            caption = line->text() == "Same order as Cues" ? line : caption;
        }
        ASSERT_NE(caption, nullptr);
        ASSERT_EQ(caption->shownLines().size(), 1);
        EXPECT_EQ(caption->shownLines().front(), "Same order as Cues");
        // The caption's right edge, in the list's coordinates, must not reach past the start of
        // the add button.
        EXPECT_LE(caption->mapTo(view.list(), QPoint(caption->width(), 0)).x(), view.list()->addButton()->x());
        EXPECT_EQ(view.list()->addButton()->size(), QSize(19, 25)) << "a plain glyph at its natural size";
    }
}

TEST_F(PresentListTest, CollapseSurvivesAReloadOfThePreferences) {
    open(decksShow());
    {
        // The scope ends the view before makeModel puts another model in place of the one it was
        // built on.
        QRVNLive::PresentView view(*model);
        EXPECT_TRUE(view.showsPlaylist());
        view.setShowsPlaylist(false);
    }
    makeModel(); // a new model over the same preferences store
    openNamedShow("Again");
    QRVNLive::PresentView again(*model);
    // The second view is new, as are its model and its show, so the collapsed state can only have
    // come from the preferences.
    EXPECT_FALSE(again.showsPlaylist());
    EXPECT_FALSE(again.list()->isVisibleTo(&again));
    EXPECT_TRUE(again.collapsedStrip()->isVisibleTo(&again));
}

TEST_F(PresentListTest, ChoosingARowPinsAndKeepsPresent) {
    open(decksShow());
    model->setCenter(QRVNLive::CenterView::present);
    QRVNLive::PresentView view(*model);
    view.resize(1000, 600);
    view.show();
    auto rows = view.list()->rows();
    QTest::mouseClick((rows[1]), Qt::LeftButton);
    // Pins the deck without leaving the Present view, and the slides beside the list follow at
    // once.
    EXPECT_EQ(model->slidesDeckCueID(), id(3));
    EXPECT_EQ(model->center(), QRVNLive::CenterView::present);
    EXPECT_EQ(view.slides()->shown()->cue.name, "Hymn");
}

// In the narrowest window the playlist's caption and the deck title stay whole, never "Same order
// a" or "BRIGHTER …".
TEST_F(PresentListTest, TheNarrowestWindowKeepsTheCaptionAndTheDeckTitleWhole) {
    auto s = decksShow();
    s.sections.edit(0).cues.edit(0).name = "Brighter Days";
    open(s);
    model->setCenter(QRVNLive::CenterView::present);
    model->setSlidesDeckCueID(id(1));
    QRVNLive::PresentView view(*model);
    view.resize(735, 520); // the centre of a 1080-point window beside the rail
    view.show();
    QRVNLive::Testing::letLayoutsSettle();
    QRVNLive::TextLine* caption = nullptr;
    for (auto* line : view.list()->findChildren<QRVNLive::TextLine*>()) {
        caption = line->text() == "Same order as Cues" ? line : caption;
    }
    // Compared with the width of the list itself, which is at its lower limit of 170 here: 21
    // percent of 735 is about 154.
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->shownLines(), QStringList{"Same order as Cues"});
    EXPECT_LE(caption->mapTo(view.list(), QPoint(caption->width(), 0)).x(), view.list()->width());
    // The header writes the title in capitals. One entry in the list means that it fits on a
    // single line, neither wrapped nor shortened.
    EXPECT_EQ(view.slides()->header()->title().shownLines(), QStringList{"BRIGHTER DAYS"});
}

// The tests below make the LyricsSheet widget themselves, while whether a sheet is open is state
// of the model. A closed sheet therefore shows as an empty model->sheet(), and the widget lives on
// and can still be read.
class LyricsSheetTest : public PresentViewTest {
protected:
    // The show "Songs" with a song of old words, its slides drawn and its lyrics sheet asked for:
    // the song's id.
    auto songOfOldWords() {
        openNamedShow("Songs");
        model->addSong(QRVNLiveModel::Song::parsing("[Verse 1]\nOld words\n", LyricLook::overBackground, 2));
        drawn();
        const auto songID = current().library[0].id;
        // Only records in the model that the sheet is open; the test then makes the widget for the
        // same song.
        model->setSheet(QRVNLive::Sheet::lyrics(songID));
        return songID;
    }
};

// The wrapping title takes one line, not the sheet's spare height as tall bands above and below it,
// and the sections' slide counts stand clear of the settings column's scroll bar.
TEST_F(LyricsSheetTest, TheTitleTakesOneLineAndTheSlideCountsStandClearOfTheScrollBar) {
    openNamedShow("Songs");
    QRVNLive::LyricsSheet sheet(*model, std::nullopt);
    sheet.lyricsEditor()->setPlainText("[Verse 1]\nMorning\n\n[Chorus]\nBrighter days\n");
    sheet.resize(920, 720);
    sheet.show();
    QRVNLive::Testing::letLayoutsSettle();
    auto* title = sheet.findChild<QLabel*>("lyricsTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->height(), title->sizeHint().height());
    // QRect's bottom is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to get the real gap of 18 to the editor's box.
    EXPECT_EQ(sheet.lyricsEditor()->parentWidget()->y() - (title->geometry().bottom() + 1), 18);
    auto* settings = sheet.findChild<QScrollArea*>("lyricsSettings");
    auto* rows = sheet.findChild<QWidget*>("lyricsSectionRows");
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(rows, nullptr);
    // The right edge of the counts inside the viewport: the far side of the rows less their own
    // right margin. It must end at least 8 points before the viewport does.
    const int countsRight = rows->mapTo(settings->viewport(), QPoint(rows->width(), 0)).x() - rows->contentsMargins().right();
    EXPECT_LE(countsRight, settings->viewport()->width() - 8);
}

TEST_F(LyricsSheetTest, ShowModeKeepsTheTextWithSaveDisabledAndTheReasonShown) {
    openNamedShow("Songs");
    model->setSheet(QRVNLive::Sheet::lyrics(std::nullopt));
    QRVNLive::LyricsSheet sheet(*model, std::nullopt);
    sheet.lyricsEditor()->setPlainText("[Verse 1]\nHello there\n");
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    model->setLocked(true);
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.problem(), "Show Mode is on. Return to Edit to make changes.");
    // Called directly, past the disabled button. It must still refuse, leaving the sheet open and
    // the typed text as it was.
    sheet.save();
    EXPECT_TRUE(model->sheet());
    EXPECT_EQ(sheet.lyricsEditor()->toPlainText(), "[Verse 1]\nHello there\n");
    model->setLocked(false);
    EXPECT_TRUE(sheet.saveButton()->isEnabled());
    QTest::keyClick(sheet.orderField(), Qt::Key_Return); // Return outside the editor is Save
    drawn();
    EXPECT_FALSE(model->sheet());
    EXPECT_EQ(current().library.size(), 1u);
}

TEST_F(LyricsSheetTest, AFailingSaveKeepsTheSheetOpenWithTheModelsSentence) {
    const auto songID = songOfOldWords();
    QRVNLive::LyricsSheet sheet(*model, songID);
    EXPECT_EQ(sheet.saveButton()->text(), "Save lyrics");
    sheet.lyricsEditor()->setPlainText("[Verse 1]\nNew words\n");
    // The song's pages won't be written: the show's Media folder is a link to somewhere else.
    const auto media = model->currentPackage()->mediaFolder();
    std::filesystem::rename(media, media.parent_path() / "Elsewhere");
    // The link's target is relative, so it leads to the renamed folder beside it. The folder is
    // there and can be written to, yet the save fails because Media is only a link.
    std::filesystem::create_directory_symlink("Elsewhere", media);
    sheet.save();
    drawn();
    // A failed save leaves the sheet open and the editor unchanged, so that the words can be saved
    // again.
    EXPECT_TRUE(model->sheet());
    EXPECT_TRUE(sheet.problem().startsWith("Couldn't redraw the song: ")) << sheet.problem().toStdString();
    EXPECT_EQ(sheet.lyricsEditor()->toPlainText(), "[Verse 1]\nNew words\n");

    // The song leaves the show (its cue and item undone): Save is disabled with the reason.
    model->undo();
    model->undo();
    // Checks that two steps were enough to take the song away, since the sheet's reason depends on
    // it being gone.
    ASSERT_FALSE(current().media(songID));
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    EXPECT_EQ(sheet.problem(), "This song is no longer in the show.");
}

// Save Lyrics on a disk that refuses the pages keeps the words: they go into the show at once, the
// status line gives the system's reason, and the pages are drawn once the disk takes them, tried
// again as a save is.
TEST_F(LyricsSheetTest, ADiskThatRefusesThePagesKeepsTheNewWordsAndDrawsThemOnceItTakesThem) {
    // Here the words are kept and the sheet closes, unlike with a Media folder that is a link,
    // where the save fails as a whole. The difference lies in what stands in the way: a file in
    // place of the song's own page folder.
    const auto songID = songOfOldWords();
    QRVNLive::LyricsSheet sheet(*model, songID);
    sheet.lyricsEditor()->setPlainText("[Verse 1]\nNew words\n");
    // The disk refuses the song's pages: the page folder is a file.
    const auto pages = model->currentPackage()->mediaFolder() / "Slides" / songID.string();
    std::filesystem::remove_all(pages);
    std::ofstream(pages) << "in the way";
    sheet.save();
    drawn();
    EXPECT_FALSE(model->sheet()) << sheet.problem().toStdString();
    ASSERT_TRUE(current().media(songID) && current().media(songID)->song);
    EXPECT_NE(current().media(songID)->song->text().find("New words"), std::string::npos);
    // A path that leads through a plain file fails with ENOTDIR. The text is taken from the
    // system, so the check holds whatever words it uses for it.
    EXPECT_TRUE(model->status().starts_with("The slides couldn't be written: " + std::string(std::strerror(ENOTDIR)) +
                                            ". The change is kept in the show"))
        << model->status();
    // The show now names slides that are not drawn yet, and the model remembers that they are due.
    EXPECT_TRUE(model->owesSlides());

    // The disk takes them again: the next try draws every page the song names.
    std::filesystem::remove(pages);
    time.advance(std::chrono::seconds(1));
    // The retry waits on the test's own clock, so moving it by a second makes it due without any
    // real waiting.
    drawn();
    EXPECT_FALSE(model->owesSlides()) << model->status();
    for (const auto& page : current().media(songID)->deck->pages) {
        EXPECT_TRUE(std::filesystem::is_regular_file(*model->currentPackage()->resolvedMediaPath(page))) << page;
    }
}

// While Save Lyrics waits, the sheet says how far the slides came and, while the drawing makes no
// step, the folder it waits on.
TEST_F(LyricsSheetTest, WhileItsSlidesAreDrawnTheSheetSaysHowFarAndWhatTheyWaitOn) {
    const auto songID = songOfOldWords();
    QRVNLive::LyricsSheet sheet(*model, songID);
    sheet.lyricsEditor()->setPlainText("[Verse 1]\nNew words\n");
    // The slide worker is held as by a disk that stopped answering.
    std::promise<void> letGo;
    // The task blocks the one worker that draws slides until letGo is set. The future is shared so
    // that the lambda holding it can be copied. Should a check end the test early, the promise's
    // destructor also releases the wait.
    model->slideDrawing()->postOnWorker([held = letGo.get_future().share()] { held.wait(); });
    sheet.save();
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    // Waits with the event loop running, for up to 20 seconds, because the sheet's text is updated
    // over time. The total after "of" is left open.
    QTRY_VERIFY_WITH_TIMEOUT(sheet.problem().startsWith("Drawing the slides: 0 of "), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(sheet.problem().contains("hasn't answered for"), 20000);
    // The folder named is the show's own package, which tells the user which disk to look at.
    EXPECT_TRUE(sheet.problem().contains(QString::fromStdString(model->currentPackage()->url.string())))
        << sheet.problem().toStdString();
    // Lets the worker go on. The waiting save then ends as usual, closing the sheet with the new
    // words in the show.
    letGo.set_value();
    drawn();
    EXPECT_FALSE(model->sheet());
    EXPECT_NE(current().media(songID)->song->text().find("New words"), std::string::npos);
}

TEST_F(LyricsSheetTest, EscapeCancelsReturnInTheEditorAddsALineAndBadLinesKeepTheirText) {
    openNamedShow("Songs");
    model->setSheet(QRVNLive::Sheet::lyrics(std::nullopt));
    QRVNLive::LyricsSheet sheet(*model, std::nullopt);
    sheet.resize(sheet.sizeHint());
    sheet.show();
    sheet.lyricsEditor()->setFocus();
    QTest::keyClicks(sheet.lyricsEditor(), "One");
    QTest::keyClick(sheet.lyricsEditor(), Qt::Key_Return);
    QTest::keyClicks(sheet.lyricsEditor(), "Two");
    // Plain Return belongs to the text: it adds a line and the sheet stays open, unlike in the
    // other fields, where Return saves.
    EXPECT_EQ(sheet.lyricsEditor()->toPlainText(), "One\nTwo");
    EXPECT_TRUE(model->sheet());

    sheet.linesField()->setFocus();
    sheet.linesField()->selectAll();
    QTest::keyClicks(sheet.linesField(), "lots");
    EXPECT_EQ(sheet.linesField()->text(), "lots");
    // The field keeps what was typed, while the value used stays at 4 because "lots" is no number.
    // The sentence about the range appears beside it.
    EXPECT_EQ(sheet.inputs().linesPerSlide, 4);
    const auto texts = sheet.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
        return label->isVisible() && label->text() == "Enter a whole number from 1 to 8.";
    }));
    QTest::keyClick(sheet.lyricsEditor(), Qt::Key_Escape);
    EXPECT_FALSE(model->sheet());
    // Escape leaves nothing behind: no song was added although the editor held text.
    EXPECT_TRUE(current().library.empty());
}

// "Lines per slide" is a number box that holds a whole number to its range, one through eight, and
// stores it, rather than refusing 12 with a sentence.
TEST_F(LyricsSheetTest, LinesPerSlideHoldsAWholeNumberToOneThroughEightAndStoresIt) {
    openNamedShow("Songs");
    model->setSheet(QRVNLive::Sheet::lyrics(std::nullopt));
    QRVNLive::LyricsSheet sheet(*model, std::nullopt);
    sheet.resize(sheet.sizeHint());
    sheet.show();
    sheet.activateWindow();
    // The field corrects its text when it loses focus, and Qt moves focus only in an active
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet)) << "focus moves only in the active window";
    sheet.lyricsEditor()->setPlainText("[Chorus]\nOne\nTwo\nThree\nFour\nFive\nSix\nSeven\nEight\nNine\n");
    const auto sentenceShown = [&] {
        const auto texts = sheet.findChildren<QLabel*>();
        return std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
            return label->isVisible() && label->text() == "Enter a whole number from 1 to 8.";
        });
    };
    struct Case {
        const char* typed;
        std::int64_t stored;
        const char* shownAfter;
    } cases[] = {{"12", 8, "8"}, {"0", 1, "1"}, {"3", 3, "3"}, {"99999999999999999999", 8, "8"}, {"-4", 1, "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sheet.linesField()->setFocus();
        // Selects the old text so that the typing replaces it. Without this 12 would be added to
        // what the last case left.
        sheet.linesField()->selectAll();
        QTest::keyClicks(sheet.linesField(), c.typed);
        // The value is held to its range while typing, but the text is corrected only when the
        // focus leaves, so 12 may stand in the field while 8 is already stored.
        EXPECT_EQ(sheet.inputs().linesPerSlide, c.stored);
        EXPECT_FALSE(sentenceShown());
        sheet.lyricsEditor()->setFocus(); // typing ends
        EXPECT_EQ(sheet.linesField()->text(), QString::fromUtf8(c.shownAfter));
    }
    sheet.linesField()->setFocus();
    sheet.linesField()->selectAll();
    // Saved with 12 typed last and without moving the focus first, so the stored 8 must come from
    // the held value and not from the corrected text.
    QTest::keyClicks(sheet.linesField(), "12");
    QTest::keyClick(sheet.lyricsEditor(), Qt::Key_Return, Qt::ControlModifier);
    drawn();
    EXPECT_FALSE(model->sheet());
    ASSERT_EQ(current().library.size(), 1u);
    ASSERT_TRUE(current().library[0].song);
    EXPECT_EQ(current().library[0].song->linesPerSlide, 8);
}

TEST_F(LyricsSheetTest, CtrlReturnSavesFromTheEditor) {
    openNamedShow("Songs");
    model->setSheet(QRVNLive::Sheet::lyrics(std::nullopt));
    QRVNLive::LyricsSheet sheet(*model, std::nullopt);
    sheet.lyricsEditor()->setPlainText("[Chorus]\nSing\n");
    QTest::keyClick(sheet.lyricsEditor(), Qt::Key_Return, Qt::ControlModifier);
    // The slides are drawn off the main thread: the sheet waits for them with Save off.
    EXPECT_TRUE(model->sheet());
    EXPECT_FALSE(sheet.saveButton()->isEnabled());
    drawn();
    EXPECT_FALSE(model->sheet());
    // One item, with a song: the drawing has finished and the save has put it into the library
    // once.
    ASSERT_EQ(current().library.size(), 1u);
    EXPECT_TRUE(current().library[0].song);
}

// The sections list shows a bar of its own only when its rows need more room, never one with
// nothing to scroll nested in the settings column's bar.
TEST_F(LyricsSheetTest, TheSectionsListScrollsOnlyWhenItsRowsNeedMore) {
    openNamedShow("Songs");
    model->setSheet(QRVNLive::Sheet::lyrics(std::nullopt));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* sheet = new QRVNLive::LyricsSheet(*model, std::nullopt, &window);
    // The layout gives the sheet the window's size, so its parts share the room as they would in a
    // window of the app.
    layout->addWidget(sheet);
    window.resize(920, 720);
    window.show();
    auto* sections = sheet->findChild<QScrollArea*>("lyricsSections");
    ASSERT_NE(sections, nullptr);
    // The scroll areas whose bar is shown, leaving out the lyrics editor beside the settings.
    const auto barsShown = [&] {
        QStringList shown;
        for (auto* area : sheet->findChildren<QAbstractScrollArea*>()) {
            if (area != sheet->lyricsEditor() && area->isVisibleTo(sheet) &&
                area->verticalScrollBar()->isVisibleTo(sheet)) {
                // "other" stands for the bar of the settings column, which is shown at this window
                // height in every case below.
                shown << (area == sections ? "sections" : "other");
            }
        }
        return shown;
    };
    struct Case {
        int sections;
        int listHeight;
        QStringList bars;
    };
    // A row takes 33 points, so the list grows as 33, 132 and 165. Six rows would need 198, more
    // than its limit of 170, and from there on it scrolls by itself.
    for (const Case& c : {Case{1, 33, {"other"}}, Case{4, 132, {"other"}}, Case{5, 165, {"other"}},
                         Case{6, 170, {"other", "sections"}}, Case{9, 170, {"other", "sections"}}}) {
        SCOPED_TRACE(c.sections);
        QString text;
        for (int i = 1; i <= c.sections; ++i) {
            text += QStringLiteral("[Verse %1]\nLine %1\n\n").arg(i);
        }
        sheet->lyricsEditor()->setPlainText(text);
        QRVNLive::Testing::letLayoutsSettle();
        EXPECT_EQ(sections->height(), c.listHeight);
        EXPECT_EQ(sections->verticalScrollBar()->maximum() > 0, c.sections > 5) << "rows hidden";
        QStringList bars = barsShown();
        // Sorted, because only which bars are shown matters and not the order in which the areas
        // were found.
        bars.sort();
        EXPECT_EQ(bars, c.bars);
        // The rows take the list's whole width when it has no bar.
        EXPECT_EQ(sections->widget()->width(), sections->viewport()->width());
    }
}

TEST_F(PresentViewTest, CapturesForReview) {
    auto s = decksShow();
    s.library.edit(0).deck->background = Backdrop::builtIn(QRVNLiveModel::BuiltInBackdrop::forest);
    // The groups give the header its section buttons in the captured picture, and the loop gives
    // the grid its tile.
    s.library.edit(0).deck->groups = {{"Opening", 0}, {"Thanks", 2}};
    open(s);
    EngineState state;
    state.activeDeckCueID = id(1);
    state.activeSlide = 1;
    engine().publish(state);
    // The cards' pictures are read on the model's worker: the captures wait for them.
    const auto pictures = [this] { picturesRead(); };
    // Names the pages whose thumbnails are still being read. It must be empty after a capture, or
    // the picture shows loading marks in place of slides.
    const auto pending = [this] {
        QStringList waiting;
        for (const auto& item : current().library) {
            // An item without a deck gives an empty list, so the inner loop passes over it.
            for (const auto& page : item.deck ? item.deck->pages : std::vector<std::string>()) {
                if (model->isThumbnailPending(page)) {
                    waiting << QString::fromStdString(page);
                }
            }
        }
        return waiting;
    };
    {
        QRVNLive::SlidesView slides(*model);
        slides.notes()->toggle();
        QRVNLive::Testing::captureForReview(slides, {1000, 640}, "present-slides", pictures);
        EXPECT_TRUE(pending().isEmpty()) << "captured with loading marks: " << pending().join(", ").toStdString();
    }
    {
        QRVNLive::PresentView present(*model);
        QRVNLive::Testing::captureForReview(present, {1200, 640}, "present-view", pictures);
        present.setShowsPlaylist(false);
        QRVNLive::Testing::captureForReview(present, {1200, 640}, "present-view-collapsed", pictures);
        // Whether the playlist is shown is kept in the preferences, so it is put back after the
        // collapsed capture.
        present.setShowsPlaylist(true);
        EXPECT_TRUE(pending().isEmpty()) << pending().join(", ").toStdString();
    }
    {
        QRVNLive::PresentationBackgroundPicker picker(*model, current().library[0], QRVNLive::Present::pickerColors, [] {});
        QRVNLive::Testing::captureForReview(picker, {354, 560}, "present-background-picker");
    }
    {
        QRVNLive::LyricsSheet fresh(*model, std::nullopt);
        QRVNLive::Testing::captureForReview(fresh, {984, 620}, "present-lyrics-new");
        // Opened on Hymn, the item with a song, while the sheet before it has no item and starts
        // empty.
        QRVNLive::LyricsSheet editing(*model, id(11));
        QRVNLive::Testing::captureForReview(editing, {984, 620}, "present-lyrics-editing");
    }
    open(show({section(100, "Opening", {plainCue(2, "Video")})}));
    // The show just opened has a video cue and no deck, which brings up the empty state.
    QRVNLive::SlidesView empty(*model);
    QRVNLive::Testing::captureForReview(empty, {1000, 640}, "present-slides-empty");
}

} // namespace
