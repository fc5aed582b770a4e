// The app model keeping a show's changes on this computer while the show's own folder can't take
// them (here: saves held, as another application saved the show): the kept copy follows each
// edit, goes once a save of the show lands, and opened at the next start gives the edited show.

#include "AppModelFixture.hpp"

#include "QRVNLiveModel/Package/KeptCopy.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNTestSupport/ForkedChild.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

using namespace AppModelTesting;
namespace KeptCopies = QRVNLiveModel::KeptCopies;

ShowEdit retitle(const std::string& title) { return ShowEdit::setTitle(title, ""); }

// Another program or computer saves the show at `url` under `title`.
void saveElsewhere(const std::filesystem::path& url, const std::string& title) {
    Show theirs = ShowPackage(url).read();
    theirs.title = title;
    QRVNSupport::writeFileAtomically(url / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
}

class KeptOnThisComputer : public AppModelTest {
protected:
    void SetUp() override {
        std::filesystem::remove_all(KeptCopies::folder());
        AppModelTest::SetUp();
        url = openNamedShow();
        showID = model->currentShow()->id;
        saveElsewhere(url, "Theirs");
        ASSERT_TRUE(model->edit(retitle("Mine")));
        settle();
    }
    std::string onDisk() const { return ShowPackage(url).read().title; }
    std::optional<std::string> keptTitle() const {
        if (!KeptCopies::find(showID)) {
            return std::nullopt;
        }
        return KeptCopies::read(showID).title;
    }
    // Opens the kept copy as the start screen's offer does; the answer once it came.
    std::optional<std::string> openKept() {
        std::optional<std::optional<std::string>> answer;
        model->openKeptCopy(showID, [&](std::optional<std::string> failure) { answer = std::move(failure); });
        time.runUntil([&] {
            model->drainOpening();
            model->drainSaves();
            // A question asked on the way is answered as the test set it.
            if (panels->waiting) {
                panels->answer();
            }
            return answer.has_value();
        }, std::chrono::minutes(1));
        EXPECT_TRUE(answer.has_value()) << "the open never answered";
        return answer.value_or(std::string("no answer"));
    }
    std::filesystem::path url;
    UUID showID;
};

TEST_F(KeptOnThisComputer, HeldSavesKeepEveryEditUntilASaveOfTheShowLands) {
    EXPECT_EQ(keptTitle(), "Mine");
    EXPECT_EQ(onDisk(), "Theirs") << "the kept copy changed the show's own file";
    EXPECT_TRUE(model->changesKeptHere());
    EXPECT_NE(model->status().find(std::string(AppModel::keptSentence)), std::string::npos) << model->status();

    ASSERT_TRUE(model->edit(retitle("Mine, later")));
    settle();
    EXPECT_EQ(keptTitle(), "Mine, later") << "a later edit isn't kept";

    // Save Mine Over It lands: the copy goes.
    panels->reportAnswer = 2;
    model->save();
    saved();
    ASSERT_TRUE(panels->waiting);
    panels->waiting();
    saved();
    saved(); // the kept copy's removal, posted as the save landed
    EXPECT_EQ(onDisk(), "Mine, later");
    EXPECT_EQ(keptTitle(), std::nullopt) << "the kept copy stayed after the save landed";
    EXPECT_FALSE(model->changesKeptHere());
    EXPECT_EQ(model->status().find(std::string(AppModel::keptSentence)), std::string::npos) << model->status();
}

// The copy goes when the operator lets the changes go ("Keep Theirs and Reopen"), as when a save
// carrying every edit lands.
TEST_F(KeptOnThisComputer, TheCopyGoesWhenTheOperatorKeepsTheirs) {
    ASSERT_EQ(keptTitle(), "Mine");
    const auto held = model->unlanded();
    EXPECT_TRUE(held.changes && held.any()) << "held changes were answered as landed";
    EXPECT_FALSE(held.saving || held.retrying) << "a held save is neither under way nor tried again";
    panels->reportAnswer = 1;
    model->save();
    saved();
    ASSERT_TRUE(panels->waiting);
    panels->waiting();
    time.runUntil(
        [&] {
            model->drainOpening();
            model->drainSaves();
            return model->currentShow() && model->currentShow()->title == "Theirs";
        },
        std::chrono::minutes(1));
    saved();
    EXPECT_FALSE(model->isDirty());
    EXPECT_FALSE(model->unlanded().any()) << "something of the changes let go was still answered as unlanded";
    EXPECT_EQ(keptTitle(), std::nullopt) << "the copy stayed after the operator let the changes go";
    EXPECT_FALSE(model->changesKeptHere());
    EXPECT_EQ(onDisk(), "Theirs");
    EXPECT_EQ(model->currentShow()->title, "Theirs");
}

struct NextStartCase {
    const char* name;
    bool folderGone; // the show's own folder can't be opened at the next start
};

// Kept while saves were held for another computer's save: opened, they save over nothing unasked.

class KeptAtTheNextStart : public KeptOnThisComputer, public testing::WithParamInterface<NextStartCase> {};

INSTANTIATE_TEST_SUITE_P(Folder, KeptAtTheNextStart,
                         testing::Values(NextStartCase{"HoldsTheirSave", false}, NextStartCase{"Gone", true}),
                         [](const testing::TestParamInfo<NextStartCase>& info) { return std::string(info.param.name); });

TEST_P(KeptAtTheNextStart, IsOfferedAndOpensWithTheEditAsAShowNotSavedYet) {
    ASSERT_NO_FATAL_FAILURE();
    ASSERT_TRUE(model->edit(retitle("Mine, last")));
    // The session ends before the next autosave: what the disk didn't take is kept as it ends.
    makeModel();
    if (GetParam().folderGone) {
        std::filesystem::remove_all(url);
    }
    looked();
    ASSERT_EQ(KeptCopies::list().size(), 1u) << "nothing was kept as the session ended";
    const auto offered = model->keptCopies();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered.front().title, "Mine, last");
    EXPECT_EQ(offered.front().from, url);
    EXPECT_GT(offered.front().keptAt, 0);

    // Their save is in the folder: the operator is asked, and opens the changes as a show of their own.
    panels->reportAnswer = 1;
    EXPECT_EQ(openKept(), std::nullopt);
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Mine, last");
    EXPECT_TRUE(model->keptCopies().empty()) << "offered again while open";
    settle();
    saved();
    // A show not saved yet, to be placed with Save As; it holds the changes on this computer.
    EXPECT_TRUE(model->isScratch());
    EXPECT_EQ(ShowPackage(model->currentPackage()->url).read().title, "Mine, last");
    if (!GetParam().folderGone) {
        EXPECT_EQ(onDisk(), "Theirs") << "the kept changes were saved over another computer's save unasked";
    }
    EXPECT_EQ(keptTitle(), std::nullopt) << "the kept copy stayed once the show held its changes";
}

