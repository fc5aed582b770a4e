// The slide editor's windows, filmstrip, canvas, typing and panel, driven with QTest on the
// offscreen platform against the real app model and a real show package.

#include "AppModelFixture.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/SlideEditor/CommitTextEditor.hpp"
#include "QRVNLive/SlideEditor/SlideCanvas.hpp"
#include "QRVNLive/SlideEditor/SlideEditorView.hpp"
#include "QRVNLive/SlideEditor/SlideEditorWindow.hpp"
#include "QRVNLive/SlideEditor/SlidePanel.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Songs/Song.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"
#include "Views/PaintedText.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

namespace AppModelTesting {
namespace {

using QRVNLive::CommitTextEditor;
using QRVNLive::SlideCanvas;
using QRVNLive::SlideEditorView;
using QRVNLive::SlideEditorWindow;
using QRVNLive::SlideEditorWindows;
using QRVNLiveModel::MadeSlide;
using QRVNLiveModel::MediaItem;
using QRVNLiveModel::TextBox;
using namespace QRVNLive::SlideEditing;

// Matches the shown title exactly and looks only at the menu's own entries, not into submenus. A
// missing entry gives null, which one test uses as proof that an entry was left out; callers that
// trigger the result at once need the title to be there.
QAction* actionNamed(QMenu& menu, const QString& title) {
    for (auto* action : menu.actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    return nullptr;
}

// Fixture for the slide editor tests: a fresh model with the show "Gala night" open, and one set
// of editor windows shared by model and test. The helpers read the state through drawn(), so a
// check sees the slides after the worker has finished. Tests act through the widgets or the model
// and then read both sides: the stored slides and what the editor shows.
class SlideEditorTest : public AppModelTest {
protected:
    // Hands the model the same windows object the tests look into, so an editor opened by the
    // model is the one found by editors->window(id).
    void configure(QRVNLive::AppModelServices& services) override { services.editors = editors; }
    void SetUp() override {
        AppModelTest::SetUp();
        // Comes after the base set-up because attaching needs the model, and before any deck is
        // made because makeDeck expects the editor window to exist by the time it activates it.
        editors->attach(model);
        openNamedShow("Gala", "Gala night");
    }
    // The windows go here, while the fixture's members are still alive; GoogleTest destroys the
    // fixture object only after TearDown.
    void TearDown() override { editors->destroyAll(); }

    // A new made deck of `count` slides, its editor open and active.
    UUID makeDeck(std::size_t count = 1) {
        model->newSlides();
        drawn();
        // The new deck is found as the last item in the library, so nothing else may be added to
        // the show between newSlides and this line.
        const UUID id = model->currentShow()->library.back().id;
        // Starts at 1 because a new deck already holds one slide: a count of 3 adds two. Each
        // added slide becomes the current one and the next goes in after it, so the last slide is
        // current when the deck is handed back. Tests that need the first slide must select it.
        for (std::size_t i = 1; i < count; ++i) {
            view(id).addSlide(NewSlide::plain, Placement::after);
        }
        drawn();
        activate(id);
        return id;
    }
    // Keyboard focus needs an active window, so typing and focus checks depend on this step. It
    // returns void because the ASSERT macros require it; a failure here leaves only this function,
    // and the calling test goes on with the failure recorded.
    void activate(const UUID& id) {
        auto* window = editors->window(id);
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Slides are drawn on the model's worker: what a step changed is read once they landed.
    SlideEditorView& view(const UUID& id) {
        // Waits for the worker before looking up the window. Calling this again in a test is
        // therefore also a way to let the last edit land.
        drawn();
        return *editors->window(id)->view();
    }
    std::vector<MadeSlide> slides(const UUID& id) {
        drawn();
        // Returns a copy, so a list taken before an edit still holds the earlier order and ids to
        // compare with. Needs a deck with made slides; the imported deck further down is never
        // read through here.
        return *model->currentShow()->media(id)->deck->made;
    }
    // Reads the slide at the editor's current index, so the result changes with the selection. A
    // deck emptied of its slides can't be read this way.
    MadeSlide current(const UUID& id) { return slides(id)[*view(id).currentIndex()]; }
    // Uses the effective boxes, so it also finds the box of a slide that has no stored boxes of
    // its own and shows its template's. The slide must have at least one box; after a removal,
    // test for empty instead.
    TextBox firstBox(const UUID& id) { return current(id).effectiveBoxes().front(); }

    // Starts typing in the current slide's first box and replaces its words.
    QPlainTextEdit& typeInto(const UUID& id, const QString& words) {
        SlideCanvas& canvas = *view(id).canvas();
        // Opens the typing field straight on the canvas, without the click or Return key an
        // operator would use. Typing stays open on return and the words are not yet in the slide;
        // each test then picks the event that should write or drop them.
        canvas.startTyping(firstBox(id));
        auto* field = qobject_cast<QPlainTextEdit*>(canvas.typingField());
        EXPECT_NE(field, nullptr);
        EXPECT_TRUE(field->hasFocus());
        // With everything selected, the first typed character replaces the old words.
        field->selectAll();
        QTest::keyClicks(field, words);
        return *field;
    }

    // Created together with the fixture, so it exists before configure hands it to the model's
    // services.
    std::shared_ptr<SlideEditorWindows> editors = std::make_shared<SlideEditorWindows>();
};

TEST_F(SlideEditorTest, OneWindowPerDeckTitledAndSizedThatOpeningAgainBringsForward) {
    const UUID deck = makeDeck();
    auto* window = editors->window(deck);
    // The part before the dash is fixed and the part after it is the deck's name, which for a new
    // deck is also "Slides". The rename below tells the two apart.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Slides — Slides"));
    EXPECT_EQ(window->size(), QSize(1180, 760));
    EXPECT_EQ(window->minimumSize(), QSize(960, 620));
    EXPECT_TRUE(window->property("qrvnSlideEditor").toBool());
    // The window is visible at this point. The pointer comparison shows that a second opening
    // reuses it.
    model->openSlideEditor(deck, 0);
    EXPECT_EQ(editors->window(deck), window) << "a visible editor is raised, not made twice";

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(editors->window(deck), window) << "closing hides the window";
    // Renames while the window is hidden: a closed editor still follows the model, so its title is
    // right when it is shown again.
    model->renameMedia(deck, "Keynote");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Slides — Keynote"));
}

TEST_F(SlideEditorTest, TheCurrentSlideFollowsTheRememberedSelectionBothWays) {
    const UUID deck = makeDeck(3);
    auto& editor = view(deck);
    const auto list = slides(deck);
    // First direction: the model's remembered selection changes, and index, filmstrip row and
    // canvas have to follow it together.
    model->setSlideEditorSelection(deck, list[2].id);
    EXPECT_EQ(editor.currentIndex(), 2u);
    EXPECT_EQ(editor.filmstrip()->currentIndex().row(), 2);
    EXPECT_EQ(editor.canvas()->slide().id, list[2].id);

    // Other direction: setting the view's current index is what an arrow key does, and the model
    // must remember the slide by its id, not by its row.
    editor.filmstrip()->setCurrentIndex(editor.filmstrip()->model()->index(0, 0));
    EXPECT_EQ(model->slideEditorSelection().at(deck), list[0].id) << "a keyboard move in the filmstrip";

    // A random id stands for a slide that no longer exists. The editor falls back to index 0
    // instead of having no current slide.
    model->setSlideEditorSelection(deck, UUID::random());
    EXPECT_EQ(editor.currentIndex(), 0u) << "a stale id shows the first slide";
    EXPECT_EQ(editor.canvas()->slide().id, list[0].id);
}

TEST_F(SlideEditorTest, CountAndBarFollowTheNumberOfSlides) {
    const UUID deck = makeDeck(1);
    auto& editor = view(deck);
    EXPECT_EQ(editor.countLabel()->text(), QStringLiteral("1 slide · changes show up at once, even live"));
    // With a single slide, Delete is off and there is nowhere to move to. A deck can still end up
    // with no slides through the model, as tested below.
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    EXPECT_FALSE(editor.moveUpButton()->isEnabled());
    EXPECT_FALSE(editor.moveDownButton()->isEnabled());

    // Starting from one slide, this gives first, black with black current at index 1. The next
    // call inserts before black: first, plain, black, with plain current at index 1. A slide in
    // the middle has a neighbour on both sides, so both move buttons are on.
    editor.addSlide(NewSlide::black, Placement::after);
    editor.addSlide(NewSlide::plain, Placement::before);
    drawn();
    EXPECT_EQ(editor.countLabel()->text(), QStringLiteral("3 slides · changes show up at once, even live"));
    EXPECT_EQ(editor.currentIndex(), 1u) << "the new slide before the black one is current";
    EXPECT_TRUE(editor.deleteButton()->isEnabled());
    EXPECT_TRUE(editor.moveUpButton()->isEnabled());
    EXPECT_TRUE(editor.moveDownButton()->isEnabled());

    // An empty list of made slides: nothing right of the filmstrip, and insertion still works.
    model->updateSlides(deck, [](std::vector<MadeSlide>& list) { list.clear(); });
    drawn();
    EXPECT_EQ(editor.countLabel()->text(), QStringLiteral("0 slides · changes show up at once, even live"));
    // Without a current slide there is no canvas at all, so code that reaches for canvas() must be
    // ready for null on an emptied deck.
    EXPECT_EQ(editor.canvas(), nullptr);
    EXPECT_FALSE(editor.deleteButton()->isEnabled());
    EXPECT_FALSE(editor.moveDownButton()->isEnabled());
    editor.addSlide(NewSlide::plain, Placement::after);
    // Adding "after" has no current slide to refer to here; the new slide simply becomes the only
    // one.
    ASSERT_EQ(slides(deck).size(), 1u);
    EXPECT_EQ(slides(deck)[0].color, 0x0B0B0D);
}

TEST_F(SlideEditorTest, DeleteSelectsTheNeighbourAndMovesKeepTheCurrentSlide) {
    const UUID deck = makeDeck(3);
    auto& editor = view(deck);
    auto list = slides(deck);
    // Worked through with slides 0, 1, 2: deleting 2 leaves 0, 1 with 1 current, and moving it up
    // gives 1, 0 with the same slide still current, now at index 0.
    editor.setSelectedID(list[2].id);
    editor.deleteSlide();
    EXPECT_EQ(editor.selectedID(), list[1].id) << "the last slide's neighbour is the one before";
    editor.move(-1);
    EXPECT_EQ(slides(deck)[0].id, list[1].id);
    EXPECT_EQ(editor.currentIndex(), 0u);
    // The undo stack's size is the measure for "nothing recorded": a move that changes nothing
    // must not leave an undo step that appears to do nothing.
    const auto edits = model->history().undoStack().size();
    editor.move(-1);
    EXPECT_EQ(model->history().undoStack().size(), edits) << "a move past the top records nothing";
}

TEST_F(SlideEditorTest, CopyInOneWindowAndPasteInAnother) {
    const UUID first = makeDeck(2);
    const UUID second = makeDeck(2);
    EXPECT_NE(editors->window(first), editors->window(second));
    const MadeSlide copied = slides(first)[1];
    // makeSlideMenu hands over ownership, hence the unique_ptr. Building the menu directly avoids
    // opening a popup, which would need its own event handling.
    std::unique_ptr<QMenu> copyMenu(view(first).makeSlideMenu(1));
    // Nothing has been copied yet, so the paste entry is present but disabled.
    EXPECT_FALSE(actionNamed(*copyMenu, QStringLiteral("Paste slide after"))->isEnabled());
    actionNamed(*copyMenu, QStringLiteral("Copy slide"))->trigger();
    // The copied slide is kept in the model and not in one editor, which is what lets the second
    // window paste it.
    EXPECT_EQ(model->copiedSlide(), copied);

    // The menu belongs to row 0, so "after" puts the copy at index 1 and the deck grows from two
    // slides to three.
    std::unique_ptr<QMenu> pasteMenu(view(second).makeSlideMenu(0));
    ASSERT_TRUE(actionNamed(*pasteMenu, QStringLiteral("Paste slide after"))->isEnabled());
    actionNamed(*pasteMenu, QStringLiteral("Paste slide after"))->trigger();
    const auto pasted = slides(second);
    ASSERT_EQ(pasted.size(), 3u);
    // The pasted slide needs an id of its own, since selection and edits find a slide by id; only
    // its content is the same.
    EXPECT_NE(pasted[1].id, copied.id);
    EXPECT_EQ(pasted[1].effectiveBoxes().front().text, copied.effectiveBoxes().front().text);
    EXPECT_EQ(view(second).selectedID(), pasted[1].id);
}

TEST_F(SlideEditorTest, ShowThisSlideNowOnlyWithACueAndUsingTheFirst) {
    const UUID deck = makeDeck(3);
    const auto cues = model->currentShow()->allCues();
    const QRVNLiveModel::Cue* first = nullptr;
    // Walks the cues in show order and stops at the first that plays this deck. The deck already
    // has such a cue from being made.
    for (const auto* cue : cues) {
        if (const auto* s = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>(); s && s->deckID == deck) {
            first = cue;
            break;
        }
    }
    ASSERT_NE(first, nullptr);
    // The id is copied because the pointer leads into the show's cue list, which the next line
    // changes.
    const UUID firstID = first->id;
    // A second cue for the same deck makes the choice matter: the menu entry has to use the
    // earlier one. The selection is then cleared, so a selected cue at the end can only come from
    // the menu entry.
    model->add(AppModel::makeCue(*model->currentShow()->media(deck)));
    model->setSelectedCueID(std::nullopt);
    const UUID selectedSlide = *view(deck).selectedID();

    std::unique_ptr<QMenu> menu(view(deck).makeSlideMenu(2));
    actionNamed(*menu, QStringLiteral("Show this slide now"))->trigger();
    ASSERT_FALSE(engine().performed.empty());
    // The menu was made for row 2, counted from zero, and the same number goes to the engine. The
    // editor's current slide is a separate thing and is compared below.
    EXPECT_EQ(engine().performed.back(), EngineCommand::goToDeckSlide(firstID, 2));
    EXPECT_EQ(model->slidesDeckCueID(), firstID);
    EXPECT_EQ(model->selectedCueID(), firstID);
    EXPECT_EQ(view(deck).selectedID(), selectedSlide) << "the editor's own slide stays";

    // Without a cue playing the deck the entry is not there.
    std::set<UUID> ids;
    // Collects the ids first and deletes afterwards, because each deletion changes the list this
    // loop is walking through.
    for (const auto* cue : model->currentShow()->allCues()) {
        if (const auto* s = cue->kind.get<QRVNLiveModel::CueKind::Case::slides>(); s && s->deckID == deck) {
            ids.insert(cue->id);
        }
    }
    for (const auto& id : ids) {
        ASSERT_TRUE(model->edit(ShowEdit::deleteCue(id)));
    }
    // A new menu is built after the deletions, since the entry is left out when the menu is made
    // rather than disabled.
    std::unique_ptr<QMenu> bare(view(deck).makeSlideMenu(0));
    EXPECT_EQ(actionNamed(*bare, QStringLiteral("Show this slide now")), nullptr);
}

TEST_F(SlideEditorTest, DeleteAndReturnGoToTheWordsWhileTyping) {
    const UUID deck = makeDeck();
    QPlainTextEdit& field = typeInto(deck, QStringLiteral("Hello"));
    // On the canvas these keys mean something else: Delete removes the selected box and Return
    // starts typing. Inside the field they must edit text: "Hello" loses its "o" and gains a line
    // break, giving "Hell" and a new line.
    QTest::keyClick(&field, Qt::Key_Backspace);
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(field.toPlainText(), QStringLiteral("Hell\n"));
    EXPECT_EQ(current(deck).effectiveBoxes().size(), 1u) << "the box is still there";

    // A context menu takes the focus for a while only.
    QFocusEvent popup(QEvent::FocusOut, Qt::PopupFocusReason);
    // The event is sent straight to the field and the real focus doesn't move, so this tests only
    // how the field treats the popup reason. A focus change for another reason, such as Tab, does
    // end typing.
    QApplication::sendEvent(&field, &popup);
    EXPECT_TRUE(view(deck).canvas()->typingBoxID().has_value());
}

TEST_F(SlideEditorTest, APlaybackCommandWritesTheWordsAndTypingStaysOpen) {
    const UUID deck = makeDeck();
    QPlainTextEdit& field = typeInto(deck, QStringLiteral("Welcome all"));
    // Performing a command runs the pending edit, so what goes live matches what was typed. The
    // edit is written without closing the field, so the operator can go on in the same place.
    model->perform(EngineCommand::go());
    EXPECT_EQ(firstBox(deck).text, "Welcome all");
    EXPECT_TRUE(field.hasFocus());
    EXPECT_TRUE(view(deck).canvas()->typingBoxID().has_value());
}

TEST_F(SlideEditorTest, EscapeIsThePanicKeyHereTooAndKeepsTheTypedWords) {
    const UUID deck = makeDeck();
    QRVNLive::OperatorKeyFilter keys(*model);
    // An event filter on the application sees a key before the widget it is meant for. That is how
    // Escape reaches the panic command although the typing field has the focus.
    qApp->installEventFilter(&keys);
    QPlainTextEdit& field = typeInto(deck, QStringLiteral("Still here"));
    QTest::keyClick(&field, Qt::Key_Escape);
    qApp->removeEventFilter(&keys);
    ASSERT_FALSE(engine().performed.empty());
    EXPECT_EQ(engine().performed.back(), EngineCommand::panic());
    EXPECT_EQ(firstBox(deck).text, "Still here") << "the panic ran the pending edit first";
    EXPECT_TRUE(view(deck).canvas()->typingBoxID()) << "typing stays open";
}

TEST_F(SlideEditorTest, ChoosingAnotherSlideWritesIntoTheFirst) {
    const UUID deck = makeDeck(2);
    auto& editor = view(deck);
    // makeDeck leaves the second slide current, so the first is chosen explicitly; otherwise the
    // click below would land on the slide already shown.
    editor.setSelectedID(slides(deck)[0].id);
    typeInto(deck, QStringLiteral("First words"));
    // visualRect gives viewport coordinates, so the click is sent to the viewport and not to the
    // list view itself. A real click is used because it moves the focus as well as the row.
    const QRect row = editor.filmstrip()->visualRect(editor.filmstrip()->model()->index(1, 0));
    QTest::mouseClick(editor.filmstrip()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(editor.currentIndex(), 1u);
    // The words must be stored under the slide where typing began, even though the current slide
    // has changed by the time of this check.
    EXPECT_EQ(slides(deck)[0].effectiveBoxes().front().text, "First words");
    EXPECT_FALSE(editor.canvas()->typingBoxID()) << "the second slide's canvas starts without typing";
}

// A press on the empty picture gave the canvas the focus, which ended typing.
TEST_F(SlideEditorTest, AClickOnTheEmptyPictureDropsTheSelectionAndTypingGoesOn) {
    const UUID deck = makeDeck();
    SlideCanvas& canvas = *view(deck).canvas();
    // Remembered before typing starts, to show later that the click itself stored nothing.
    const std::string stored = firstBox(deck).text;
    QPlainTextEdit& field = typeInto(deck, QStringLiteral("Still typing"));
    // Six pixels in from the corner is still on the slide's picture. The assertion below makes
    // sure that no first box lies there, since a hit on a box would select it instead.
    const QPointF corner = canvas.canvasRect().topLeft() + QPointF(6, 6);
    ASSERT_FALSE(canvas.boxRect(firstBox(deck)).contains(corner));
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, corner.toPoint());
    EXPECT_FALSE(view(deck).selectedBoxID());
    EXPECT_TRUE(canvas.typingBoxID()) << "typing goes on";
    EXPECT_TRUE(field.hasFocus());
    // Only the selection was dropped. The typed words are still waiting in the open field, so the
    // slide holds its old text.
    EXPECT_EQ(firstBox(deck).text, stored) << "nothing written yet";

    // Without typing the focus stays where it was; a click on a box takes it.
    view(deck).filmstrip()->setFocus(Qt::TabFocusReason);
    // Moving the focus to the filmstrip ended typing. The clicks that follow therefore meet a
    // canvas at rest, where an empty spot must not take the focus but a box must.
    ASSERT_FALSE(canvas.typingBoxID());
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, corner.toPoint());
    EXPECT_TRUE(view(deck).filmstrip()->hasFocus());
    QTest::mouseClick(&canvas, Qt::LeftButton, {}, canvas.boxRect(firstBox(deck)).center().toPoint());
    EXPECT_TRUE(canvas.hasFocus());
    EXPECT_EQ(view(deck).selectedBoxID(), firstBox(deck).id);
}

// A right press moved the filmstrip's current row, so the slide menu changed the slide before any choice.
TEST_F(SlideEditorTest, OpeningARowsMenuKeepsTheCurrentSlide) {
    const UUID deck = makeDeck(3);
    auto& editor = view(deck);
    editor.setSelectedID(slides(deck)[0].id);
    const QRect row = editor.filmstrip()->visualRect(editor.filmstrip()->model()->index(2, 0));
    // Press and release are sent separately, the way a right click arrives; the current row must
    // survive both, as checked on the index, the filmstrip and the canvas.
    QTest::mousePress(editor.filmstrip()->viewport(), Qt::RightButton, {}, row.center());
    QTest::mouseRelease(editor.filmstrip()->viewport(), Qt::RightButton, {}, row.center());
    EXPECT_EQ(editor.currentIndex(), 0u);
    EXPECT_EQ(editor.filmstrip()->currentIndex().row(), 0);
    EXPECT_EQ(editor.canvas()->slide().id, slides(deck)[0].id);
    // The left click on the same spot does change the slide, which shows that the right press
    // above really hit row 2.
    QTest::mouseClick(editor.filmstrip()->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(editor.currentIndex(), 2u);
}

// The lyrics sheet opened in the main window behind the editor, where the operator couldn't see it.
TEST_F(SlideEditorTest, EditLyricsWritesTheWordsThenBringsTheMainWindowForwardWithTheSheet) {
    // A plain widget plays the main window here. It must be visible before the lyrics button is
    // pressed, because the last check waits for it to become active.
    QWidget main;
    main.setObjectName(QStringLiteral("main"));
    main.resize(400, 300);
    main.show();
    editors->setLyricsOpener(&SlideEditorWindows::lyricsInMainWindow);
    const UUID deck = makeDeck();
    // isVisibleTo asks whether the button would show inside its editor, so the answer depends on
    // the deck having a song and not on the state of the window.
    EXPECT_FALSE(view(deck).lyricsButton()->isVisibleTo(&view(deck))) << "a deck without a song";

    std::optional<MediaItem> stored;
    model->addSong(QRVNLiveModel::Song::parsing("[Verse 1]\nHello\n", QRVNLiveModel::LyricLook::overBackground, 2),
                   [&](std::optional<MediaItem> item) { stored = std::move(item); });
    // The song's callback delivers the stored item only after work has finished elsewhere, so wait
    // here before reading it. `stored` is captured by reference and has to outlive that wait.
    drawn();
    ASSERT_TRUE(stored);
    const UUID song = stored->id;
    model->openSlideEditor(song, 0);
    activate(song);
    ASSERT_TRUE(view(song).lyricsButton()->isVisibleTo(&view(song)));
    typeInto(song, QStringLiteral("Typed first"));
    view(song).lyricsButton()->click();
    // The typed words are stored before the sheet opens, so the lyrics being edited and the slide
    // don't start from different states.
    EXPECT_EQ(firstBox(song).text, "Typed first") << "the pending edit runs first";
    ASSERT_TRUE(model->sheet());
    EXPECT_EQ(model->sheet()->lyricsItem, song);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
}

TEST_F(SlideEditorTest, TabGoesFromTheDeckNameToTheFilmstripCanvasAndPanel) {
    const UUID deck = makeDeck(2);
    auto& editor = view(deck);
    editor.nameField()->lineEdit()->setFocus(Qt::TabFocusReason);
    // Sends Tab to whichever widget has the focus at that moment, so each step starts where the
    // one before it ended and a wrong stop shows up at once.
    const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    tab();
    EXPECT_EQ(QApplication::focusWidget(), editor.filmstrip());
    tab();
    EXPECT_EQ(QApplication::focusWidget(), editor.canvas());
    tab();
    // Only asks for some widget inside the panel, so the panel's first field can change without
    // breaking this test.
    EXPECT_TRUE(editor.panel()->isAncestorOf(QApplication::focusWidget()));
}

// Closing the window while typing left the words only in the pending edit, the field open in a hidden window.
TEST_F(SlideEditorTest, ClosingTheWindowWhileTypingWritesTheWords) {
    const UUID deck = makeDeck();
    typeInto(deck, QStringLiteral("Written on close"));
    // Closing only hides the window, so nothing is destroyed that would end typing on its own. The
    // close has to write the words, shut the field and leave no pending edit behind.
    editors->window(deck)->close();
    EXPECT_EQ(firstBox(deck).text, "Written on close");
    EXPECT_FALSE(view(deck).canvas()->typingBoxID());
    EXPECT_FALSE(model->hasPendingEdit());

    // The same for words typed in the panel.
    model->openSlideEditor(deck, 0);
    activate(deck);
    auto& editor = view(deck);
    // The panel offers its words editor once a box is selected, so the selection comes before the
    // pointer is fetched.
    editor.setSelectedBoxID(firstBox(deck).id);
    auto* words = editor.panel()->wordsEditor();
    ASSERT_NE(words, nullptr);
    words->editor()->setFocus(Qt::MouseFocusReason);
    words->editor()->selectAll();
    QTest::keyClicks(words->editor(), "From the panel");
    // Checked before closing, so that the cleared pending edit at the end is known to be the work
    // of the close.
    ASSERT_TRUE(model->hasPendingEdit());
    editors->window(deck)->close();
    EXPECT_EQ(firstBox(deck).text, "From the panel");
    EXPECT_FALSE(model->hasPendingEdit());
}

TEST_F(SlideEditorTest, ABoxRemovedWhileTypingDropsTheWords) {
    const UUID deck = makeDeck();
    // The box's id is taken first: after the removal there is no first box left to ask.
    const TextBox box = firstBox(deck);
    typeInto(deck, QStringLiteral("Lost"));
    model->updateSlides(deck, [&](std::vector<MadeSlide>& list) {
        applySlideChange(list, list[0].id, [&](MadeSlide& s) { removeBox(s, box.id); });
    });
    drawn();
    EXPECT_FALSE(view(deck).canvas()->typingBoxID());
    // The pending edit has to go along with the field. If it stayed, the next playback command
    // would run it for a box that no longer exists.
    EXPECT_FALSE(model->hasPendingEdit());
    EXPECT_TRUE(current(deck).effectiveBoxes().empty());
}

TEST_F(SlideEditorTest, ShowModeStopsTypingAndTurningItOnStoresTheWords) {
    const UUID deck = makeDeck();
    typeInto(deck, QStringLiteral("Before the show"));
    // Locking stores the open words first and then stops editing. In the other order the lock
    // would stand in the way of the operator's last words.
    model->setLocked(true);
    EXPECT_EQ(firstBox(deck).text, "Before the show");
    EXPECT_FALSE(view(deck).column()->isEnabled());
    EXPECT_TRUE(view(deck).banner()->isVisible());

    // Calls startTyping directly because typeInto expects a field to open, and in Show Mode none
    // may.
    view(deck).canvas()->startTyping(firstBox(deck));
    EXPECT_FALSE(view(deck).canvas()->typingBoxID()) << "no typing in Show Mode";
    model->setLocked(false);
    EXPECT_FALSE(view(deck).banner()->isVisible());
}

TEST_F(SlideEditorTest, ATypedWordGivesTheCanvasTheNewPagePicture) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    // Keeps the page's name from before the edit. Names follow the content, so a different name
    // means the slide was drawn anew.
    const auto pageBefore = model->currentShow()->media(deck)->deck->pages.front();
    QPlainTextEdit& field = typeInto(deck, QStringLiteral("BIG WORDS HERE"));
    (void)field;
    editor.filmstrip()->setFocus(Qt::TabFocusReason); // typing ends on a real focus move
    drawn();
    const auto pageAfter = model->currentShow()->media(deck)->deck->pages.front();
    EXPECT_NE(pageAfter, pageBefore) << "the page is named by its content";

    // The picture's words are white on the house black: somewhere in the box, the canvas is light
    // once the model's worker read the new page.
    QImage shot(editor.canvas()->size(), QImage::Format_ARGB32_Premultiplied);
    // The first render finds no picture and only asks the worker for it, so its result is thrown
    // away. After the wait, the second render paints the page that was read.
    editor.canvas()->render(&shot);
    picturesRead();
    editor.canvas()->render(&shot);
    // Shrinks the area by four pixels on each side so that the box's outline is not counted as
    // light text.
    const QRectF box = editor.canvas()->boxRect(firstBox(deck)).adjusted(4, 4, -4, -4);
    int light = 0;
    for (int y = static_cast<int>(box.top()); y < box.bottom(); y += 2) {
        for (int x = static_cast<int>(box.left()); x < box.right(); x += 2) {
            // Samples every second pixel across and down and counts those with a grey value above
            // 160. Requiring more than 20 proves that words are drawn without depending on the
            // font or their exact place.
            light += qGray(shot.pixel(x, y)) > 160 ? 1 : 0;
        }
    }
    EXPECT_GT(light, 20);
}

TEST_F(SlideEditorTest, CanvasKeysNudgeReturnTypesDeleteRemovesOthersGoOn) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    SlideCanvas& canvas = *editor.canvas();
    const TextBox box = firstBox(deck);
    editor.setSelectedBoxID(box.id);
    canvas.setFocus();
    QTest::keyClick(&canvas, Qt::Key_Right);
    // Positions are fractions of the slide, so one press of the arrow key moves the box by a
    // hundredth of the slide's width, whatever size the canvas has.
    EXPECT_NEAR(firstBox(deck).x, box.x + 0.01, 1e-9);
    // Built by hand because keyClick gives back no event to look at. The canvas must leave keys it
    // doesn't use unaccepted, otherwise shortcuts elsewhere in the window stop working while it
    // has the focus.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(&canvas, &other);
    EXPECT_FALSE(other.isAccepted()) << "other keys reach the window";

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&canvas);
    ASSERT_NE(accessible, nullptr);
    // The canvas paints its words itself, so a screen reader can only learn them through this
    // value.
    EXPECT_EQ(accessible->text(QAccessible::Value), QString::fromStdString(box.text));

