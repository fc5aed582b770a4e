// The shell's words, the menu model and the key codes, without widgets.

#include "AppModelFixture.hpp"
#include "QRVNLive/Shell/MenuModel.hpp"
#include "QRVNLive/Shell/OperatorKeys.hpp"
#include "QRVNLive/Shell/ShellText.hpp"
#include "QRVNLive/Shell/ShownTitle.hpp"
#include "QRVNLiveModel/Control/OperatorKeyboard.hpp"

#include <QLineEdit>
#include <QSpinBox>

#include <tuple>
#include <vector>

namespace {

using namespace QRVNLive;
using namespace AppModelTesting;
using QRVNLiveModel::EngineState;
using QRVNLiveModel::OperatorKeyboard;

// The lines have an order of precedence, and each row with several inputs set shows which wins: a
// show never placed beats a failed save, a failed save beats one under way, that beats the time of
// the last save, and the file name comes last.
TEST(SaveLine, TheFirstThatHoldsGivesTheText) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime saved(QDate(2026, 3, 1), QTime(21, 5, 7));
    struct Case {
        SaveLineInputs inputs;
        QString expected;
    };
    // The inputs go by position, and a row that leaves out the fifth has no failed save. The third
    // row sets both the second flag and the fifth, and the failure is what gets said. The last
    // row's path ends in a slash and must still give the folder's name, not an empty text.
    const std::vector<Case> cases{
        {{true, true, saved, "/shows/Gala.quorvane"}, "Not saved yet · Save As to name and place it"},
        {{false, true, saved, "/shows/Gala.quorvane"}, "Saving…"},
        {{false, true, saved, "/shows/Gala.quorvane", true}, "Not saved · the last save failed"},
        {{false, false, std::nullopt, "/shows/Gala.quorvane", true}, "Not saved · the last save failed"},
        {{true, true, saved, "/shows/Gala.quorvane", true}, "Not saved yet · Save As to name and place it"},
        {{false, false, saved, "/shows/Gala.quorvane"}, "Saved 9:05 PM"},
        {{false, false, std::nullopt, "/shows/Gala.quorvane"}, "Gala.quorvane"},
        {{false, false, std::nullopt, "/shows/Gala.quorvane/"}, "Gala.quorvane"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(saveLine(c.inputs, english), c.expected);
    }
    // The time takes the locale's short form, so 21:05:07 loses its seconds and reads 21:05 here
    // but 9:05 PM above. A saved time is enough without a path.
    EXPECT_EQ(saveLine({false, false, saved, std::nullopt}, QLocale(QLocale::German, QLocale::Germany)), "Saved 21:05");
}

// The bound counts UTF-8 bytes of the title, while the result is UTF-16, so a cut has to fall
// where both a code point and a visible character end.
TEST(TitleBeginning, AShortTitleIsWholeAndALongOneEndsInAnEllipsisBetweenCharacters) {
    // One byte short of the bound, so whatever follows starts on the last byte that fits. The
    // four-byte code point would run three bytes past it. In the accent row the plain e would just
    // fit, but its two-byte accent wouldn't, so both go.
    const std::string run(shownTitleBytes - 1, 'a');
    // The ellipsis comes on top of the bound: a title one byte over keeps all the bytes the bound
    // allows and then gains this character.
    const QString ellipsis(QChar(0x2026));
    const std::vector<std::tuple<std::string, std::string, QString>> cases = {
        {"short", "Gala night", QStringLiteral("Gala night")},
        {"exactly the bound", std::string(shownTitleBytes, 'a'), QString(qsizetype(shownTitleBytes), u'a')},
        {"one byte over", std::string(shownTitleBytes + 1, 'a'),
         QString(qsizetype(shownTitleBytes), u'a') + ellipsis},
        // A four-byte code point (two UTF-16 units) across the bound is left out whole.
        {"a surrogate pair across the bound", run + "\U0001F389" + "b", QString::fromStdString(run) + ellipsis},
        // A letter and its accent stay together.
        {"an accent across the bound", run + "e\u0301" + "b", QString::fromStdString(run) + ellipsis},
    };
    for (const auto& [name, title, expected] : cases) {
        const QString beginning = titleBeginning(title);
        EXPECT_EQ(beginning, expected) << name;
        // Half a surrogate pair would make the text invalid UTF-16; this tells a split pair from a
        // cut that is merely in the wrong place.
        EXPECT_TRUE(beginning.isValidUtf16()) << name;
    }
}

// One state is changed step by step, so what an earlier step set, such as the mute, still holds in
// the later ones. Each group therefore checks only the fields it is about.
TEST(StatusItems, ModeMuteScheduleAndOutputs) {
    EngineState state;
    auto items = statusItems(false, 0, state);
    EXPECT_EQ(items.modeText, "Edit · Changes apply live");
    EXPECT_FALSE(items.agentConnected);
    EXPECT_FALSE(items.houseMuted);
    EXPECT_FALSE(items.schedule);
    EXPECT_EQ(items.outputsText, "Outputs and sound");
    EXPECT_EQ(items.outputsHelp, "Configure the audience screens and sound");

    items = statusItems(true, 2, state);
    EXPECT_EQ(items.modeText, "Show Mode · Playback controls are active");
    EXPECT_TRUE(items.agentConnected);

    // The house counts as muted when its level is exactly zero or when the mute flag is set. A
    // level of 0.01 is still sound, and the flag wins over it.
    state.masterLevel = 0;
    EXPECT_TRUE(statusItems(false, 0, state).houseMuted);
    state.masterLevel = 0.01;
    EXPECT_FALSE(statusItems(false, 0, state).houseMuted);
    state.isMuted = true;
    EXPECT_TRUE(statusItems(false, 0, state).houseMuted);

    struct Schedule {
        std::optional<int> delta;
        std::optional<QString> text;
        bool behind;
    };
    // A positive delta is minutes behind, a negative one minutes ahead. The text is given up to
    // and including 180 either way; at 181, at zero and with no delta there is none, and the
    // behind flag stays off with it, even for 181.
    for (const auto& c : std::vector<Schedule>{{-5, "5 min ahead", false},
                                               {180, "180 min behind", true},
                                               {-180, "180 min ahead", false},
                                               {181, std::nullopt, false},
                                               {-181, std::nullopt, false},
                                               {0, std::nullopt, false},
                                               {std::nullopt, std::nullopt, false}}) {
        state.scheduleDelta = c.delta;
        const auto result = statusItems(false, 0, state);
        EXPECT_EQ(result.schedule, c.text);
        EXPECT_EQ(result.scheduleBehind, c.behind);
    }

    // Only the name is set: an output's health starts as not connected, which is what makes A and
    // B count below.
    QRVNLiveModel::OutputHealth a;
    a.name = "A";
    QRVNLiveModel::OutputHealth b;
    b.name = "B";
    // Connected but with a complaint in its detail. The outputs text speaks of lost connections
    // only, so this one is neither counted nor named, and alone it leaves the neutral text.
    QRVNLiveModel::OutputHealth fine;
    fine.name = "Fine";
    fine.isConnected = true;
    fine.detail = "dropping frames";
    state.outputs = {a, fine};
    items = statusItems(false, 0, state);
    EXPECT_EQ(items.outputsText, "1 output disconnected");
    EXPECT_EQ(items.outputsHelp, "A — open Outputs to reconnect");
    // The connected output stands between the two lost ones, so the help must skip it and still
    // name A and B in the order of the list.
    state.outputs = {a, fine, b};
    items = statusItems(false, 0, state);
    EXPECT_EQ(items.outputsText, "2 outputs disconnected");
    EXPECT_EQ(items.outputsHelp, "A, B — open Outputs to reconnect");
    state.outputs = {fine};
    EXPECT_EQ(statusItems(false, 0, state).outputsText, "Outputs and sound");
}

TEST(ReadyChip, CountsOnlyAttention) {
    using QRVNLiveModel::ReadyStatus;
    // Five items with their default status give a count of zero, so that default isn't one that
    // needs attention. With three set to attention and one to optional, the chip says 3, not 4 or
    // 5.
    std::vector<QRVNLiveModel::ReadyItem> items(5);
    EXPECT_EQ(readyChipFace(items), (TopBarReadyChip{0, "Ready"}));
    items[0].status = ReadyStatus::attention;
    items[1].status = ReadyStatus::attention;
    items[2].status = ReadyStatus::attention;
    items[3].status = ReadyStatus::optional;
    EXPECT_EQ(readyChipFace(items), (TopBarReadyChip{3, "3 to fix"}));
}

// Only the count and its verb change with the number of cues: "1 cue is", "2 cues are". The rest
// of the sentence stays the same.
TEST(QuitQuestion, CountsRunningCues) {
    const auto one = quitQuestion(1);
    EXPECT_EQ(one.message, "Quit while the show is running?");
    EXPECT_EQ(one.informative, "1 cue is playing. The audience screens will go dark and all sound will stop.");
    EXPECT_EQ(quitQuestion(2).informative,
              "2 cues are playing. The audience screens will go dark and all sound will stop.");
    EXPECT_EQ(one.keepRunning, "Keep Running");
    EXPECT_EQ(one.quit, "Quit");
}

// "Quit without saving?" follows the save it is about: what the quit waits for, the refused
// save's newest sentence while it is tried again, or why a save failed that nothing tries again.
TEST(WithoutSavingDetail, FollowsTheSave) {
    const std::string kept = "Quit now, and the show is kept as it was last saved.";
    const std::string refused = "Autosave failed: The folder refused the write. Trying again in 30 s.";
    struct Row {
        WithoutSavingInputs inputs;
        std::string detail;
    };
    // The first flag says whether the quit still waits for a save. The first row names what it
    // waits for; in the second a refused save is being retried, so the refusal's sentence takes
    // the place of that name. The last row waits for nothing, so it must not promise that Quorvane
    // quits by itself. All three end with what is kept.
    const std::vector<Row> rows{
        {{true, "the save of \u201CGala\u201D into /share/Gala.quorvane", false, ""},
         "Quorvane quits once the save of \u201CGala\u201D into /share/Gala.quorvane has landed. " + kept},
        {{true, "the changes to \u201CGala\u201D since its last save", true, refused},
         refused + " Quorvane quits once the save lands. " + kept},
        {{false, std::nullopt, false, "Couldn't save: The show isn't there any more."},
         "Couldn't save: The show isn't there any more. " + kept},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(withoutSavingDetail(row.inputs).toStdString(), row.detail);
    }
}

// Unlike the save line, the clock keeps its seconds; the locale decides between the 12-hour and
// the 24-hour form.
TEST(ClockText, ShowsSecondsInTheLocalesOwnForm) {
    const QTime time(21, 41, 7);
    EXPECT_EQ(clockText(time, QLocale(QLocale::English, QLocale::UnitedStates)), "9:41:07 PM");
    EXPECT_EQ(clockText(time, QLocale(QLocale::German, QLocale::Germany)), "21:41:07");
}

TEST(OperatorKeyCode, TranslatesQtKeysToTheMapsCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 scan;
        std::uint16_t code;
    };
    // A scan code of 0 leaves the choice to Qt's key. Modifiers don't hide a key, so Shift with
    // Space is still Space, and the keypad's Enter has a code apart from Return. Keys the map has
    // no use for, such as V and 1, give the unnamed code.
    const std::vector<Case> cases{
        {Qt::Key_Escape, Qt::NoModifier, 0, OperatorKeyboard::keyEscape},
        {Qt::Key_Space, Qt::ShiftModifier, 0, OperatorKeyboard::keySpace},
        {Qt::Key_Return, Qt::NoModifier, 0, OperatorKeyboard::keyReturn},
        {Qt::Key_Enter, Qt::KeypadModifier, 0, OperatorKeyboard::keyKeypadEnter},
        {Qt::Key_Right, Qt::NoModifier, 0, OperatorKeyboard::keyRightArrow},
        {Qt::Key_PageUp, Qt::NoModifier, 0, OperatorKeyboard::keyPageUp},
        {Qt::Key_Period, Qt::NoModifier, 0, OperatorKeyboard::keyFullStop},
        {Qt::Key_S, Qt::NoModifier, 0, OperatorKeyboard::keyS},
        // By position: the S key of a French layout still raises the safe slide; a layout's S
        // elsewhere does not.
        {Qt::Key_A, Qt::NoModifier, 39, OperatorKeyboard::keyS},
        {Qt::Key_S, Qt::NoModifier, 40, unnamedKeyCode},
        {Qt::Key_V, Qt::NoModifier, 0, unnamedKeyCode},
        {Qt::Key_1, Qt::NoModifier, 0, unnamedKeyCode},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(operatorKeyCode(c.key, c.modifiers, c.scan), c.code) << c.key;
    }
    // Shift and the keypad flag only say how a key was typed, so even together they don't make a
    // command; Control, Alt or Meta does so alone.
    EXPECT_FALSE(hasCommandModifier(Qt::ShiftModifier | Qt::KeypadModifier));
    EXPECT_TRUE(hasCommandModifier(Qt::ControlModifier));
    EXPECT_TRUE(hasCommandModifier(Qt::AltModifier));
    EXPECT_TRUE(hasCommandModifier(Qt::MetaModifier));
}

