// The inspector's widgets on the offscreen platform, driven with QTest over a real show in the
// app model, and its pictures for review.

#include "Inspector/InspectorFixture.hpp"

#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Controls/IconButton.hpp"
#include "QRVNLive/Controls/Segmented.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/CountdownLookEditor.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/InspectorView.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/PaintedText.hpp"

#include <QApplication>
#include <algorithm>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace InspectorTesting;
using QRVNLive::InspectorTab;
using QRVNLive::InspectorView;

namespace {

// Drives the inspector with simulated clicks and keys over a show in the app model, then checks
// what the model stored, how many undo steps it took and what the widgets show. For the view
// tests, SetUp builds a window holding the view and a spare widget to click on, and a test then
// picks a cue, types or clicks, and reads the model back. Widgets are found by their text or
// accessible name, so the labels are part of what is tested. Two tests outside the fixture give a
// number box and a level slider their own callbacks. The last tests also save pictures.
class InspectorViewTest : public InspectorTest {
protected:
    // The base set-up and openShow() come first, because the view is built on the model. The wait
    // at the end matters for every typing test: a widget only gets keyboard focus in an active
    // window.
    void SetUp() override {
        InspectorTest::SetUp();
        openShow();
        window.resize(760, 560);
        QRVNLive::setTreeMood(window, QRVNLive::Mood::monolith);
        auto* layout = new QVBoxLayout(&window);
        view = new InspectorView(*model, &window);
        elsewhere = new QWidget(&window);
        elsewhere->setFixedHeight(40);
        layout->addWidget(view, 1);
        layout->addWidget(elsewhere);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // The window is a member and dies only after TearDown. Deleting the view here takes it down
    // before the base class tears its own state down, and also removes it from the window's
    // children, so it is not deleted twice.
    void TearDown() override {
        delete view;
        InspectorTest::TearDown();
    }

    // Setting the selection alone may leave work queued in the event loop; running it here lets a
    // test read the widgets straight after the call.
    void select(const Cue& cue) {
        model->setSelectedCueID(cue.id);
        QApplication::processEvents();
    }
    // The committing field whose line edit shows this text.
    QLineEdit* lineShowing(const QString& text) const {
        // Matches on the text shown now, so a field has to be looked up before it is typed into.
        // Hidden fields are passed over, since one could hold the same text and could not be
        // clicked.
        for (auto* edit : view->findChildren<QLineEdit*>()) {
            if (edit->text() == text && edit->isVisible()) {
                return edit;
            }
        }
        ADD_FAILURE() << "no field shows " << text.toStdString();
        return nullptr;
    }
    // A miss records a failure without ending the test and returns null, so a caller that goes on
    // to click the choice asserts on the pointer first.
    QRVNLive::Segmented* segmentedWith(const QString& accessibleName) const {
        for (auto* choice : view->findChildren<QRVNLive::Segmented*>()) {
            if (choice->accessibleName() == accessibleName) {
                return choice;
            }
        }
        ADD_FAILURE() << "no choice named " << accessibleName.toStdString();
        return nullptr;
    }
    // The click gives focus the way a user would, and selecting everything makes the first key
    // replace the old text. With an empty text no key is sent: the old text stays, selected, and
    // the caller must delete it. The assertion leaves this helper only, not the test that called
    // it.
    void typeInto(QLineEdit* edit, const QString& text) {
        QTest::mouseClick(edit, Qt::LeftButton);
        ASSERT_TRUE(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    QWidget window;
    InspectorView* view = nullptr;
    // A plain widget outside the inspector. It takes no focus by default, so a click on it does
    // not by itself move focus out of a field.
    QWidget* elsewhere = nullptr;
};

TEST_F(InspectorViewTest, TheEmptyStateStandsWithoutASelectedCueThatExists) {
    model->setSelectedCueID(std::nullopt);
    QApplication::processEvents();
    EXPECT_TRUE(view->isEmptyState());
    // An id is selected here, but no cue has it. The view has to look the cue up; checking that
    // some id is set would not be enough.
    model->setSelectedCueID(UUID::random());
    QApplication::processEvents();
    EXPECT_TRUE(view->isEmptyState());
    select(video);
    EXPECT_FALSE(view->isEmptyState());
    // The cue goes while it is selected, and the test leaves the selection alone, so the view must
    // notice the change in the show itself.
    ASSERT_TRUE(model->edit(ShowEdit::deleteCue(video.id)));
    QApplication::processEvents();
    EXPECT_TRUE(view->isEmptyState());
}

TEST_F(InspectorViewTest, TheHeaderShowsNumberNameAndWhetherEditsApply) {
    select(walkIn);
    // The title joins the cue's number and its name in capitals, while the help text keeps the
    // name as it was written.
    EXPECT_EQ(view->titleText(), "4 \u00B7 WALK-IN LOOP");
    EXPECT_EQ(view->titleHelp(), "Walk-in loop");
    EXPECT_EQ(view->modeText(), InspectorView::editingText);
    model->setLocked(true);
    QApplication::processEvents();
    EXPECT_EQ(view->modeText(), InspectorView::lockedText);
}

TEST_F(InspectorViewTest, APositionTabLeftFromAPictureCueShowsTheKindEditorOfASound) {
    select(video);
    // Position is a tab that a video has and a sound lacks. The model keeps it as the chosen tab
    // even while the sound is selected.
    model->setInspectorTab(InspectorTab::position);
    select(sound);
    std::vector<QString> names;
    for (auto* button : view->tabStrip()->buttons()) {
        names.push_back(button->accessibleName());
        // No button is current, because the chosen tab is not among the four of a sound. The
        // content falls back to the editor for the cue's kind, which is where the media picker
        // below is found.
        EXPECT_FALSE(button->isCurrent()) << button->accessibleName().toStdString();
    }
    EXPECT_EQ(names, (std::vector<QString>{"Audio", "Outputs", "Timing", "Notes"}));
    auto* picker = view->content()->findChild<QRVNLive::MediaPicker*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->faceText(), "Chime");
    // Back on the video the second of five tabs is current again, so showing the sound did not
    // overwrite the choice.
    select(video);
    ASSERT_EQ(view->tabStrip()->buttons().size(), 5u);
    EXPECT_TRUE(view->tabStrip()->buttons()[1]->isCurrent());
    EXPECT_EQ(view->tabStrip()->buttons()[1]->accessibleDescription(), "Selected");
}

TEST_F(InspectorViewTest, TheTabStripTakesFocusAndArrowsChangeTabs) {
    select(sound);
    view->tabStrip()->setFocus();
    ASSERT_TRUE(view->tabStrip()->hasFocus());
    QTest::keyClick(view->tabStrip(), Qt::Key_Right);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::outputs);
    // From Outputs, three presses go to Timing, then Notes, and the third has nowhere to go. The
    // strip stops at its end and does not wrap to the first tab; the Left press then lands on
    // Timing.
    QTest::keyClick(view->tabStrip(), Qt::Key_Right);
    QTest::keyClick(view->tabStrip(), Qt::Key_Right);
    QTest::keyClick(view->tabStrip(), Qt::Key_Right);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::notes);
    QTest::keyClick(view->tabStrip(), Qt::Key_Left);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::timing);
    QTest::mouseClick(view->tabStrip()->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(model->inspectorTab(), InspectorTab::main);
}

TEST_F(InspectorViewTest, EachControlIsNamedByItsLabel) {
    select(message);
    EXPECT_NE(segmentedWith("Shows on"), nullptr);
    bool found = false;
    for (auto* field : view->findChildren<QRVNLive::SecondsField*>()) {
        // The result is gathered over all the seconds fields, so it does not depend on which one
        // comes first.
        found = found || field->accessibleName() == "Clears after";
    }
    EXPECT_TRUE(found);
}

TEST_F(InspectorViewTest, AnOutsideClickCommitsOnceThenTheClickedChoiceActsOnTheCommittedValue) {
    select(message);
    const auto before = undoSteps();
    // The spaces at both ends are there on purpose: message text is stored exactly as typed,
    // without trimming.
    typeInto(lineShowing("Wrap up in 2 minutes"), " Hello ");
    auto* shows = segmentedWith("Shows on");
    ASSERT_NE(shows, nullptr);
    // One click has two effects in a fixed order. It first commits the open text field, then sets
    // the target. Had the choice worked from the payload as it was before the commit, it would
    // have written the old text back.
    QTest::mouseClick(shows, Qt::LeftButton, {}, shows->optionRect(1).center());
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).text, " Hello ");
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).target, MessageTarget::audience);
    EXPECT_EQ(undoSteps(), before + 2);
    // Undo takes back the latest step. The text survives it, so the target was the second step and
    // the text the first.
    model->undo();
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).text, " Hello ") << "the text went first";
}