    QTest::keyClick(&canvas, Qt::Key_Return);
    ASSERT_TRUE(canvas.typingBoxID());
    QTest::keyClick(canvas.typingField(), Qt::Key_Tab);
    EXPECT_FALSE(canvas.typingBoxID()) << "Tab is a real focus move";

    canvas.setFocus();
    // Here the key code is unknown and only the text carries the delete character. The canvas must
    // recognise deletion by the text too, not by the key code alone.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x7F)));
    QApplication::sendEvent(&canvas, &del);
    EXPECT_TRUE(current(deck).effectiveBoxes().empty());
    EXPECT_FALSE(editor.selectedBoxID());
}

TEST_F(SlideEditorTest, DraggingATemplateBoxMovesThatBox) {
    const UUID deck = makeDeck();
    // Clears the stored boxes, so the slide shows its template's box. firstBox still finds it
    // through the effective boxes.
    model->updateSlides(deck, [](std::vector<MadeSlide>& list) { list[0].boxes.reset(); });
    drawn();
    auto& editor = view(deck);
    SlideCanvas& canvas = *editor.canvas();
    const TextBox box = firstBox(deck);
    const QPoint start = canvas.boxRect(box).center().toPoint();
    QTest::mousePress(&canvas, Qt::LeftButton, {}, start);
    // Two moves on the way show that the distance is counted from the press: the box ends 96
    // pixels further on, not 48 plus 96.
    QTest::mouseMove(&canvas, start + QPoint(48, 0));
    QTest::mouseMove(&canvas, start + QPoint(96, 0));
    QTest::mouseRelease(&canvas, Qt::LeftButton, {}, start + QPoint(96, 0));
    const auto stored = current(deck);
    // The drag turned the template's box into a stored one. It keeps its id, so the selection
    // still points to it.
    ASSERT_TRUE(stored.boxes);
    ASSERT_EQ(stored.boxes->size(), 1u);
    EXPECT_EQ(stored.boxes->front().id, box.id);
    // Pixels become a fraction of the picture's width, and the right edge stops at the slide's
    // edge. On a picture 960 wide, 96 pixels are 0.1; a box of width 0.8 starting at 0.15 would
    // reach 0.25 but is held at 0.2.
    EXPECT_NEAR(stored.boxes->front().x, std::min(box.x + 96 / canvas.canvasRect().width(), 1 - box.width), 1e-9);
    EXPECT_EQ(editor.selectedBoxID(), box.id);
}

// MARK: the panel and its commit text editor

class CommitTextEditorTest : public SlideEditorTest {
public: // the event table's steps reach these