TEST_F(KeptOnThisComputer, ACopyDiscardedIsOfferedNoMore) {
    model->closeWithoutSaving();
    looked();
    ASSERT_EQ(model->keptCopies().size(), 1u);
    panels->reportAnswer = 2;
    model->offerKeptCopy(showID);
    ASSERT_TRUE(panels->waiting);
    panels->waiting();
    looked();
    EXPECT_TRUE(model->keptCopies().empty());
    EXPECT_EQ(keptTitle(), std::nullopt);
    EXPECT_EQ(onDisk(), "Theirs");
}

} // namespace

// A show opened from its folder while its changes are kept on this computer says so at once and
// offers them, so that a later save of it doesn't leave them to revert it.
TEST_F(KeptOnThisComputer, AShowOpenedFromItsFolderWhileItsChangesAreKeptSaysSoAndOffersThem) {
    makeModel();
    looked();
    ASSERT_EQ(model->keptCopies().size(), 1u);
    panels->reports.clear();
    model->openShow(url);
    time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; },
                  std::chrono::minutes(1));
    looked();
    ASSERT_FALSE(panels->reports.empty()) << "the kept changes weren't offered";
    EXPECT_EQ(panels->reports.back().message, "Changes to \u201CMine\u201D are kept on this computer");
    EXPECT_NE(model->status().find("kept on this computer"), std::string::npos) << model->status();
    // Cancel, as Escape answers: the copy stays, offered again at the next start.
    panels->reportAnswer = 0;
    panels->answer();
    looked();
    EXPECT_EQ(keptTitle(), "Mine");
}

namespace {

// A process that moved `url`'s show.json aside into a folder of its own, as a save on a disk that
// can't swap once did, and died there.
void leaveAsideByADeadSave(const std::filesystem::path& url) {
    QRVNTestSupport::ForkedChild child([&] {
        std::string aside = QRVNSupport::temporaryPattern(url / "show.json");
        if (::mkdtemp(aside.data()) == nullptr) {
            return 1;
        }
        std::filesystem::rename(url / "show.json", std::filesystem::path(aside) / "show.json");
        return 0;
    });
    ASSERT_EQ(child.wait(), 0);
    ASSERT_FALSE(std::filesystem::exists(url / "show.json"));
}

} // namespace

