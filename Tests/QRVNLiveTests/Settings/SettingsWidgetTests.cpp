// The Settings window and its pages on the offscreen platform, driven with QTest over the app
// model on virtual time, and their pictures for review.

#include "Settings/SettingsFixture.hpp"

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Controls/WebLink.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Settings/AgentSettingsView.hpp"
#include "QRVNLive/Settings/HoldingEditor.hpp"
#include "QRVNLive/Settings/MIDISettingsView.hpp"
#include "QRVNLive/Settings/PreferencesView.hpp"
#include "QRVNLive/Settings/ReadyView.hpp"
#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLive/Settings/SettingsPages.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Settings/SettingsWindow.hpp"
#include "QRVNLive/Settings/SoundSettingsContent.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNTestSupport/ChildProcess.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace SettingsTesting;
using QRVNLive::Testing::distinctLefts;
using QRVNLive::Testing::expectInsideViewport;
using QRVNLive::Testing::letLayoutsSettle;
using QRVNLive::SettingsPage;
using QRVNLive::SettingsWindow;
using QRVNLiveModel::MIDIAction;
using QRVNLiveModel::MIDIMessage;
using QRVNLiveModel::ReadyFix;
using QRVNLiveModel::ReadyGroup;
using QRVNLiveModel::ReadyItem;
using QRVNLiveModel::ReadyStatus;

namespace {

// A top-level window holding one view, as the Settings window or a sheet holds it.
QWidget* host(QWidget* view, QSize size = {980, 640}) {
    // The window has no parent, so it belongs to the caller. The view becomes its child, and
    // deleting the window deletes the view with it. Tests that hold the result in a unique_ptr
    // rely on this and never delete the view themselves.
    auto* window = new QWidget;
    QRVNLive::setTreeMood(*window, QRVNLive::Mood::monolith);
    auto* layout = new QVBoxLayout(window);
    // Qt's default margins would inset the view. Without them the view covers the whole window,
    // which lets a test compare its geometry with the frame it asked for, point for point.
    layout->setContentsMargins(0, 0, 0, 0);
    view->setParent(window);
    layout->addWidget(view);
    // The size is set before anyone shows the window, so the first layout already runs at the
    // width a test asked for.
    window->resize(size);
    return window;
}

template <class T> T* findNamed(QWidget& root, const QString& accessibleName) {
    for (auto* widget : root.findChildren<T*>()) {
        if (widget->accessibleName() == accessibleName && !widget->isHidden()) {
            return widget;
        }
    }
    ADD_FAILURE() << "nothing named " << accessibleName.toStdString();
    return nullptr;
}

// Gathers what a reader of the page could see. isVisibleTo asks whether a widget would show if
// root did, so the texts of hidden widgets are left out and root itself need not be on screen. The
// two kinds of widget are appended one after the other, so the result is not in screen order and
// the tests only ask whether it contains a sentence.
QStringList texts(QWidget& root) {
    QStringList result;
    for (auto* text : root.findChildren<QRVNLive::SettingsText*>()) {
        if (text->isVisibleTo(&root)) {
            result << text->text();
        }
    }
    for (auto* line : root.findChildren<QRVNLive::TextLine*>()) {
        if (line->isVisibleTo(&root)) {
            result << line->text();
        }
    }
    return result;
}

class SettingsWindowTest : public SettingsTest {
protected:
    // Builds the settings over the fixture's model, puts them in a host window and turns the event
    // loop once so the first page is laid out. A page request already waiting in the model wins
    // over start. After this call settings is a child of window, so neither pointer may be used
    // once the window is deleted.
    SettingsWindow* open(std::optional<SettingsPage> start = SettingsPage::general) {
        settings = new SettingsWindow(*model, nullptr, start);
        window = host(settings);
        window->show();
        QApplication::processEvents();
        return settings;
    }
    QString pageName() const { return settings->page()->objectName(); }

    SettingsWindow* settings = nullptr;
    QWidget* window = nullptr;
};

// Takes the links the application hands to the desktop, so no browser starts.
class OpenedLinks final : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name through the meta-object, so "open" must stay a slot
    // of that name taking a QUrl. Only https is taken over; a link of another scheme would still
    // go to the desktop.
    OpenedLinks() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The handler is registered for the whole process, not for one test, so it is taken back
    // before the object it points at is gone.
    ~OpenedLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

// The About page's NDI® link is a 14-point medium link, not a button face, and opens the vendor's
// site.
TEST_F(SettingsWindowTest, TheAboutPagesNDILinkIsAFourteenPointMediumLinkThatOpensTheVendorsSite) {
    // Must exist before the click and outlive it, since the handler is in place only for this
    // object's lifetime.
    OpenedLinks links;
    open(SettingsPage::about);
    auto* link = settings->page()->findChild<QRVNLive::WebLink*>(QStringLiteral("ndiLink"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->title(), QStringLiteral("NDI\u00AE"));
    EXPECT_EQ(link->accessibleName(), QStringLiteral("NDI\u00AE"));
    EXPECT_EQ(link->font().pixelSize(), 14);
    EXPECT_EQ(link->font().weight(), QFont::Medium);
    // The colour is looked for as its "#rrggbb" name inside the link's own markup, so this checks
    // the colour the text is drawn with and not merely the widget's palette.
    EXPECT_TRUE(link->text().contains(QRVNLive::treePalette(link).bright.name())) << "drawn in the mood's link colour";
    EXPECT_TRUE(link->isVisible());
    QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
    // Comparing the whole list also proves that one click opens the site once.
    EXPECT_EQ(links.opened, QList<QUrl>{QUrl(QStringLiteral("https://ndi.video/"))});
}

TEST_F(SettingsWindowTest, WithoutAShowGeneralShowsItsNoShowViewAndAppPagesWork) {
    open();
    EXPECT_TRUE(static_cast<QAbstractButton*>(settings->row(SettingsPage::general))->isChecked());
    EXPECT_TRUE(texts(*settings->page()).contains("GENERAL"));
    // The sentence is made from the page's name in lower case: "use general" here, and "use sound"
    // when the Sound page is open without a show.
    EXPECT_TRUE(texts(*settings->page()).contains(
        "Open or create a show to use general. These settings belong to each show."));
    EXPECT_TRUE(texts(*settings).contains("No show open"));
    EXPECT_TRUE(texts(*settings).contains("App preferences remain available."));
    settings->select(SettingsPage::ready);
    EXPECT_TRUE(texts(*settings->page()).contains("READY CHECK"));
    settings->select(SettingsPage::agent);
    EXPECT_NE(qobject_cast<QRVNLive::AgentSettingsView*>(settings->page()), nullptr);
    // Clearing the selection does not leave an empty pane; the window falls back to the General
    // page.
    settings->select(std::nullopt);
    EXPECT_EQ(pageName(), "page-general");
}

TEST_F(SettingsWindowTest, PageRequestsAreTakenWhenOpeningWhileOpenAndAgain) {
    // The request is made before the window exists. It must beat the start page given to the
    // constructor, and taking it must clear it, or the next window to open would jump to the same
    // page.
    model->setSettingsRequest(SettingsPage::midi);
    open(SettingsPage::general);
    EXPECT_EQ(settings->selection(), SettingsPage::midi);
    EXPECT_EQ(model->settingsRequest(), std::nullopt);

    settings->select(SettingsPage::outputs);
    // Nothing turns the event loop between this call and the checks, so an open window has to take
    // the request within the call itself.
    model->setSettingsRequest(SettingsPage::agent);
    EXPECT_EQ(settings->selection(), SettingsPage::agent);
    EXPECT_EQ(model->settingsRequest(), std::nullopt);

    // Asking for the page already shown must still clear the request, but must not build the page
    // again: the pointer is compared because a new page would lose what the operator had typed or
    // scrolled to.
    QWidget* shown = settings->page();
    model->setSettingsRequest(SettingsPage::agent);
    EXPECT_EQ(model->settingsRequest(), std::nullopt);
    EXPECT_EQ(settings->page(), shown); // the same page stays
}

TEST_F(SettingsWindowTest, ArrowsMoveThroughTheSidebar) {
    open(SettingsPage::moods);
    settings->row(SettingsPage::moods)->setFocus();
    // The key goes straight to the row named here, so each press is sent to the row that should
    // hold the selection at that point: Down from Moods to Outputs, then Up from Outputs back to
    // Moods.
    QTest::keyClick(settings->row(SettingsPage::moods), Qt::Key_Down);
    EXPECT_EQ(settings->selection(), SettingsPage::outputs);
    QTest::keyClick(settings->row(SettingsPage::outputs), Qt::Key_Up);
    EXPECT_EQ(settings->selection(), SettingsPage::moods);
}

TEST_F(SettingsWindowTest, SwitchingPagesEmptiesTheHistorySearch) {
    openNamedShow();
    open(SettingsPage::history);
    auto* history = qobject_cast<QRVNLive::SettingsHistoryView*>(settings->page());
    ASSERT_NE(history, nullptr);
    history->search().setText("go");
    settings->select(SettingsPage::general);
    settings->select(SettingsPage::history);
    // The page is asked for again because the earlier pointer belongs to the page that was left.
    // An empty search shows that nothing typed there was carried over to this one.
    auto* fresh = qobject_cast<QRVNLive::SettingsHistoryView*>(settings->page());
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->search().text().isEmpty());
}

// The engine publishes many times a second while a show runs; what the operator selected on the
// History page stays selected, and copies.
TEST_F(SettingsWindowTest, HistoryRowsFollowTheEngineAndASelectionSurvivesItsPublishes) {
    using QRVNLiveModel::HistoryEntry;
    openNamedShow();
    // Every entry gets this one time, so the order on the page can come only from the entries'
    // place in the history and not from a sort by time.
    const auto at = time.wallClock().now();
    std::vector<HistoryEntry> history;
    // The history is kept oldest first and the page shows it newest first, so Cue 4, added last,
    // is expected at the top.
    for (int n = 1; n <= 4; ++n) {
        history.emplace_back(HistoryEntry::Kind::fired, "GO: Cue " + std::to_string(n), at);
    }
    QRVNLiveModel::EngineState state;
    state.history = history;
    engine().publish(state);
    open(SettingsPage::history);
    auto* page = qobject_cast<QRVNLive::SettingsHistoryView*>(settings->page());
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->shownTexts(), (QStringList{"GO: Cue 4", "GO: Cue 3", "GO: Cue 2", "GO: Cue 1"}));

