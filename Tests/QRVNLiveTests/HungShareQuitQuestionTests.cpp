// The operator's Quit while the show's save hangs on a share that stopped answering (the tests' own
// FUSE file system holds its writes), through the main window and the application's quit flow: the
// quit waits and says so, never goes on by itself, and the operator can always go on without it.

#include "AppModelFixture.hpp"
#include "Views/CaptureForReview.hpp"

#include "QRVNLive/App/MainWindow.hpp"
#include "QRVNLive/Controls/TextLine.hpp"
#include "QRVNLive/Shell/QuitFlow.hpp"
#include "QRVNLive/Shell/RootView.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/Shell/ShellView.hpp"
#include "QRVNLive/Shell/StatusBar.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"

#include <gmock/gmock.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <QPointer>

#include <cerrno>
#include <optional>

using namespace AppModelTesting;
using QRVNTestSupport::BlockingMount;

namespace {

// How the operator asks again while the quit waits.
struct AskAgain {
    const char* name;
    std::function<void(QRVNLive::MainWindow&, QRVNLive::QuitFlow&)> ask;
};

void PrintTo(const AskAgain& row, std::ostream* out) {
    *out << row.name;
}

QRVNLive::OperatorStatusBar& statusBar(QRVNLive::MainWindow& window) {
    QApplication::processEvents();
    return *window.root()->shell()->statusBar();
}

QAbstractButton* button(QMessageBox& box, QMessageBox::ButtonRole role) {
    for (auto* candidate : box.buttons()) {
        if (box.buttonRole(candidate) == role) {
            return candidate;
        }
    }
    return nullptr;
}

const AskAgain quitAgain{"QuitAgain",
                         [](QRVNLive::MainWindow&, QRVNLive::QuitFlow& flow) { flow.request(false); }};
const AskAgain buttonBesideTheProgress{
    "ButtonBesideTheProgress", [](QRVNLive::MainWindow& window, QRVNLive::QuitFlow&) {
        auto* quitNow = statusBar(window).quitNowButton();
        ASSERT_TRUE(quitNow->isVisible()) << "no button beside the progress";
        QTest::mouseClick(quitNow, Qt::LeftButton);
    }};

} // namespace

// A show on the share, open, its edit saved by the operator while the share holds the write.
class SaveHangsOnTheShare : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        ShowPackage::create(share() / "Gala.quorvane", QRVNLiveModel::ShowTemplates::makeShow(
                                                           QRVNLiveModel::ShowTemplate::blank, "As saved"));
        mount.emplace(share(), folder / "mounted", "show.json", BlockingMount::writes);
        if (!mount->unavailable().empty()) {
            GTEST_SKIP() << "No FUSE file system here: " << mount->unavailable();
        }
        watchdog.emplace(*mount, std::chrono::seconds(120));
        model->openShow(url());
        ASSERT_TRUE(
            time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url(); },
                          std::chrono::seconds(60)));
    }
    void TearDown() override {
        if (mount && mount->unavailable().empty()) {
            mount->release();
            model->drainSaves(); // before the executor it answers on goes
            EXPECT_FALSE(watchdog->stop()) << "the test was held";
        }
        watchdog.reset();
        AppModelTest::TearDown();
    }
    std::filesystem::path share() const { return folder / "share"; }
    std::filesystem::path url() const { return folder / "mounted" / "Gala.quorvane"; }
    std::string savedTitle() const { return ShowPackage(share() / "Gala.quorvane").read().title; }
    // The operator's edit and Save, whose write the share holds.
    void saveHangs() {
        ASSERT_TRUE(model->edit(ShowEdit::setTitle(edited, "")));
        model->save();
        // The write never posts back while the share holds it.
        time.setWaitsForOutsideWork(false);
        ASSERT_GE(mount->waitForWaitingReads(1), 1) << "the save's write hangs";
    }
    std::string hungSave() const { return "the save of \u201C" + edited + "\u201D into " + url().string(); }
    // Long, as a show's title may be: the save it names would push the rest of a sentence out of
    // the status line.
    const std::string edited = "Edited for the gala evening in the great hall, with the choir, the band and the speeches";

    std::optional<BlockingMount> mount;
    std::optional<QRVNTestSupport::HeldCallWatchdog> watchdog;
};

class QuitWhileTheSaveHangs : public SaveHangsOnTheShare, public testing::WithParamInterface<AskAgain> {};