TEST(EditingText, CountsEditableFieldsOnly) {
    QLineEdit line;
    EXPECT_TRUE(isEditingText(&line));
    line.setReadOnly(true);
    EXPECT_FALSE(isEditingText(&line));
    // A spin box is no line edit itself but takes typed text, so it has to be recognised as well.
    QSpinBox spin;
    EXPECT_TRUE(isEditingText(&spin));
    QWidget plain;
    EXPECT_FALSE(isEditingText(&plain));
    // Null is a valid argument, as Qt's focus widget is null when nothing has the focus.
    EXPECT_FALSE(isEditingText(nullptr));
}

// The helpers build the menus anew at each call from the model and the operations, so a test can
// change either and ask again without refreshing anything.
class MenuModelTest : public AppModelTest {
protected:
    std::vector<Menu> menus() { return menuModel(*model, operations); }
    // An id that isn't in the menus fails the test here. Returning false alone would let a
    // misspelt id pass every check that an item is disabled.
    bool enabled(const QString& id) {
        // The found item is a pointer into these menus, so they need a name that outlives its use;
        // searching a temporary would leave it dangling.
        const auto all = menus();
        const auto* item = findMenuItem(all, id);
        EXPECT_TRUE(item) << id.toStdString();
        return item && item->enabled;
    }
    QString title(const QString& id) {
        const auto all = menus();
        const auto* item = findMenuItem(all, id);
        return item ? item->title : QString();
    }
    // A failed assertion leaves only this helper, not the test that called it: the action isn't
    // run, the failure is recorded, and the test goes on.
    void trigger(const QString& id) {
        const auto all = menus();
        const auto* item = findMenuItem(all, id);
        ASSERT_TRUE(item && item->enabled && item->action) << id.toStdString();
        item->action();
    }
    // Every operation is set, though it does nothing, because an item without its operation is
    // disabled. What the tests see enabled or disabled then depends on the model alone.
    MenuOperations operations{[] {}, [] {}, [] {}, [] {}, [] {}, [](const UUID&) {}, [] {}};
};