TEST_F(InspectorViewTest, ReturnTabAndAnOutsideClickCommitExactlyOnceTogether) {
    select(graphic);
    const auto before = undoSteps();
    auto* name = lineShowing("Dana Whitfield");
    // Only this typing changes the value. Return commits it; the click back in, the Tab and the
    // outside click each give the field another chance to commit, but find nothing new, hence one
    // undo step and not several.
    typeInto(name, "Sam Okafor");
    QTest::keyClick(name, Qt::Key_Return);
    QTest::mouseClick(name, Qt::LeftButton);
    QTest::keyClick(name, Qt::Key_Tab);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(storedPayload<CueKind::Case::graphic>(graphic.id).title, "Sam Okafor");
    EXPECT_EQ(undoSteps(), before + 1);
}

TEST_F(InspectorViewTest, AnEngineCommandCommitsTheTypedValueWhileTheFieldKeepsFocusAndDraft) {
    select(message);
    auto* text = lineShowing("Wrap up in 2 minutes");
    typeInto(text, "Two minutes");
    // No key or click ends the edit here. The command itself makes the model take in the pending
    // text, so a cue is not run with an old value while someone is still typing.
    model->perform(EngineCommand{EngineCommand::Go{}});
    QApplication::processEvents();
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).text, "Two minutes");
    // The commit must not rebuild or reset the field, or the operator would lose their place in
    // the middle of typing.
    EXPECT_TRUE(text->hasFocus());
    EXPECT_EQ(text->text(), "Two minutes");
}

