// The application's own panels from its menus: open, collect, close, and shows named from outside.

#include "AppWindow/AppWindowFixture.hpp"

#include "QRVNLive/App/FilePanel.hpp"
#include "QRVNLive/App/ShowArgument.hpp"
#include "QRVNLive/App/WidgetDesktop.hpp"
#include "QRVNLive/Capture/CaptureRoutines.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/FileWork.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/FileText.hpp"
#include "Views/CaptureForReview.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace AppWindowTesting;
using QRVNTestSupport::readText;

// The window's own Qt panels in place of the fixture's answering ones.
class FilesTest : public AppWindowTest {
protected:
    void configure(QRVNLive::AppModelServices& services) override {
        AppWindowTest::configure(services);
        services.panels = std::make_shared<QRVNLive::WidgetPanels>([this]() -> QWidget* { return window.get(); });
    }
    // The file panel that the menu's action `id` opens, as the operator opens it; none when it
    // wasn't shown.
    QRVNLive::FilePanel* panelOf(const QString& id) {
        menuAction(id)->trigger();
        QApplication::processEvents();
        return shownTopLevel<QRVNLive::FilePanel>();
    }
    // Gone before the window, as a test's own would be, so nothing the window ends waits on it.
    void TearDown() override {
        share.reset();
        AppWindowTest::TearDown();
    }
    // folder/share through the tests' file system at folder/mounted, every look at it (lookups,
    // listings, opens) to be held. Skips the test where this machine has no FUSE.
    void mountTheShare() {
        share = std::make_unique<QRVNTestSupport::BlockingMount>(folder / "share", folder / "mounted", "",
                                                                QRVNTestSupport::BlockingMount::lookups |
                                                                    QRVNTestSupport::BlockingMount::listings |
                                                                    QRVNTestSupport::BlockingMount::opens);
        if (!share->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << share->unavailable();
        }
    }
    template <class W> W* shownTopLevel() const {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<W*>(widget); found && found->isVisible()) {
                return found;
            }
        }
        for (auto* found : window->findChildren<W*>()) {
            if (found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    // What the operator types into a panel the menu's `action` opens, and what its name field then
    // holds.
    struct Typed {
        QString action;
        QString typed;
        QString field;
    };

    // "Gala" typed into the Save As panel, and the path of a show "Other night" made for it typed
    // into the open panel.
    std::vector<Typed> namesToType() {
        const auto other = folder / "Other.quorvane";
        ShowPackage::create(other, ShowTemplates::makeShow(ShowTemplate::blank, "Other night"));
        const QString otherPath = QString::fromStdString(other.string());
        return {{"file.saveAs", "Gala", "Gala.quorvane"}, {"file.open", otherPath, otherPath}};
    }

    // Each panel took the name typed: the show saved as "Gala" in the test's folder, then "Other
    // night" opened.
    void expectTheNamesTaken() {
        saved();
        opened();
        EXPECT_TRUE(std::filesystem::exists(folder / "Gala.quorvane" / "show.json")) << model->status();
        ASSERT_TRUE(model->currentShow());
        EXPECT_EQ(model->currentShow()->title, "Other night");
    }

    std::unique_ptr<QRVNTestSupport::BlockingMount> share;
};

namespace {

// Runs the event loop until `done`, for at most a minute: a folder is listed on a file thread.
template <class Done> bool eventsUntil(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return done();
}

} // namespace

TEST_F(FilesTest, TheCollectPanelHasItsOwnTitleAndMessage) {
    auto* panel = panelOf("file.collect");
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Collect for Another Computer");
    auto* message = panel->findChild<QLabel*>("panelMessage");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "A copy of the show with every file it uses, ready to move to another computer.");
    // It stands over the panel's fields and buttons, not under them.
    const int messageBottom = message->mapTo(panel, QPoint(0, message->height())).y();
    int below = 0;
    for (auto* widget : panel->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
                             qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget);
        if (control && widget->isVisible() && widget->window() == panel && !message->isAncestorOf(widget)) {
            EXPECT_GE(widget->mapTo(panel, QPoint(0, 0)).y(), messageBottom) << widget->metaObject()->className();
            ++below;
        }
    }
    EXPECT_GT(below, 3);
    // The suggested name, in the test's folder.
    const auto destination = folder / "Inspector (for another computer).quorvane";
    std::filesystem::create_directories(folder / "Rehearsals");
    panel->showFolder(folder.path());
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never listed";
    QRVNLive::Testing::captureForReview(*panel, QSizeF(panel->size()), "file-panel-collect");
    static_cast<QDialog*>(panel)->accept(); // Save, as the operator presses it
    QApplication::processEvents();
    saved(); // the copy is made on the save worker
    QApplication::processEvents();
    EXPECT_TRUE(std::filesystem::exists(destination / "show.json")) << model->status();
    auto* report = shownTopLevel<QMessageBox>();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->text(), "Copied, with files missing");
    report->reject();
}

TEST_F(FilesTest, AFolderThatIsNotAShowIsRefusedInsideTheOpenPanel) {
    const auto plain = folder / "Just a folder";
    std::filesystem::create_directories(plain);
    const auto other = folder / "Other.quorvane";
    ShowPackage::create(other, ShowTemplates::makeShow(ShowTemplate::blank, "Other night"));

    auto* panel = panelOf("file.open");
    ASSERT_TRUE(panel);
    // The folder's folders and shows, as its file thread read them.
    panel->showFolder(folder.path());
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never listed";
    EXPECT_TRUE(panel->entries().contains("Just a folder")) << panel->entries().join(", ").toStdString();
    EXPECT_TRUE(panel->entries().contains("Other.quorvane")) << panel->entries().join(", ").toStdString();
    QRVNLive::Testing::captureForReview(*panel, QSizeF(panel->size()), "file-panel-open");

    panel->nameField()->setText(QString::fromStdString(plain.string()));
    static_cast<QDialog*>(panel)->accept(); // Open, as the operator presses it
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible()) << "the panel stays open";
    auto* refusal = panel->findChild<QMessageBox*>();
    ASSERT_TRUE(refusal);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->text(), "Choose a Quorvane show (a .quorvane file).");
    EXPECT_EQ(model->currentShow()->title, "Inspector");
    refusal->accept();
    QApplication::processEvents();

    panel->nameField()->setText("Other.quorvane");
    static_cast<QDialog*>(panel)->accept(); // Open, as the operator presses it
    QApplication::processEvents();
    opened();
    EXPECT_EQ(model->currentShow()->title, "Other night");
}

