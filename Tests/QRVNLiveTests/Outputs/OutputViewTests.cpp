// The outputs page, its screen panels, the sheet, the Stage Display picture, its window and menu,
// driven offscreen against the real app model on virtual time, and rendered for review.

#include "QRVNLive/Controls/CapsButton.hpp"
#include "QRVNLive/Controls/HouseTextField.hpp"
#include "QRVNLive/Controls/SettingsPicker.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Outputs/LayerSelection.hpp"
#include "QRVNLive/Outputs/OutputPanels.hpp"
#include "QRVNLive/Outputs/OutputsPage.hpp"
#include "QRVNLive/Outputs/OutputsSheet.hpp"
#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"
#include "QRVNLive/Outputs/StageDisplay.hpp"
#include "QRVNLive/Rail/MonitorView.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "Rail/RailViewFixture.hpp"
#include "Views/CaptureForReview.hpp"
#include "Views/LayoutChecks.hpp"

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <set>

using namespace RailTesting;
using namespace QRVNLive;
using QRVNLive::Testing::captureForReview;

namespace {

// Searches depth first: an action's own text is compared before its submenu is entered, and the
// first match in menu order wins. The text must match in full, including suffixes such as "· used
// by Front". Returns null when nothing matches, which some tests use to show that an entry is
// absent.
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

// Lists the top level only and writes each separator as a dash, so one comparison checks the
// entries, their order and their grouping together. Submenu entries do not appear.
QStringList texts(QMenu& menu) {
    QStringList list;
    for (auto* action : menu.actions()) {
        list << (action->isSeparator() ? QStringLiteral("—") : action->text());
    }
    return list;
}

// Refills the picker before searching, so the choice is made from entries that match the current
// show. The enabled check makes a greyed entry fail here instead of as a trigger without effect. A
// failed ASSERT leaves only this helper, and the calling test carries on.
void choose(SettingsPicker& picker, const QString& text) {
    auto* action = actionNamed(picker.refill(), text);
    ASSERT_NE(action, nullptr) << text.toStdString();
    ASSERT_TRUE(action->isEnabled()) << text.toStdString();
    action->trigger();
}

// Selecting everything first makes the typed text replace the old text instead of extending it.
// The keys go through the field's own key handling, and Return is what commits the draft.
void typeAndCommit(HouseTextField& field, const QString& text) {
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, text);
    QTest::keyClick(&field, Qt::Key_Return);
}

// A display provider whose list a test can change at any time. Each call returns a copy of the
// current list, so a page sees a change only when it asks again.
class Displays final : public DisplayList {
public:
    std::vector<DisplayInfo> availableDisplays() const override { return list; }
    std::vector<DisplayInfo> list;
};

// A runtime status that starts as available. A test that needs the missing-runtime sentence
// assigns state itself, and an already built page has to be refreshed to notice.
class Runtime final : public NDIRuntime {
public:
    NDIRuntimeState status() const override { return state; }
    NDIRuntimeState state{true, "NDI send and receive are available."};
};

// The screen's destination and the feed must carry the same id to belong together, so both take it
// from here. The parse result is dereferenced unchecked, which holds only while the literal is a
// valid UUID.
const UUID feedID = *UUID::parse("BBBBBBBB-0000-4000-8000-000000000001");

// Builds a 1920 by 1080 feed at 30 frames with all the default layers. Every feed made here has
// the same feedID, so a show should take no more than one of them.
NetworkFeed feedNamed(std::string name, NetworkFeedSource source) {
    const auto& all = defaultLayers();
    return NetworkFeed(feedID, std::move(name), LayerSet(all.begin(), all.end()), false, 30, 1920, 1080, std::nullopt,
                       std::move(source));
}

// Keeps its own shared pointers to the display list and runtime it hands to the model, so a test
// can change what the model's services report while pages are open. It also answers the main
// screen question and counts how often it is asked.
class OutputViewTest : public RailViewTest {
protected:
    // The base fills the services first, then these two entries are replaced. Both pointers have
    // in-class initializers, so they are already set when configure runs.
    void configure(AppModelServices& services) override {
        RailViewTest::configure(services);
        services.displays = displays;
        services.ndiRuntime = runtime;
    }
    void SetUp() override {
        RailViewTest::SetUp();
        // D1 is the main screen, so sending to it raises the question, while D2 can be chosen
        // without one. Several tests rely on this difference and on D2 being last in the list.
        displays->list = {{"D1", "Studio Panel", 1920, 1080, true}, {"D2", "Projector", 1280, 720, false}};
        // The hook belongs to the sheet class, not to one sheet, and the lambda holds this
        // fixture. It reads answer when asked, so a test can change its reply between two choices.
        OutputsSheet::setMainScreenQuestion([this] {
            ++questions;
            return answer;
        });
    }
    void TearDown() override {
        // Cleared before the base is torn down, because the hook would otherwise outlive the
        // fixture that its lambda points to.
        OutputsSheet::setMainScreenQuestion(nullptr);
        RailViewTest::TearDown();
    }

    // Two audience screens and a stage screen; the second sends to a feed showing it.
    void openScreens() {
        auto show = showOf({});
        setScreens(show, {screenOf("S1", "Front", ScreenDestination::display("D2")),
                          screenOf("S2", "Stream", ScreenDestination::ndi(feedID)),
                          LogicalScreen("S3", "Stage", ScreenRole::stage, ScreenDestination::placeholder(), {},
                                        std::nullopt, std::nullopt)});
        show.outputs.feeds = {feedNamed("Quorvane Stream", NetworkFeedSource::screen("S2"))};
        open(show);
    }
    // Reads through the model on every call, so it shows the result of the latest edit. It needs
    // an open show. Code that wants to alter the setup takes a copy first and sends it back as an
    // edit.
    const OutputSetup& stored() const { return model->currentShow()->outputs; }

    std::shared_ptr<Displays> displays = std::make_shared<Displays>();
    std::shared_ptr<Runtime> runtime = std::make_shared<Runtime>();
    int questions = 0;
    bool answer = false;
};

} // namespace

TEST_F(OutputViewTest, ARefusedScreenNameKeepsTheTypedTextUnderItsSentence) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    page.show();
    auto* front = page.panel("S1");
    ASSERT_NE(front, nullptr);
    auto& field = front->nameLine().field();
    // "Stream" is already the name of S2, so the commit is refused: the stored name stays "Front"
    // while the field keeps the rejected text.
    typeAndCommit(field, "Stream");
    EXPECT_EQ(front->nameError(), "Choose a name different from your other screens.");
    EXPECT_EQ(field.text(), "Stream");
    EXPECT_EQ(stored().screens[0].name, "Front");
    // isVisibleTo asks whether the label would show if its panel did, so the answer does not
    // depend on the state of windows further up.
    EXPECT_TRUE(front->findChild<ToneLabel*>("nameError")->isVisibleTo(front));

    // The spaces around the name are trimmed before storing, and the field then shows the trimmed
    // "Hall" instead of what was typed.
    typeAndCommit(field, "  Hall ");
    EXPECT_FALSE(front->nameError());
    EXPECT_EQ(stored().screens[0].name, "Hall");
    EXPECT_EQ(field.text(), "Hall");
    EXPECT_FALSE(front->findChild<ToneLabel*>("nameError")->isVisibleTo(front));
    // The show has three screens and so three panels. The count is still three after one refused
    // and one accepted commit, so neither rebuilt a panel.
    EXPECT_EQ(page.panelsBuilt(), 3) << "an edit updates the panels in place";
}