    // Puts the editor next to a second field in a small window of its own, so a test can move the
    // focus in and out. The window must be active before any step, since focus changes are what
    // the editor reacts to.
    void SetUp() override {
        SlideEditorTest::SetUp();
        host.resize(300, 200);
        other = new QLineEdit(&host);
        // The callback only records what was committed and doesn't hand it back to the editor. A
        // test that wants the owner to accept a draft has to call setText itself.
        editor = new CommitTextEditor(*model, QStringLiteral("Stored"), QStringLiteral("Type here"), 70,
                                      [this](const QString& text) { commits.push_back(text); }, &host);
        editor->move(0, 40);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    }
    void TearDown() override {
        // Deleted before the base tear-down, while the model it was given still exists. A deleted
        // child also leaves its parent, so the host won't delete it again.
        delete editor;
        SlideEditorTest::TearDown();
    }
    QPlainTextEdit* text() { return editor->editor(); }
    void focusEditor() {
        text()->setFocus(Qt::MouseFocusReason);
        // Places the cursor at the end so that typed characters are added: "Stored" and "!" give
        // "Stored!".
        text()->moveCursor(QTextCursor::End);
    }
    // Ends editing the way an operator does, by moving the focus to another field; this is what
    // triggers the commit.
    void leave() { other->setFocus(Qt::MouseFocusReason); }