// The Save As panel reads a folder on a file thread and looks at nothing on the operator's thread,
// as it opens, while typing or as it accepts: typed onto a share that answers nothing, it leaves GO
// and Panic to the model at once, and lists the folder once the share answers, however slowly.
TEST_F(FilesTest, ThePanelTypedOntoADeadShareLeavesGoAndPanicAnswering) {
    std::filesystem::create_directories(folder / "share" / "Shows" / "Easter.quorvane");
    std::filesystem::create_directories(folder / "share" / "Shows" / "Rehearsals");
    // Every look at the share (the empty suffix ends every name) waits: lookups, listings, opens.
    mountTheShare();
    if (IsSkipped()) {
        return;
    }
    auto& mount = *share;
    // A main thread held by the share would hold the test: the share answers after a while then,
    // and the test fails.
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, std::chrono::seconds(20));

    auto* panel = panelOf("file.saveAs");
    ASSERT_TRUE(panel);
    const QString shows = QString::fromStdString((folder / "mounted" / "Shows").string());
    typeInto(panel->nameField(), shows + "/");
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(panel->folder(), folder / "mounted" / "Shows");
    EXPECT_TRUE(panel->isListing());
    EXPECT_EQ(panel->status().toStdString(), "Reading \u201C" + (folder / "mounted" / "Shows").string() + "\u201D\u2026");
    typeInto(panel->nameField(), "Gala");

    const auto performed = engine().performed.size();
    model->perform(EngineCommand::go());
    model->perform(EngineCommand::panic());
    ASSERT_EQ(engine().performed.size(), performed + 2);
    EXPECT_EQ(engine().performed[performed], EngineCommand::go());
    EXPECT_EQ(engine().performed[performed + 1], EngineCommand::panic());
    EXPECT_FALSE(watchdog.stop()) << "the panel waited for the share on the window's thread";
    EXPECT_GE(mount.waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the folder was never read";

    // The share answers again, slowly: the folder lands, its show listed but not a place to save into.
    mount.slow(std::chrono::milliseconds(200), std::chrono::milliseconds(500));
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder never landed";
    EXPECT_EQ(panel->entries(), QStringList({"Easter.quorvane", "Rehearsals"}));
    EXPECT_EQ(panel->status(), "");
    EXPECT_EQ(panel->nameField()->text(), "Gala");
    panel->reject();
    mount.release();
}

namespace {

// The longest the test's thread was held by one step given to the window (a key, a turn of its
// event loop): where a panel looks at a share on the window's thread, that look is such a step.
class WindowSteps {
public:
    template <class Step> void take(Step step) {
        const auto start = std::chrono::steady_clock::now();
        step();
        longest_ = std::max(longest_, std::chrono::steady_clock::now() - start);
    }
    // Types `text` a key at a time where the application's keyboard focus is, turning the event
    // loop after each key as the operator's pauses between keys do.
    void type(const QString& text) {
        for (const QChar character : text) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus) << "nothing has the keys";
            take([&] { QTest::keyClicks(focus, QString(character)); });
            take([] { QApplication::processEvents(); });
        }
    }
    void press(Qt::Key key) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the keys";
        take([&] { QTest::keyClick(focus, key); });
        take([] { QApplication::processEvents(); });
    }
    template <class Done> bool until(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            take([] { QApplication::processEvents(QEventLoop::AllEvents, 20); });
            QTest::qSleep(5);
        }
        return done();
    }
    double longestSeconds() const { return std::chrono::duration<double>(longest_).count(); }

private:
    std::chrono::steady_clock::duration longest_{};
};

// The window a panel the application just opened stands in, once it has the keys.
QWidget* panelOverTheWindow(const QWidget& window) {
    QWidget* panel = nullptr;
    eventsUntil([&] {
        panel = QApplication::activeWindow();
        return panel && panel != &window && panel->isVisible();
    });
    return panel != &window ? panel : nullptr;
}

} // namespace

// Import Media's panel lists the folder typed on a file thread and looks at the names typed there:
// on a share that answers each call in 0.2 to 0.5 s, every key and every turn of the window's event
// loop returns at once, and GO and Panic with them.
TEST_F(FilesTest, ImportMediaTypedOntoASlowShareNeverHoldsTheWindow) {
    std::filesystem::create_directories(folder / "share" / "Media" / "Older");
    for (const char* name : {"Intro.mp4", "Walk in.mp3", "Notes.txt"}) {
        std::ofstream(folder / "share" / "Media" / name) << "not really " << name;
    }
    mountTheShare();
    if (IsSkipped()) {
        return;
    }
    auto& mount = *share;
    mount.slow(std::chrono::milliseconds(200), std::chrono::milliseconds(500));
    std::vector<std::string> statuses;
    QObject::connect(model.get(), &QRVNLive::AppModel::statusChanged, window.get(),
                     [&] { statuses.push_back(model->status()); });

    menuAction("file.import")->trigger();
    const QPointer<QWidget> panel = panelOverTheWindow(*window);
    ASSERT_TRUE(panel) << "no panel took the keys";
    WindowSteps steps;
    steps.type(QString::fromStdString((folder / "mounted" / "Media").string()) + "/");
    steps.press(Qt::Key_Return);
    steps.type("\"Intro.mp4\" \"Walk in.mp3\"");
    steps.press(Qt::Key_Return);
    const auto importing = [&] { return std::ranges::find(statuses, "Importing 2 files\u2026") != statuses.end(); };
    EXPECT_TRUE(steps.until([&] { return importing() && (!panel || !panel->isVisible()); }))
        << "the two files typed never reached the import: " << (statuses.empty() ? "" : statuses.back());
    EXPECT_LT(steps.longestSeconds(), 0.25) << "the window waited on the share";
    model->cancelImport();
    mount.release();
}