// A folder that lost its show.json holds nothing of anyone's to write over: the kept changes go
// back into it without a question. One that a dead save left aside is put back first and judged
// as it is: here another computer's save, so the operator is asked.
TEST_F(KeptOnThisComputer, AFolderThatLostItsShowJSONIsNotTakenForANewerSave) {
    makeModel();
    std::filesystem::remove(url / "show.json");
    looked();
    panels->reports.clear();
    EXPECT_EQ(openKept(), std::nullopt);
    EXPECT_TRUE(panels->reports.empty()) << panels->reports.front().message;
    EXPECT_NE(model->status().find("had lost its show.json"), std::string::npos) << model->status();
    settle();
    saved();
    EXPECT_EQ(onDisk(), "Mine");
}

TEST_F(KeptOnThisComputer, AShowJSONADeadSaveLeftAsideIsPutBackAndJudgedAsItIs) {
    makeModel();
    ASSERT_NO_FATAL_FAILURE(leaveAsideByADeadSave(url));
    looked();
    panels->reports.clear();
    panels->reportAnswer = 0;
    EXPECT_EQ(openKept(), std::string("The kept changes weren't opened."));
    ASSERT_FALSE(panels->reports.empty()) << "their save, put back, wasn't told";
    EXPECT_EQ(onDisk(), "Theirs");
}

// Any open of a folder whose show.json a dead save left aside puts it back and says so.
TEST_F(AppModelTest, AnOpenPutsBackAShowJSONADeadSaveLeftAside) {
    const auto url = openNamedShow("Aside", "Aside night");
    makeModel();
    ASSERT_NO_FATAL_FAILURE(leaveAsideByADeadSave(url));
    model->openShow(url);
    time.runUntil([&] { return model->currentPackage() && model->currentPackage()->url == url; },
                  std::chrono::minutes(1));
    ASSERT_TRUE(model->currentShow());
    EXPECT_EQ(model->currentShow()->title, "Aside night");
    EXPECT_NE(model->status().find("Quorvane put it back"), std::string::npos) << model->status();
    EXPECT_TRUE(std::filesystem::exists(url / "show.json"));
}

// Saves held, the operator edits without pause, 0.5 s or 15 ms apart, for 10 s: each edit starts
// the autosave's wait again, yet a copy is kept within Limits::keptWithin of the first edit it
// lacks. Between an edit and the copy that holds it, neither the status line nor get_state says
// "kept": they say the latest changes are on their way.
TEST_F(KeptOnThisComputer, ARunOfEditsIsKeptWithinTheLimitAndKeptIsSaidOnlyOfTheNewest) {
    using namespace std::chrono_literals;
    for (const auto spacing : {QRVNSupport::Duration(500ms), QRVNSupport::Duration(15ms)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::milliseconds>(spacing).count());
        ASSERT_TRUE(model->changesKeptHere());
        std::vector<std::pair<std::string, QRVNSupport::Duration>> made;
        QRVNSupport::Duration now = QRVNSupport::Duration::zero();
        for (int edit = 0; now < 10s; ++edit) {
            const std::string title = "Edit " + std::to_string(edit);
            ASSERT_TRUE(model->edit(retitle(title)));
            made.emplace_back(title, now);
            EXPECT_FALSE(model->changesKeptHere())
                << "kept said before the copy holding " << title << " landed";
            EXPECT_FALSE(model->keptOnThisComputer());
            EXPECT_EQ(model->keepingOnThisComputer(), std::optional(std::string(AppModel::keepingSentence)));
            EXPECT_EQ(model->status().find(std::string(AppModel::keptSentence)), std::string::npos)
                << model->status();
            EXPECT_NE(model->status().find(std::string(AppModel::keepingSentence)), std::string::npos)
                << model->status();
            time.advance(spacing);
            now += spacing;
            // Every edit made a limit ago is in the copy kept.
            const auto kept = keptTitle();
            ASSERT_TRUE(kept);
            // The copy holds an edit of this run, or the show as it was before it.
            const auto holding =
                std::ranges::find(made, *kept, &std::pair<std::string, QRVNSupport::Duration>::first);
            for (auto later = holding == made.end() ? made.begin() : holding + 1; later != made.end();
                 ++later) {
                ASSERT_GT(later->second + QRVNSupport::Limits::keptWithin, now)
                    << later->first << " isn't kept "
                    << std::chrono::duration<double>(now - later->second).count() << " s after it was made";
            }
            // Said kept only of a copy that holds the latest edit.
            if (model->changesKeptHere()) {
                EXPECT_EQ(*kept, title);
            }
        }
        // The edits stop: the last is kept, and said so.
        settle(QRVNSupport::Limits::seconds(QRVNSupport::Limits::keptWithin));
        EXPECT_EQ(keptTitle(), made.back().first);
        EXPECT_TRUE(model->changesKeptHere());
        EXPECT_FALSE(model->keepingOnThisComputer());
        EXPECT_NE(model->status().find(std::string(AppModel::keptSentence)), std::string::npos)
            << model->status();
    }
}