TEST_F(InspectorViewTest, ASameCueChangeKeepsTheDraftAndAnotherCueDropsIt) {
    select(message);
    auto* text = lineShowing("Wrap up in 2 minutes");
    typeInto(text, "Half typed");
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        // Starts from the stored cue and changes the name alone. The half-typed text is not in
        // that copy, as it has not been committed.
        Cue renamed = stored(message.id);
        renamed.name = "Renamed elsewhere";
        return renamed;
    }())));
    QApplication::processEvents();
    EXPECT_EQ(text->text(), "Half typed");
    EXPECT_TRUE(text->hasFocus());
    EXPECT_EQ(view->titleText(), "6 \u00B7 RENAMED ELSEWHERE");
    // The selection changes through the model, with no click outside the field. In that case the
    // draft is thrown away: the message keeps its old text and no pending edit is left that could
    // later land on the wrong cue.
    select(graphic);
    QApplication::processEvents();
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).text, "Wrap up in 2 minutes");
    EXPECT_FALSE(model->hasPendingEdit());
}

TEST_F(InspectorViewTest, TextThatIsNotATimeKeepsTheTypedTextAndSaysWhy) {
    select(message);
    auto* clears = view->findChildren<QRVNLive::SecondsField*>().front();
    auto* edit = clears->field()->lineEdit();
    // This cannot be read as a time at all, so the typed text stays for correction, the field
    // turns to its warning state and the reason goes to the model's status.
    typeInto(edit, "soon");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->text(), "soon");
    EXPECT_TRUE(clears->field()->state().isWarning());
    EXPECT_EQ(model->status(), QRVNLive::SecondsText::notATime.toStdString());
    // Zero does read as a time but breaks the rule for lengths, so the status gives a different
    // sentence. After both refusals the stored duration is still empty.
    typeInto(edit, "0");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(model->status(), "A length must be more than 0 seconds.");
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).duration, std::nullopt);
    // Minutes and seconds: 1 × 60 + 30 gives the 90 stored. A good value also clears the warning
    // left by the earlier tries.
    typeInto(edit, "1:30");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).duration, 90);
    EXPECT_FALSE(clears->field()->state().isWarning());
}

TEST_F(InspectorViewTest, NotesAreWrittenOnceWhenLeftAndOnlyWhenTyped) {
    select(video);
    model->setInspectorTab(InspectorTab::notes);
    QApplication::processEvents();
    auto* notes = view->content()->findChild<QPlainTextEdit*>();
    ASSERT_NE(notes, nullptr);
    const auto before = undoSteps();
    // The click goes to the viewport, because in a scrolling text editor that is the child widget
    // which receives the mouse.
    QTest::mouseClick(notes->viewport(), Qt::LeftButton);
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(undoSteps(), before) << "in and out without typing";
    QTest::mouseClick(notes->viewport(), Qt::LeftButton);
    QTest::keyClicks(notes, "  Cue the band ");
    // In this editor Return adds a line and does not commit. The text stays pending until the
    // click elsewhere, and is then stored as typed, with its outer spaces and the new line at the
    // end.
    QTest::keyClick(notes, Qt::Key_Return);
    EXPECT_TRUE(model->hasPendingEdit());
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(stored(video.id).notes, "  Cue the band \n");
    EXPECT_EQ(undoSteps(), before + 1);
}

// Notes open in the tab, an undo takes them back, and leaving the untouched editor must not
// write the older text over the undone one.
TEST_F(InspectorViewTest, NotesLeftAfterAnUndoKeepTheUndoneText) {
    // Gives the undo below a step to take back: the note goes from empty to "Old note", and the
    // undo makes it empty again.
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue noted = stored(video.id);
        noted.notes = "Old note";
        return noted;
    }())));
    select(video);
    model->setInspectorTab(InspectorTab::notes);
    QApplication::processEvents();
    auto* notes = view->content()->findChild<QPlainTextEdit*>();
    ASSERT_NE(notes, nullptr);
    QTest::mouseClick(notes->viewport(), Qt::LeftButton);
    // The editor has focus but nothing was typed, so there is no draft to protect and the undone
    // text has to win.
    model->undo();
    QTest::mouseClick(elsewhere, Qt::LeftButton);
    EXPECT_EQ(stored(video.id).notes, "");
}