// The save panel (Save As, Collect for Another Computer) asks before replacing a show of the same
// name, Cancel its default for Return and Escape alike, and a Cancel leaves the panel open and both
// shows as they were; only Replace replaces, and then the show saved is the one found there. A name
// typed as a path into a folder not listed is looked at on a file thread before the panel answers.
TEST_F(FilesTest, ASaveAsOntoAShowsFolderAsksFirstAndCancelLeavesBothShowsWhole) {
    const auto services = folder / "Services";
    const auto other = services / "Inspector.quorvane";
    ShowPackage::create(other, ShowTemplates::makeShow(ShowTemplate::blank, "Sunday Service"));
    // The copy for another computer offers a name of its own, taken here by another copy.
    const auto otherCopy = services / "Inspector (for another computer).quorvane";
    ShowPackage::create(otherCopy, ShowTemplates::makeShow(ShowTemplate::blank, "Last year's copy"));
    const std::string otherCopyBefore = readText(otherCopy / "show.json");
    const auto ours = folder / "Inspector.quorvane";
    const std::string otherBefore = readText(other / "show.json");
    const std::string oursBefore = readText(ours / "show.json");
    ASSERT_FALSE(otherBefore.empty());

    struct Case {
        std::string title;
        QString action;
        QString name;
        bool typedAsAPath = false;
        Qt::Key answer = Qt::Key_Return;
    };
    const std::vector<Case> cases = {
        {"the name listed, Return", "file.saveAs", "Inspector.quorvane", false, Qt::Key_Return},
        {"the name listed, Escape", "file.saveAs", "Inspector.quorvane", false, Qt::Key_Escape},
        {"a path typed into another folder", "file.saveAs", "Inspector.quorvane", true, Qt::Key_Return},
        {"the copy for another computer", "file.collect", "Inspector (for another computer).quorvane", false,
         Qt::Key_Return},
    };
    const auto question = [](QWidget& panel) -> QMessageBox* {
        for (auto* box : panel.findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        menuAction(c.action)->trigger();
        QApplication::processEvents();
        const QPointer<QRVNLive::FilePanel> panel = shownTopLevel<QRVNLive::FilePanel>();
        ASSERT_TRUE(panel);
        if (c.typedAsAPath) {
            panel->nameField()->setText(QString::fromStdString((services / "Inspector").string()));
        } else {
            panel->showFolder(services);
            ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never listed";
            EXPECT_EQ(panel->nameField()->text(), c.name);
        }
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        QMessageBox* box = nullptr;
        eventsUntil([&] { return !panel || (box = question(*panel)) != nullptr; });
        ASSERT_TRUE(panel && box) << "Save replaced without asking";
        EXPECT_EQ(box->text(), "\u201C" + c.name + "\u201D already exists. Do you want to replace it?");
        ASSERT_TRUE(box->defaultButton());
        EXPECT_EQ(box->buttonRole(box->defaultButton()), QMessageBox::RejectRole);
        QTest::keyClick(box, c.answer);
        QApplication::processEvents();
        EXPECT_FALSE(question(*panel));
        EXPECT_TRUE(panel->isVisible()) << "Cancel keeps the panel open";
        saved();
        EXPECT_EQ(readText(other / "show.json"), otherBefore);
        EXPECT_EQ(readText(otherCopy / "show.json"), otherCopyBefore);
        EXPECT_EQ(readText(ours / "show.json"), oursBefore);
        EXPECT_EQ(model->package()->url, ours);
        panel->reject();
        QApplication::processEvents();
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(services)) {
        left.push_back(entry.path().filename().string());
    }
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{"Inspector (for another computer).quorvane", "Inspector.quorvane"}));

    // Replace replaces: the show open is saved there, and goes on from there.
    auto* panel = panelOf("file.saveAs");
    ASSERT_TRUE(panel);
    panel->showFolder(services);
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); }));
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(eventsUntil([&] { return (box = question(*panel)) != nullptr; }));
    QAbstractButton* replace = nullptr;
    for (auto* button : box->buttons()) {
        if (button->text() == "Replace") {
            replace = button;
        }
    }
    ASSERT_TRUE(replace);
    replace->click();
    QApplication::processEvents();
    EXPECT_FALSE(panel->isVisible());
    saved();
    QApplication::processEvents();
    EXPECT_EQ(model->package()->url, other) << model->status();
    EXPECT_NE(readText(other / "show.json"), otherBefore);
    EXPECT_EQ(ShowPackage(other).read().title, "Inspector");
    EXPECT_EQ(readText(ours / "show.json"), oursBefore);
}