INSTANTIATE_TEST_SUITE_P(Ways, QuitWhileTheSaveHangs, testing::Values(quitAgain, buttonBesideTheProgress),
                         [](const testing::TestParamInfo<AskAgain>& info) {
                             return std::string(info.param.name);
                         });

// The operator's Quit while the save hangs waits for the save, never closing the window at the
// silence limit without asking: it says so in the status line, where how long the save has had no
// answer stays in view in the default window (1512 × 944); asking again (Quit, or the button beside
// the progress) asks "Quit without saving?" naming the save; answered Cancel, the quit goes on
// waiting, and once the share answers the edit is on disk and the application ends.
TEST_P(QuitWhileTheSaveHangs, TheQuitAsksAndTheEditLandsOnceTheShareIsBack) {
    int ended = 0;
    std::unique_ptr<QRVNLive::QuitFlow> flow;
    QRVNLive::MainWindow window(model, QRVNLive::ShellPanes{}, nullptr, [&flow] { flow->request(false); });
    flow = std::make_unique<QRVNLive::QuitFlow>(
        *model, panels, [&window]() -> QWidget* { return &window; }, [&ended] { ++ended; });
    window.resize(1512, 944);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    saveHangs();
    flow->request(false);

    // Far past every limit: the quit waits, and says for what.
    time.advance(60);
    QApplication::processEvents();
    ASSERT_EQ(ended, 0) << "the quit went on without the save: " << model->status();
    EXPECT_FALSE(flow->question()) << "asked before the operator asked again";
    EXPECT_THAT(statusBar(window).statusLine()->text().toStdString(),
                testing::StartsWith("Quitting once the save lands: " + hungSave()));
    const QString shown = statusBar(window).statusLine()->shownLines().join(QLatin1Char(' '));
    EXPECT_THAT(shown.toStdString(), testing::ContainsRegex("has had no answer for [0-9]+ s\\.$"))
        << "the wait is cut off in the status line";
    EXPECT_TRUE(statusBar(window).quitNowButton()->isVisible());
    QRVNLive::Testing::captureForReview(*window.root(), QSizeF(window.root()->size()),
                                        QStringLiteral("quit-waits-for-save-") + GetParam().name);

    GetParam().ask(window, *flow);
    QMessageBox* question = flow->question();
    ASSERT_TRUE(question) << "asking again while the quit waits asked nothing";
    EXPECT_EQ(question->text().toStdString(), QRVNLive::QuitFlow::withoutSavingTitle);
    EXPECT_THAT(question->informativeText().toStdString(), testing::HasSubstr(hungSave()));
    auto* cancel = button(*question, QMessageBox::RejectRole);
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton);
    time.advance(10);
    QApplication::processEvents();
    EXPECT_EQ(ended, 0) << "Cancel went on without the save";
    EXPECT_EQ(savedTitle(), "As saved");

    mount->release();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ended == 0 && std::chrono::steady_clock::now() < giveUp) {
        time.advance(0.25);
        QTest::qWait(5);
    }
    EXPECT_EQ(ended, 1) << "the quit never went on once the save landed: " << model->status();
    EXPECT_EQ(savedTitle(), edited);
    EXPECT_FALSE(statusBar(window).quitNowButton()->isVisible());
}

// Answered Quit, the quit goes on at once without the save, and the status line names it.
TEST_F(SaveHangsOnTheShare, QuitWithoutSavingGoesOnAtOnceAndNamesTheSave) {
    int ended = 0;
    QWidget window;
    window.show();
    QRVNLive::QuitFlow flow(
        *model, panels, [&window]() -> QWidget* { return &window; }, [&ended] { ++ended; });

    saveHangs();
    flow.request(false);
    time.advance(5);
    flow.request(false);
    ASSERT_TRUE(flow.question());
    auto* quit = button(*flow.question(), QMessageBox::DestructiveRole);
    ASSERT_TRUE(quit);
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(model->status(), AppModel::unsavedAtQuit(hungSave()));
    EXPECT_FALSE(defaults->value("live.session.openShow")) << "the quit was not carried out";
}