    QWidget host;
    QLineEdit* other = nullptr;
    CommitTextEditor* editor = nullptr;
    // Every committed text in order. Both the content and the count matter, as a second commit of
    // the same draft would be a second edit.
    std::vector<QString> commits;
};

TEST_F(CommitTextEditorTest, EventTable) {
    // One action and the state expected after it. The commits are those since the start of the
    // test, not just the ones made by that step.
    struct Step {
        const char* name;
        std::function<void(CommitTextEditorTest&)> act;
        std::vector<QString> commits;
        bool pending;
        QString draft;
    };
    // The order matters: each step starts from what the one before it left. "Return is a line
    // break", for example, relies on the focus and the text "Stored!" from the typing step, and
    // nothing resets the editor between rows.
    const Step steps[] = {
        {"focus and leave without typing", [](auto& t) { t.focusEditor(); t.leave(); }, {}, false, "Stored"},
        {"type while focused: pending, nothing committed",
         [](auto& t) { t.focusEditor(); QTest::keyClicks(t.text(), "!"); }, {}, true, "Stored!"},
        {"Return is a line break", [](auto& t) { QTest::keyClick(t.text(), Qt::Key_Return); }, {}, true, "Stored!\n"},
        {"the owner's text changes while focused: the draft stays",
         [](auto& t) { t.editor->setText("Outside"); }, {}, true, "Stored!\n"},
        {"leave: one commit of the draft", [](auto& t) { t.leave(); }, {"Stored!\n"}, false, "Stored!\n"},
        {"the owner's text changes while unfocused: shown at once", [](auto& t) { t.editor->setText("New"); },
         {"Stored!\n"}, false, "New"},
        {"erase everything and leave: the empty text",
         [](auto& t) { t.focusEditor(); t.text()->selectAll(); QTest::keyClick(t.text(), Qt::Key_Delete); t.leave(); },
         {"Stored!\n", ""}, false, ""},
    };
    for (const auto& step : steps) {
        step.act(*this);
        // The checks don't stop the loop, so a failure in an early row can make the later ones
        // fail as well; start with the first name reported.
        EXPECT_EQ(commits, step.commits) << step.name;
        EXPECT_EQ(model->hasPendingEdit(), step.pending) << step.name;
        EXPECT_EQ(editor->state().draft(), step.draft) << step.name;
    }
}

TEST_F(CommitTextEditorTest, APlaybackCommandCommitsThePendingDraftOnce) {
    focusEditor();
    QTest::keyClicks(text(), "abc");
    model->perform(EngineCommand::go());
    EXPECT_EQ(commits, std::vector<QString>{QStringLiteral("Storedabc")});
    // Plays the owner storing the committed text and passing it back. The draft now equals the
    // stored text, so leaving has nothing left to commit.
    editor->setText(QStringLiteral("Storedabc"));
    leave();
    EXPECT_EQ(commits.size(), 1u) << "the owner took the draft: leaving commits nothing more";
}

TEST_F(CommitTextEditorTest, TypingBackToTheStoredTextWithdrawsItsOwnPendingEdit) {
    focusEditor();
    QTest::keyClicks(text(), "x");
    ASSERT_TRUE(model->hasPendingEdit());
    QTest::keyClick(text(), Qt::Key_Backspace);
    // "Storedx" was pending; with the "x" gone the draft equals the stored text again, and the
    // editor takes back its own edit instead of leaving one that changes nothing.
    EXPECT_FALSE(model->hasPendingEdit());
    model->perform(EngineCommand::go());
    EXPECT_TRUE(commits.empty()) << "GO commits nothing";

    int others = 0;
    // Stages an edit from somewhere else. Typing "y" takes its place, and erasing the "y"
    // withdraws the editor's own edit, so running the pending edit afterwards finds nothing and
    // the counter stays at 0.
    model->stagePendingEdit(&others, [&others] { ++others; });
    QTest::keyClicks(text(), "y");
    QTest::keyClick(text(), Qt::Key_Backspace);
    model->runPendingEdit();
    EXPECT_EQ(others, 0) << "our draft replaced the other one, then went itself";
}

TEST_F(SlideEditorTest, WordsTypedForBoxAStayWithAWhenBoxBIsChosen) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    // A new deck's slide has one box, so this makes a second to switch to.
    editor.panel()->addBox();
    const auto boxes = current(deck).effectiveBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    const TextBox a = boxes[0];
    const TextBox b = boxes[1];
    editor.setSelectedBoxID(a.id);
    auto* words = editor.panel()->wordsEditor();
    ASSERT_NE(words, nullptr);
    words->editor()->setFocus(Qt::MouseFocusReason);
    words->editor()->selectAll();
    QTest::keyClicks(words->editor(), "For A");
    // The canvas selects B: the click lands on the canvas without a focus change of the editor.
    editor.setSelectedBoxID(b.id);
    // Read again by position: the order of the boxes hasn't changed, so index 0 is still A. The
    // words must belong to the box selected while they were typed, not to the one selected when
    // they are stored.
    const auto after = current(deck).effectiveBoxes();
    EXPECT_EQ(after[0].text, "For A");
    EXPECT_EQ(after[1].text, b.text);
    // The words editor is fetched again because the pointer from before belonged to box A's
    // selection. It must now start from B's text and not carry over A's draft.
    EXPECT_EQ(editor.panel()->wordsEditor()->state().draft(), QString::fromStdString(b.text));
}