// Whether a place typed onto a share that stopped answering already holds a show is asked on a
// file thread: the panel says what it looks at, GO and Panic answer meanwhile, and the question
// comes once the share answers.
TEST_F(FilesTest, TheSavePanelAsksAboutAPlaceOnADeadShareWithoutWaitingForIt) {
    const auto held = folder / "share" / "Shows" / "Inspector.quorvane";
    ShowPackage::create(held, ShowTemplates::makeShow(ShowTemplate::blank, "Sunday Service"));
    const std::string heldBefore = readText(held / "show.json");
    mountTheShare();
    if (IsSkipped()) {
        return;
    }
    auto& mount = *share;
    QRVNTestSupport::HeldCallWatchdog watchdog(mount, std::chrono::seconds(20));

    const QPointer<QRVNLive::FilePanel> panel = panelOf("file.saveAs");
    ASSERT_TRUE(panel);
    const auto typed = folder / "mounted" / "Shows" / "Inspector";
    panel->nameField()->setText(QString::fromStdString(typed.string()));
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->isLooking());
    EXPECT_EQ(panel->status().toStdString(), "Looking at \u201C" + typed.string() + ".quorvane\u201D\u2026");
    const auto performed = engine().performed.size();
    model->perform(EngineCommand::go());
    model->perform(EngineCommand::panic());
    ASSERT_EQ(engine().performed.size(), performed + 2);
    EXPECT_FALSE(watchdog.stop()) << "the panel waited for the share on the window's thread";
    EXPECT_GE(mount.waitForWaitingReads(1, std::chrono::seconds(60)), 1) << "the place was never looked at";

    mount.release();
    const auto question = [&]() -> QMessageBox* {
        for (auto* box : panel->findChildren<QMessageBox*>()) {
            if (box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(eventsUntil([&] { return !panel || question(); })) << "the look never landed";
    ASSERT_TRUE(panel && question()) << "Save replaced without asking";
    EXPECT_EQ(question()->text(), "\u201CInspector.quorvane\u201D already exists. Do you want to replace it?");
    EXPECT_EQ(panel->status(), "");
    QTest::keyClick(question(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    saved();
    EXPECT_EQ(readText(held / "show.json"), heldBefore);
    panel->reject();
}

namespace {

// FileWork's thread cap and silence as a test sets them, put back when it ends.
class FileWorkLimits {
public:
    FileWorkLimits(std::size_t cap, QRVNSupport::Duration silence) {
        QRVNSupport::FileWork::setThreadCap(cap);
        QRVNSupport::FileWork::setSilenceLimitForTesting(silence);
    }
    ~FileWorkLimits() {
        QRVNSupport::FileWork::setThreadCap(QRVNSupport::FileWork::defaultThreadCap);
        QRVNSupport::FileWork::setSilenceLimitForTesting(QRVNSupport::Duration::max());
    }
    FileWorkLimits(const FileWorkLimits&) = delete;
    FileWorkLimits& operator=(const FileWorkLimits&) = delete;
};

} // namespace

// On a share whose every file thread stopped answering (a show's files there hold them all), a look
// at a place there is answered at once as not looked at. The save panel takes that for no answer:
// it waits, saying what it looks at, and acts once the share answers: it asks before replacing a
// show there, else the Save As goes on.
TEST_F(FilesTest, TheSavePanelWaitsOnAShareWhoseThreadsAllStoppedAndActsOnceItAnswers) {
    ShowPackage::create(folder / "share" / "Shows" / "Inspector.quorvane",
                        ShowTemplates::makeShow(ShowTemplate::blank, "Sunday Service"));
    share = std::make_unique<QRVNTestSupport::BlockingMount>(
        folder / "share", folder / "mounted", "",
        QRVNTestSupport::BlockingMount::lookups | QRVNTestSupport::BlockingMount::listings |
            QRVNTestSupport::BlockingMount::opens | QRVNTestSupport::BlockingMount::writable);
    if (!share->unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << share->unavailable();
    }
    auto& mount = *share;
    const auto ours = model->package()->url;
    const auto shows = folder / "mounted" / "Shows";
    // One file thread a disk, silent for a second: the panel's own listing of the share holds the
    // share's thread, as a show's many files there would hold them all.
    FileWorkLimits limits(1, std::chrono::seconds(1));

    struct Case {
        std::string title;
        QString typed;
        bool asks = false; // a show is there already
    };
    const std::vector<Case> cases = {
        {"a show of that name there", "Inspector", true},
        {"a new name", "Gala", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        mount.hold();
        const QPointer<QRVNLive::FilePanel> panel = panelOf("file.saveAs");
        ASSERT_TRUE(panel);
        typeInto(panel->nameField(), QString::fromStdString(shows.string()) + "/");
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        ASSERT_EQ(panel->folder(), shows);
        // Once the share's one thread stopped answering, a look there is answered at once.
        auto probed = std::make_shared<std::atomic<bool>>(false);
        QRVNSupport::FileWork::post((shows / "probe").string(), [probed](bool onFileThread) {
            if (!onFileThread) {
                probed->store(true);
            }
        });
        ASSERT_TRUE(eventsUntil([&] { return probed->load(); }))
            << "the share's thread never counted as stopped";
        // The folder above, read from then on, and a place typed into the folder left.
        auto* up = panel->findChild<QPushButton*>("panelUp");
        ASSERT_TRUE(up);
        QTest::mouseClick(up, Qt::LeftButton);
        ASSERT_EQ(panel->folder(), folder / "mounted");
        typeInto(panel->nameField(), "Shows/" + c.typed);
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        const std::string looking =
            "Looking at \u201C" + (shows / (c.typed.toStdString() + ".quorvane")).string() + "\u201D\u2026";
        // However long the share stays silent, the panel says what it waits on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until && panel && panel->isVisible()) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            EXPECT_EQ(panel->status().toStdString(), looking);
            EXPECT_TRUE(panel->isListing());
            if (panel->status().toStdString() != looking || !panel->isListing()) {
                break;
            }
            QTest::qWait(20);
        }
        ASSERT_TRUE(panel && panel->isVisible());

        mount.release();
        if (c.asks) {
            QMessageBox* box = nullptr;
            ASSERT_TRUE(eventsUntil([&] {
                for (auto* each : panel->findChildren<QMessageBox*>()) {
                    box = each->isVisible() ? each : box;
                }
                return box != nullptr;
            })) << "the panel never asked once the share answered: "
                << panel->status().toStdString();
            EXPECT_EQ(box->text(),
                      "\u201CInspector.quorvane\u201D already exists. Do you want to replace it?");
            QTest::keyClick(box, Qt::Key_Escape);
            QApplication::processEvents();
            EXPECT_TRUE(panel->isVisible());
            // The folder shown is read too, once the share answers.
            EXPECT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never read";
            EXPECT_EQ(panel->entries(), QStringList{"Shows"});
            EXPECT_EQ(panel->status(), "");
            panel->reject();
        } else {
            ASSERT_TRUE(eventsUntil([&] { return !panel || !panel->isVisible(); }))
                << "the Save As never went on once the share answered: " << panel->status().toStdString();
            saved();
            EXPECT_TRUE(std::filesystem::exists(folder / "share" / "Shows" / "Gala.quorvane" / "show.json"))
                << model->status();
            // Back on this computer, so the share can go with the test.
            model->openShow(ours);
            opened();
        }
        QApplication::processEvents();
    }
}

// The open and save panels open with the keys in their name field, its name selected without the
// extension: the keys typed replace the name, and Return takes it.
TEST_F(FilesTest, KeysTypedIntoAFreshlyOpenedPanelLandInItsNameField) {
    for (const auto& c : namesToType()) {
        SCOPED_TRACE(c.action.toStdString());
        menuAction(c.action)->trigger();
        QApplication::processEvents();
        const QPointer<QRVNLive::FilePanel> panel = shownTopLevel<QRVNLive::FilePanel>();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus) << "nothing has the keys";
        QTest::keyClicks(focus, c.typed);
        EXPECT_EQ(panel->nameField()->text().toStdString(), c.field.toStdString());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Before its folder's listing lands, the save panel looks at the name on a file thread first.
        EXPECT_TRUE(eventsUntil([&] { return !panel || !panel->isVisible(); })) << "Return took nothing";
        if (panel) {
            panel->reject();
        }
    }
    expectTheNamesTaken();
}

namespace {

// Types `text`, then Return, as the window system hands keys on: queued for `window`, the window
// that had the keyboard when they were typed, and delivered in turn with the system's other events.
void typeAsTheSystemDoes(QWindow* window, const QString& text) {
    const auto key = [window](int code, const QString& character) {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyPress, code, Qt::NoModifier, character);
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyRelease, code, Qt::NoModifier, character);
    };
    for (const QChar character : text) {
        key(QTest::asciiToKey(character.toLatin1()), QString(character));
    }
    key(Qt::Key_Return, QStringLiteral("\r"));
}

} // namespace

// Keys typed as a panel opens, before the window system hands it the keyboard (about a tenth of a
// second), go to the panel's name field as typed into it, none to the main window the panel blocks:
// a name typed at once keeps its first letters, and Return takes it.
TEST_F(FilesTest, KeysTypedAsAPanelOpensReachItsNameField) {
    for (const auto& c : namesToType()) {
        SCOPED_TRACE(c.action.toStdString());
        QWindow* keyboard = QGuiApplication::focusWindow();
        ASSERT_TRUE(keyboard);
        ASSERT_EQ(keyboard, window->windowHandle());
        menuAction(c.action)->trigger();
        const QPointer<QRVNLive::FilePanel> panel = shownTopLevel<QRVNLive::FilePanel>();
        ASSERT_TRUE(panel);
        // Typed before the panel has the keyboard, straight after the menu's choice.
        ASSERT_NE(QGuiApplication::focusWindow(), panel->windowHandle());
        QString field;
        QObject::connect(panel->nameField(), &QLineEdit::textChanged, panel,
                         [&](const QString& text) { field = text; });
        typeAsTheSystemDoes(keyboard, c.typed);
        EXPECT_TRUE(eventsUntil([&] { return !panel || !panel->isVisible(); })) << "Return took nothing";
        EXPECT_EQ(field.toStdString(), c.field.toStdString());
        if (panel) {
            panel->reject();
        }
        QApplication::processEvents();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    saved();
    opened();
    EXPECT_TRUE(std::filesystem::exists(folder / "Gala.quorvane" / "show.json")) << model->status();
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Other night");
}

// The presentations panel lists the folders and the decks it asks for, and takes several decks
// chosen in its list with the mouse; Return in the list imports them all.
TEST_F(FilesTest, ThePresentationsPanelListsItsDecksAndTakesSeveral) {
    const auto decks = folder / "Decks";
    std::filesystem::create_directories(decks / "Older");
    for (const char* name : {"Talk.pdf", "Welcome.PPTX", "Intro.mp4", "notes.txt"}) {
        std::ofstream(decks / name) << "not really " << name;
    }
    std::vector<std::string> statuses;
    QObject::connect(model.get(), &QRVNLive::AppModel::statusChanged, window.get(),
                     [&] { statuses.push_back(model->status()); });
    model->importPresentations();
    QApplication::processEvents();
    const QPointer<QRVNLive::FilePanel> panel = shownTopLevel<QRVNLive::FilePanel>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Choose presentations to add to this playlist");
    panel->showFolder(decks);
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never listed";
    EXPECT_EQ(panel->entries().join(", ").toStdString(), "Older, Talk.pdf, Welcome.PPTX");
    QRVNLive::Testing::captureForReview(*panel, QSizeF(panel->size()), "file-panel-presentations");
    panel->activateWindow(); // the picture took the keys
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel));

    auto* list = panel->findChild<QListWidget*>("panelEntries");
    ASSERT_TRUE(list);
    const auto click = [&](const QString& name, Qt::KeyboardModifiers modifiers) {
        const auto rows = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(rows.front()).center());
    };
    click("Talk.pdf", Qt::NoModifier);
    click("Welcome.PPTX", Qt::ControlModifier);
    EXPECT_EQ(panel->nameField()->text().toStdString(), "\"Talk.pdf\" \"Welcome.PPTX\"");
    ASSERT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(!panel || !panel->isVisible());
    EXPECT_NE(std::ranges::find(statuses, "Importing 2 files\u2026"), statuses.end())
        << (statuses.empty() ? "" : statuses.back());
    model->cancelImport();
}