TEST_F(OutputViewTest, TypingInOnePanelSurvivesAnEditOfAnotherScreen) {
    openScreens();
    QWidget window;
    auto* page = new OutputSettingsContent(*model, std::nullopt, &window);
    window.show();
    window.activateWindow();
    // Keyboard focus is only real inside an active window, so the focus checks below would mean
    // nothing without this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto& field = page->panel("S2")->nameLine().field();
    field.setFocus();
    // Nothing is selected first, so the keys extend the stored "Stream" to the draft "Stream
    // live". No Return follows, and the draft stays uncommitted.
    QTest::keyClicks(&field, " live");
    ASSERT_EQ(field.text(), "Stream live");

    // Screen 1 changes elsewhere (an agent, undo): screen 2's field keeps its draft and focus.
    auto outputs = stored();
    // The edit sends the whole setup, in which S2 is still called "Stream". The refresh therefore
    // offers S2's field a value that differs from its draft, and the field must not take it.
    outputs.screens[0].name = "Renamed";
    ASSERT_TRUE(model->edit(ShowEdit::setOutputs(outputs)));
    EXPECT_EQ(page->panel("S1")->nameLine().field().text(), "Renamed");
    EXPECT_EQ(field.text(), "Stream live");
    EXPECT_TRUE(field.hasFocus());
    // Checks the application's focus widget as well, since focus could have moved to another
    // widget and back during the update.
    EXPECT_EQ(QApplication::focusWidget(), &field);
}

TEST_F(OutputViewTest, ARoleChangeSwapsTheLookForTheStageNote) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto* front = page.panel("S1");
    EXPECT_TRUE(front->stageNoteText().isEmpty());
    EXPECT_FALSE(front->look().isHidden());
    // The stage role replaces the look controls with a note, and the change arrives through the
    // stored show. Choosing an audience role such as "Lobby" afterwards has to bring the look back
    // in the same panel.
    choose(front->rolePicker(), "Stage Display");
    EXPECT_EQ(stored().screens[0].role, ScreenRole::stage);
    EXPECT_EQ(front->stageNoteText().toStdString(), ScreenSettingsLogic::stageNote);
    EXPECT_TRUE(front->look().isHidden());
    EXPECT_EQ(front->rolePicker().face(), "Stage Display");
    choose(front->rolePicker(), "Lobby");
    EXPECT_TRUE(front->stageNoteText().isEmpty());
    EXPECT_FALSE(front->look().isHidden());
}

TEST_F(OutputViewTest, ShowModeDisablesEditingWhileTestsAndRefreshStay) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    model->setLocked(true);
    auto* front = page.panel("S1");
    // isEnabledTo takes the parents between the widget and the page into account, so the check
    // holds whether the lock disables the control itself or a group around it.
    EXPECT_FALSE(front->nameLine().isEnabledTo(&page));
    EXPECT_FALSE(front->destinationPicker().isEnabledTo(&page));
    EXPECT_FALSE(front->look().isEnabledTo(&page));
    EXPECT_FALSE(front->removeButton().isEnabledTo(&page));
    EXPECT_FALSE(page.panel("S2")->feedSettings()->isEnabledTo(&page));
    EXPECT_FALSE(page.addScreenPicker().isEnabledTo(&page));
    EXPECT_FALSE(page.applyToAllButton().isEnabledTo(&page));
    EXPECT_TRUE(page.refreshButton().isEnabledTo(&page));
    EXPECT_TRUE(front->tests().patternPicker().isEnabledTo(&page));
    // The pattern goes to the outputs and is not an edit of the show, which is why it still works
    // while the show is locked.
    choose(front->tests().patternPicker(), "Show white on Front");
    EXPECT_EQ(outputs().patterns.at("S1"), OutputTestPattern::white);
    model->setLocked(false);
    // Unlocking is checked on the panel that was locked, so the controls must follow the lock both
    // ways without the page being rebuilt.
    EXPECT_TRUE(front->nameLine().isEnabledTo(&page));
}

TEST_F(OutputViewTest, FeedDraftsSurviveARefusalAndClearAfterAnAcceptedFormat) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto* feed = page.panel("S2")->feedSettings();
    ASSERT_NE(feed, nullptr);
    feed->setCustomFormat(true);
    auto& width = feed->formatField(0);
    width.setFocus();
    width.selectAll();
    // 1921 is a whole number but odd, so it passes the number check and fails the even-width
    // check. The stored width stays 1920 and the draft stays 1921, ready to be corrected.
    QTest::keyClicks(&width, "1921");
    feed->applyCustomFormat();
    EXPECT_EQ(feed->error(), "Use an even width.");
    EXPECT_EQ(width.text(), "1921");
    EXPECT_EQ(stored().feeds[0].width, 1920);

    width.selectAll();
    // The comma makes this text unreadable as a whole number, although 1,920 would be an
    // acceptable width. The sentence changes with the reason, so the earlier error is replaced.
    QTest::keyClicks(&width, "1,920");
    feed->applyCustomFormat();
    EXPECT_EQ(feed->error(), "Use whole numbers for the custom format.");
    EXPECT_EQ(width.text(), "1,920");

    width.selectAll();
    QTest::keyClicks(&width, "1280");
    // Field 0 is the width, 1 the height and 2 the rate's numerator. Only 0 and 2 are typed here,
    // so the accepted format keeps the height of 1080 and a denominator of 1, giving 1280 by 1080
    // at 25/1.
    auto& numerator = feed->formatField(2);
    numerator.selectAll();
    QTest::keyClicks(&numerator, "25");
    feed->applyCustomFormat();
    EXPECT_FALSE(feed->error());
    EXPECT_EQ(stored().feeds[0].width, 1280);
    EXPECT_EQ(stored().feeds[0].height, 1080);
    EXPECT_EQ(stored().feeds[0].frameRate, VideoFrameRate(25, 1));
    // Once the format is accepted the drafts are dropped, and the fields show the stored values
    // again.
    EXPECT_EQ(width.text(), "1280");
    EXPECT_EQ(feed->formatField(1).text(), "1080");
    // The page is never shown in this test, so isVisible would be false either way. isHidden
    // reports whether the label itself was hidden.
    EXPECT_TRUE(feed->findChild<ToneLabel*>("feedError")->isHidden());

    // A refused name keeps its sentence until an accepted change; a preset is one.
    typeAndCommit(feed->nameLine().field(), "   ");
    // Three spaces count as no name. The refusal uses the same error line as the custom format.
    EXPECT_EQ(feed->error(), "Give this output a name.");
    choose(feed->sizePicker(), "1920 × 1080 · Full HD");
    EXPECT_FALSE(feed->error());
    EXPECT_EQ(feed->sizePicker().face(), "1920 × 1080");
}