TEST_F(SlideEditorTest, PanelSizeAndDeckNameRefuseWithASentenceUnderTheField) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    editor.setSelectedBoxID(firstBox(deck).id);
    auto* size = editor.panel()->sizeField();
    ASSERT_NE(size, nullptr);
    QLineEdit* line = size->lineEdit();
    line->setFocus(Qt::MouseFocusReason);
    line->selectAll();
    // Text that isn't a number is refused with a sentence and left in the field for correction.
    QTest::keyClicks(line, "big");
    QTest::keyClick(line, Qt::Key_Return);
    EXPECT_EQ(line->text(), QStringLiteral("big")) << "the typed text stays";
    EXPECT_EQ(editor.panel()->sizeRefusal()->text(), QStringLiteral("Enter a whole number from 8 to 400."));
    line->selectAll();
    QTest::keyClicks(line, "500");
    QTest::keyClick(line, Qt::Key_Return);
    // A number outside the range is treated differently from text: 500 is not refused but brought
    // down to the limit, 400.
    EXPECT_EQ(firstBox(deck).size, 400.0);

    QLineEdit* name = editor.nameField()->lineEdit();
    name->setFocus(Qt::MouseFocusReason);
    name->selectAll();
    // Blanks alone count as no name. The refusal leaves the stored name as it was.
    QTest::keyClicks(name, "   ");
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(editor.nameRefusal()->text(), QStringLiteral("Give this deck a name."));
    EXPECT_EQ(model->currentShow()->media(deck)->name, "Slides");
    name->selectAll();
    QTest::keyClicks(name, "  Keynote ");
    QTest::keyClick(name, Qt::Key_Return);
    // Spaces around a real name are cut off before it is stored.
    EXPECT_EQ(model->currentShow()->media(deck)->name, "Keynote");
}