// The folder panel lists folders alone; a file or a name that isn't there, typed, is told in the
// panel after a look on a file thread, and Return with nothing typed chooses the folder shown.
TEST_F(FilesTest, TheFolderPanelChoosesAFolderAndSaysWhatIsNotOne) {
    const auto media = folder / "Media";
    std::filesystem::create_directories(media / "Loops");
    std::ofstream(media / "intro.mp4") << "not really a video";
    QRVNLive::WidgetPanels panels([this]() -> QWidget* { return window.get(); });
    std::optional<std::optional<std::filesystem::path>> chosen;
    panels.chooseFolder("Choose the folder of loops", [&](std::optional<std::filesystem::path> folder) {
        chosen = std::move(folder);
    });
    QApplication::processEvents();
    const QPointer<QRVNLive::FilePanel> panel = shownTopLevel<QRVNLive::FilePanel>();
    ASSERT_TRUE(panel);
    panel->showFolder(media);
    ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); })) << "the folder was never listed";
    EXPECT_EQ(panel->entries(), QStringList{"Loops"});
    const std::vector<std::pair<QString, std::string>> refused = {
        {"intro.mp4", "\u201Cintro.mp4\u201D isn't a folder."},
        {"Nowhere", "\u201CNowhere\u201D isn't there."},
    };
    for (const auto& [typed, sentence] : refused) {
        panel->nameField()->setText(typed);
        QTest::keyClick(panel->nameField(), Qt::Key_Return);
        ASSERT_TRUE(eventsUntil([&] { return !panel->isLooking(); })) << "the look never landed";
        EXPECT_EQ(panel->status().toStdString(), sentence);
        EXPECT_TRUE(panel->isVisible());
        EXPECT_FALSE(chosen);
    }
    panel->nameField()->clear();
    QTest::keyClick(panel->nameField(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(chosen, std::optional(std::optional(media)));
}

// Calls back with each widget it watches as that widget is painted.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(std::function<void(QWidget&)> painted) : painted_(std::move(painted)) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (auto* widget = qobject_cast<QWidget*>(watched); widget && event->type() == QEvent::Paint) {
            painted_(*widget);
        }
        return false;
    }