    // The id is copied out now because the changes below erase from the front of the vector and
    // append to it. After the erase, index 1 is another entry, while the id still finds Cue 2.
    const auto cue2 = history[1].id;
    QLabel* selected = page->rowText(cue2);
    ASSERT_NE(selected, nullptr);
    selected->setFocus();
    // "GO: " takes the first four characters, so the selection starts at index 4 and covers the
    // five characters after it.
    selected->setSelection(4, 5); // "Cue 2"
    ASSERT_EQ(selected->selectedText(), "Cue 2");

    // One step of the sequence. The changes add up, because each is applied to the history the
    // step before it left, so the steps can't be reordered or run alone without new expected
    // lists.
    struct Publish {
        std::string name;
        std::function<void(std::vector<HistoryEntry>&)> change;
        QStringList shown;
    };
    const std::vector<Publish> publishes{
        {"a publish with the same history", [](auto&) {},
         {"GO: Cue 4", "GO: Cue 3", "GO: Cue 2", "GO: Cue 1"}},
        {"an entry arrives",
         [&](auto& h) { h.emplace_back(HistoryEntry::Kind::stopped, "Stopped Cue 4", at); },
         {"Stopped Cue 4", "GO: Cue 4", "GO: Cue 3", "GO: Cue 2", "GO: Cue 1"}},
        {"the oldest goes as two arrive",
         [&](auto& h) {
             // Takes out Cue 1, the oldest, from the front. Cue 2 becomes the oldest entry and
             // must stay, as its row holds the selection; the check after the loop confirms it is
             // now first in the history.
             h.erase(h.begin());
             h.emplace_back(HistoryEntry::Kind::warning, "Couldn't open the House output", at);
             h.emplace_back(HistoryEntry::Kind::fired, "GO: Cue 5", at);
         },
         {"GO: Cue 5", "Couldn't open the House output", "Stopped Cue 4", "GO: Cue 4", "GO: Cue 3", "GO: Cue 2"}},
    };
    for (const Publish& publish : publishes) {
        SCOPED_TRACE(publish.name);
        publish.change(history);
        state.history = history;
        // In the first step the history is unchanged, so the master level is the only difference
        // between that publish and the one before it.
        state.masterLevel = state.masterLevel == 1 ? 0.9 : 1; // every publish changes something
        engine().publish(state);
        // Widgets given to deleteLater are normally destroyed only when control returns to the
        // event loop. Sending those events here destroys any replaced row now, so a row that was
        // wrongly made anew can't linger and pass for the old one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(page->shownTexts(), publish.shown);
        // The selection lives in the label itself, so keeping it means keeping the same label. The
        // pointer is compared because a new row with the same text would look right and still have
        // lost the selection.
        EXPECT_EQ(page->rowText(cue2), selected)
            << "the selected row was made anew";
        EXPECT_EQ(selected->selectedText(), "Cue 2");
    }
    EXPECT_EQ(page->rowText(history.front().id)->text(), "GO: Cue 2");

    // Emptied first, so that the text found afterwards can only have come from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(selected, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Cue 2");

    // A search keeps only matching arrivals.
    page->search().setText("cue 6");
    // None of the rows so far holds "cue 6", and the page then shows one sentence in place of the
    // rows. The search ignores case, as the arrival "GO: Cue 6" matches it below.
    ASSERT_EQ(page->shownTexts(), QStringList{"No matching actions."});
    // Two entries arrive in one publish and only the first matches. The sentence must make way for
    // that row, and Cue 7 must stay out although it is just as new.
    history.emplace_back(HistoryEntry::Kind::fired, "GO: Cue 6", at);
    history.emplace_back(HistoryEntry::Kind::fired, "GO: Cue 7", at);
    state.history = history;
    engine().publish(state);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->shownTexts(), QStringList{"GO: Cue 6"});
}