TEST_F(SlideEditorTest, PanelImportedPageAndSwatchOverAnImage) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The item refers to its file by a name relative to the package's Media folder, so the picture
    // has to be written there.
    ASSERT_TRUE(picture.save(QString::fromStdString((model->currentPackage()->url / "Media" / "stage.png").string())));
    const MediaItem still(UUID::random(), QRVNLiveModel::MediaKind::image, "Stage still", "stage.png", std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(still)));
    const UUID image = still.id;
    model->updateSlides(deck, [&](std::vector<MadeSlide>& list) {
        list[0].imageID = image;
        list[0].isClear = true;
    });
    drawn();
    // Counted after the preparation, so that only the swatch's own step is measured.
    const auto edits = model->history().undoStack().size();
    QAbstractButton* red = nullptr;
    for (auto* button : editor.panel()->findChildren<QAbstractButton*>()) {
        // The accessible name and the size together pick out the swatch, and the first match is
        // kept.
        if (button->accessibleName() == QStringLiteral("Color D7261C") && button->size() == QSize(26, 26) &&
            !red) {
            red = button;
        }
    }
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(current(deck).imageID, image);
    red->click();
    drawn();
    // The click changes the colour and clears both the image and the transparent setting. As a
    // single step, one undo brings all three back together.
    EXPECT_EQ(model->history().undoStack().size(), edits + 1) << "one edit";
    EXPECT_EQ(current(deck).imageID, std::nullopt);
    EXPECT_EQ(current(deck).isClear, std::nullopt);
    EXPECT_EQ(current(deck).color, 0xD7261C);
}