TEST_F(OutputViewTest, VideoSoundOffLeavesTheValueAbsent) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto* feed = page.panel("S2")->feedSettings();
    EXPECT_FALSE(feed->soundToggle().isOn());
    QTest::mouseClick(&feed->soundToggle(), Qt::LeftButton);
    EXPECT_EQ(stored().feeds[0].sendsSound, true);
    QTest::mouseClick(&feed->soundToggle(), Qt::LeftButton);
    // Switching sound off again stores no value instead of false, so the feed ends up equal to one
    // whose sound was never touched.
    EXPECT_EQ(stored().feeds[0].sendsSound, std::nullopt);
    // The feed was showing S2 itself. With the audience composition as its source, the screen's
    // own look no longer decides the picture, and the panel has to say so.
    choose(feed->sourcePicker(), "Audience composition");
    EXPECT_EQ(stored().feeds[0].source, NetworkFeedSource::audience());
    EXPECT_EQ(page.panel("S2")->sourceNoteText(),
              "This NDI output uses the audience composition. Choose this screen's look below to use its role and look "
              "settings.");
}

TEST_F(OutputViewTest, SwitchingOffTheLastLayerSendsNothing) {
    auto show = showOf({});
    auto only = screenOf("S1", "Front", ScreenDestination::placeholder());
    // With a single layer left, unticking it would leave the screen with nothing to show. That is
    // the case the picker refuses.
    only.layers = {LayerKind::slides};
    setScreens(show, {only});
    open(show);
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto& layers = page.panel("S1")->look().layers().picker();
    EXPECT_EQ(layers.face(), "Slides");
    // The undo depth reveals whether an edit was sent at all. Comparing the layers alone would
    // miss an edit that stored the same value again.
    const auto before = model->history().undoStack().size();
    auto* slides = actionNamed(layers.refill(), "Slides");
    ASSERT_TRUE(slides && slides->isChecked());
    slides->trigger();
    EXPECT_EQ(model->history().undoStack().size(), before);
    // A checkable action flips its own tick when triggered, even if the choice is refused.
    // Refilling must restore the tick from the stored layers.
    EXPECT_TRUE(actionNamed(layers.refill(), "Slides")->isChecked());

    // Toggles are stored in stacking order and make the look custom.
    actionNamed(layers.refill(), "Messages to the audience")->trigger();
    actionNamed(layers.refill(), "Background")->trigger();
    // Messages was added before Background, yet the stored list runs background, slides, messages.
    // The order of the clicks leaves no trace.
    EXPECT_EQ(stored().screens[0].layers, (std::vector{LayerKind::background, LayerKind::slides, LayerKind::messages}));
    EXPECT_EQ(layers.face(), "Background, Slides, Messages to the audience");
    choose(page.panel("S1")->look().lyrics().picker(), "3 lines at a time");
    EXPECT_EQ(stored().screens[0].lyricLines, 3);
}

TEST_F(OutputViewTest, PickersNameTheirFieldGiveTheirFaceAsValueAndOpenFromTheKeyboard) {
    auto show = showOf({});
    auto only = screenOf("S1", "Front", ScreenDestination::placeholder());
    only.layers = {LayerKind::slides};
    setScreens(show, {only});
    open(show);
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    page.resize(900, 700);
    // The menus are opened by key press below, so the page has to be on screen and able to take
    // focus.
    page.show();
    auto& look = page.panel("S1")->look();
    struct Case {
        SettingsPicker* picker;
        QString name;
        QString value;
    };
    for (const auto& [picker, name, value] : {Case{&look.layers().picker(), "Shows", "Slides"},
                                              Case{&look.lyrics().picker(), "Lyrics", "Whole slides"}}) {
        // A screen reader sees the picker through this interface: the field's label is its name
        // and the current face is its value, so the two must not be merged into one text.
        auto* accessible = QAccessible::queryAccessibleInterface(picker);
        ASSERT_NE(accessible, nullptr) << name.toStdString();
        EXPECT_EQ(accessible->role(), QAccessible::ButtonMenu);
        EXPECT_EQ(accessible->text(QAccessible::Name), name);
        EXPECT_EQ(accessible->text(QAccessible::Value), value);
        picker->setFocus();
        QTest::keyClick(picker, Qt::Key_Space);
        EXPECT_TRUE(picker->menu().isVisible()) << name.toStdString();
        // Closed before the next round, since an open popup would take the key press meant for the
        // next picker.
        picker->menu().close();
    }
    choose(look.lyrics().picker(), "2 lines at a time");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&look.lyrics().picker())->text(QAccessible::Value),
              look.lyrics().picker().face());
    // Comparing the accessible value with the face would also pass if neither had changed. This
    // line proves that the choice moved the face on from its first text.
    EXPECT_NE(look.lyrics().picker().face(), "Whole slides");
}

TEST_F(OutputViewTest, SavingALookProposesTheScreensNameAndRefusesBlank) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto& look = page.panel("S1")->look();
    // The call returns while the prompt is open, so the test can reach into the dialog and work
    // its buttons directly.
    look.openSavePrompt();
    auto* prompt = look.savePrompt();
    ASSERT_NE(prompt, nullptr);
    auto* name = prompt->findChild<QLineEdit*>("lookName");
    EXPECT_EQ(name->text(), "Front look");
    EXPECT_EQ(name->placeholderText(), "Look name");
    auto* buttons = prompt->findChild<QDialogButtonBox*>();
    QPushButton* save = nullptr;
    // The button is found by its text, so the test does not depend on its role or its place in the
    // box.
    for (auto* button : buttons->buttons()) {
        if (button->text() == "Save") {
            save = qobject_cast<QPushButton*>(button);
        }
    }
    ASSERT_NE(save, nullptr);
    // Spaces and a line break alone count as blank, and Save is disabled before anything can be
    // submitted. " Wide " below has real text, so it is accepted and stored as "Wide".
    name->setText("  \n");
    EXPECT_FALSE(save->isEnabled());
    name->setText(" Wide ");
    ASSERT_TRUE(save->isEnabled());
    save->click();
    ASSERT_EQ(stored().looks.size(), 1u);
    EXPECT_EQ(stored().looks[0].name, "Wide");
    // Saving does two things: it adds the look to the show and links the screen to it by id. The
    // picker's face then follows that link.
    EXPECT_EQ(stored().screens[0].lookID, stored().looks[0].id);
    EXPECT_EQ(look.lookPicker().face(), "Wide");
    // Another screen picks the saved look; deleting it leaves both custom with its layers.
    choose(page.panel("S2")->look().lookPicker(), "Wide");
    EXPECT_EQ(stored().screens[1].lookID, stored().looks[0].id);
    choose(look.lookPicker(), "Delete saved look");
    EXPECT_TRUE(stored().looks.empty());
    EXPECT_FALSE(stored().screens[1].lookID);
}