// Arrivals leave what the operator scrolled to, the selected row with it, where it is, and go on
// top only once the list is back at its top.
TEST_F(SettingsWindowTest, ArrivalsLeaveAScrolledHistoryWhereItIs) {
    using QRVNLiveModel::HistoryEntry;
    openNamedShow();
    const auto at = time.wallClock().now();
    std::vector<HistoryEntry> history;
    // Sixty rows make the list much taller than its viewport, so there is room to scroll both
    // above and below the selected row.
    for (int n = 1; n <= 60; ++n) {
        history.emplace_back(HistoryEntry::Kind::fired, "GO: Cue " + std::to_string(n), at);
    }
    QRVNLiveModel::EngineState state;
    state.history = history;
    engine().publish(state);
    open(SettingsPage::history);
    letLayoutsSettle();
    auto* page = qobject_cast<QRVNLive::SettingsHistoryView*>(settings->page());
    ASSERT_NE(page, nullptr);
    auto* scroll = page->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 400) << "the list scrolls";
    // Index 29 is Cue 30. Newest first it has thirty rows above it, Cue 60 down to Cue 31, so it
    // stands near the middle of the list and must be scrolled to.
    const auto selectedID = history[29].id;
    QLabel* selected = page->rowText(selectedID);
    ASSERT_NE(selected, nullptr);
    scroll->ensureWidgetVisible(selected);
    letLayoutsSettle();
    ASSERT_GT(bar->value(), 0);
    selected->setFocus();
    selected->setSelection(4, 6); // "Cue 30"
    // Measured from the top of the viewport, not of the content. Rows added above push the
    // selected row down inside the content, so this value stays the same only if the scroll
    // position moves by as much.
    const auto onScreen = [&] { return selected->mapTo(scroll->viewport(), QPoint(0, 0)).y(); };
    const int before = onScreen();

    int n = 60;
    // Publishes count new cues, numbered on from n, and drops one old entry each time. New rows
    // thus go in above the selected row while one leaves below it. The layouts must settle before
    // anything is measured, or the position read would be the one from before the arrivals.
    const auto arrive = [&](int count) {
        for (int i = 0; i < count; ++i) {
            history.emplace_back(HistoryEntry::Kind::fired, "GO: Cue " + std::to_string(++n), at);
        }
        history.erase(history.begin()); // and the oldest goes
        state.history = history;
        state.masterLevel = state.masterLevel == 1 ? 0.9 : 1;
        engine().publish(state);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        letLayoutsSettle();
    };
    // One arrival brings Cue 61 and the next three bring Cue 62 to Cue 64. Both are measured
    // against the same starting position, so a small drift in each publish would add up and show.
    for (const int count : {1, 3}) {
        SCOPED_TRACE(count);
        arrive(count);
        EXPECT_EQ(page->rowText(selectedID), selected);
        EXPECT_EQ(selected->selectedText(), "Cue 30");
        EXPECT_EQ(onScreen(), before) << "the selected row stays where the operator left it";
    }
    // The arrivals are already in the list although the view did not move to them.
    EXPECT_EQ(page->shownTexts().front(), "GO: Cue 64");

    // At the top the newest shows as it arrives.
    bar->setValue(0);
    arrive(1);
    // The scroll position is held only for an operator who has scrolled away. At the top the value
    // stays 0, so the new row pushes the others down and is seen at once.
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(page->shownTexts().front(), "GO: Cue 65");
}

TEST_F(SettingsWindowTest, ReturnToShowClosesOnlyThisWindowThenRaisesTheMainWindow) {
    // The test never shows this widget, so finding it visible at the end proves that returnToShow
    // brought it up. The other window is shown beforehand and must be left alone.
    auto* main = new QWidget;
    main->setObjectName("main");
    auto* other = new QWidget;
    other->show();
    open();
    ASSERT_TRUE(window->isVisible());
    settings->returnToShow();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(other->isVisible());
    EXPECT_TRUE(main->isVisible());
}

TEST_F(SettingsWindowTest, FooterAndNoticeFollowTheShowAndShowMode) {
    open(SettingsPage::sound);
    EXPECT_TRUE(texts(*settings->page()).contains("SOUND"));
    openNamedShow("Gala", "Gala night");
    QApplication::processEvents();
    EXPECT_TRUE(texts(*settings).contains("Gala night"));
    EXPECT_TRUE(texts(*settings).contains("Show settings save with this show."));
    // Looked up only after the show has opened, from the page as it is then, because opening a
    // show replaces what the page displayed without one.
    auto* notice = settings->page()->findChild<QRVNLive::ShowSettingsNotice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->showsLock());
    // The event loop is turned after opening and after closing the show, but not here: the notice
    // has to change within the call that locks or unlocks the model.
    model->setLocked(true);
    EXPECT_TRUE(notice->showsLock());
    EXPECT_EQ(notice->text(), "Show Mode is on. Return to Edit in the main window to change show settings.");
    model->setLocked(false);
    ASSERT_TRUE(model->close());
    QApplication::processEvents();
    EXPECT_TRUE(texts(*settings).contains("No show open"));
    EXPECT_TRUE(texts(*settings->page()).contains(
        "Open or create a show to use sound. These settings belong to each show."));
}

// MARK: general

class GeneralPageTest : public SettingsTest {
protected:
    // The show is opened before the view is built, so the view starts with its fields and not with
    // the page for no show. The window must also be active before a test types, since the fields
    // commit on real focus and key events.
    void SetUp() override {
        SettingsTest::SetUp();
        openNamedShow();
        view = new QRVNLive::GeneralSettingsView(*model);
        window = host(view);
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    // Enters a value as an operator would: click into the field, select what is there, type over
    // it and press Return. Going through the keyboard, and not setText, is what makes the field
    // see an edit and commit it.
    void commit(const QString& text) {
        QLineEdit* edit = view->dissolveField().lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // With no characters to type, nothing would replace the selected text, so Delete is
        // pressed to empty the field.
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        }
        QTest::keyClick(edit, Qt::Key_Return);
    }
    QRVNLive::GeneralSettingsView* view = nullptr;
    QWidget* window = nullptr;
};

TEST_F(GeneralPageTest, ARefusedDissolveKeepsItsTextAndSentenceUntilReset) {
    commit("0.125");
    // The show keeps the exact value and only the field rounds it to two places, 0.125 to "0.13".
    // Reading the field back into the show would therefore change the number.
    EXPECT_EQ(model->currentShow()->slideDissolve, 0.125);
    EXPECT_EQ(view->dissolveField().lineEdit()->text(), "0.13");
    commit("abc");
    // A refused entry changes neither the show nor the typed text, so the operator can correct it
    // beside the sentence that explains it. Reset then clears the sentence and sets both to 0.15.
    EXPECT_EQ(model->currentShow()->slideDissolve, 0.125);
    EXPECT_EQ(view->refusal(), "Enter a time from 0 to 10 seconds.");
    EXPECT_EQ(view->dissolveField().lineEdit()->text(), "abc");
    QTest::mouseClick(&view->resetButton(), Qt::LeftButton);
    EXPECT_EQ(model->currentShow()->slideDissolve, 0.15);
    EXPECT_TRUE(view->refusal().isEmpty());
    EXPECT_EQ(view->dissolveField().lineEdit()->text(), "0.15");
    // The upper end of the range belongs to it: 10 is accepted, just as the refusal's "from 0 to
    // 10" says.
    commit("10");
    EXPECT_EQ(model->currentShow()->slideDissolve, 10.0);
}

TEST_F(GeneralPageTest, ShowModeDisablesTheSectionAndItsSafeSlideEditor) {
    auto* holding = view->findChild<QRVNLive::HoldingEditor*>();
    ASSERT_NE(holding, nullptr);
    EXPECT_TRUE(holding->isEnabled());
    model->setLocked(true);
    // Qt disables every child of a disabled widget, so one switch on the section reaches the slide
    // editor and the reset button. The notice explains the lock and must stay outside the section,
    // or it would be greyed out with it.
    EXPECT_FALSE(view->section().isEnabled());
    EXPECT_FALSE(holding->isEnabled());
    EXPECT_FALSE(view->resetButton().isEnabled());
    EXPECT_TRUE(view->findChild<QRVNLive::ShowSettingsNotice*>()->isEnabled());
}

TEST_F(GeneralPageTest, ALaterTitleKeepsAnImageChosenMeanwhile) {
    const auto image = QRVNLiveModel::MediaItem(UUID::random(), QRVNLiveModel::MediaKind::image, "Logo", "Media/logo.png",
                                                std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                std::nullopt);
    // The image is added to the show first, so the id set on the safe slide below names an item
    // the show has.
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(image)));
    auto* holding = view->findChild<QRVNLive::HoldingEditor*>();
    QLineEdit* title = holding->titleField().lineEdit();
    QTest::mouseClick(title, Qt::LeftButton);
    title->selectAll();
    QTest::keyClicks(title, "Back soon");
    // Typing alone does not change the show yet; the new title waits in the model as a pending
    // edit.
    ASSERT_TRUE(model->hasPendingEdit());
    // The image changes by another edit while the title waits.
    auto holdingNow = model->currentShow()->holding;
    // This edit starts from the show as it is, which still has the old title, and changes only the
    // image.
    holdingNow.mediaID = image.id;
    ASSERT_TRUE(model->edit(ShowEdit::setHolding(holdingNow)));
    // The waiting title must be applied to the safe slide as it is now. If it put back a copy
    // taken when the typing began, the title would be right and the image chosen in between would
    // be lost.
    model->runPendingEdit();
    EXPECT_EQ(model->currentShow()->holding.title, "Back soon");
    EXPECT_EQ(model->currentShow()->holding.mediaID, image.id);
    EXPECT_EQ(holding->imagePicker().face(), "LOGO");
    // A screen reader needs both parts: the name says which field this is and the value says what
    // is chosen. The picker draws only its face, so the name has to come from its accessible
    // interface.
    auto* imagePicker = QAccessible::queryAccessibleInterface(&holding->imagePicker());
    EXPECT_EQ(imagePicker->text(QAccessible::Name), "Safe slide image");
    EXPECT_EQ(imagePicker->text(QAccessible::Value), "LOGO");
}

