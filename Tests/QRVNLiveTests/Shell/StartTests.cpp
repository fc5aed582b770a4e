// The start screen over the app model: its lists, its cards and its failures.

#include "AppModelFixture.hpp"
#include "QRVNLive/Shell/ShellPanes.hpp"
#include "QRVNLive/Start/StartView.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNTestSupport/BlockingMount.hpp"
#include "QRVNTestSupport/TestEnvironment.hpp"
#include "Views/CaptureForReview.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <cerrno>
#include <fstream>

namespace {

using namespace QRVNLive;
using namespace AppModelTesting;

// Its own home: the screen lists the unsaved shows that earlier tests of this process made.
class OwnHome {
protected:
    QRVNTestSupport::ScopedTestHome home;
};

// OwnHome stands first among the bases, so C++ builds the temporary home before the AppModelTest
// part and takes it down after it. In the other order the model fixture would be set up before
// this home exists.
class StartTest : public OwnHome, public AppModelTest {
protected:
    // The view is bound to the model as it is at this call, so a test that needs a fresh one calls
    // makeModel() first. The mood is set on the tree before the view is first shown.
    std::unique_ptr<StartView> makeView() {
        auto view = std::make_unique<StartView>(*model, panes);
        setTreeMood(*view, Mood::monolith);
        view->resize(1512, 944);
        view->show();
        return view;
    }
    // Lives in the fixture because makeView() hands it to each view: it outlasts the views, which
    // the test bodies own.
    ShellPanes panes;
};

TEST_F(StartTest, WithoutRecentsThereIsNoContinueCard) {
    auto view = makeView();
    EXPECT_FALSE(view->continueCard());
    EXPECT_EQ(view->nameLabel(), "Name your show");
    EXPECT_TRUE(view->recentRows().isEmpty());
    EXPECT_TRUE(view->unsavedRows().isEmpty());
    Testing::captureForReview(*view, QSizeF(1512, 944), "start-empty");
}

TEST_F(StartTest, RecentsAndUnsavedShowsAreListedAndOpen) {
    const auto gala = openNamedShow("Gala", "Gala night");
    ASSERT_TRUE(model->close());
    ASSERT_TRUE(model->newShow(QRVNLiveModel::ShowTemplate::panel, "Panel talk"));
    model->setStatus("");
    ASSERT_TRUE(model->close());
    auto view = makeView();
    // The rows are read only after this call; the test above expects none and reads them at once.
    looked();
    ASSERT_TRUE(view->continueCard());
    // The tool tip gives the package's folder name with its extension, the recent row the same
    // name without it. "Gala night" is expected in neither.
    EXPECT_EQ(view->continueCard()->toolTip(), "Open Gala.quorvane");
    EXPECT_EQ(view->nameLabel(), "Or start a new show — name it");
    EXPECT_EQ(view->recentRows(), QStringList{"Gala"});
    EXPECT_EQ(view->unsavedRows(), QStringList{"Panel talk"});
    Testing::captureForReview(*view, QSizeF(1512, 944), "start-recents");
    QTest::mouseClick(view->continueCard(), Qt::LeftButton);
    opened();
    ASSERT_TRUE(model->currentPackage());
    EXPECT_EQ(model->currentPackage()->url, gala);
}

TEST_F(StartTest, ADeletedRecentShowSaysWhyAndTheScreenStays) {
    const auto gala = openNamedShow("Gala", "Gala night");
    ASSERT_TRUE(model->close());
    auto view = makeView();
    view->nameField()->setText("Kept");
    // Removed only once the view is built, so that the row is still there to click and it is the
    // open that fails.
    std::filesystem::remove_all(gala);
    QTest::mouseClick(view->row("Gala"), Qt::LeftButton);
    opened();
    EXPECT_FALSE(model->currentShow());
    EXPECT_FALSE(model->status().empty());
    EXPECT_EQ(view->statusText().toStdString(), model->status());
    // Text typed before the failure is still there, so the failed open neither replaced the screen
    // nor reset its field.
    EXPECT_EQ(view->nameField()->text(), "Kept");
    // findChild gives null where no such child exists, hence the assertion before the alert is
    // used.
    auto* alert = view->findChild<QMessageBox*>("openFailure");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text().toStdString(), model->status());
    alert->close();
}