TEST_F(InspectorViewTest, TimingTabStoresFollowWaitAndEnabled) {
    select(slides);
    model->setInspectorTab(InspectorTab::timing);
    QApplication::processEvents();
    auto* starts = segmentedWith("Starts");
    ASSERT_NE(starts, nullptr);
    QTest::mouseClick(starts, Qt::LeftButton, {}, starts->optionRect(1).center());
    EXPECT_EQ(stored(slides.id).follow, Follow::withPrevious);
    auto* wait = view->findChildren<QRVNLive::SecondsField*>().front();
    // A wait below zero is not refused with a message, as a zero length is; it is stored as 0.
    typeInto(wait->field()->lineEdit(), "-5");
    QTest::keyClick(wait->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(stored(slides.id).preWait, 0);
    auto* enabled = view->content()->findChild<QRVNLive::HouseToggle*>();
    ASSERT_NE(enabled, nullptr);
    QTest::mouseClick(enabled, Qt::LeftButton);
    EXPECT_FALSE(stored(slides.id).isEnabled);
    // The toggle has no child widgets, so a click anywhere on it reaches the toggle itself.
    EXPECT_TRUE(enabled->findChildren<QWidget*>().empty());
    EXPECT_FALSE(enabled->isOn());
}

TEST_F(InspectorViewTest, VideoEditsApplyTheTrimRulesAndTheLoopToggles) {
    select(video);
    auto fields = view->findChildren<QRVNLive::SecondsField*>();
    QRVNLive::SecondsField* startsAt = nullptr;
    QRVNLive::SecondsField* endsAt = nullptr;
    for (auto* field : fields) {
        // The two trim fields are told apart by their accessible names, so the test does not
        // depend on their order in the editor.
        if (field->accessibleName() == "Starts at") startsAt = field;
        if (field->accessibleName() == "Ends at") endsAt = field;
    }
    ASSERT_TRUE(startsAt && endsAt);
    // A start that is too late is pulled back to the last one allowed, here from 45 to 29.9, and
    // is not refused.
    typeInto(startsAt->field()->lineEdit(), "45");
    QTest::keyClick(startsAt->field()->lineEdit(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(storedPayload<CueKind::Case::video>(video.id).inPoint, 29.9);
    typeInto(startsAt->field()->lineEdit(), "10");
    QTest::keyClick(startsAt->field()->lineEdit(), Qt::Key_Return);
    // The end follows another rule than the start. An end of 31 is not pulled back but stored as
    // no end at all, and the field empties to show it.
    typeInto(endsAt->field()->lineEdit(), "31");
    QTest::keyClick(endsAt->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(storedPayload<CueKind::Case::video>(video.id).outPoint, std::nullopt);
    EXPECT_EQ(endsAt->field()->lineEdit()->text(), "");
    QRVNLive::HouseToggle* crossfade = nullptr;
    for (auto* toggle : view->findChildren<QRVNLive::HouseToggle*>()) {
        if (toggle->text() == "Crossfade the loop") crossfade = toggle;
    }
    ASSERT_NE(crossfade, nullptr);
    EXPECT_FALSE(crossfade->isEnabled());
}

TEST_F(InspectorViewTest, PlaylistRowsMoveAndRemoveTheirOwnEntry) {
    select(playlist);
    const auto before = storedPayload<CueKind::Case::playlist>(playlist.id).mediaIDs;
    QToolButton* earlier = nullptr;
    for (auto* button : view->content()->findChildren<QToolButton*>()) {
        // Asking for an enabled button picks the first row that can move up. The order checked
        // below shows that this is the second song: from [0, 1, 2] the list becomes [1, 0, 2].
        if (button->accessibleName() == "Play this song earlier" && button->isEnabled()) {
            earlier = button;
            break;
        }
    }
    ASSERT_NE(earlier, nullptr);
    QTest::mouseClick(earlier, Qt::LeftButton);
    const auto after = storedPayload<CueKind::Case::playlist>(playlist.id).mediaIDs;
    EXPECT_EQ(after, (std::vector<UUID>{before[1], before[0], before[2]}));
    // Widgets released with deleteLater stay in the tree until this event is handled, and a plain
    // processEvents does not handle it. Without the flush, the search could count old rows beside
    // the new ones.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto removes = view->content()->findChildren<QRVNLive::IconButton*>();
    ASSERT_EQ(removes.size(), 3u) << "the rows follow the stored order";
    // The third button belongs to the third row as now drawn. Removing it leaves [1, 0] in the
    // original numbering, which shows that each button acts on its own entry after a move.
    QTest::mouseClick(removes[2], Qt::LeftButton);
    EXPECT_EQ(storedPayload<CueKind::Case::playlist>(playlist.id).mediaIDs, (std::vector<UUID>{before[1], before[0]}));
}

// A long song name in the playlist ends in "…" where it is cut at the row's edge, and the row's
// length and buttons keep their places.
TEST_F(InspectorViewTest, ALongSongNameIsCutWithAnEllipsisAndTheRowKeepsItsButtons) {
    const std::string longName =
        "Walk-in music, the extended orchestral version with the choir and the long fade at the very end of it";
    // A copy of the item under its old id, so updateMedia renames the song in place and the
    // playlist still refers to it.
    MediaItem renamed = *model->currentShow()->media(longSoundID);
    renamed.name = longName;
    ASSERT_TRUE(model->edit(ShowEdit::updateMedia(renamed)));
    select(playlist);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // As drawn: the name ends in "…" where it is cut.
    const QString wholeName = QString::fromStdString(longName);
    const QStringList drawn = QRVNLive::Testing::paintedTexts(*view);
    EXPECT_FALSE(drawn.contains(wholeName)) << drawn.join(" | ").toStdString();
    EXPECT_TRUE(std::ranges::any_of(drawn, [&](const QString& text) {
        // The ellipsis is one character, so chopping one leaves just the part of the name that was
        // drawn. The size check rules out a lone "…": its remainder is empty, and every text
        // starts with an empty one.
        return text.size() > 1 && text.endsWith(QChar(0x2026)) && wholeName.startsWith(text.chopped(1));
    })) << drawn.join(" | ").toStdString();
    QRVNLive::TextLine* cut = nullptr;
    QRVNLive::TextLine* whole = nullptr;
    for (auto* line : view->content()->findChildren<QRVNLive::TextLine*>(QStringLiteral("songName"))) {
        // text() keeps the full name even when the line is cut; shownLines() gives what fits. The
        // two are compared below.
        if (line->text() == QString::fromStdString(longName)) cut = line;
        if (line->text() == QStringLiteral("Chime")) whole = line;
    }
    ASSERT_TRUE(cut && whole);
    ASSERT_EQ(cut->shownLines().size(), 1);
    const QString shown = cut->shownLines().front();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(QString::fromStdString(longName).startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_EQ(cut->toolTip(), QString::fromStdString(longName)) << "the whole name reads in its tip";
    EXPECT_EQ(whole->shownLines(), QStringList{QStringLiteral("Chime")}) << "a short name reads whole";
    // The cut row's remove button stands inside the row, in sight.
    QWidget* row = cut->parentWidget();
    auto* remove = row->findChild<QRVNLive::IconButton*>();
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisibleTo(view));
    EXPECT_LE(remove->geometry().right(), row->width());
    // The row could itself be wider than the view, in which case the check against the row would
    // pass with the button out of sight. Mapping the button's right edge into the view covers
    // that.
    EXPECT_LE(remove->mapTo(view, QPoint(remove->width(), 0)).x(), view->width()) << "the button is in sight";
    // The name must end before the button begins, so a long name gives way to the button and does
    // not run under it.
    EXPECT_LE(cut->geometry().right(), remove->geometry().left());
    QRVNLive::Testing::captureForReview(*view, QSizeF(560, 460), QStringLiteral("inspector-playlist-long-song"));
}

TEST_F(InspectorViewTest, ChoosingCountToATimeAtTwentyToMidnightAimsAtTomorrowsMidnight) {
    // The clock is set before the timer kind is chosen, as the time offered depends on the current
    // one.
    setLocalTime(23, 40);
    select(timer);
    auto* kind = segmentedWith("Timer");
    ASSERT_NE(kind, nullptr);
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->optionRect(1).center());
    // Midnight is stored as 0 and has to read as 12:00 in the first half of the day: hour 0 shows
    // as 12, and the first meridiem option is selected. Today's midnight has already passed at
    // 23:40, hence the hint about the day.
    EXPECT_EQ(storedPayload<CueKind::Case::timer>(timer.id).mode, TimerMode::countTo(0));
    auto* clock = view->content()->findChild<QRVNLive::TimeOfDayField*>();
    ASSERT_NE(clock, nullptr);
    EXPECT_TRUE(clock->isVisibleTo(view));
    EXPECT_EQ(clock->hourBox()->field()->lineEdit()->text(), "12");
    EXPECT_EQ(clock->minuteBox()->field()->lineEdit()->text(), "00");
    EXPECT_TRUE(clock->meridiem()->isSelected(0));
    EXPECT_EQ(clock->dayHint(), "tomorrow");
    // Back to a countdown: ten minutes again, whatever ran before.
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->optionRect(0).center());
    EXPECT_EQ(storedPayload<CueKind::Case::timer>(timer.id).mode, TimerMode::countdown(600));
    const auto before = undoSteps();
    // The choice applies its default of 600 seconds again. That equals what is stored, so no undo
    // step is added.
    QTest::mouseClick(kind, Qt::LeftButton, {}, kind->optionRect(0).center());
    EXPECT_EQ(undoSteps(), before) << "the same default again is no change";
}

TEST_F(InspectorViewTest, ASongLinkIsRefusedWithASentenceAndAPlaylistLinkStoredInItsSpotifyForm) {
    select(spotifyList);
    auto* link = lineShowing("spotify:playlist:abc123");
    // A track link is well formed but of the wrong kind for this cue. The stored reference stays,
    // and the status says what to paste.
    typeInto(link, "https://open.spotify.com/track/6rqhFgbbKwnb9MLmUQDhG6");
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(storedPayload<CueKind::Case::spotifyPlaylist>(spotifyList.id).reference, "spotify:playlist:abc123");
    EXPECT_EQ(model->status(), "Paste a Spotify playlist or album link, rather than a song.");
    // The web address becomes the short form: the kind and the id are taken from the path, and the
    // part after the question mark is dropped. The field then shows the stored form, not what was
    // typed.
    typeInto(link, "https://open.spotify.com/album/4aawyAB9vmqN3uQ7FjRGTy?si=x");
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(storedPayload<CueKind::Case::spotifyPlaylist>(spotifyList.id).reference, "spotify:album:4aawyAB9vmqN3uQ7FjRGTy");
    EXPECT_EQ(link->text(), "spotify:album:4aawyAB9vmqN3uQ7FjRGTy");
}

TEST_F(InspectorViewTest, ReleasingTheLevelWhileTheCuePlaysSendsTheFinalLevelAndStoresIt) {
    select(spotifyList);
    // The cue has to be playing for the level to go out to the music application; without this
    // line nothing would be sent.
    run(spotifyList);
    auto* slider = view->content()->findChild<QRVNLive::LevelSlider*>();
    ASSERT_NE(slider, nullptr);
    const QRectF track = slider->trackRect();
    // Levels are measured along the track, which need not fill the widget. Rounding to whole
    // pixels is why the stored level is checked to within 1.
    auto at = [&](double level) { return QPoint(static_cast<int>(std::lround(track.left() + track.width() * level)), slider->height() / 2); };
    QTest::mousePress(slider, Qt::LeftButton, {}, at(0.8));
    QTest::mouseMove(slider, at(0.5));
    QTest::mouseMove(slider, at(0.3));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(0.3));
    // Virtual time moves only when the test moves it. Running it on gives sends that wait for time
    // the chance to go out before the list is read.
    time.runUntilIdle();
    time.advance(0.2);
    ASSERT_FALSE(music->sent.empty());
    const std::int64_t stored = storedPayload<CueKind::Case::spotifyPlaylist>(spotifyList.id).level;
    EXPECT_NEAR(static_cast<double>(stored), 30, 1);
    // The drag may send levels on its way, but the last one sent must equal the stored one
    // exactly. Otherwise the sound in the room and the show would disagree.
    EXPECT_EQ(music->sent.back().second, stored) << "the room ends at the stored level";
}

TEST(NumberBoxTest, ArrowsStepFromTheStoredValueAndAreConsumed) {
    QRVNSupport::VirtualTime time;
    QRVNLive::AppModelServices services{time, time.wallClock(), std::make_shared<QRVNSupport::InMemoryPreferencesStore>()};
    auto model = std::make_shared<QRVNLive::AppModel>(std::move(services));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<std::int64_t> commits;
    // The callback only records and never hands a new value back to the box, so the box's stored
    // value stays 59 through both arrow presses.
    auto* box = new QRVNLive::NumberBox(*model, 59, {0, 59}, 2, 52, [&](std::int64_t v) { commits.push_back(v); });
    layout->addWidget(box);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* edit = box->field()->lineEdit();
    QTest::mouseClick(edit, Qt::LeftButton);
    // The cursor is put in the middle of the text, so a key that moved it or reset it would show
    // in the check below.
    edit->setCursorPosition(1);
    QTest::keyClick(edit, Qt::Key_Up);
    QTest::keyClick(edit, Qt::Key_Down);
    // Up from 59 is held at the top of the range and reports 59; it does not wrap to 0. Down
    // starts from the stored 59 again and reports 58.
    EXPECT_EQ(commits, (std::vector<std::int64_t>{59, 58}));
    EXPECT_EQ(edit->cursorPosition(), 1);
    edit->selectAll();
    // A typed value above the range is held to its top in the same way: 75 is committed as 59.
    QTest::keyClicks(edit, "75");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(commits.back(), 59);
}

TEST(LevelSliderTest, PressDragAndReleaseCommitOnce) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    std::vector<double> live;
    std::vector<double> commits;
    // The first callback hears the level during the drag, the second only the final one. Keeping
    // them apart lets the test ask for several live values but a single commit.
    auto* slider = new QRVNLive::LevelSlider(0.5, [&](double v) { live.push_back(v); }, [&](double v) { commits.push_back(v); });
    layout->addWidget(slider);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRectF track = slider->trackRect();
    auto at = [&](double level) { return QPoint(static_cast<int>(track.left() + track.width() * level), slider->height() / 2); };
    QTest::mousePress(slider, Qt::LeftButton, {}, at(0.5));
    QTest::mouseMove(slider, at(0.6));
    QTest::mouseMove(slider, at(0.8));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, at(0.8));
    EXPECT_GE(live.size(), 2u);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_NEAR(commits[0], 0.8, 0.01);
    // A value set from code moves the slider's draft but commits nothing, so a level coming from
    // the model is not written back to it.
    slider->setValue(0.3);
    EXPECT_EQ(slider->drag().draft(), 0.3);
    EXPECT_EQ(commits.size(), 1u);
}