// MARK: agent

TEST_F(SettingsTest, AgentCopiesFillTheClipboardAndCopiedStays) {
    auto* view = new QRVNLive::AgentSettingsView(*model);
    std::unique_ptr<QWidget> window(host(view));
    window->show();
    // The expected texts are built from the same path the application works out for itself, so the
    // test holds wherever the program is installed.
    const std::string path = QRVNLive::SettingsLogic::bridgePath();
    QTest::mouseClick(&view->copyInstructions(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QRVNLive::SettingsLogic::agentInstructions(path));
    EXPECT_EQ(view->copyInstructions().text(), "Copied");
    QTest::mouseClick(&view->copyCommand(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QRVNLive::SettingsLogic::claudeCommand(path));
    // Copying something else does not turn the first button back: "Copied" stays on it after the
    // clipboard has moved on to the command.
    EXPECT_EQ(view->copyInstructions().text(), "Copied");
    QTest::mouseClick(&view->copyEntry(), Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QRVNLive::SettingsLogic::configEntry(path));
    EXPECT_TRUE(path.ends_with("/quorvane-mcp"));
}

TEST_F(SettingsTest, AgentSwitchesWriteTheirKeysAtOnceAndTheStatusFollows) {
    auto* view = new QRVNLive::AgentSettingsView(*model);
    std::unique_ptr<QWidget> window(host(view));
    window->show();
    // The switch starts off, so the first click stores "true". The click further down stores
    // "false" and does not remove the key, so a choice to switch off differs from never having
    // chosen.
    QTest::mouseClick(&view->runSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults->value("live.agent.run"), "true");
    QTest::mouseClick(&view->editSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults->value("live.agent.edit"), "true");
    QTest::mouseClick(&view->runSwitch(), Qt::LeftButton);
    EXPECT_EQ(defaults->value("live.agent.run"), "false");
    EXPECT_EQ(view->statusLine(), "Waiting for an agent. It can always read the show.");
    // The line says whether anyone is connected, not how many: two connections still read "An
    // agent is connected." The error has a line of its own and does not replace the status.
    model->setAgentConnections(2);
    model->setAgentError(std::string("The agent socket couldn't be created."));
    EXPECT_EQ(view->statusLine(), "An agent is connected.");
    EXPECT_EQ(view->errorLine(), "The agent socket couldn't be created.");
}

// MARK: MIDI

class MIDIPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // MIDI is started before the page is built, and the test input is checked before any test
        // plays through it; without it the tests below would have nothing to send messages with.
        model->startMIDI();
        ASSERT_TRUE(input);
        view = new QRVNLive::MIDISettingsView(*model);
        window = host(view);
        window->show();
    }
    // Rows are counted from 0 and each stands for one action: row 0 is GO, row 1 Stop all and row
    // 3 pause and resume.
    QString trigger(std::size_t row) const { return view->row(row).trigger->text(); }
    QRVNLive::MIDISettingsView* view = nullptr;
    QWidget* window = nullptr;
};

TEST_F(MIDIPageTest, AFootSwitchBindsOnItsPressOnly) {
    QTest::mouseClick(view->row(0).learn, Qt::LeftButton);
    EXPECT_EQ(trigger(0), "Press a button\u2026");
    EXPECT_EQ(view->row(0).learn->text(), "Cancel");
    input->play(MIDIMessage::controlChange(1, 64, 127));
    // The trigger keeps the channel and the controller number but not the value, so a later press
    // with another value, such as 100 in place of 127, is the same trigger.
    const auto bound = QRVNLiveModel::MIDITrigger::controlChange(1, 64);
    EXPECT_EQ(trigger(0).toStdString(), bound.description());
    EXPECT_EQ(view->row(0).learn->text(), "Learn");
    EXPECT_TRUE(view->row(0).clear->isEnabled());
    // The foot switch sends 0 when it is let go. That must neither bind again nor undo the
    // binding, yet it is still heard and shown as the last message.
    input->play(MIDIMessage::controlChange(1, 64, 0));
    EXPECT_EQ(trigger(0).toStdString(), bound.description());
    EXPECT_TRUE(view->deviceLines().last().startsWith("Last heard: CC 64 = 0"));
    EXPECT_EQ(model->midi().settings().trigger(MIDIAction::go), bound);
    EXPECT_TRUE(defaults->value("live.midi").has_value());

    // The same button learnt for Stop all leaves GO unset.
    QTest::mouseClick(view->row(1).learn, Qt::LeftButton);
    input->play(MIDIMessage::controlChange(1, 64, 100));
    // A trigger belongs to one action at a time. Giving it to Stop all takes it from GO, as one
    // press would otherwise run both.
    EXPECT_EQ(trigger(0), "Not set");
    EXPECT_FALSE(view->row(0).clear->isEnabled());
    EXPECT_EQ(trigger(1).toStdString(), bound.description());
    QTest::mouseClick(view->row(1).clear, Qt::LeftButton);
    EXPECT_EQ(trigger(1), "Not set");
}

TEST_F(MIDIPageTest, ProgramZeroShowsAsProgramOneAndLearningMovesBetweenRows) {
    QTest::mouseClick(view->row(0).learn, Qt::LeftButton);
    // Only one row can wait for a button. Starting on row 2 ends the wait on row 0, which goes
    // back to "Not set" because it had nothing bound before.
    QTest::mouseClick(view->row(2).learn, Qt::LeftButton);
    EXPECT_EQ(trigger(0), "Not set");
    EXPECT_EQ(view->row(0).learn->text(), "Learn");
    EXPECT_EQ(trigger(2), "Press a button\u2026");
    // Programs are numbered from 0 in the message and from 1 on the page, so program 0 reads
    // "Program 1".
    input->play(MIDIMessage::programChange(3, 0));
    EXPECT_TRUE(trigger(2).startsWith("Program 1")) << trigger(2).toStdString();
}

TEST_F(MIDIPageTest, HidingThePageCancelsLearning) {
    QTest::mouseClick(view->row(3).learn, Qt::LeftButton);
    ASSERT_EQ(model->midi().learning(), MIDIAction::pauseResume);
    // Hiding the host hides the page inside it. Learning has to end with it, or the next button
    // pressed during a show would be taken as a binding instead of running its action.
    window->hide();
    EXPECT_EQ(model->midi().learning(), std::nullopt);
}