private:
    std::function<void(QWidget&)> painted_;
};

// Capture mode photographs the application's own open and save panels over a folder of shows the
// run made, each only once its file thread's listing has landed: the rows are in the list, and
// nothing says it is still read, whenever the panel is drawn. The folder lies on a share whose
// listings of it take a while, so a panel drawn at once would be drawn empty.
TEST_F(FilesTest, CaptureModePhotographsThePanelsWithTheirFolderListed) {
    std::filesystem::create_directories(folder / "share");
    QRVNTestSupport::BlockingMount mount(folder / "share", folder / "mounted", "Shows",
                                         QRVNTestSupport::BlockingMount::listings |
                                             QRVNTestSupport::BlockingMount::writable);
    // Without FUSE here, a plain folder: the listing lands as soon as it is read.
    const bool slowShare = mount.unavailable().empty();
    if (slowShare) {
        mount.slow(std::chrono::milliseconds(400));
    }

    struct Painted {
        QString title;
        bool listing = false;
        QStringList entries;
        int rows = 0;
        QString status;
        QString name;
    };
    std::vector<Painted> paints;
    PaintWatch watch([&paints](QWidget& widget) {
        if (auto* panel = qobject_cast<QRVNLive::FilePanel*>(&widget)) {
            auto* list = panel->findChild<QListWidget*>("panelEntries");
            paints.push_back({panel->windowTitle(), panel->isListing(), panel->entries(), list ? list->count() : 0,
                              panel->status(), panel->nameField()->text()});
        }
    });
    QRVNLive::Snapshot::CaptureViews views;
    views.filePanel = [&watch](QRVNLive::Snapshot::FilePanelKind kind, const std::filesystem::path& where,
                               const QString& name) {
        auto made = QRVNLive::filePanelForCapture(kind, where, name);
        made.panel->installEventFilter(&watch);
        return made;
    };
    QRVNTestSupport::TemporaryFolder captures;
    const auto run = QRVNLive::Snapshot::CaptureRun::make(executor, QString::fromStdString(captures.path().string()),
                                                          QRVNLive::Snapshot::Settle{0});
    QRVNLive::Snapshot::captureFilePanels(*run, views, slowShare ? folder / "mounted" : folder.path(), "Gala.quorvane");
    EXPECT_NO_THROW(QRVNLive::Snapshot::CaptureRun::runToEnd(run));
    if (slowShare) {
        mount.release();
    }

    EXPECT_EQ(run->records(), (std::vector<QRVNLive::Snapshot::CaptureRecord>{{"file-panel-open.png", 640, 440},
                                                                               {"file-panel-save.png", 640, 440},
                                                                               {"file-panel-import.png", 640, 440}}));
    for (const auto& record : run->records()) {
        EXPECT_GT(std::filesystem::file_size(captures / record.file.toStdString()), 0u) << record.file.toStdString();
    }
    const QStringList listed{"Christmas Eve.quorvane", "Rehearsals", "Sunday service.quorvane", "Youth night.quorvane"};
    // Import Media's panel lists the sound too.
    const QStringList files = QStringList{"Applause sting.caf"} + listed;
    ASSERT_FALSE(paints.empty());
    bool open = false;
    bool save = false;
    bool import = false;
    for (const auto& painted : paints) {
        EXPECT_FALSE(painted.listing) << "drawn while its folder was still read";
        const bool importing = painted.title == "Choose videos, images, sound files, or presentations";
        import = import || importing;
        const QStringList expected = importing ? files : listed;
        EXPECT_EQ(painted.entries.join(", ").toStdString(), expected.join(", ").toStdString())
            << painted.title.toStdString();
        EXPECT_EQ(painted.rows, expected.size());
        EXPECT_EQ(painted.status.toStdString(), "");
        open = open || painted.title == "Choose a Quorvane show";
        if (painted.title == "Save As") {
            save = true;
            EXPECT_EQ(painted.name, "Gala.quorvane");
        }
    }
    EXPECT_TRUE(open);
    EXPECT_TRUE(save);
    EXPECT_TRUE(import);
}

TEST_F(FilesTest, AShowNamedFromOutsideThatFailsToOpenIsAnAlert) {
    const auto broken = folder / "Broken.quorvane";
    std::filesystem::create_directories(broken);
    model->openShowOrAlert(broken);
    opened();
    QApplication::processEvents();
    auto* alert = shownTopLevel<QMessageBox>();
    ASSERT_TRUE(alert);
    EXPECT_FALSE(alert->text().isEmpty());
    EXPECT_EQ(alert->text().toStdString(), model->status());
    EXPECT_EQ(model->currentShow()->title, "Inspector");
    alert->accept();
}