TEST_F(MenuModelTest, EnabledMatrixWithoutAShowInShowModeAndInEdit) {
    const QStringList showItems{"show.mode", "show.ready", "show.outputs", "show.makeSlides", "show.lyrics",
                                "show.editSlides", "show.stageDisplay"};
    // These work with no show open as well as in Show Mode. Arming isn't among them, as it needs a
    // selected cue.
    const QStringList transport{"transport.go", "transport.panic", "transport.safeSlide", "transport.pauseFollows",
                                "transport.pauseAll", "transport.resumeAll", "transport.clearSlides",
                                "transport.talkOver", "transport.fadeOut", "transport.clearEverything"};
    // No show.
    for (const auto& id : {"file.new", "file.open", "file.settings"}) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    for (const auto& id : {"file.close", "file.save", "file.saveAs", "file.collect", "file.reveal", "file.import",
                           "edit.moveUp", "edit.moveDown", "transport.arm"}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    for (const auto& id : showItems) {
        EXPECT_FALSE(enabled(id)) << id.toStdString();
    }
    for (const auto& id : transport) {
        EXPECT_TRUE(enabled(id)) << id.toStdString();
    }

    // Edit.
    openNamedShow();
    for (const auto& id : showItems) {
        EXPECT_TRUE(enabled(id)) << id.toStdString();
    }
    EXPECT_TRUE(enabled("file.import"));
    EXPECT_TRUE(enabled("view.library"));
    EXPECT_EQ(title("show.mode"), "Enter Show Mode");

    // Show Mode.
    model->setLocked(true);
    EXPECT_EQ(title("show.mode"), "Return to Edit");
    for (const auto& id : {"edit.undo", "edit.redo", "file.import", "view.library", "view.inspector",
                           "show.makeSlides", "show.lyrics", "show.editSlides", "edit.moveUp", "edit.moveDown"}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    // The mode switch itself must stay enabled here, or the operator couldn't get back to Edit
    // from the menu.
    for (const auto& id : {"show.mode", "show.ready", "show.outputs", "show.stageDisplay", "view.cues",
                           "view.slides", "view.history"}) {
        EXPECT_TRUE(enabled(id)) << id;
    }
    for (const auto& id : transport) {
        EXPECT_TRUE(enabled(id)) << id.toStdString();
    }
}

TEST_F(MenuModelTest, ShowModeSwitchBringsTheRunOfShowBackOnlyWhenTurnedOn) {
    openNamedShow();
    model->setCenter(CenterView::slides);
    trigger("show.mode");
    EXPECT_TRUE(model->isLocked());
    EXPECT_EQ(model->center(), CenterView::cues);
    // Moved off the cues again, so that leaving Show Mode can be seen to keep the view, where
    // entering it changed the view.
    model->setCenter(CenterView::slides);
    trigger("show.mode");
    EXPECT_FALSE(model->isLocked());
    EXPECT_EQ(model->center(), CenterView::slides);
}

TEST_F(MenuModelTest, LibraryRailTalkOverAndClears) {
    openNamedShow();
    EXPECT_EQ(title("view.library"), "Hide Library");
    trigger("view.library");
    EXPECT_FALSE(model->showLibrary());
    EXPECT_EQ(title("view.library"), "Show Library");

    // Resetting is offered only while the rail differs from its standard order, so the swap is
    // what enables it.
    EXPECT_FALSE(enabled("view.resetRail"));
    model->swapRail(RailPanel::program, RailPanel::timer);
    EXPECT_TRUE(enabled("view.resetRail"));
    trigger("view.resetRail");
    EXPECT_EQ(model->railOrder(), RailOrder::standard());

    EXPECT_EQ(title("transport.talkOver"), "Talk Over Music");
    trigger("transport.talkOver");
    // The trigger only sends a command. The title follows the state the engine publishes, so the
    // test publishes the talk-over itself; without that the second trigger would send true again.
    auto state = engine().engineState;
    state.isTalkingOver = true;
    engine().publish(state);
    EXPECT_EQ(title("transport.talkOver"), "End Talk Over");
    trigger("transport.talkOver");
    trigger("transport.clearSlides");
    trigger("transport.fadeOut");
    trigger("transport.clearEverything");
    const auto& performed = engine().performed;
    // Stops before the indexes below: the size is unsigned, so with four commands n - 5 would wrap
    // round to a huge index.
    ASSERT_GE(performed.size(), 5u);
    const auto n = performed.size();
    // Counted from the end, so commands performed before the talk-over don't shift the comparison.
    EXPECT_EQ(performed[n - 5], EngineCommand::setTalkOver(true));
    EXPECT_EQ(performed[n - 4], EngineCommand::setTalkOver(false));
    EXPECT_EQ(performed[n - 3], EngineCommand::clear(QRVNLiveModel::ClearTarget::slides, 0.5));
    EXPECT_EQ(performed[n - 2], EngineCommand::clear(QRVNLiveModel::ClearTarget::music, 3.0));
    EXPECT_EQ(performed[n - 1], EngineCommand::clear(QRVNLiveModel::ClearTarget::everything, 1.0));
}

TEST_F(MenuModelTest, ArmNeedsASelectionWithATarget) {
    openNamedShow();
    // Cleared explicitly, so the check doesn't depend on what opening the show selects.
    model->setSelectedCueID(std::nullopt);
    EXPECT_FALSE(enabled("transport.arm"));
    const auto cues = model->currentShow()->allCues();
    ASSERT_FALSE(cues.empty());
    model->setSelectedCueID(cues[1]->id);
    EXPECT_TRUE(enabled("transport.arm"));
    trigger("transport.arm");
    EXPECT_EQ(engine().performed.back(), EngineCommand::setNext(*model->selectedCueID()));
}

TEST_F(MenuModelTest, EditSlidesListsDecksWithoutSongs) {
    openNamedShow();
    const auto all = menus();
    const auto* edit = findMenuItem(all, "show.editSlides");
    ASSERT_TRUE(edit);
    // With no decks the submenu still holds one row, a disabled one that says what to do. The size
    // is asserted first because the lines below index into it.
    ASSERT_EQ(edit->submenu.size(), 1u);
    EXPECT_EQ(edit->submenu[0].title, "No slide decks yet — import a deck or make slides");
    EXPECT_FALSE(edit->submenu[0].enabled);
}

TEST_F(MenuModelTest, ItemsWithoutAnOperationStayDisabled) {
    // The same item is enabled for an open show in the matrix test, so the empty operation is the
    // only thing that can disable it here.
    operations.importPanel = nullptr;
    openNamedShow();
    EXPECT_FALSE(enabled("file.import"));
}

} // namespace