TEST_F(MIDIPageTest, AnErrorReplacesTheDeviceListWhileLastHeardShows) {
    EXPECT_EQ(view->deviceLines(), (QStringList{"No MIDI devices connected. Plug one in; Quorvane finds it straight away.",
                                                "Nothing heard yet."}));
    input->plug({{7, "Pedal"}});
    // Note 60 reads as C3 because octaves are counted from -2: 60 / 12 is 5, less 2 gives 3.
    input->play(MIDIMessage::noteOn(1, 60, 100));
    EXPECT_EQ(view->deviceLines().first(), "Pedal");
    input->fail("MIDI input couldn't open.");
    const auto lines = view->deviceLines();
    // The error stands in for the list of devices, not beside it, so Pedal is gone and exactly two
    // lines remain: the error and the last message heard.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], "MIDI input couldn't open.");
    EXPECT_TRUE(lines[1].startsWith("Last heard: Note C3 on"));
    // The switch still works and is stored.
    QTest::mouseClick(&view->listenSwitch(), Qt::LeftButton);
    EXPECT_FALSE(model->midi().settings().isEnabled);
    // Read back from the stored preferences, and not from the running model, to show that the
    // choice would still hold at the next start.
    EXPECT_FALSE(QRVNLive::AppModel::savedMIDISettings(*defaults).isEnabled);
}

// MARK: sound, with the recording stand-in

class SoundPageTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        openNamedShow();
        view = new QRVNLive::SoundSettingsContent(*model);
        window = host(view);
        window->show();
    }
    QRVNLive::SoundSettingsContent* view = nullptr;
    QWidget* window = nullptr;
};

TEST_F(SoundPageTest, EveryEditKeepsTheHouseLevelAndTheFadeSwitchStoresTrueOrFalse) {
    auto audio = model->currentShow()->audio;
    // An unusual level set before the edits. The page changes one field of the show's audio
    // settings at a time, and a page that built them afresh would put this level back to its
    // default, which the last check would catch.
    audio.houseLevel = 0.37;
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    ASSERT_TRUE(view->fadeSwitch().isOn());
    QTest::mouseClick(&view->fadeSwitch(), Qt::LeftButton);
    EXPECT_EQ(model->currentShow()->audio.newSoundFadesOld, false);
    QTest::mouseClick(&view->fadeSwitch(), Qt::LeftButton);
    EXPECT_EQ(model->currentShow()->audio.newSoundFadesOld, true);
    // The menu's actions are filled in on request, so they must be refilled before they are read.
    // There are three here: the default output, then the two devices, with Headphones last.
    view->headphonesPicker().refill();
    const auto actions = view->headphonesPicker().menu().actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "This computer's default output");
    actions[2]->trigger();
    EXPECT_EQ(model->currentShow()->audio.headphonesDeviceID, "Headphones");
    EXPECT_EQ(view->headphonesPicker().face(), "Headphones");
    EXPECT_EQ(model->currentShow()->audio.houseLevel, 0.37);
}

TEST_F(SoundPageTest, ADeviceNamedWithAnAmpersandIsListedAsItsNameAndSaysItsFaceToScreenReaders) {
    // The device is added behind the page's back, so the page lists it only after it has been told
    // to refresh. It comes last, after the default output and the two other devices, at index 3.
    setup->outputs.push_back({"bass", "Bass & Drums", false});
    view->refreshDevices();
    auto& picker = view->housePicker();
    const auto actions = picker.refill().actions();
    ASSERT_EQ(actions.size(), 4);
    // Doubled, so the menu shows the "&" instead of underlining the next letter.
    EXPECT_EQ(actions[3]->text(), "Bass && Drums");
    actions[3]->trigger();
    // The show stores the device's id and not its name. The face looks the name up again and shows
    // one "&", since only menu text needs it doubled.
    EXPECT_EQ(model->currentShow()->audio.houseDeviceID, "bass");
    EXPECT_EQ(picker.face(), "Bass & Drums");
    auto* accessible = QAccessible::queryAccessibleInterface(&picker);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), "House output");
    EXPECT_EQ(accessible->text(QAccessible::Value), "Bass & Drums");
}

TEST_F(SoundPageTest, TonesOnMissingDevicesAndLeavingThePage) {
    auto audio = model->currentShow()->audio;
    // An id that no listed device has, as when a show is opened on a computer without that device.
    audio.headphonesDeviceID = "Gone";
    ASSERT_TRUE(model->edit(ShowEdit::setAudio(audio)));
    EXPECT_EQ(view->headphonesPicker().face(), "Missing device");
    QTest::mouseClick(&view->headphonesTone(), Qt::LeftButton);
    EXPECT_EQ(view->toneError(), "That sound output is not connected. Reconnect it or choose another device.");
    // The tone is refused before it reaches the player, so nothing is started on some other output
    // in its place.
    EXPECT_TRUE(setup->played.empty());
    QTest::mouseClick(&view->houseTone(), Qt::LeftButton);
    EXPECT_TRUE(view->toneError().isEmpty());
    ASSERT_EQ(setup->played.size(), 1u);
    // The house has no device of its own in this show, so the tone is asked for without an id,
    // which means the computer's default output. This press also clears the error left by the
    // headphones.
    EXPECT_EQ(setup->played[0], std::nullopt);
    EXPECT_EQ(setup->bytes, 44u + 70560u);
    // The next start will fail. The tone already playing is stopped before the new one is tried,
    // so the count of stops rises to 1 even though nothing starts in its place.
    setup->nextOutcome = QRVNLive::SetupServices::ToneStart::couldNotStart;
    QTest::mouseClick(&view->houseTone(), Qt::LeftButton);
    EXPECT_EQ(setup->stops, 1); // the first tone stopped for the second
    EXPECT_EQ(view->toneError(), "The test tone could not start on that sound output.");
    window->hide();
    // Leaving the page asks for a stop once more, so a tone can't go on sounding after its button
    // is out of sight. The count is of stop requests, and it rises here although the last tone
    // never started.
    EXPECT_EQ(setup->stops, 2);
}

TEST_F(SoundPageTest, ShowModeDisablesThePickersSwitchAndApplyButNotTheTones) {
    model->setLocked(true);
    EXPECT_FALSE(view->housePicker().isEnabled());
    EXPECT_FALSE(view->headphonesPicker().isEnabled());
    EXPECT_FALSE(view->fadeSwitch().isEnabled());
    EXPECT_FALSE(view->applyButton().isEnabled());
    // Playing a tone and reading the device list change nothing in the show, so they stay
    // available while it is locked.
    EXPECT_TRUE(view->houseTone().isEnabled());
    EXPECT_TRUE(view->refreshButton().isEnabled());
    EXPECT_TRUE(view->cueDevicesLine().startsWith("0 cues have their"));
}

// MARK: ready

class ReadyViewTest : public SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        openNamedShow();
        cueID = model->currentShow()->allCues().front()->id;
        // Three items need attention and one is optional, in three groups. The two media items
        // share the title "Missing: intro.wav" and differ only in detail and fix, so a view that
        // told items apart by title would merge them or run the wrong fix.
        engine().ready = {
            ReadyItem{ReadyGroup::sound, ReadyStatus::attention, "House output", "Missing.", ReadyFix::openAudio(),
                      std::string("Choose")},
            ReadyItem{ReadyGroup::control, ReadyStatus::optional, "Spotify", "Not running.",
                      ReadyFix::openApp(QRVNLiveModel::StreamApp::spotify), std::string("Open")},
            ReadyItem{ReadyGroup::media, ReadyStatus::attention, "Missing: intro.wav", "a", ReadyFix::editCue(cueID),
                      std::string("Edit")},
            ReadyItem{ReadyGroup::media, ReadyStatus::attention, "Missing: intro.wav", "b", ReadyFix::showLibrary(),
                      std::string("Library")},
        };
    }
    // Finds a fix by the words on its button, because titles repeat among the items. The first
    // match is returned, so each label may be used only once in a test's items.
    QRVNLive::CapsButton* fixLabelled(QRVNLive::ReadyView& view, const QString& title) {
        for (auto* button : view.fixButtons()) {
            if (button->text() == title) {
                return button;
            }
        }
        ADD_FAILURE() << "no fix " << title.toStdString();
        return nullptr;
    }
    UUID cueID;
};