// While the agent's quit waits for the hung save (in the model, not in the window's quit), the
// button beside the progress asks at its first press, Cancel the default, and Quit goes on without
// the save, answering the agent's quit too.
TEST_F(SaveHangsOnTheShare, TheButtonAsksAtItsFirstPressWhileTheAgentsQuitWaits) {
    int ended = 0;
    std::unique_ptr<QRVNLive::QuitFlow> flow;
    QRVNLive::MainWindow window(model, QRVNLive::ShellPanes{}, nullptr, [&flow] { flow->request(false); });
    flow = std::make_unique<QRVNLive::QuitFlow>(
        *model, panels, [&window]() -> QWidget* { return &window; }, [&ended] { ++ended; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    saveHangs();
    std::optional<std::optional<std::string>> agentHeard;
    model->agentPrepareQuitAside(
        QRVNLiveAgent::QuitMode::quit, [&](std::optional<std::string> refusal) { agentHeard = std::move(refusal); },
        {}, {});
    time.advance(5);
    QApplication::processEvents();
    ASSERT_FALSE(agentHeard) << "the agent's quit didn't wait for the save";
    auto* quitNow = statusBar(window).quitNowButton();
    ASSERT_TRUE(quitNow->isVisible()) << "no button beside the agent's quit's progress";
    QTest::mouseClick(quitNow, Qt::LeftButton);

    QMessageBox* question = flow->question();
    ASSERT_TRUE(question) << "the first press asked nothing";
    EXPECT_EQ(question->text().toStdString(), QRVNLive::QuitFlow::withoutSavingTitle);
    EXPECT_THAT(question->informativeText().toStdString(), testing::HasSubstr(hungSave()));
    EXPECT_EQ(question->defaultButton(), button(*question, QMessageBox::RejectRole));
    auto* quit = button(*question, QMessageBox::DestructiveRole);
    ASSERT_TRUE(quit);
    QTest::mouseClick(quit, Qt::LeftButton);
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(agentHeard && !*agentHeard) << "the agent's quit wasn't answered";
}

// After a save the folder refused, "Quit without saving?" follows the save's tries as they grow
// apart, Cancel its default, and once a try lands it closes and the quit goes on with the edit on
// disk.
TEST_F(SaveHangsOnTheShare, AfterARefusedSaveTheQuestionFollowsItsTriesAndTheQuitGoesOnOnceOneLands) {
    int ended = 0;
    QWidget window;
    window.show();
    QRVNLive::QuitFlow flow(
        *model, panels, [&window]() -> QWidget* { return &window; }, [&ended] { ++ended; });

    // The tries' waits run on the test's time, the writes on the machine's.
    const auto until = [&](const std::function<bool()>& done) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < giveUp) {
            time.advance(0.25);
            QTest::qWait(5);
        }
        return done();
    };
    mount->refuse(EPERM);
    ASSERT_TRUE(model->edit(ShowEdit::setTitle(edited, "")));
    flow.request(false);
    ASSERT_TRUE(until([&] { return flow.question() != nullptr; })) << "the refused save asked nothing: " << model->status();
    const QPointer<QMessageBox> question = flow.question();
    EXPECT_EQ(question->text().toStdString(), QRVNLive::QuitFlow::withoutSavingTitle);
    EXPECT_EQ(question->defaultButton(), button(*question, QMessageBox::RejectRole));
    EXPECT_THAT(question->informativeText().toStdString(), testing::HasSubstr("Trying again in 1 s."));
    EXPECT_THAT(question->informativeText().toStdString(), testing::HasSubstr("Quorvane quits once the save lands."));

    // The next tries are refused too, further apart: the question says what the status line says.
    ASSERT_TRUE(until([&] { return model->status().find("Trying again in 4 s.") != std::string::npos; }))
        << model->status();
    ASSERT_TRUE(question);
    EXPECT_THAT(question->informativeText().toStdString(), testing::HasSubstr(model->saveFailure().value_or("?")));
    EXPECT_THAT(question->informativeText().toStdString(), testing::Not(testing::HasSubstr("Trying again in 1 s.")));
    EXPECT_EQ(ended, 0) << "the quit went on without the refused save";
    QRVNLive::Testing::captureForReview(*question, QSizeF(question->size()),
                                        QStringLiteral("quit-without-saving-after-a-refused-save"));

    mount->release();
    ASSERT_TRUE(until([&] { return ended == 1; })) << "the quit never went on once the save landed: " << model->status();
    QApplication::processEvents();
    EXPECT_FALSE(flow.question());
    EXPECT_TRUE(!question || !question->isVisible()) << "the question stayed up";
    EXPECT_EQ(savedTitle(), edited);
}