TEST(ShowArgument, NamesThePackageWithOrWithoutItsSlashAndTellsAnythingElse) {
    const auto here = std::filesystem::current_path();
    struct Case {
        std::string title;
        std::vector<std::string> arguments;
        std::optional<std::filesystem::path> show;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"none", {"quorvane"}, std::nullopt, std::nullopt},
        {"a package", {"quorvane", "Gala.quorvane"}, here / "Gala.quorvane", std::nullopt},
        {"as shell completion writes it", {"quorvane", "My Show.quorvane/"}, here / "My Show.quorvane", std::nullopt},
        {"absolute, two slashes", {"quorvane", "/shows/Gala.quorvane//"}, "/shows/Gala.quorvane", std::nullopt},
        {"after Qt's options", {"quorvane", "-platform", "offscreen", "Gala.quorvane/"}, here / "Gala.quorvane",
         std::nullopt},
        {"Qt's options alone", {"quorvane", "--platform", "offscreen", "-style", "fusion", "-reverse"}, std::nullopt,
         std::nullopt},
        {"not a show", {"quorvane", "notes.txt"}, std::nullopt, "notes.txt isn't a Quorvane show."},
        {"a folder", {"quorvane", "Shows/"}, std::nullopt, "Shows/ isn't a Quorvane show."},
        {"capitals", {"quorvane", "Gala.QUORVANE"}, std::nullopt, "Gala.QUORVANE isn't a Quorvane show."},
        {"the first package wins", {"quorvane", "notes.txt", "Gala.quorvane", "Other.quorvane"},
         here / "Gala.quorvane", std::nullopt},
        {"the first of two that are not shows", {"quorvane", "a.txt", "b.txt"}, std::nullopt,
         "a.txt isn't a Quorvane show."},
    };
    for (const auto& c : cases) {
        const auto argument = QRVNLive::showArgument(c.arguments);
        EXPECT_EQ(argument.show, c.show) << c.title;
        EXPECT_EQ(argument.refusal, c.refusal) << c.title;
    }
}

// A name on the command line that is not a show is told on the start screen, not in silence; a
// package named with its slash opens.
TEST_F(FilesTest, TheCommandLinesShowOpensOrTheStartScreenSaysItIsNotOne) {
    ASSERT_TRUE(model->close());
    QApplication::processEvents();
    auto* start = qobject_cast<QRVNLive::StartView*>(window->root()->content());
    ASSERT_TRUE(start);
    QRVNLive::openShowArgument(*model, QRVNLive::showArgument({"quorvane", "notes.txt"}));
    QApplication::processEvents();
    EXPECT_EQ(start->statusText(), QStringLiteral("notes.txt isn't a Quorvane show."));
    EXPECT_FALSE(shownTopLevel<QMessageBox>()) << "a sentence, not an alert";
    EXPECT_FALSE(model->currentShow());

    const auto url = folder / "Encore.quorvane";
    ShowPackage::create(url, ShowTemplates::makeShow(ShowTemplate::blank, "Encore"));
    QRVNLive::openShowArgument(*model, QRVNLive::showArgument({"quorvane", url.string() + "/"}));
    opened();
    QApplication::processEvents();
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Encore");
}

TEST_F(FilesTest, ClosingTheShowClosesTheStageDisplayPreview) {
    menuAction("show.stageDisplay")->trigger();
    QApplication::processEvents();
    auto* stage = qobject_cast<QWidget*>(model->speakerWindow());
    ASSERT_TRUE(stage);
    EXPECT_TRUE(stage->isVisible());
    menuAction("file.close")->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(model->currentShow());
    EXPECT_FALSE(stage->isVisible());
    EXPECT_EQ(model->speakerWindow(), stage) << "kept for the next opening";
}

} // namespace

namespace {

// Presses `key` where the system gives the application's keys: its focus window, and nowhere when
// it has none.
void pressAsTheSystemDoes(Qt::Key key, const QString& text) {
    QWindow* keyboard = QGuiApplication::focusWindow();
    if (!keyboard) {
        return;
    }
    using Delivery = QWindowSystemInterface::SynchronousDelivery;
    QWindowSystemInterface::handleKeyEvent<Delivery>(keyboard, QEvent::KeyPress, key, Qt::NoModifier, text);
    QWindowSystemInterface::handleKeyEvent<Delivery>(keyboard, QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::processEvents();
}

// Presses `key` on whatever has the focus in the question `box`.
void answer(QMessageBox& box, Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && box.isAncestorOf(focused) ? focused : &box, key);
    QApplication::processEvents();
}

// Tabs in `box` until its button titled `title` has the focus.
bool tabTo(QMessageBox& box, const QString& title) {
    for (int tries = 0; tries < 8; ++tries) {
        auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (focused && focused->text() == title) {
            return true;
        }
        answer(box, Qt::Key_Tab);
    }
    return false;
}

// Once the window has the keys again, Space pressed where the system gives them is GO.
void expectSpaceIsGo(const QWidget& window, const std::vector<EngineCommand>& performed) {
    EXPECT_TRUE(eventsUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }))
        << "the window never had the keys again";
    const auto before = performed.size();
    pressAsTheSystemDoes(Qt::Key_Space, QStringLiteral(" "));
    ASSERT_EQ(performed.size(), before + 1) << "Space went nowhere";
    EXPECT_EQ(performed.back(), EngineCommand::go());
}

// The shown question whose buttons include `button`, once it has the keys.
QMessageBox* questionWith(const QString& button) {
    QMessageBox* found = nullptr;
    eventsUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box && box->isVisible() &&
                std::ranges::any_of(box->buttons(), [&](auto* each) { return each->text() == button; })) {
                found = box;
            }
        }
        return found != nullptr;
    });
    if (found) {
        found->activateWindow();
        (void)QTest::qWaitForWindowActive(found);
    }
    return found;
}