TEST_F(ReadyViewTest, TheSheetGroupsCountsAndLocks) {
    // The model is told that the sheet is open before the view is made. The view itself stays in
    // the test's own window, so whether a fix closes the sheet is read from the model and not from
    // the view.
    model->setSheet(QRVNLive::Sheet::ready());
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {920, 620}));
    window->show();
    EXPECT_EQ(view->chipTexts(), (QStringList{"0 ready", "3 need you", "1 optional"}));
    // The groups keep an order of their own: the engine listed control before media, and the sheet
    // puts it last. The two media items share one cell.
    EXPECT_EQ(view->cellHeadings(), (QStringList{"Sound", "Slides & media", "Control"}));
    EXPECT_TRUE(view->showsRunAnyway());
    EXPECT_NE(view->footerButton("Close"), nullptr);
    // Two items of one name each show and act on their own.
    QTest::mouseClick(fixLabelled(*view, "Library"), Qt::LeftButton);
    EXPECT_TRUE(model->showLibrary());
    EXPECT_EQ(model->sheet(), std::nullopt);
    // The library fix closed the sheet, so it is opened again for the next fix. Each step below
    // thus starts from an open sheet.
    model->setSheet(QRVNLive::Sheet::ready());
    QTest::mouseClick(fixLabelled(*view, "Edit"), Qt::LeftButton);
    EXPECT_EQ(model->selectedCueID(), cueID);
    EXPECT_EQ(model->center(), QRVNLive::CenterView::cues);
    model->setSheet(QRVNLive::Sheet::ready());
    // Without openSettings a page fix asks the app model and the sheet stays.
    QTest::mouseClick(fixLabelled(*view, "Choose"), Qt::LeftButton);
    EXPECT_EQ(model->settingsRequest(), SettingsPage::sound);
    EXPECT_TRUE(model->sheet().has_value());
    QTest::mouseClick(view->footerButton("Lock the show"), Qt::LeftButton);
    EXPECT_TRUE(model->isLocked());
    EXPECT_EQ(model->sheet(), std::nullopt);
}

// "You can run the show anyway." sits on the centre line of the buttons beside it.
TEST_F(ReadyViewTest, RunAnywaySitsOnTheButtonsCentreLine) {
    model->setSheet(QRVNLive::Sheet::ready());
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {920, 620}));
    window->show();
    letLayoutsSettle();
    auto* anyway = view->findChild<QLabel*>(QStringLiteral("runAnyway"));
    auto* lock = view->footerButton("Lock the show");
    ASSERT_NE(anyway, nullptr);
    ASSERT_NE(lock, nullptr);
    // The rows the text's ink takes, as drawn.
    const QImage drawn = anyway->grab().toImage();
    // The corner pixel is taken as the background, which holds as long as no letter reaches it.
    // Every pixel of another colour counts as ink.
    const QRgb ground = drawn.pixel(0, 0);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != ground) {
                // The first row with ink sets the top and every later one moves the bottom down.
                // One differing pixel is enough for a row, so the inner loop stops there.
                top = top < 0 ? y : top;
                bottom = y;
                break;
            }
        }
    }
    ASSERT_GE(top, 0) << "the text is drawn";
    // The rows are counted in the picture's pixels and must be brought back to points. With ink in
    // rows 6 to 17 the centre is 12, and at a pixel ratio of 2 that is 6 points below the label's
    // top. The 1 is added because the last row has a height too.
    const double inkCentre = anyway->mapTo(view, QPoint(0, 0)).y() + (top + bottom + 1) / 2.0 / drawn.devicePixelRatio();
    // Both centres are mapped into the same view, as the label and the button may sit in different
    // parents.
    const double buttonCentre = lock->mapTo(view, QPoint(0, 0)).y() + lock->height() / 2.0;
    EXPECT_NEAR(inkCentre, buttonCentre, 2.0);
}

// The sheet fills its frame, never held at 920 × 620 in the corner of a larger one, and its cells
// follow the width.
TEST_F(ReadyViewTest, TheSheetFillsItsFrameAndItsCellsFollowTheWidth) {
    // One frame size with the number of columns expected in it. The sheet and the embedded page
    // are both tried, as both have to follow the width they are given.
    struct Case {
        QRVNLive::ReadyView::Place place;
        QSize frame;
        int columns;
    };
    for (const Case c : {
             Case{QRVNLive::ReadyView::Place::sheet, {920, 620}, 2},
             Case{QRVNLive::ReadyView::Place::sheet, {1020, 700}, 3},
             Case{QRVNLive::ReadyView::Place::embedded, {640, 480}, 1},
             Case{QRVNLive::ReadyView::Place::embedded, {1100, 640}, 3},
         }) {
        SCOPED_TRACE(std::to_string(c.frame.width()) + "x" + std::to_string(c.frame.height()));
        auto* view = new QRVNLive::ReadyView(*model, c.place, nullptr, nullptr);
        std::unique_ptr<QWidget> window(host(view, c.frame));
        window->show();
        letLayoutsSettle();
        EXPECT_EQ(view->geometry(), QRect(QPoint(0, 0), c.frame));
        // The footer reaches the right margin of the frame.
        auto* lock = view->footerButton("Lock the show");
        ASSERT_NE(lock, nullptr);
        // The button's right edge is compared, so this fails if the footer keeps a fixed width: in
        // a frame 1020 wide it has to end at 996.
        EXPECT_EQ(lock->mapTo(view, QPoint(lock->width(), 0)).x(), c.frame.width() - 24);
        const auto cells = expectInsideViewport(*view->cellsScroll(), view->findChildren<QWidget*>("readyCell"));
        // Four items make three cells, one for each group. With two columns the third cell goes to
        // a second row, so counting the different left edges gives the columns and not the cells.
        EXPECT_EQ(cells.size(), 3u);
        EXPECT_EQ(distinctLefts(cells), c.columns);
    }
}

// A file whose look hasn't answered is shown as still being checked: a row of its own and a chip,
// neither counted ready nor to fix, so a dead share neither passes the show nor asks to run anyway.
TEST_F(ReadyViewTest, AFileStillBeingCheckedHasARowAndAChipButIsNotToFix) {
    struct Case {
        const char* name;
        bool withProblems;
        QStringList chips;
        bool runAnyway;
    };
    for (const Case& c : {Case{"beside problems", true, {"0 ready", "3 need you", "1 optional", "1 still checking"}, true},
                          Case{"alone", false, {"0 ready", "0 optional", "1 still checking"}, false}}) {
        SCOPED_TRACE(c.name);
        // The engine's items outlive each turn of the loop. Clearing them removes the problems and
        // also the checking item added in the first turn, which would otherwise be counted twice.
        if (!c.withProblems) {
            engine().ready.clear();
        }
        engine().ready.push_back(ReadyItem{ReadyGroup::media, ReadyStatus::checking, "Checking: Poster",
                                           "Still checking: its disk or share hasn't answered yet.", std::nullopt,
                                           std::nullopt});
        auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
        std::unique_ptr<QWidget> window(host(view, {1020, 700}));
        window->show();
        letLayoutsSettle();
        // With nothing to fix the "need you" chip is left out altogether, while "0 ready" and "0
        // optional" are still shown. The file being checked is in neither count.
        EXPECT_EQ(view->chipTexts(), c.chips);
        EXPECT_EQ(view->showsRunAnyway(), c.runAnyway);
        QStringList shown;
        for (auto* text : view->findChildren<QRVNLive::SettingsText*>()) {
            shown << text->text();
        }
        // Titles are drawn in capitals, so the item's "Checking: Poster" is looked for as it
        // appears on the page.
        EXPECT_TRUE(shown.contains("CHECKING: POSTER")) << shown.join(" | ").toStdString();
        EXPECT_TRUE(shown.contains("Still checking: its disk or share hasn't answered yet."));
        EXPECT_EQ(QRVNLive::readyChipFace(model->lastReadyItems()).toFix, c.withProblems ? 3 : 0)
            << "the top bar counted the file being checked to fix";
        if (c.withProblems) {
            QRVNLive::ReadyView sheet(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
            QRVNLive::Testing::captureForReview(sheet, QSizeF(920, 620), QStringLiteral("ready-sheet-still-checking"));
        }
    }
}

// In a column of 300 points wrapped titles and details keep every line: a row grows past the height
// of its one-line layout.
TEST_F(ReadyViewTest, WrappedTitlesAndDetailsKeepEveryLineInNarrowColumns) {
    engine().ready = {
        ReadyItem{ReadyGroup::screens, ReadyStatus::attention, "No audience output configured",
                  "Choose an audience screen, enable the test window, or add an NDI network feed.",
                  ReadyFix::openOutputs(), std::string("Choose outputs")},
        ReadyItem{ReadyGroup::sound, ReadyStatus::optional, "Audition plays in the room",
                  "Headphones and House are the same output. Choose a separate Headphones output to listen privately.",
                  ReadyFix::openAudio(), std::string("Choose")},
        ReadyItem{ReadyGroup::music, ReadyStatus::ready, "Music", "No enabled cues use it", std::nullopt, std::nullopt},
    };
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {1020, 700}));
    window->show();
    letLayoutsSettle();
    int checked = 0;
    for (auto* cell : view->findChildren<QWidget*>("readyCell")) {
        for (auto* text : cell->findChildren<QRVNLive::SettingsText*>()) {
            // heightForWidth gives the height the wrapped text needs at the width it really got. A
            // label lower than that would cut off its last lines.
            EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
            ++checked;
        }
    }
    // Three items with a title and a detail each. Without this count the loops would pass even if
    // they found no cells at all.
    EXPECT_EQ(checked, 6);
}