// The canvas never decodes the slide's page in its paint: a progress mark on black until the
// model's worker read it, then a repaint shows the page, its background picture and all.
TEST_F(SlideEditorTest, TheCanvasShowsTheSlidesBackgroundOnceTheWorkerReadIt) {
    const UUID deck = makeDeck();
    QImage picture(64, 36, QImage::Format_RGB32);
    picture.fill(QColor(0, 200, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString((model->currentPackage()->url / "Media" / "stage.png").string())));
    const MediaItem still(UUID::random(), QRVNLiveModel::MediaKind::image, "Stage still", "stage.png", std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(still)));
    model->updateSlides(deck, [&](std::vector<MadeSlide>& list) { list[0].imageID = still.id; });
    drawn();
    SlideCanvas& canvas = *view(deck).canvas();
    // The canvas must have its final size before the probe point is worked out from its picture's
    // position.
    QRVNLive::Testing::letLayoutsSettle();
    const auto page = model->currentShow()->media(deck)->deck->pages.front();
    const auto path = *model->currentPackage()->resolvedMediaPath(page);
    // The page exists on disk already, so the black seen below means it hasn't been read yet, not
    // that it is missing.
    ASSERT_TRUE(std::filesystem::is_regular_file(path));
    int paints = 0;
    QRVNLive::Testing::EventCount painted(canvas, QEvent::Paint, paints);
    // Near a corner of the slide, away from its boxes and the progress mark.
    const QPoint probe = (canvas.canvasRect().topLeft() + QPointF(6, 6)).toPoint();

    // grab paints at once. This first paint finds no picture in memory, so it asks the worker and
    // shows black.
    const QImage asked = canvas.grab().toImage();
    EXPECT_TRUE(model->isSlideImagePending(path)) << "the paint asked the worker";
    EXPECT_EQ(QColor(asked.pixel(probe)), QColor(Qt::black));

    // Lets paints that are already waiting go through and then sets the counter to zero, so that
    // only a repaint caused by the landed picture is counted.
    QApplication::processEvents();
    paints = 0;
    picturesRead();
    QRVNLive::Testing::letLayoutsSettle();
    EXPECT_FALSE(model->isSlideImagePending(path));
    EXPECT_GE(paints, 1) << "the canvas repainted when the page landed";
    const QColor shown(canvas.grab().toImage().pixel(probe));
    // Asks for green to lead by 60 instead of for the exact colour, so small differences from
    // drawing and scaling don't matter.
    EXPECT_GT(shown.green(), shown.red() + 60) << shown.name().toStdString();
    EXPECT_GT(shown.green(), shown.blue() + 60) << shown.name().toStdString();
}

TEST_F(SlideEditorTest, TheResizeHandleOfTheSelectedBoxSaysDragToResize) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    SlideCanvas& canvas = *editor.canvas();
    QRVNLive::Testing::letLayoutsSettle();
    const QRectF box = canvas.boxRect(firstBox(deck));
    const QPoint corner = box.bottomRight().toPoint();
    EXPECT_EQ(QRVNLive::Testing::toolTipAt(canvas, corner), QString()) << "no handle while no box is selected";
    editor.setSelectedBoxID(firstBox(deck).id);
    // Points five pixels inside and outside the corner belong to the handle. Twenty pixels to the
    // left and the middle of the box do not, so the tip doesn't spread over the whole box.
    struct Case {
        QPoint at;
        const char* help;
    } cases[] = {{corner, "Drag to resize"},
                 {corner + QPoint(-5, -5), "Drag to resize"},
                 {corner + QPoint(5, 5), "Drag to resize"},
                 {box.center().toPoint(), ""},
                 {corner + QPoint(-20, 0), ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x()) + "," + std::to_string(c.at.y()));
        EXPECT_EQ(QRVNLive::Testing::toolTipAt(canvas, c.at), QString::fromUtf8(c.help));
    }
}