// Recent Shows leaves out a show only where the system says there is no such folder (ENOENT,
// ENOTDIR). A show on a share that is away or erring (a NAS switched off) stays listed, where the
// screen once said "Shows you open or save appear here." as if none had ever been opened.
TEST_F(StartTest, ARecentShowStaysListedWhileItsShareIsAwayOrErring) {
    // The show lies in the backing folder, while the recents name it under "mounted", so that
    // looking it up goes through the mount.
    std::filesystem::create_directories(folder / "share" / "Easter.quorvane");
    QRVNTestSupport::BlockingMount share(folder / "share", folder / "mounted", "",
                                         QRVNTestSupport::BlockingMount::lookups);
    if (!share.unavailable().empty()) {
        GTEST_SKIP() << "No FUSE file system here: " << share.unavailable();
    }
    const auto here = folder / "Here.quorvane";
    std::filesystem::create_directories(here);
    // A plain file in the middle of a path makes the lookup fail with ENOTDIR; Deleted.quorvane,
    // never created, gives ENOENT.
    std::ofstream(folder / "Notes") << "a file where a folder was";
    std::string recents;
    for (const auto& url : {folder / "mounted" / "Easter.quorvane", folder / "Deleted.quorvane",
                            folder / "Notes" / "Gala.quorvane", here}) {
        // Builds a JSON array by hand: the first path is preceded by an opening bracket, later
        // ones by a comma, and the closing bracket is added when the text is stored.
        recents += (recents.empty() ? "[\"" : ", \"") + url.string() + "\"";
    }
    defaults->setValue("live.recents", recents + "]");

    struct Case {
        std::string title;
        std::optional<int> refused; // what the share answers every lookup with
        QStringList rows;
    };
    // All cases share the four stored recents. With EIO, Easter stays, Deleted and Notes/Gala drop
    // out and Here stays, in stored order. ENOENT comes last, so nothing it may do to the stored
    // list reaches another case.
    const std::vector<Case> cases = {
        {"the share answers", std::nullopt, {"Easter", "Here"}},
        {"the share errs", EIO, {"Easter", "Here"}},
        {"the share's server is away", ENOTCONN, {"Easter", "Here"}},
        {"the share's host is down", EHOSTDOWN, {"Easter", "Here"}},
        {"the share refuses this user", EACCES, {"Easter", "Here"}},
        {"the share says the folder is gone", ENOENT, {"Here"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        if (c.refused) {
            share.refuse(*c.refused);
        } else {
            share.release();
        }
        // Made after the share's answer is set, so the new model meets that answer from its first
        // lookup. The previous case's view is already gone, as it ended with the loop body.
        makeModel();
        auto view = makeView();
        looked();
        QApplication::processEvents();
        // Joined to plain strings so that a mismatch prints readable rows.
        EXPECT_EQ(view->recentRows().join(", ").toStdString(), c.rows.join(", ").toStdString());
        EXPECT_TRUE(view->continueCard());
    }
    // The last case leaves the share refusing with ENOENT; that is lifted before the mount goes
    // out of scope.
    share.release();
}

TEST_F(StartTest, TemplateCardsCreateWithTheTypedName) {
    auto view = makeView();
    QTest::mouseClick(view->templateCard(0), Qt::LeftButton); // Blank, empty name
    ASSERT_TRUE(model->currentShow());
    // An empty name field falls back to this title; the second half shows a typed name taken as it
    // is. The card chosen also decides the centre view: cues for card 0, present for card 1.
    EXPECT_EQ(model->currentShow()->title, "Untitled show");
    EXPECT_EQ(model->center(), CenterView::cues);
    ASSERT_TRUE(model->close());

    auto second = makeView();
    second->nameField()->setText("Keynote day");
    QTest::mouseClick(second->templateCard(1), Qt::LeftButton); // Presentation
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Keynote day");
    EXPECT_EQ(model->center(), CenterView::present);
}

TEST_F(StartTest, AMoodCardStoresTheMoodAndIsMarkedSelected) {
    auto view = makeView();
    view->setPersonalizationShown(true);
    QAbstractButton* harbor = view->moodCard(Mood::harbor);
    // Checked before the click, so that the mark is seen to move from one card to the other.
    EXPECT_TRUE(view->moodCard(Mood::monolith)->accessibleDescription() == "Selected");
    QTest::mouseClick(harbor, Qt::LeftButton);
    EXPECT_EQ(storedMood(*defaults), Mood::harbor);
    EXPECT_EQ(harbor->accessibleDescription(), "Selected");
    // An unselected card has an empty description, so just the chosen one is announced as
    // selected.
    EXPECT_TRUE(view->moodCard(Mood::monolith)->accessibleDescription().isEmpty());
    EXPECT_EQ(treeMood(view.get()), Mood::harbor);
    EXPECT_EQ(harbor->accessibleName(), "Harbor color mood");
}

} // namespace