TEST_F(ReadyViewTest, EmbeddedCellsRearrangeWhenTheWindowIsResized) {
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::embedded, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {1100, 640}));
    window->show();
    letLayoutsSettle();
    const auto columns = [view] {
        // The cells are looked up afresh on each call, since resizing or checking again may
        // replace them and an older list could hold deleted widgets.
        return distinctLefts(expectInsideViewport(*view->cellsScroll(), view->findChildren<QWidget*>("readyCell")));
    };
    EXPECT_EQ(columns(), 3);
    window->resize(700, 640);
    letLayoutsSettle();
    EXPECT_EQ(columns(), 2);
    // A check again keeps the arrangement of the width it has.
    QTest::mouseClick(view->footerButton("Check again"), Qt::LeftButton);
    letLayoutsSettle();
    EXPECT_EQ(columns(), 2);
}

TEST_F(ReadyViewTest, EmbeddedItLocksInPlaceAndOpensPagesInTheWindow) {
    std::vector<SettingsPage> opened;
    int returned = 0;
    // Both callbacks are given here, unlike in the sheet tests. The page then opens through the
    // first one and the model gets no settings request, which would otherwise ask for a page the
    // window is already showing.
    auto* view = new QRVNLive::ReadyView(
        *model, QRVNLive::ReadyView::Place::embedded, [&](SettingsPage page) { opened.push_back(page); },
        [&] { ++returned; });
    std::unique_ptr<QWidget> window(host(view));
    window->show();
    EXPECT_FALSE(view->showsRunAnyway());
    EXPECT_EQ(view->footerButton("Close"), nullptr);
    QTest::mouseClick(fixLabelled(*view, "Choose"), Qt::LeftButton);
    EXPECT_EQ(opened, (std::vector<SettingsPage>{SettingsPage::sound}));
    EXPECT_EQ(model->settingsRequest(), std::nullopt);
    QTest::mouseClick(fixLabelled(*view, "Edit"), Qt::LeftButton);
    // Editing a cue happens in the main window, so this fix has to hand control back to it, and do
    // so once.
    EXPECT_EQ(returned, 1);
    QTest::mouseClick(view->footerButton("Lock the show"), Qt::LeftButton);
    EXPECT_TRUE(model->isLocked());
    EXPECT_TRUE(view->isVisible());
    // Locking hides the button but not the page. On the sheet the same button closes the sheet
    // instead.
    EXPECT_EQ(view->footerButton("Lock the show"), nullptr);
}

TEST_F(ReadyViewTest, OpeningAnAppRefreshesTwoSecondsLaterAndNotOnceTheViewIsGone) {
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {920, 620}));
    window->show();
    const auto first = view->checkedAt();
    // Time is virtual and stands still unless advanced, so without this second a new check would
    // carry the same time as the first.
    time.advance(1);
    QTest::mouseClick(fixLabelled(*view, "Open"), Qt::LeftButton);
    EXPECT_EQ(setup->opened, (std::vector<QRVNLiveModel::StreamApp>{QRVNLiveModel::StreamApp::spotify}));
    // The app is opened at 1 s, so its refresh is due at 3 s. This stops at 2.9 s, where nothing
    // may have changed, and the next step goes on to 3.1 s, past it.
    time.advance(1.9);
    EXPECT_EQ(view->checkedAt(), first);
    time.advance(0.2);
    EXPECT_GT(view->checkedAt(), first);
    // Once more, then the view goes before the wait ends.
    QTest::mouseClick(fixLabelled(*view, "Open"), Qt::LeftButton);
    // Deletes the view while its refresh is still waiting. Time then runs past the two seconds:
    // the refresh must not touch the deleted view, and getting to the end without a crash is the
    // check.
    window.reset();
    time.advance(3);
    time.runUntilIdle();
}

TEST_F(ReadyViewTest, FindingMediaUsesTheInjectedChooserAndRefreshes) {
    auto image = QRVNLiveModel::MediaItem(UUID::random(), QRVNLiveModel::MediaKind::audio, "intro.wav",
                                          "Audio/intro.wav", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt);
    // The item must be in the show before the engine reports it missing, because the fix names it
    // by id.
    ASSERT_TRUE(model->edit(ShowEdit::addMedia(image)));
    engine().ready = {ReadyItem{ReadyGroup::media, ReadyStatus::attention, "Missing: intro.wav", "",
                                ReadyFix::findMedia(image.id), std::string("Find")}};
    auto* view = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> window(host(view, {920, 620}));
    window->show();
    const auto before = view->checkedAt();
    time.advance(1);
    QTest::mouseClick(fixLabelled(*view, "Find"), Qt::LeftButton);
    EXPECT_TRUE(static_cast<bool>(panels->waiting)); // the chooser is open
    // The chooser is still waiting for an answer, so the view checks again as soon as it has
    // opened the chooser and does not hold the refresh back until a file is picked.
    EXPECT_GT(view->checkedAt(), before);
}

// MARK: moods

TEST_F(SettingsTest, MoodCardsSelectFromTheStoredValueAndStoreTheirName) {
    auto* view = new QRVNLive::PreferencesView(*model);
    std::unique_ptr<QWidget> window(host(view));
    window->show();
    const auto selected = [&] {
        QStringList names;
        for (auto* card : view->cards()) {
            if (card->isSelected()) {
                names << card->objectName();
            }
        }
        return names;
    };
    EXPECT_EQ(selected(), QStringList{"monolith"});
    QTest::mouseClick(view->cards()[5], Qt::LeftButton);
    // The name is stored as a quoted JSON string, so the quotes belong to the value and a bare
    // daylight would not match.
    EXPECT_EQ(defaults->value("live.mood"), "\"daylight\"");
    EXPECT_EQ(selected(), QStringList{"daylight"});
    // Names are matched exactly, capitals included. A stored name that fits no card leaves all of
    // them unselected, and the page does not pretend that the default was chosen.
    defaults->setValue("live.mood", "\"Monolith\"");
    model->setMoodName("Monolith");
    EXPECT_TRUE(selected().isEmpty());
}