TEST_F(OutputViewTest, TheDefaultOutputRoundTripsAndApplyToAllUndoesExactly) {
    auto cueA = namedCue("Owns none");
    // An empty list is a choice of its own, meaning no outputs, and differs from an absent value.
    // The first two cues therefore count as having a choice and the third does not, which gives
    // the 2 below.
    cueA.visualOutputIDs = std::vector<std::string>{};
    auto cueB = namedCue("Owns one");
    cueB.visualOutputIDs = std::vector<std::string>{"S1"};
    auto show = showOf({cueA, cueB, namedCue("Follows")});
    setScreens(show, {screenOf("S1", "Front", ScreenDestination::placeholder()),
                      screenOf("S2", "Back", ScreenDestination::placeholder())});
    open(show);
    // A full copy of the show, compared at the end to prove that undo restores the cues' lists as
    // well as the default.
    const Show opened = *model->currentShow();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    EXPECT_TRUE(page.everyScreenToggle().isOn());
    EXPECT_TRUE(page.choiceToggles().empty());
    EXPECT_EQ(page.countText(), "2 cues have their own picture output choice.");

    // Leaving "every screen" starts from the same result written out: both screen ids are listed,
    // so nothing changes in the picture until a single toggle is switched off.
    QTest::mouseClick(&page.everyScreenToggle(), Qt::LeftButton);
    EXPECT_EQ(stored().defaultVisualOutputIDs, (std::vector<std::string>{"S1", "S2"}));
    ASSERT_EQ(page.choiceToggles().size(), 2u);
    EXPECT_EQ(page.choiceToggles()[1]->text(), "Back");
    QTest::mouseClick(page.choiceToggles()[0], Qt::LeftButton);
    QTest::mouseClick(page.choiceToggles()[1], Qt::LeftButton);
    // Switching both screens off leaves an empty list, not an absent one. Absent means every
    // screen, so mixing them up would turn "none" into "all".
    EXPECT_EQ(stored().defaultVisualOutputIDs, std::vector<std::string>{});
    QTest::mouseClick(&page.everyScreenToggle(), Qt::LeftButton);
    EXPECT_FALSE(stored().defaultVisualOutputIDs);
    EXPECT_TRUE(page.choiceToggles().empty());

    QTest::mouseClick(&page.applyToAllButton(), Qt::LeftButton);
    EXPECT_EQ(page.countText(), "0 cues have their own picture output choice.");
    EXPECT_FALSE(page.applyToAllButton().isEnabled());
    // Five clicks made five edits: every screen off, S1 off, S2 off, every screen on, and apply to
    // all. If one of them took two undo steps or none, the comparison below would fail.
    for (int i = 0; i < 5; ++i) {
        model->undo();
    }
    EXPECT_EQ(*model->currentShow(), opened);
    EXPECT_EQ(page.countText(), "2 cues have their own picture output choice.");
}

// A chosen default output whose screen is gone has its own toggle; switching it off shortens the
// list from inside that toggle's click, so the toggle must outlive the click.
TEST_F(OutputViewTest, TheDefaultToggleThatShortensTheListOutlivesItsOwnClick) {
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Front", ScreenDestination::placeholder())});
    show.outputs.defaultVisualOutputIDs = std::vector<std::string>{"S1", "gone"};
    open(show);
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    page.resize(700, 900);
    page.show();
    // One toggle for the screen S1 and one for the id "gone", which has no screen but is still in
    // the stored list.
    ASSERT_EQ(page.choiceToggles().size(), 2u);
    // A QPointer turns null when its widget is destroyed, so the checks below can tell hidden from
    // deleted without touching freed memory.
    QPointer<HouseToggle> pressed = page.choiceToggles()[1];
    QTest::mouseClick(pressed.data(), Qt::LeftButton);
    EXPECT_EQ(stored().defaultVisualOutputIDs, std::vector<std::string>{"S1"});
    ASSERT_EQ(page.choiceToggles().size(), 1u);
    EXPECT_TRUE(pressed) << "still alive when its click returns";
    EXPECT_TRUE(pressed && pressed->isHidden()) << "but already off the page";
    // Delivers only the pending deferred deletions. The toggle goes away at this point and not
    // earlier, after its click handler has long returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pressed);
    EXPECT_TRUE(page.choiceToggles()[0]->isOn());
}