// MARK: countdown look

TEST_F(InspectorViewTest, TheCountdownLookStoresEachClickAndFollowsTheStoredLook) {
    using QRVNLiveModel::BuiltInBackdrop;
    using QRVNLiveModel::CountdownBackdrop;
    using QRVNLiveModel::CountdownLayout;
    using QRVNLiveModel::CountdownLook;
    constexpr auto T = CueKind::Case::timer;
    select(timer);
    auto* look = view->content()->findChild<QRVNLive::CountdownLookEditor*>();
    ASSERT_NE(look, nullptr);
    // isVisibleTo asks whether the row would show along with the view, so it tells a hidden row
    // from one that is merely scrolled out of sight.
    EXPECT_TRUE(look->layoutRow()->isVisibleTo(view));
    EXPECT_FALSE(look->logoRow()->isVisibleTo(view)) << "the default look is the corner box";
    ASSERT_EQ(look->swatches().size(), 13u);
    EXPECT_TRUE(look->swatches()[0]->isSelected()) << "no look reads as no background";

    // The default chosen again is still a change: the cue had no look.
    auto* layout = segmentedWith("On the audience screen");
    ASSERT_NE(layout, nullptr);
    QTest::mouseClick(layout, Qt::LeftButton, {}, layout->optionRect(0).center());
    // Compares the optional itself and not the effective look, since a cue without a look and one
    // with the default look would give the same effective look.
    EXPECT_EQ(storedPayload<T>(timer.id).look, std::optional<CountdownLook>(CountdownLook()));

    QRVNLive::LookSwatch* ocean = look->swatches()[12];
    EXPECT_EQ(ocean->toolTip(), "Ocean \u2014 a slow built-in moving background");
    QTest::mouseClick(ocean, Qt::LeftButton);
    EXPECT_EQ(storedPayload<T>(timer.id).effectiveLook().backdrop, CountdownBackdrop::builtIn(BuiltInBackdrop::ocean));
    // Goes through all the swatches, to show that choosing one also unmarks the one before it.
    for (std::size_t i = 0; i < look->swatches().size(); ++i) {
        EXPECT_EQ(look->swatches()[i]->isSelected(), i == 12) << i;
    }
    EXPECT_FALSE(look->mediaMenu()->isHighlighted());
    const auto steps = undoSteps();
    QTest::mouseClick(ocean, Qt::LeftButton);
    EXPECT_EQ(undoSteps(), steps) << "the chosen swatch again hands back an equal look";

    // A video as background: the menu reads its name in the highlight, no swatch is marked.
    std::unique_ptr<QMenu> media(look->mediaMenu()->makeMenu());
    ASSERT_EQ(media->actions().size(), 2);
    EXPECT_EQ(media->actions()[0]->text(), "Opener");
    media->actions()[0]->trigger();
    EXPECT_EQ(storedPayload<T>(timer.id).effectiveLook().backdrop, CountdownBackdrop::media(videoID));
    EXPECT_EQ(look->mediaMenu()->text(), "Opener");
    EXPECT_TRUE(look->mediaMenu()->isHighlighted());
    for (auto* swatch : look->swatches()) {
        EXPECT_FALSE(swatch->isSelected());
    }

    // Full screen shows the logo row; corner hides it and keeps the logo.
    QTest::mouseClick(layout, Qt::LeftButton, {}, layout->optionRect(1).center());
    ASSERT_TRUE(look->logoRow()->isVisibleTo(view));
    std::unique_ptr<QMenu> logos(look->logoMenu()->makeMenu());
    ASSERT_EQ(logos->actions().size(), 2) << "No logo and the one image";
    logos->actions()[1]->trigger();
    EXPECT_EQ(look->logoMenu()->text(), "Logo");
    QTest::mouseClick(layout, Qt::LeftButton, {}, layout->optionRect(0).center());
    EXPECT_FALSE(look->logoRow()->isVisibleTo(view));
    // The whole look is compared: the layout is back to the corner, while the background and the
    // logo chosen in full screen are still there. Switching back to full screen therefore shows
    // the same logo.
    EXPECT_EQ(storedPayload<T>(timer.id).look, std::optional<CountdownLook>(CountdownLook(CountdownLayout::corner, CountdownBackdrop::media(videoID), imageID)));
    QTest::mouseClick(layout, Qt::LeftButton, {}, layout->optionRect(1).center());
    EXPECT_TRUE(look->logoRow()->isVisibleTo(view));
    EXPECT_EQ(look->logoMenu()->text(), "Logo");
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-countdown-look"));

    // Hiding from the audience hides the rows and keeps the look.
    auto audience = view->content()->findChildren<QRVNLive::HouseToggle*>();
    auto* toAudience = *std::find_if(audience.begin(), audience.end(), [](auto* t) { return t->text() == "Show to the audience"; });
    QTest::mouseClick(toAudience, Qt::LeftButton);
    EXPECT_FALSE(storedPayload<T>(timer.id).showOnAudience);
    EXPECT_FALSE(look->layoutRow()->isVisibleTo(view));
    EXPECT_FALSE(look->backgroundRow()->isVisibleTo(view));
    EXPECT_FALSE(look->logoRow()->isVisibleTo(view));
    EXPECT_TRUE(storedPayload<T>(timer.id).look.has_value());
}