// The image menu read "Q&A" as a mnemonic and showed "QA".
TEST_F(SlideEditorTest, TheImageMenuShowsLibraryNamesAsWrittenAndChoosesThem) {
    const UUID deck = makeDeck();
    // No picture file is written for this item; the menu takes its entry from the library alone.
    const MediaItem still(UUID::random(), QRVNLiveModel::MediaKind::image, "Q&A", "qa.png", std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(still)));
    QRVNLive::Testing::letLayoutsSettle();
    auto* face = view(deck).panel()->findChild<QAbstractButton*>(QStringLiteral("slidePanelImage"));
    ASSERT_NE(face, nullptr);
    QStringList shown;
    // Queued before the click because the click returns only after the menu has closed. The steps
    // therefore have to run from within, once the menu is open.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // A failure here leaves only this callback. The list then stays empty, and the comparison
        // after the click fails too.
        ASSERT_NE(menu, nullptr);
        // For example, "Q&&A" is drawn as "Q&A", while an unescaped "Q&A" would come out as "QA"
        // and fail the comparison.
        for (auto* action : menu->actions()) {
            // What the menu draws: "&&" is one "&", a lone "&" marks a mnemonic and is not drawn.
            shown << QString(action->text()).replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(u'&').replace(QStringLiteral("\x01"), QStringLiteral("&"));
        }
        menu->actions().front()->trigger();
        menu->close();
    });
    face->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("Q&A")});
    EXPECT_EQ(current(deck).imageID, still.id);
}

// The panel's content took the width of its widest row, wider than the panel, and was cut off at the right.
TEST_F(SlideEditorTest, EveryPanelRowFitsThePanelAtTheWindowsSizes) {
    const UUID deck = makeDeck();
    auto& editor = view(deck);
    auto* window = editors->window(deck);
    // The window's opening size and its minimum size, as checked in the first test of this deck
    // editor; the smallest window is the tightest case.
    for (const QSize size : {QSize(1180, 760), QSize(960, 620)}) {
        window->resize(size);
        for (const bool boxSelected : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width()) + (boxSelected ? " box" : " no box"));
            // The panel offers different rows with and without a selected box, so both states are
            // measured.
            editor.setSelectedBoxID(boxSelected ? std::optional(firstBox(deck).id) : std::nullopt);
            QRVNLive::Testing::letLayoutsSettle();
            auto* panel = editor.panel();
            ASSERT_NE(panel->widget(), nullptr);
            EXPECT_EQ(panel->width(), 330);
            // Content exactly as wide as the viewport means that no row can push it wider and be
            // cut off at the right.
            EXPECT_EQ(panel->widget()->width(), panel->viewport()->width());
            QRVNLive::Testing::expectInsideViewport(*panel, QRVNLive::Testing::visibleLeaves(*panel->widget()));
        }
    }
}

// The filmstrip and the panel showed a scroll bar with nothing to scroll to.
TEST_F(SlideEditorTest, TheFilmstripAndThePanelShowAScrollBarOnlyWhileSomethingIsHidden) {
    const UUID deck = makeDeck(3);
    auto& editor = view(deck);
    auto* window = editors->window(deck);
    // QWidget::resize keeps to the minimum size, so asking for 420 gives the lowest window allowed
    // and not one of 420.
    for (const int height : {760, 420}) {
        SCOPED_TRACE(height);
        window->resize(1180, height);
        QRVNLive::Testing::letLayoutsSettle();
        // The list's type is spelled out because the two pointers have different types and share
        // only this base.
        for (QAbstractScrollArea* area : std::initializer_list<QAbstractScrollArea*>{editor.filmstrip(), editor.panel()}) {
            auto* bar = area->verticalScrollBar();
            // A maximum above 0 means part of the content is out of view. The bar has to be shown
            // in exactly that case, so the check works for both heights without knowing which area
            // overflows.
            EXPECT_EQ(bar->isVisible(), bar->maximum() > 0) << area->objectName().toStdString();
        }
    }
    window->resize(1180, 760);
    QRVNLive::Testing::letLayoutsSettle();
    EXPECT_FALSE(editor.filmstrip()->verticalScrollBar()->isVisible()) << "three slides fit";
}

// MARK: pictures for review

TEST_F(SlideEditorTest, CapturesForReview) {
    const UUID deck = makeDeck(3);
    auto& editor = view(deck);
    editor.setSelectedBoxID(firstBox(deck).id);
    QRVNLive::Testing::captureForReview(editor, QSizeF(1180, 760), QStringLiteral("slide-editor-box-selected"));
    typeInto(deck, QStringLiteral("Typed on the slide"));
    QRVNLive::Testing::captureForReview(editor, QSizeF(1180, 760), QStringLiteral("slide-editor-typing"));
    // Typing is ended before locking, so the Show Mode picture is taken of a canvas without an
    // open field.
    editor.canvas()->finishTyping();
    model->setLocked(true);
    QRVNLive::Testing::captureForReview(editor, QSizeF(1180, 760), QStringLiteral("slide-editor-show-mode"));
    model->setLocked(false);

    // An imported page: a deck of one page, made editable.
    const auto page = QStringLiteral("Decks/page-001.png");
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(QColor(0x2B, 0x5C, 0xE6));
    std::filesystem::create_directories(model->currentPackage()->url / "Media" / "Decks");
    // The page's picture must be on disk before the deck is opened, under the same relative path
    // that the deck's page list gives.
    ASSERT_TRUE(picture.save(QString::fromStdString((model->currentPackage()->url / "Media" / "Decks" / "page-001.png").string())));
    QRVNLiveModel::DeckInfo info({page.toStdString()}, {}, {}, "PDF", std::nullopt, std::nullopt, std::nullopt);
    MediaItem imported(UUID::random(), QRVNLiveModel::MediaKind::deck, "Imported deck", "Decks/deck.pdf", std::nullopt,
                       std::nullopt, std::nullopt, info, std::nullopt, std::nullopt);
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(imported)));
    model->openSlideEditor(imported.id, 0);
    auto& importedView = view(imported.id);
    // The imported page opens without a words editor in the panel, unlike a made slide with a
    // selected box.
    EXPECT_EQ(importedView.panel()->wordsEditor(), nullptr);
    QRVNLive::Testing::captureForReview(importedView, QSizeF(1180, 760), QStringLiteral("slide-editor-imported-page"));
}

} // namespace
} // namespace AppModelTesting