// The custom-format grid and the safe-slide grid take the columns the width gives, rather than
// holding two and three columns in any frame and so setting the sheet's minimum width.
TEST_F(OutputViewTest, TheCustomFormatAndSafeSlideGridsTakeTheColumnsTheirWidthGives) {
    openScreens();
    struct Case {
        int width;
        bool stacked; // every field on its own row
    } cases[] = {{420, true}, {920, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        OutputsSheet sheet(*model, nullptr);
        auto* feed = sheet.outputs().panel("S2")->feedSettings();
        ASSERT_NE(feed, nullptr);
        feed->setCustomFormat(true);
        sheet.resize(c.width, 700);
        sheet.show();
        // Positions and widths are only meaningful after the new size has passed through the
        // nested layouts.
        QRVNLive::Testing::letLayoutsSettle();
        // Counts rows by collecting the distinct top edges in the sheet's coordinates: fields side
        // by side share one value, stacked fields each add their own. On the way it checks that
        // every field ends inside the sheet and stays wider than 40.
        const auto rows = [&](const QList<QWidget*>& fields) {
            std::set<int> tops;
            for (auto* field : fields) {
                tops.insert(field->mapTo(&sheet, QPoint(0, 0)).y());
                EXPECT_LE(field->mapTo(&sheet, QPoint(field->width(), 0)).x(), sheet.width()) << "inside the sheet";
                EXPECT_GT(field->width(), 40) << "wide enough to type in";
            }
            return static_cast<int>(tops.size());
        };
        QList<QWidget*> format;
        for (std::size_t key = 0; key < 4; ++key) {
            format << &feed->formatField(key);
        }
        auto* holding = sheet.safeSlide().findChild<QWidget*>(QStringLiteral("holdingFields"));
        ASSERT_NE(holding, nullptr);
        QList<QWidget*> fields;
        // Direct children only, since a search through all levels would also count the widgets
        // inside each field and spoil the total of three.
        for (auto* child : holding->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            fields << child;
        }
        ASSERT_EQ(fields.size(), 3);
        // At 420 wide the four format fields take four rows and the three holding fields take
        // three. At 920 each group fits on a single row.
        EXPECT_EQ(rows(format), c.stacked ? 4 : 1);
        EXPECT_EQ(rows(fields), c.stacked ? 3 : 1);
        EXPECT_LE(holding->minimumSizeHint().width(), 220) << "the grid asks no more than one column";
        // The hint is read two parents above the width field, on the container around the grid. A
        // hint above 420 would keep the sheet from reaching the narrow case.
        EXPECT_LE(feed->formatField(0).parentWidget()->parentWidget()->minimumSizeHint().width(), 420);
    }
}

TEST_F(OutputViewTest, DisplaysFollowTheProviderUnlessPreviewDisplaysAreGiven) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    EXPECT_EQ(page.displays(), displays->list);
    EXPECT_EQ(page.panel("S1")->destinationPicker().face(), "Display · Projector");
    // Removes D2, the display S1 is assigned to. The list changes silently, so the page learns of
    // it only through the signal sent by hand on the next line.
    displays->list.pop_back();
    emit qApp->screenAdded(QGuiApplication::primaryScreen());
    EXPECT_EQ(page.displays(), displays->list);
    // The assignment to D2 stays in the show although the display is missing, which is why the
    // face can recover when the display returns.
    EXPECT_EQ(page.panel("S1")->destinationPicker().face(), "Saved display · unavailable");
    displays->list.push_back({"D2", "Projector", 1280, 720, false});
    // No signal is sent this time, so the refresh button alone has to make the page read the list
    // again.
    QTest::mouseClick(&page.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(page.panel("S1")->destinationPicker().face(), "Display · Projector");

    // A page given its own displays keeps them: neither the signal nor the refresh button may
    // replace them with the provider's list.
    const std::vector<DisplayInfo> samples{{"P1", "Sample Wall", 3840, 2160, false}};
    OutputSettingsContent preview(*model, samples, nullptr);
    emit qApp->screenAdded(QGuiApplication::primaryScreen());
    QTest::mouseClick(&preview.refreshButton(), Qt::LeftButton);
    EXPECT_EQ(preview.displays(), samples);
}

TEST_F(OutputViewTest, AScreenOnAPreviewDisplayReadsConnectedWhateverTheEngineFinds) {
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Audience 1", ScreenDestination::display("snapshot-center"))});
    open(show);
    EngineState state;
    // The engine knows nothing of the sample display and reports the screen as disconnected. The
    // preview page has to overrule that, because its own list contains "snapshot-center".
    state.outputs = {OutputHealth(OutputHealth::Role::audience, "Audience 1", false, "S1", std::nullopt, false,
                                  "The selected display is disconnected.")};
    publish(state);
    const std::vector<DisplayInfo> samples{{"snapshot-center", "Center projector", 1920, 1080, false}};
    OutputSettingsContent preview(*model, samples, nullptr);
    auto& status = preview.panel("S1")->status();
    EXPECT_EQ(status.summaryLabel().text(), "Connected");
    EXPECT_EQ(status.summaryLabel().color(), treePalette(&status).bright);
    // The engine's explanation must go as well, or the panel would read "Connected" above a
    // sentence about a missing display.
    EXPECT_FALSE(status.lines().detail);
    // A later state is read the same way.
    publish(state);
    EXPECT_EQ(status.summaryLabel().text(), "Connected");
    // This computer's own displays keep the engine's word.
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    EXPECT_EQ(page.panel("S1")->status().summaryLabel().text(), "Output unavailable");
    EXPECT_EQ(page.panel("S1")->status().lines().detail, "The selected display is disconnected.");
}

TEST_F(OutputViewTest, APatternSetElsewhereShowsWithinASecond) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    page.show();
    auto& tests = page.panel("S1")->tests();
    EXPECT_TRUE(tests.statusText().isEmpty());
    // Written straight into the fake outputs with no notification, so the page can find it only by
    // asking again as virtual time advances.
    outputs().patterns["S1"] = OutputTestPattern::colorBars;
    time.advance(1.0);
    EXPECT_EQ(tests.statusText(), "Color bars is covering Front");
    outputs().patterns.erase("S1");
    time.advance(1.0);
    EXPECT_TRUE(tests.statusText().isEmpty());
    // Hidden, it stops asking.
    page.hide();
    // Set and removed again while the page is hidden. Two seconds pass without the status
    // changing, and the pattern is gone before the page is shown for the next steps.
    outputs().patterns["S1"] = OutputTestPattern::black;
    time.advance(2.0);
    EXPECT_TRUE(tests.statusText().isEmpty());
    outputs().patterns.erase("S1");
    page.show();

    // Each entry carries the screen's name, and the way back to live content stands apart behind a
    // separator.
    EXPECT_EQ(texts(tests.patternPicker().refill()),
              (QStringList{"Show color bars on Front", "Show alignment grid on Front", "Show white on Front",
                           "Show black on Front", "—", "Return Front to live content"}));
    choose(tests.patternPicker(), "Show alignment grid on Front");
    EXPECT_EQ(tests.statusText(), "Alignment grid is covering Front") << "an action reads the pattern at once";
    QTest::mouseClick(tests.findChild<CapsButton*>(), Qt::LeftButton); // Identify
    // Identify names the screen and lasts 5 seconds, the same length the stage menu states in its
    // text.
    EXPECT_EQ(outputs().identified.back(), (std::pair<std::string, double>{"S1", 5}));
}

TEST_F(OutputViewTest, ADeclinedMainScreenQuestionChangesNothing) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto& destination = page.panel("S1")->destinationPicker();
    const Show before = *model->currentShow();
    choose(destination, "Studio Panel · main screen");
    // The first answer is false, so the question is asked once and the show stays equal to the
    // copy, including S1's assignment to D2.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(*model->currentShow(), before);
    answer = true;
    choose(destination, "Studio Panel · main screen");
    EXPECT_EQ(stored().screens[0].destination, ScreenDestination::display("D1"));
    EXPECT_EQ(destination.face(), "Display · Studio Panel");
    // Other screens see it taken.
    auto* taken = actionNamed(page.panel("S2")->destinationPicker().refill(), "Studio Panel · main screen · used by Front");
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(taken->isEnabled());
}

TEST_F(OutputViewTest, CreatingAFeedIsOneUndoStepWithTheScreensMove) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    const Show before = *model->currentShow();
    // One choice makes two changes, a new feed and S1's move to it. Undo must take back both
    // together, or S1 would point at a feed that no longer exists.
    choose(page.panel("S1")->destinationPicker(), "Create NDI® output for this screen");
    ASSERT_EQ(stored().feeds.size(), 2u);
    EXPECT_EQ(stored().feeds[1].name, "Quorvane Front");
    EXPECT_EQ(stored().screens[0].destination, ScreenDestination::ndi(stored().feeds[1].id));
    ASSERT_NE(page.panel("S1")->feedSettings(), nullptr);
    model->undo();
    EXPECT_EQ(*model->currentShow(), before);
    // The panel follows the undo too: with S1 back on its display there are no feed settings left
    // to show.
    EXPECT_EQ(page.panel("S1")->feedSettings(), nullptr);
}