// MARK: song

TEST_F(InspectorViewTest, ASongCueTakesOnlySongLinksAndStoresItsTimesAndLevel) {
    constexpr auto S = CueKind::Case::spotifyTrack;
    using QRVNLiveModel::StreamTrackCue;
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        // Turns the playlist cue of the show into a song cue. Its id stays the same, which is why
        // spotifyList.id is used to read it throughout.
        Cue song = stored(spotifyList.id);
        song.name = "Yellow";
        song.kind = CueKind::spotifyTrack(StreamTrackCue("spotify:track:6rqhFgbbKwnb9MLmUQDhG6", "Yellow", "Coldplay", 0, 0, std::nullopt, 0, 80));
        return song;
    }())));
    select(spotifyList);
    auto* link = lineShowing("spotify:track:6rqhFgbbKwnb9MLmUQDhG6");
    ASSERT_NE(link, nullptr);
    typeInto(link, "https://open.spotify.com/album/4aawyAB9vmqN3uQ7FjRGTy");
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(storedPayload<S>(spotifyList.id).reference, "spotify:track:6rqhFgbbKwnb9MLmUQDhG6");
    EXPECT_EQ(model->status(), "Paste a Spotify song link, rather than an album or playlist.");

    const auto steps = undoSteps();
    // A link is trimmed before it is compared, unlike message text, so the spaces make no
    // difference and no undo step is added.
    typeInto(link, "  spotify:track:6rqhFgbbKwnb9MLmUQDhG6  ");
    QTest::keyClick(link, Qt::Key_Return);
    EXPECT_EQ(undoSteps(), steps) << "the song the cue already has changes nothing";

    typeInto(link, "https://open.spotify.com/track/1mea3bSkSGXuIRvnydlB5b");
    QTest::keyClick(link, Qt::Key_Return);
    // The cue carried the name of its old song. A link holds only an id and no title, so the new
    // song's cue is called "Song" until something names it.
    EXPECT_EQ(stored(spotifyList.id).name, "Song");
    EXPECT_EQ(storedPayload<S>(spotifyList.id).reference, "spotify:track:1mea3bSkSGXuIRvnydlB5b");
    EXPECT_EQ(storedPayload<S>(spotifyList.id).level, 80) << "the level stays";

    const struct {
        const char* field;
        // The values cover the ways a time can be read: below zero becomes 0, plain numbers are
        // seconds, and 2:30 is 2 × 60 + 30 = 150.
        const char* typed;
    } entries[] = {{"Starts at", "-5"}, {"Fade in", "4"}, {"Plays for", "2:30"}, {"Fade out", "6"}};
    for (const auto& e : entries) {
        QLineEdit* edit = nullptr;
        // The field is looked up afresh on each pass, so no pointer is carried over from before
        // the last commit.
        for (auto* field : view->content()->findChildren<QRVNLive::SecondsField*>()) {
            if (field->accessibleName() == e.field) {
                edit = field->field()->lineEdit();
            }
        }
        ASSERT_NE(edit, nullptr) << e.field;
        typeInto(edit, e.typed);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    StreamTrackCue p = storedPayload<S>(spotifyList.id);
    EXPECT_EQ(p.startAt, 0) << "a start below 0 stores 0";
    EXPECT_EQ(p.fadeIn, 4);
    EXPECT_EQ(p.playFor, std::optional<double>(150));
    EXPECT_EQ(p.fadeOut, 6);

    // A length of 0 is refused with its sentence; an emptied one plays the whole song.
    QRVNLive::SecondsField* playFor = nullptr;
    for (auto* field : view->content()->findChildren<QRVNLive::SecondsField*>()) {
        if (field->accessibleName() == "Plays for") {
            playFor = field;
        }
    }
    typeInto(playFor->field()->lineEdit(), "0");
    QTest::keyClick(playFor->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(storedPayload<S>(spotifyList.id).playFor, std::optional<double>(150));
    EXPECT_EQ(model->status(), "A length must be more than 0 seconds.");
    typeInto(playFor->field()->lineEdit(), "");
    // Typing an empty text sends no keys and leaves the old one selected. This key is what really
    // empties the field before Return commits it.
    QTest::keyClick(playFor->field()->lineEdit(), Qt::Key_Backspace);
    QTest::keyClick(playFor->field()->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(storedPayload<S>(spotifyList.id).playFor, std::nullopt);

    // Not playing: the drag sends nothing to the application, the release stores the level.
    auto* level = view->content()->findChild<QRVNLive::LevelSlider*>();
    ASSERT_NE(level, nullptr);
    const QRectF track = level->trackRect();
    // An eighth of the track is a level of 12.5, which comes out near 13 as a whole number. Press
    // and release at one spot, with no move between, are enough to store it.
    QTest::mousePress(level, Qt::LeftButton, {}, QPointF(track.left() + track.width() * 0.125, track.center().y()).toPoint());
    QTest::mouseRelease(level, Qt::LeftButton, {}, QPointF(track.left() + track.width() * 0.125, track.center().y()).toPoint());
    EXPECT_TRUE(music->sent.empty());
    EXPECT_NEAR(static_cast<double>(storedPayload<S>(spotifyList.id).level), 13, 1);
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-main-spotify-song"));
}

// MARK: pictures for review

TEST_F(InspectorViewTest, PicturesOfEveryEditorAndTab) {
    const struct {
        const char* name;
        Cue cue;
    } kinds[] = {{"video", video},   {"sound", sound},     {"slides", slides}, {"image", image},
                 {"message", message}, {"graphic", graphic}, {"clear", clear},   {"timer", timer}, {"playlist", playlist}, {"spotify-playlist", spotifyList}};
    for (const auto& k : kinds) {
        select(k.cue);
        // Nothing is asserted about the picture; the loop only saves one for each kind of cue,
        // under a name made from the table.
        QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-main-%1").arg(k.name));
    }
    select(video);
    // The main tab is left out, as the loop above has already pictured it for the video.
    for (InspectorTab tab : {InspectorTab::position, InspectorTab::outputs, InspectorTab::timing, InspectorTab::notes}) {
        model->setInspectorTab(tab);
        QApplication::processEvents();
        QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460),
                                            QStringLiteral("inspector-tab-%1").arg(QString::fromUtf8(QRVNLive::InspectorTabs::rawValue(tab).data())));
    }
    model->setInspectorTab(InspectorTab::main);
    ASSERT_TRUE(model->edit(ShowEdit::updateCue([&] {
        Cue odd = stored(video.id);
        odd.name = "A very long name for an opening video that runs across the whole width of the inspector and more";
        // A random id matches no media in the show, so the picture has a missing file and an
        // overlong name together.
        odd.kind.get<CueKind::Case::video>()->mediaID = UUID::random();
        return odd;
    }())));
    // The lock is set after the edit has been made and checked, so the picture shows the odd cue
    // in the locked state.
    model->setLocked(true);
    QApplication::processEvents();
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 460), QStringLiteral("inspector-long-missing-showmode"));
    model->setSelectedCueID(std::nullopt);
    QApplication::processEvents();
    QRVNLive::Testing::captureForReview(*view, QSizeF(760, 300), QStringLiteral("inspector-empty"));
}

} // namespace