// Every mood card ends inside the viewport at every width, beside a scroll bar too, where the third
// column never runs past it; a page whose cards all fit shows no scroll bar (the moods capture at
// 840 x 560).
TEST_F(SettingsTest, EveryMoodCardEndsInsideTheViewportAtEveryWidth) {
    struct Case {
        QSize frame;
        int columns;
        bool fits;
    };
    // The widths cover one column to five. At 560 and at 300 the cards are taller than the page,
    // so the scroll bar appears and takes some of the width the columns have to share.
    for (const Case c : {Case{{840, 560}, 3, true}, Case{{560, 560}, 2, false}, Case{{1300, 800}, 5, true},
                         Case{{300, 560}, 1, false}}) {
        SCOPED_TRACE(std::to_string(c.frame.width()));
        auto* view = new QRVNLive::PreferencesView(*model);
        std::unique_ptr<QWidget> window(host(view, c.frame));
        window->show();
        letLayoutsSettle();
        auto* scroll = view->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        const QList<QWidget*> cards(view->cards().begin(), view->cards().end());
        const auto rects = expectInsideViewport(*scroll, cards);
        EXPECT_EQ(distinctLefts(rects), c.columns);
        // The last column ends at the page's right margin.
        int right = 0;
        for (const QRect& rect : rects) {
            // QRect::right() is the last column of pixels inside the rectangle, one less than its
            // edge, so 1 is added to compare it with a width.
            right = std::max(right, rect.right() + 1);
        }
        // Sharing a width among columns in whole points can leave a few over, fewer than there are
        // columns. Up to one point for each column is therefore allowed on the short side, but
        // none past the margin.
        EXPECT_GE(right, scroll->viewport()->width() - 24 - c.columns);
        EXPECT_LE(right, scroll->viewport()->width() - 24);
        if (c.fits) {
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << "content " << scroll->widget()->height();
            EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        }
    }
}

// MARK: the operator's time format

// Run only as the child of the test below, with an English time format for the operator.
TEST_F(SettingsWindowTest, TimesReadInTheOperatorsTimeFormatInAChildRun) {
    // In a normal run the process has the wrong locale for these checks, so the test skips itself
    // unless its parent test set this variable.
    if (!qEnvironmentVariableIsSet("QRVN_OPERATOR_TIME_CHILD")) {
        GTEST_SKIP() << "run by SettingsTimes.ReadInTheOperatorsTimeFormat";
    }
    // Two locales are in play: the default one, which formats numbers and must stay C, and the
    // system one, which follows the operator's settings and is used for times only.
    ASSERT_EQ(QLocale().name(), "C") << "numbers keep the C locale";
    const QLocale operators = QLocale::system();
    // If the two formats were equal, every check below would pass without proving anything, so the
    // test stops here in that case.
    ASSERT_NE(operators.timeFormat(QLocale::ShortFormat), QLocale::c().timeFormat(QLocale::ShortFormat));
    // Reads every label under the view, hidden ones too. Inside this test it takes the place of
    // the helper of the same name above, which leaves hidden texts out.
    const auto texts = [](const QWidget& view) {
        QStringList shown;
        for (const auto* label : view.findChildren<QLabel*>()) {
            shown << label->text();
        }
        return shown;
    };
    // Turns the wall time into a local time of day, which is what the texts on the page show.
    const auto timeOf = [](QRVNSupport::WallTime at) {
        return QDateTime::fromMSecsSinceEpoch(
                   std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count())
            .time();
    };

    openNamedShow();
    const auto at = time.wallClock().now();
    QRVNLiveModel::EngineState state;
    state.history = {QRVNLiveModel::HistoryEntry(QRVNLiveModel::HistoryEntry::Kind::fired, "GO: Walk-in", at)};
    engine().publish(state);
    open(SettingsPage::history);
    const QString historyTime = QRVNLive::SettingsLogic::historyTimeText(timeOf(at), operators);
    // The same guard for this very time: its text has to differ between the two locales for the
    // next check to tell them apart.
    ASSERT_NE(historyTime, QRVNLive::SettingsLogic::historyTimeText(timeOf(at), QLocale::c()));
    EXPECT_TRUE(texts(*settings->page()).contains(historyTime)) << texts(*settings->page()).join(" | ").toStdString();

    auto* ready = new QRVNLive::ReadyView(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    std::unique_ptr<QWidget> sheet(host(ready, {920, 620}));
    sheet->show();
    const QString checked = QRVNLive::SettingsLogic::readyCheckLine(model->currentShow()->title, timeOf(time.wallClock().now()), operators);
    EXPECT_TRUE(texts(*ready).contains(checked)) << texts(*ready).join(" | ").toStdString();
    EXPECT_TRUE(checked.endsWith(" AM") || checked.endsWith(" PM")) << checked.toStdString();
}

TEST(SettingsTimes, ReadInTheOperatorsTimeFormat) {
    // The process reads the operator's locale once, at its start: a child run of this program.
    qputenv("QRVN_OPERATOR_TIME_CHILD", "1");
    qputenv("LC_TIME", "en_US.UTF-8");
    // LC_ALL overrides LC_TIME, so it has to go or the English time format might never reach the
    // child.
    qunsetenv("LC_ALL");
    std::string output;
    // Runs this same program again with the filter set to the one test, and the child inherits the
    // variables set above.
    const int code = QRVNTestSupport::runProgram(
        "/proc/self/exe", {"--gtest_filter=SettingsWindowTest.TimesReadInTheOperatorsTimeFormatInAChildRun"}, 120000,
        &output);
    // Removed again at once, so that tests run later in this process don't take themselves for the
    // child.
    qunsetenv("QRVN_OPERATOR_TIME_CHILD");
    qunsetenv("LC_TIME");
    EXPECT_EQ(code, 0) << output;
    // The exit code alone is not enough: the program also ends with 0 when the filter matches no
    // test or the test skips itself. The output must therefore show one test passed and none
    // skipped.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

// MARK: pictures

TEST_F(SettingsTest, CapturesOfEveryPageWithAndWithoutAShowAndTheReadySheet) {
    // The turn without a show has to come first, since the show opened in the second stays open.
    // The ready sheet pictured after the loop relies on that show and its items too.
    for (const bool withShow : {false, true}) {
        if (withShow) {
            openNamedShow();
            QRVNLiveModel::EngineState state;
            const auto at = time.wallClock().now();
            state.history = {QRVNLiveModel::HistoryEntry(QRVNLiveModel::HistoryEntry::Kind::fired, "GO: Walk-in", at),
                             QRVNLiveModel::HistoryEntry(QRVNLiveModel::HistoryEntry::Kind::warning,
                                                         "Couldn't open the House output", at)};
            engine().ready = {ReadyItem{ReadyGroup::sound, ReadyStatus::attention, "House output", "Missing.",
                                        ReadyFix::openAudio(), std::string("Choose")},
                              ReadyItem{ReadyGroup::screens, ReadyStatus::ready, "Audience", "On display 2.", std::nullopt,
                                        std::nullopt}};
            engine().publish(state);
        }
        // Every page is built anew for its picture, so no selection or search carries over. The
        // names combine page and state and end in "-show" or "-noshow", so the two turns don't
        // overwrite each other.
        for (SettingsPage page : QRVNLive::SettingsLogic::allPages) {
            SettingsWindow view(*model, nullptr, page);
            QRVNLive::Testing::captureForReview(
                view, QSizeF(980, 640),
                QStringLiteral("settings-%1-%2").arg(QRVNLive::SettingsLogic::rawValue(page), withShow ? "show" : "noshow"));
        }
    }
    model->setSheet(QRVNLive::Sheet::ready());
    QRVNLive::ReadyView sheet(*model, QRVNLive::ReadyView::Place::sheet, nullptr, nullptr);
    QRVNLive::Testing::captureForReview(sheet, QSizeF(920, 620), QStringLiteral("settings-ready-sheet"));
}

} // namespace

#include "SettingsWidgetTests.moc"