TEST_F(OutputViewTest, TheRuntimeSentenceShowsOnlyWithoutTheRuntime) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    EXPECT_TRUE(page.runtimeText().isEmpty());
    EXPECT_EQ(actionNamed(page.panel("S1")->destinationPicker().refill(),
                          "NDI runtime unavailable · configuration can be saved"),
              nullptr);
    // The status changes while the page is open, and the page does not notice until it is
    // refreshed.
    runtime->state = {false, "The NDI runtime is not installed. Local show playback is still available."};
    page.refresh();
    EXPECT_EQ(page.runtimeText(), "The NDI runtime is not installed. Local show playback is still available.");
    auto* label = page.findChild<ToneLabel*>("ndiRuntime");
    EXPECT_EQ(label->color(), treePalette(label).warn);
    auto* note = actionNamed(page.panel("S1")->destinationPicker().refill(),
                             "NDI runtime unavailable · configuration can be saved");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isEnabled());
    // Reads the menu as the refill above left it. Creating an output remains possible without the
    // runtime, because the configuration is stored in the show and does not need one.
    EXPECT_TRUE(actionNamed(page.panel("S1")->destinationPicker().menu(), "Create NDI® output for this screen")->isEnabled());
}

TEST_F(OutputViewTest, AStoppedSenderReadsStoppedInWarn) {
    openScreens();
    OutputSettingsContent page(*model, std::nullopt, nullptr);
    auto& status = page.panel("S2")->status();
    // No engine state has arrived yet, so the panel reports that nothing is being sent. That
    // differs from "stopped", which needs a report from a sender.
    EXPECT_EQ(status.summaryLabel().text(), "NDI® output not sending");
    NDISenderStatus sender;
    // The output itself is reported as healthy, so the warning can come only from the sender's own
    // flag.
    sender.isSending = false;
    EngineState state;
    state.outputs = {OutputHealth(OutputHealth::Role::feed, "Stream", true, "S2", sender)};
    publish(state);
    EXPECT_EQ(status.summaryLabel().text(), "NDI® output stopped");
    EXPECT_EQ(status.summaryLabel().color(), treePalette(&status).warn);
    sender.isSending = true;
    // With sending on and two connections the summary counts the receivers and leaves the warning
    // colour. The same panel is used throughout, so each publish must replace the earlier text and
    // colour.
    sender.connections = 2;
    state.outputs = {OutputHealth(OutputHealth::Role::feed, "Stream", true, "S2", sender)};
    publish(state);
    EXPECT_EQ(status.summaryLabel().text(), "Sending · 2 receivers connected");
    EXPECT_EQ(status.summaryLabel().color(), treePalette(&status).bright);
}

TEST_F(OutputViewTest, ReturnInTheSheetStoresTheNameAndClosesIt) {
    openScreens();
    QWidget window;
    window.resize(1000, 700);
    // The model must hold the sheet as open first, because closing is checked through that value
    // and not through the widget.
    model->setSheet(Sheet::outputs());
    auto* sheet = new OutputsSheet(*model, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(sheet->sizeHint(), QSize(920, 620));
    auto& field = sheet->outputs().panel("S1")->nameLine().field();
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, "Balcony");
    QTest::keyClick(&field, Qt::Key_Return);
    EXPECT_EQ(stored().screens[0].name, "Balcony");
    EXPECT_FALSE(model->sheet());

    // Closing any other way still stores what was typed.
    model->setSheet(Sheet::outputs());
    // The same widget is used again: Return cleared the model's sheet value, but the widget still
    // belongs to the window.
    field.setFocus();
    field.selectAll();
    QTest::keyClicks(&field, "Gallery");
    // The draft is not stored yet, only registered with the model as a pending edit. Hiding the
    // sheet has to flush it, or "Gallery" would be lost.
    ASSERT_TRUE(model->hasPendingEdit());
    sheet->hide();
    EXPECT_EQ(stored().screens[0].name, "Gallery");
}

TEST_F(OutputViewTest, TheSheetLocksOnlyTheSafeSlideInShowMode) {
    openScreens();
    OutputsSheet sheet(*model, nullptr);
    auto* notice = sheet.findChild<ShowSettingsNotice*>();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), "Changes save with this show and apply to live output.");
    EXPECT_FALSE(notice->showsLock());
    EXPECT_TRUE(sheet.safeSlide().isEnabled());
    model->setLocked(true);
    EXPECT_FALSE(sheet.safeSlide().isEnabled());
    EXPECT_EQ(notice->text(), "Show Mode is on. Return to Edit in the main window to change show settings.");
    EXPECT_TRUE(notice->showsLock());
    // Show Mode disables the slide section on its own and not the whole sheet, so a control
    // elsewhere in the sheet is still enabled all the way up to it.
    EXPECT_TRUE(sheet.outputs().refreshButton().isEnabledTo(&sheet));
    QTest::mouseClick(&sheet.doneButton(), Qt::LeftButton);
    EXPECT_FALSE(model->sheet());
}

TEST_F(OutputViewTest, TheStageMenuAssignsThenRoutesAndIdentifies) {
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Front", ScreenDestination::display("D2"))});
    open(show);
    StageRoutingMenu menu(*model, nullptr);
    auto& built = menu.rebuild();
    // With no stage screen in the show, the menu offers to assign one, and has nothing to route or
    // identify.
    EXPECT_EQ(texts(built), (QStringList{"Open Stage Display preview", "—", "Assign Stage Display", "—", "Output settings…"}));
    auto* assign = actionNamed(built, "Assign Stage Display");
    ASSERT_TRUE(assign->menu());
    // Picking a destination under "Assign" creates the screen as well: a second screen with the
    // stage role appears, already sent to the display id "test-window".
    actionNamed(*assign->menu(), "Local test window")->trigger();
    ASSERT_EQ(stored().screens.size(), 2u);
    EXPECT_EQ(stored().screens[1].name, "Stage Display");
    EXPECT_EQ(stored().screens[1].role, ScreenRole::stage);
    EXPECT_EQ(stored().screens[1].destination, ScreenDestination::display("test-window"));

    // The entries depend on the show at the time of building, so the menu is built again after
    // each change. Assign has now given way to Route and Identify.
    auto& again = menu.rebuild();
    EXPECT_EQ(texts(again), (QStringList{"Open Stage Display preview", "—", "Route Stage Display",
                                         "Identify Stage Display · 5 sec", "—", "Output settings…"}));
    actionNamed(again, "Identify Stage Display · 5 sec")->trigger();
    EXPECT_EQ(outputs().identified.back().first, stored().screens[1].id);

    model->setLocked(true);
    auto& locked = menu.rebuild();
    EXPECT_FALSE(actionNamed(locked, "Route Stage Display")->isEnabled());
    // Routing edits the show and is locked with it, while identifying changes nothing stored and
    // stays available.
    EXPECT_TRUE(actionNamed(locked, "Identify Stage Display · 5 sec")->isEnabled());
    actionNamed(locked, "Output settings…")->trigger();
    EXPECT_EQ(model->settingsRequest(), SettingsPage::outputs);
}

