// The menus of the application's main window, and the keys that share their operations.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/Settings/SettingsLogic.hpp"
#include "QRVNLive/Settings/SettingsParts.hpp"
#include "QRVNLive/Settings/SettingsWindow.hpp"
#include "QRVNLive/Start/StartView.hpp"

namespace {

using namespace AppWindowTesting;

class MenuTest : public AppWindowTest {};

const MediaItem* itemNamed(const Show& show, const std::string& name) {
    for (const auto& item : show.library) {
        if (item.name == name) {
            return &item;
        }
    }
    return nullptr;
}

TEST_F(MenuTest, ImportMakeSlidesAndEditSlidesAreLiveInEditAndOffInShowMode) {
    for (const auto* id : {"file.import", "show.makeSlides", "show.editSlides"}) {
        ASSERT_TRUE(menuAction(id)) << id;
        EXPECT_TRUE(menuAction(id)->isEnabled()) << id;
    }

    // Ctrl+I opens the file chooser, whose answer is imported.
    key(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(panels->waiting);
    panels->waiting = nullptr;

    menuAction("show.makeSlides")->trigger();
    drawn();
    QApplication::processEvents();
    const MediaItem* made = itemNamed(*model->currentShow(), "Slides");
    ASSERT_TRUE(made);
    EXPECT_TRUE(editors->isVisible(made->id));
    const UUID madeID = made->id;
    editors->close(madeID);
    ASSERT_FALSE(editors->isVisible(madeID));

    // The deck's entry in Edit Slides opens its editor again.
    QAction* entry = menuAction(QStringLiteral("show.editSlides.") + QString::fromStdString(madeID.string()));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(editors->isVisible(madeID));
    editors->close(madeID);

    model->setLocked(true);
    QApplication::processEvents();
    for (const auto* id : {"file.import", "show.makeSlides", "show.editSlides"}) {
        EXPECT_FALSE(menuAction(id)->isEnabled()) << id;
    }
}

// A start-together run: the video, then the chime with it.
class ArmAndMoveTest : public MenuTest {
protected:
    void SetUp() override {
        MenuTest::SetUp();
        Cue together = stored(sound.id);
        together.follow = Follow::withPrevious;
        ASSERT_TRUE(model->edit(ShowEdit::updateCue(together)));
        QApplication::processEvents();
    }
};

TEST_F(ArmAndMoveTest, ArmingKeepsTheChosenCueSelectedAndMakesTheHeadOfItsRunNext) {
    const std::function<void()> arms[] = {
        [this] { menuAction("transport.arm")->trigger(); },
        [this] {
            window->menuBar()->setFocus();
            key(Qt::Key_Return);
        },
    };
    for (const auto& arm : arms) {
        select(sound);
        engine().performed.clear();
        ASSERT_TRUE(menuAction("transport.arm")->isEnabled());
        arm();
        QApplication::processEvents();
        EXPECT_EQ(model->selectedCueID(), sound.id);
        ASSERT_FALSE(engine().performed.empty());
        EXPECT_EQ(engine().performed.back(), EngineCommand::setNext(video.id));
    }
}

TEST_F(ArmAndMoveTest, MovingCarriesTheHalfTypedInspectorFieldAndTheTypedName) {
    select(message);
    auto* text = lineShowing("Wrap up in 2 minutes");
    ASSERT_TRUE(text);
    typeInto(text, "Two minutes");
    ASSERT_TRUE(model->hasPendingEdit());
    const auto steps = undoSteps();
    menuAction("edit.moveDown")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(storedPayload<CueKind::Case::message>(message.id).text, "Two minutes");
    EXPECT_FALSE(model->hasPendingEdit());
    EXPECT_EQ(undoSteps(), steps + 2);
    const auto& cues = model->currentShow()->sections[1].cues;
    ASSERT_GE(cues.size(), 4U);
    EXPECT_EQ(cues[3].id, message.id);
    EXPECT_EQ(model->selectedCueID(), message.id);

    // A rename in progress lands first, and the status names the new name.
    std::string renamed;
    model->beginRename(message.id, "Wrap up", [&](const std::string& name) {
        renamed = name;
        Cue cue = stored(message.id);
        cue.name = name;
        model->edit(ShowEdit::updateCue(cue));
    });
    model->setRenameText("Closing words");
    menuAction("edit.moveUp")->trigger();
    QApplication::processEvents();
    EXPECT_EQ(stored(message.id).name, "Closing words");
    EXPECT_EQ(model->status(), "Moved Closing words up");
}

} // namespace

namespace {

// The Settings window's content while it is up, else none.
QRVNLive::SettingsWindow* shownSettings(QRVNLive::MainWindow& window) {
    QWidget* settings = window.root()->settingsWindow();
    if (!settings || !settings->isVisible()) {
        return nullptr;
    }
    return settings->findChild<QRVNLive::SettingsWindow*>();
}

bool showsText(QWidget& root, const QString& text) {
    for (auto* label : root.findChildren<QRVNLive::SettingsText*>()) {
        if (label->isVisible() && label->text() == text) {
            return true;
        }
    }
    return false;
}

} // namespace

// Settings is an item of the application's menu, with or without a show, and the start screen
// reaches it through the same menu.
TEST_F(MenuTest, SettingsOpensFromTheMenuWithAndWithoutAShow) {
    using QRVNLive::SettingsPage;
    QAction* settings = menuAction("file.settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->text(), QStringLiteral("Settings…"));
    EXPECT_EQ(settings->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    ASSERT_FALSE(shownSettings(*window));

    // With a show: Ctrl+, opens the window on its default page, the show's General settings.
    key(Qt::Key_Comma, Qt::ControlModifier);
    auto* open = shownSettings(*window);
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->page());
    EXPECT_EQ(open->page()->objectName(), QStringLiteral("page-general"));
    EXPECT_FALSE(showsText(*open, QRVNLive::SettingsLogic::noShowExplanation(SettingsPage::general)));

    // Chosen again, the same window comes forward on the page the operator left it on.
    open->select(SettingsPage::moods);
    settings->trigger();
    QApplication::processEvents();
    EXPECT_EQ(shownSettings(*window), open);
    EXPECT_EQ(open->selection(), SettingsPage::moods);
    window->root()->settingsWindow()->close();
    QApplication::processEvents();
    ASSERT_FALSE(shownSettings(*window));

    // Without a show, from the start screen: the item is there and the pages that need a show
    // say so.
    ASSERT_TRUE(model->close());
    QApplication::processEvents();
    ASSERT_TRUE(qobject_cast<QRVNLive::StartView*>(window->root()->content()));
    ASSERT_TRUE(settings->isEnabled());
    QMenu* file = topMenu(QStringLiteral("File"));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->actions().contains(settings));
    settings->trigger();
    QApplication::processEvents();
    open = shownSettings(*window);
    ASSERT_TRUE(open);
    open->select(SettingsPage::general);
    QApplication::processEvents();
    EXPECT_TRUE(showsText(*open, QRVNLive::SettingsLogic::noShowExplanation(SettingsPage::general)));
    // A page of the application's own opens as it does with a show.
    open->select(SettingsPage::agent);
    QApplication::processEvents();
    EXPECT_EQ(open->page()->objectName(), QStringLiteral("page-agent"));
    EXPECT_FALSE(showsText(*open, QRVNLive::SettingsLogic::noShowExplanation(SettingsPage::agent)));
}