// In the window's question before dropping what hasn't landed ("Close without saving?"), Return
// keeps the changes: the dropping button is not the default.
TEST_F(FilesTest, ReturnInAQuestionThatDropsChangesCancels) {
    QRVNLive::WidgetPanels panels([this]() -> QWidget* { return window.get(); });
    std::optional<bool> closed;
    panels.confirm("Close without saving?", "The show closes once the save has landed.", "Close",
                   [&](bool close) { closed = close; });
    QApplication::processEvents();
    auto* alert = shownTopLevel<QMessageBox>();
    ASSERT_TRUE(alert);
    ASSERT_TRUE(alert->defaultButton());
    EXPECT_EQ(alert->buttonRole(alert->defaultButton()), QMessageBox::RejectRole);
    QTest::keyClick(alert, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(closed, std::optional<bool>(false)) << "Return closed without the save";
}

// Changes kept on this computer beside a newer save of their show: the operator answers the
// application's own questions with the keys. Escape leaves the changes kept; Tab and Return on
// "Open", then on "Open Kept Changes as a New Show", open them as a show of their own, the
// folder's show left as it is, and the window has the keys again.
TEST_F(FilesTest, KeptChangesBesideANewerSaveAreAnsweredWithTheKeys) {
    namespace KeptCopies = QRVNLiveModel::KeptCopies;
    std::filesystem::remove_all(KeptCopies::folder());
    const auto url = openNamedShow("Mine", "Mine");
    const auto showID = model->currentShow()->id;
    auto theirs = ShowPackage(url).read();
    theirs.title = "Theirs";
    QRVNSupport::writeFileAtomically(url / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
    ASSERT_TRUE(model->edit(ShowEdit::setTitle("Mine, kept", "")));
    settle();
    model->closeWithoutSaving();
    looked();
    ASSERT_EQ(model->keptCopies().size(), 1u) << "the changes weren't kept";

    // The question whose buttons include `button`, once shown, with the keyboard's focus.
    const auto question = [&](const QString& button) -> QMessageBox* {
        QMessageBox* found = nullptr;
        eventsUntil([&] {
            looked();
            opened();
            for (auto* box : QApplication::topLevelWidgets()) {
                auto* asked = qobject_cast<QMessageBox*>(box);
                if (!asked || !asked->isVisible()) {
                    continue;
                }
                for (auto* each : asked->buttons()) {
                    if (each->text() == button) {
                        found = asked;
                    }
                }
            }
            return found != nullptr;
        });
        if (found) {
            found->activateWindow();
            (void)QTest::qWaitForWindowActive(found);
        }
        return found;
    };
    // Presses the key on whatever has the focus in `box`.
    const auto press = [](QMessageBox* box, Qt::Key key) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused && box->isAncestorOf(focused) ? focused : box, key);
        QApplication::processEvents();
    };
    // Tab until the button titled `title` has the focus.
    const auto tabTo = [&](QMessageBox* box, const QString& title) {
        for (int tries = 0; tries < 8; ++tries) {
            auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
            if (focused && focused->text() == title) {
                return true;
            }
            press(box, Qt::Key_Tab);
        }
        return false;
    };

    model->offerKeptCopy(showID);
    // The question deletes itself once answered.
    QPointer<QMessageBox> offer = question("Open");
    ASSERT_TRUE(offer) << "the kept changes weren't offered";
    press(offer, Qt::Key_Escape);
    looked();
    EXPECT_TRUE(!offer || !offer->isVisible()) << "Escape left the question open";
    EXPECT_EQ(model->keptCopies().size(), 1u) << "Escape didn't leave the changes kept";
    EXPECT_FALSE(model->currentShow() && model->currentShow()->title == "Mine, kept") << "Escape opened them";

    model->offerKeptCopy(showID);
    offer = question("Open");
    ASSERT_TRUE(offer);
    ASSERT_TRUE(tabTo(offer, "Open"));
    press(offer, Qt::Key_Return);
    auto* choice = question("Open Kept Changes as a New Show");
    ASSERT_TRUE(choice) << "the operator wasn't asked what to do beside the newer save: " << model->status();
    QRVNLive::Testing::captureForReview(*choice, QSizeF(choice->size()), "kept-changes-beside-a-newer-save");
    ASSERT_TRUE(tabTo(choice, "Open Kept Changes as a New Show"));
    press(choice, Qt::Key_Return);
    ASSERT_TRUE(eventsUntil([&] {
        opened();
        looked();
        return model->currentShow() && model->currentShow()->title == "Mine, kept";
    })) << "the kept changes didn't open: " << model->status();
    EXPECT_TRUE(model->isScratch()) << "they opened over the folder's show";
    saved();
    EXPECT_EQ(ShowPackage(url).read().title, "Theirs") << "the newer save was written over";
    // Answered, the questions leave the keys to the window.
    expectSpaceIsGo(*window, engine().performed);
}

// Once a question over the window is answered with the keys, the window has them again, whatever
// the system does with them as the question goes (with no window manager it gives them to no
// window): Space pressed where the system gives the keys is GO. The application's own report and
// confirmation, answered with Escape and Return, and the Save As panel's question answered Replace,
// which closes the panel with it.
TEST_F(FilesTest, AfterAQuestionIsAnsweredTheWindowHasTheKeys) {
    const auto services = folder / "Services";
    ShowPackage::create(services / "Inspector.quorvane",
                        ShowTemplates::makeShow(ShowTemplate::blank, "Sunday"));
    QRVNLive::WidgetPanels panels([this]() -> QWidget* { return window.get(); });
    const struct {
        const char* name;
        std::function<void()> ask;
        QString button; // a button of the question asked
        std::function<void(QMessageBox&)> answer;
    } cases[] = {
        {"a report answered with Escape",
         [&] {
             panels.report("Kept changes", "Open them?", {"Cancel", "Open"}, [](int) {});
         },
         "Open", [](QMessageBox& box) { answer(box, Qt::Key_Escape); }},
        {"a confirmation answered with Return",
         [&] { panels.confirm("Close without saving?", "", "Close", [](bool) {}); }, "Close",
         [](QMessageBox& box) { answer(box, Qt::Key_Return); }},
        {"the Save As panel's question answered Replace",
         [&] {
             auto* panel = panelOf("file.saveAs");
             ASSERT_TRUE(panel);
             panel->showFolder(services);
             ASSERT_TRUE(eventsUntil([&] { return !panel->isListing(); }));
             QTest::keyClick(panel->nameField(), Qt::Key_Return);
         },
         "Replace",
         [](QMessageBox& box) {
             ASSERT_TRUE(tabTo(box, "Replace"));
             answer(box, Qt::Key_Return);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(c.ask());
        const QPointer<QMessageBox> box = questionWith(c.button);
        ASSERT_TRUE(box) << "the question wasn't asked";
        ASSERT_NO_FATAL_FAILURE(c.answer(*box));
        EXPECT_TRUE(!box || !box->isVisible()) << "the question stayed";
        saved();
        expectSpaceIsGo(*window, engine().performed);
    }
}

} // namespace