TEST_F(OutputViewTest, OnePreviewWindowIsReusedAfterClosing) {
    openScreens();
    auto* first = StageDisplayWindow::open(*model);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), "Stage Display");
    EXPECT_EQ(first->size(), QSize(960, 540));
    // 1280 by 600 is not 16:9, so the window has to correct itself. A width of 1280 calls for 1280
    // * 9 / 16 = 720. The events are processed first so the correction can happen before the size
    // is read.
    first->resize(1280, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(first->height(), first->width() * 9 / 16) << "the window keeps 16:9";
    first->close();
    EXPECT_TRUE(first->isHidden());
    // Closing only hides the window, so opening again returns the same object instead of a second
    // one.
    EXPECT_EQ(StageDisplayWindow::open(*model), first);
    EXPECT_TRUE(first->isVisible());
    // Closing does not destroy the window, and it was opened on this test's model, so the test
    // removes it before the fixture goes away.
    delete first;
}

TEST_F(OutputViewTest, TheStageDisplayShowsStandbyUntilAShowOpensAndThenItsScene) {
    ConfidenceView view(*model, nullptr);
    view.resize(320, 180);
    view.show();
    EXPECT_TRUE(view.showsStandby());
    openScreens();
    EXPECT_FALSE(view.showsStandby());
    QRVNShowStage::OutputScene stage;
    // Opaque blue, so the centre pixel of the 320 by 180 view can be compared with one exact
    // colour.
    stage.background = {0, 0, 1, 1};
    outputs().stage = stage;
    publish(EngineState{});
    // Wait for the picture before grabbing the view, since the monitor does not promise it as soon
    // as publish returns.
    view.monitor().waitForPicture();
    const auto picture = view.grab().toImage();
    EXPECT_EQ(picture.pixelColor(160, 90), QColor(Qt::blue));
    model->closeWithoutSaving();
    EXPECT_TRUE(view.showsStandby());
    EXPECT_EQ(view.grab().toImage().pixelColor(4, 4), QColor(Qt::black));
}

namespace {
// Counts the paints a widget receives.
class StagePaintCount final : public QObject {
public:
    explicit StagePaintCount(QWidget& widget) { widget.installEventFilter(this); }
    int paints = 0;

protected:
    // Adds one for each paint event and nothing for others. Returning false lets the event go on,
    // so the widget still paints as usual while it is counted.
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};
} // namespace

// A publish that changes nothing the Stage Display shows draws nothing: its monitor is not
// repainted, and a view its owner hid does not even ask the engine for the stage picture.
TEST_F(OutputViewTest, ThePublishesThatChangeNothingTheStageDisplayShowsDrawNothing) {
    openScreens();
    ConfidenceView view(*model, nullptr);
    view.resize(320, 180);
    view.show();
    outputs().stage = RailTesting::stillScene({0, 0, 1, 1});
    publish(EngineState{});
    view.monitor().waitForPicture();
    QCoreApplication::processEvents();
    // Installed only after the first picture has been drawn and its events handled, so the count
    // starts at zero for the checks that follow.
    StagePaintCount monitor(view.monitor());

    EngineState state;
    // Makes the state differ from the one before, but only in its history, which the stage picture
    // does not show.
    state.history.resize(1);
    publish(state);
    QCoreApplication::processEvents();
    EXPECT_EQ(monitor.paints, 0) << "an unchanged stage scene repainted the monitor";

    outputs().stage = RailTesting::stillScene({1, 0, 0, 1});
    publish(EngineState{});
    view.monitor().waitForPicture();
    QCoreApplication::processEvents();
    // At least one, because the system may ask for extra paints. Only the unchanged case can
    // demand an exact number.
    EXPECT_GE(monitor.paints, 1) << "a new stage scene reaches the monitor";

    view.hide();
    // Counting the questions catches work that paint counts cannot: a hidden view paints nothing
    // in any case, yet could still ask the engine. The scene really changes here, so there would
    // be something to fetch.
    const int asked = outputs().stageAsks;
    outputs().stage = RailTesting::stillScene({0, 1, 0, 1});
    publish(state);
    publish(EngineState{});
    EXPECT_EQ(outputs().stageAsks, asked) << "a hidden view asked for the stage picture";
    view.show();
    QCoreApplication::processEvents();
    // Showing the view asks exactly once and makes up for both publishes it sat out.
    EXPECT_EQ(outputs().stageAsks, asked + 1);
    view.monitor().waitForPicture();
    EXPECT_EQ(view.grab().toImage().pixelColor(300, 170), QColor(Qt::green))
        << "shown again with the latest scene";

    // The engine draws the stage picture off the main thread: it lands after the publish that asked for it.
    outputs().drawStage(RailTesting::stillScene({1, 1, 0, 1}));
    view.monitor().waitForPicture();
    EXPECT_EQ(view.grab().toImage().pixelColor(300, 170), QColor(Qt::yellow))
        << "a picture landing later reaches the view";
}

TEST_F(OutputViewTest, TheRailsDestinationItemsActLikeTheMenu) {
    openScreens();
    // A copy, because the choices below change the stored screen. Both calls are given the screen
    // as it was at the start.
    const auto front = stored().screens[0];
    const auto items = ScreenDestinationOptions::items(*model, front);
    const auto feed = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.text == "Quorvane Stream · used by Stream"; });
    ASSERT_NE(feed, items.end());
    // The feed already serves the screen "Stream", so it is listed with that note but cannot be
    // picked for S1.
    EXPECT_FALSE(feed->enabled);
    const auto placeholder = items.front();
    EXPECT_EQ(placeholder.text, "Placeholder — prepare without sending");
    ScreenDestinationOptions::choose(*model, front, placeholder);
    EXPECT_EQ(stored().screens[0].destination, ScreenDestination::placeholder());
    const auto main = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.text == "Studio Panel · main screen"; });
    ASSERT_NE(main, items.end());
    // This path asks the same main screen question as the page. The answer is false, so S1 stays
    // on the placeholder chosen just before.
    ScreenDestinationOptions::choose(*model, front, *main);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(stored().screens[0].destination, ScreenDestination::placeholder());
}

TEST_F(OutputViewTest, PicturesForReview) {
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Audience", ScreenDestination::display("P1")),
                      screenOf("S2", "Stream & web", ScreenDestination::ndi(feedID)),
                      LogicalScreen("S3", "Stage", ScreenRole::stage, ScreenDestination::placeholder(), {}, std::nullopt,
                                    std::nullopt)});
    show.outputs.screens[0].layers = defaultLayers();
    show.outputs.feeds = {feedNamed("Quorvane Stream", NetworkFeedSource::screen("S2"))};
    open(show);
    // Set before the pages are built, so they come up with the missing-runtime sentence and no
    // refresh is needed.
    runtime->state = {false, "The NDI runtime is not installed. Local show playback is still available."};
    NDISenderStatus sender;
    sender.connections = 1;
    sender.framesPerSecond = 29.97;
    sender.videoFrames = 18234;
    sender.droppedVideoFrames = 2;
    EngineState state;
    state.outputs = {OutputHealth(OutputHealth::Role::audience, "Audience", true, "S1"),
                     OutputHealth(OutputHealth::Role::feed, "Stream & web", true, "S2", sender, false, "1920 × 1080 · 30 fps")};
    publish(state);
    const std::vector<DisplayInfo> samples{{"P1", "Sample Projector", 1920, 1080, false},
                                           {"P2", "Sample Panel", 3840, 2160, true}};
    {
        OutputSettingsContent page(*model, samples, nullptr);
        auto* feed = page.panel("S2")->feedSettings();
        feed->setCustomFormat(true);
        feed->formatField(0).selectAll();
        // The odd width is refused on apply, which puts the error sentence and the kept draft into
        // the picture.
        QTest::keyClicks(&feed->formatField(0), "1921");
        feed->applyCustomFormat();
        captureForReview(page, {860, 3400}, "outputs-page");
    }
    {
        OutputsSheet sheet(*model, samples, nullptr);
        captureForReview(sheet, {920, 620}, "outputs-sheet");
    }
    {
        auto stage = RailTesting::stillScene({0.05, 0.1, 0.3, 1});
        outputs().stage = stage;
        ConfidenceView view(*model, nullptr);
        captureForReview(view, {480, 270}, "stage-display-preview");
    }
    {
        // The show is closed last, since the captures before it need one and the standby picture
        // needs none.
        model->closeWithoutSaving();
        ConfidenceView standby(*model, nullptr);
        captureForReview(standby, {480, 270}, "stage-display-standby");
    }
}

// A long stage name stretched the menu across the window from the rail's corner.
TEST_F(OutputViewTest, ALongStageNameIsShortenedInTheMenuAndStillRoutesAndIdentifiesItsScreen) {
    const std::string longName = "Downstage Left Confidence Monitor for the Presenter & Prompter, Mounted Under the "
                                 "Lip of the Stage Beside the Foldback Wedges";
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Front", ScreenDestination::display("D2")),
                      LogicalScreen("S3", longName, ScreenRole::stage, ScreenDestination::placeholder(), defaultLayers(),
                                    std::nullopt, std::nullopt)});
    open(show);
    StageRoutingMenu menu(*model, nullptr);
    auto& built = menu.rebuild();
    const auto entries = built.actions();
    // Opening the preview, a separator, Route, Identify, another separator and the settings make
    // six. The fixed positions 2 and 3 below depend on this order.
    ASSERT_EQ(entries.size(), 6);
    QAction* route = entries[2];
    QAction* identify = entries[3];
    const QFontMetrics metrics(built.font());
    for (const auto& [action, prefix, suffix] : {std::tuple{route, QStringLiteral("Route Downstage"), QStringLiteral("Wedges")},
                                            std::tuple{identify, QStringLiteral("Identify Downstage"),
                                                       QStringLiteral("Wedges · 5 sec")}}) {
        // Qt reads a single ampersand in a menu text as a shortcut mark, so a literal one is
        // written twice. Undoing that gives the text as it appears on screen.
        const QString text = QString(action->text()).replace("&&", "&");
        EXPECT_TRUE(text.startsWith(prefix)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(suffix)) << text.toStdString();
        // The ellipsis stands in the middle: the start of the name and its last word survive, and
        // so does the "· 5 sec" suffix, which must not be cut off with the name.
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
        // The limit applies to the drawn width in the menu's own font, so the number of characters
        // that fit can vary between machines.
        EXPECT_LE(metrics.horizontalAdvance(text), 480) << text.toStdString();
    }
    EXPECT_EQ(route->toolTip().toStdString(), "Route " + longName);
    EXPECT_EQ(identify->toolTip().toStdString(), "Identify " + longName + " · 5 sec");
    // Menus do not show tooltips unless this is switched on, and the tooltip is where the full
    // name can still be read.
    EXPECT_TRUE(built.toolTipsVisible());

    identify->trigger();
    // Shortening touches the label alone. The action still reaches the screen by its id, and the
    // stored name below is unchanged after routing.
    EXPECT_EQ(outputs().identified.back().first, "S3");
    ASSERT_TRUE(route->menu());
    actionNamed(*route->menu(), "Local test window")->trigger();
    EXPECT_EQ(stored().screens[1].name, longName);
    EXPECT_EQ(stored().screens[1].destination, ScreenDestination::display("test-window"));
}

TEST_F(OutputViewTest, StageMenuAndPreviewWindowPicturesForReview) {
    const std::string longName = "Downstage Left Confidence Monitor for the Presenter & Prompter, Mounted Under the "
                                 "Lip of the Stage Beside the Foldback Wedges";
    auto show = showOf({});
    setScreens(show, {screenOf("S1", "Front Projection Over the Balcony Rail for the Overflow Seating and Press Riser",
                               ScreenDestination::display("D2")),
                      LogicalScreen("S3", longName, ScreenRole::stage, ScreenDestination::display("D1"), defaultLayers(),
                                    std::nullopt, std::nullopt)});
    open(show);
    auto stage = RailTesting::stillScene({0.05, 0.1, 0.3, 1});
    outputs().stage = stage;
    // Each menu is captured at the size it asks for, so an overlong entry would show up as a wider
    // picture.
    const auto capture = [](QWidget& widget, const QString& name) {
        widget.adjustSize();
        captureForReview(widget, widget.sizeHint(), name);
    };
    {
        StageRoutingMenu menu(*model, nullptr);
        auto& built = menu.rebuild();
        capture(built, "stage-menu-long-name");
        ASSERT_GE(built.actions().size(), 3);
        auto* route = built.actions()[2];
        ASSERT_TRUE(route->menu());
        capture(*route->menu(), "stage-menu-route-long-name");
    }
    // The window stays open while the show is closed further down, and the same window is captured
    // again in standby.
    auto* window = StageDisplayWindow::open(*model);
    ASSERT_NE(window, nullptr);
    captureForReview(*window, {960, 540}, "stage-display-window");

    model->closeWithoutSaving();
    {
        StageRoutingMenu menu(*model, nullptr);
        // With no show open the menu is still built and still offers to assign a stage display,
        // with its submenu in place.
        auto& built = menu.rebuild();
        capture(built, "stage-menu-empty");
        auto* assign = actionNamed(built, "Assign Stage Display");
        ASSERT_NE(assign, nullptr);
        capture(*assign->menu(), "stage-menu-assign-empty");
    }
    captureForReview(*window, {960, 540}, "stage-display-window-standby");
}
