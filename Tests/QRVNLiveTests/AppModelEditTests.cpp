// Edits, undo and redo, Show Mode, staged text edits and the autosave.

#include "AppModelFixture.hpp"

#include "QRVNLiveModel/Package/ShowJSON.hpp"
#include "QRVNSupport/AtomicFile.hpp"

#include <sys/stat.h>

using namespace AppModelTesting;

namespace {

// Titles stand in for any edit here: a test tells which edit reached the model, the engine or the
// disk by the title it finds there.
ShowEdit retitle(const std::string& title) { return ShowEdit::setTitle(title, ""); }

// A second application on the same folder saves the show its own way.
void saveElsewhere(const std::filesystem::path& url, const std::string& title) {
    // Starts from what is on disk and writes show.json directly, so only the title differs and the
    // model is never told of the save.
    Show theirs = ShowPackage(url).read();
    theirs.title = title;
    QRVNSupport::writeFileAtomically(url / "show.json", QRVNLiveModel::ShowJSON::encode(theirs));
}

} // namespace

// The status is set beforehand so that a refusal that wrote one would show.
TEST_F(AppModelTest, WithoutAShowAnEditIsRefusedSilently) {
    model->setStatus("Before");
    EXPECT_FALSE(model->edit(retitle("X")));
    EXPECT_EQ(model->status(), "Before");
    EXPECT_EQ(desktop->beeps, 0);
}

// An edit refused by the lock returns false and explains itself in the status, while undo and redo
// leave even the status alone.
TEST_F(AppModelTest, ShowModeRefusesEditsWithItsSentenceAndNoBeep) {
    openNamedShow();
    model->setLocked(true);
    EXPECT_EQ(model->status(), "Show Mode — editing is off; playback controls are active");
    EXPECT_FALSE(model->edit(retitle("X")));
    EXPECT_EQ(model->status(), "Show Mode is on. Return to Edit to make changes.");
    EXPECT_EQ(desktop->beeps, 0);
    model->setStatus("Quiet");
    model->undo();
    model->redo();
    EXPECT_EQ(model->status(), "Quiet");
    // Counting starts after the first lock, so a count of 0 means that locking again emits
    // nothing.
    SignalCount statusChanges(*model, &AppModel::statusChanged);
    model->setLocked(true);
    EXPECT_EQ(statusChanges.count, 0);
    model->setLocked(false);
    EXPECT_EQ(model->status(), "Edit — changes apply live");
}

// A random id matches no cue, so the deletion fails inside the edit. The show is copied by value
// first, to compare the whole of it afterwards.
TEST_F(AppModelTest, AFailingEditBeepsAndChangesNothing) {
    openNamedShow();
    const auto before = *model->currentShow();
    EXPECT_FALSE(model->edit(ShowEdit::deleteCue(UUID::random())));
    EXPECT_EQ(desktop->beeps, 1);
    EXPECT_FALSE(model->status().empty());
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(*model->currentShow(), before);
    EXPECT_TRUE(model->history().undoStack().empty());
}

TEST_F(AppModelTest, AnEditReachesTheEngineAndUndoRedoWalkTheSteps) {
    openNamedShow();
    ASSERT_TRUE(model->edit(retitle("Second")));
    EXPECT_EQ(engine().show.title, "Second");
    EXPECT_TRUE(model->isDirty());
    model->undo();
    EXPECT_EQ(model->currentShow()->title, "Gala night");
    EXPECT_EQ(model->status(), "Undone");
    // An undo hands the engine every cue id as touched, not just what the undone edit changed.
    EXPECT_EQ(engine().applied.back().size(), model->currentShow()->allCues().size());
    model->redo();
    EXPECT_EQ(model->currentShow()->title, "Second");
    EXPECT_EQ(model->status(), "Redone");
}

TEST_F(AppModelTest, ANoOpEditIsCommittedButLeavesNoUndoStep) {
    openNamedShow();
    ASSERT_TRUE(model->edit(retitle("Real change")));
    // The real change is saved first, so the dirty flag seen below can only come from the repeated
    // edit.
    settle();
    ASSERT_FALSE(model->isDirty());
    EXPECT_TRUE(model->edit(retitle("Real change")));
    EXPECT_TRUE(model->isDirty());
    EXPECT_TRUE(model->isSavePending());
    EXPECT_EQ(model->history().undoStack().size(), 1u);
    // With a step for the repeat, this undo would stop at "Real change" instead of going back to
    // "Gala night".
    model->undo();
    EXPECT_EQ(model->currentShow()->title, "Gala night");
}

// Each edit starts the 0.8 second wait again: the edit at 0.5 moves the save from 0.8 to 1.3. The
// checks fall at 1.29, with the old title still on disk, and at 1.30, with only "Second" written.
TEST_F(AppModelTest, EditsAtZeroAndHalfASecondSaveOnceAtOnePointThree) {
    const auto url = openNamedShow();
    SignalCount saves(*model, &AppModel::lastSavedChanged);
    ASSERT_TRUE(model->edit(retitle("First")));
    time.advance(0.5);
    ASSERT_TRUE(model->edit(retitle("Second")));
    settle(0.79);
    EXPECT_EQ(savedShow(url).title, "Gala night");
    EXPECT_TRUE(model->isDirty());
    settle(0.01);
    EXPECT_EQ(savedShow(url).title, "Second");
    EXPECT_FALSE(model->isDirty());
    EXPECT_EQ(saves.count, 1);
    EXPECT_EQ(model->lastSaved(), time.wallNow());
    // A timer left over from the first edit would fire in this stretch and raise the count to 2.
    settle(5);
    EXPECT_EQ(saves.count, 1);
}

TEST_F(AppModelTest, AnAutosaveFailingOnARemovedPackageReportsAndStaysDirty) {
    const auto url = openNamedShow();
    std::filesystem::remove_all(url);
    ASSERT_TRUE(model->edit(retitle("Lost")));
    settle();
    // rfind with position 0 matches only at the start, so this checks the prefix; the next check
    // wants a reason after it.
    EXPECT_EQ(model->status().rfind("Autosave failed: ", 0), 0u) << model->status();
    EXPECT_GT(model->status().size(), std::string("Autosave failed: ").size());
    EXPECT_TRUE(model->isDirty());
    EXPECT_FALSE(std::filesystem::exists(url)) << "the package must not be made again empty";
}

TEST_F(AppModelTest, AChangeMadeWhileTheWorkerSavesKeepsTheShowDirty) {
    openNamedShow();
    ASSERT_TRUE(model->edit(retitle("First")));
    time.advance(0.8); // the worker now writes "First"
    ASSERT_TRUE(model->edit(retitle("Second")));
    // Waits for the worker, then lands its result. That save holds "First", so its success must
    // not clear the dirty flag that "Second" set; the second edit's own autosave does that in
    // settle below.
    model->drainSaves();
    time.runUntilIdle();
    EXPECT_TRUE(model->isDirty());
    settle();
    EXPECT_FALSE(model->isDirty());
}

TEST_F(AppModelTest, AStagedEditIsWithdrawnOnlyByItsOwner) {
    openNamedShow();
    // Only the addresses of these two matter: they tell the model who staged the edit.
    int inspector = 0;
    int slideEditor = 0;
    model->stagePendingEdit(&inspector, [this] { model->edit(retitle("Typed")); });
    model->withdrawPendingEdit(&slideEditor);
    EXPECT_TRUE(model->hasPendingEdit());
    model->withdrawPendingEdit(&inspector);
    EXPECT_FALSE(model->hasPendingEdit());
}

// The order inside setLocked matters: a staged edit applied after the lock would be refused and
// the typed text lost. A rename in progress is dropped instead, without its callback being called.
TEST_F(AppModelTest, TurningShowModeOnAppliesTheTypedTextFirstAndDropsTheRename) {
    openNamedShow();
    int field = 0;
    model->stagePendingEdit(&field, [this] { model->edit(retitle("Typed before the lock")); });
    std::vector<std::string> renamed;
    model->beginRename(UUID::random(), "Old", [&](const std::string& name) { renamed.push_back(name); });
    model->setRenameText("New name");
    model->setLocked(true);
    EXPECT_EQ(model->currentShow()->title, "Typed before the lock");
    EXPECT_FALSE(model->renaming());
    EXPECT_TRUE(renamed.empty());
    EXPECT_EQ(model->status(), "Show Mode — editing is off; playback controls are active");
}

// Starting a rename of another item finishes the one in progress, whereas starting the same item
// again must not reset the field to its old name.
TEST_F(AppModelTest, RenameAppliesTrimmedTextAndIgnoresBlanks) {
    openNamedShow();
    std::vector<std::string> renamed;
    const auto first = UUID::random();
    const auto second = UUID::random();
    auto apply = [&](const std::string& name) { renamed.push_back(name); };
    model->beginRename(first, "One", apply);
    model->setRenameText("  Opening \n");
    model->beginRename(first, "One", apply); // same item: the typed text stays
    EXPECT_EQ(model->renameText(), "  Opening \n");
    model->beginRename(second, "Two", apply); // another item applies the first
    EXPECT_EQ(renamed, std::vector<std::string>{"Opening"});
    EXPECT_TRUE(model->isRenaming(second));
    model->setRenameText("   ");
    model->finishRename();
    EXPECT_EQ(renamed.size(), 1u);
    EXPECT_FALSE(model->renaming());
    model->setLocked(true);
    model->beginRename(first, "One", apply);
    EXPECT_FALSE(model->isRenaming(first));
}

// Two applications on one show folder: neither saves over the other unasked.
class ShowSavedElsewhere : public AppModelTest {
protected:
    // The other save must come after the open, so that the disk no longer holds what the model
    // read. Each test then starts with "Theirs" on disk, "Mine" in the model and an autosave
    // already held back.
    void SetUp() override {
        AppModelTest::SetUp();
        url = openNamedShow();
        saveElsewhere(url, "Theirs");
        ASSERT_TRUE(model->edit(retitle("Mine")));
        settle();
    }
    // Reads through a new ShowPackage, so the answer comes from the folder and not from the model.
    std::string onDisk() const { return ShowPackage(url).read().title; }
    std::filesystem::path url;
};

TEST_F(ShowSavedElsewhere, TheAutosaveHoldsAndSaysSoAndTheAgentIsTold) {
    EXPECT_EQ(onDisk(), "Theirs");
    EXPECT_TRUE(model->isDirty());
    EXPECT_NE(model->status().find("was saved by another program or computer since Quorvane read it"),
              std::string::npos) << model->status();
    EXPECT_NE(model->status().find("Autosave waits until you choose Save"), std::string::npos) << model->status();
    EXPECT_TRUE(panels->reports.empty()) << "an autosave asks nothing";

    ASSERT_TRUE(model->edit(retitle("Mine, later")));
    settle(30);
    EXPECT_EQ(onDisk(), "Theirs") << "later autosaves hold too";

    // With no destination given, the agent's save targets the open package and comes back with the
    // refusal as its answer, leaving the file alone.
    const auto answer = agentSave(std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("didn't save over it"), std::string::npos) << *answer;
    EXPECT_EQ(onDisk(), "Theirs");
}

TEST_F(ShowSavedElsewhere, SaveAsksAndEachAnswerDoesWhatItSays) {
    const std::vector<std::string> buttons{"Cancel", "Keep Theirs and Reopen", "Save Mine Over It",
                                           "Save As\u2026"};
    struct Case {
        int answer;
        std::string titleOnDisk;
        std::string titleHere;
        bool dirty;
    };
    // The first number is the index of the button pressed. Cancel comes first because it can use
    // the conflict that SetUp made.
    const Case cases[] = {{0, "Theirs", "Mine", true}, {2, "Mine", "Mine", false}, {1, "Theirs", "Theirs", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Makes the conflict again after a case that may have resolved it. After "Save Mine Over
        // It" the title is already "Mine", but a repeated edit still marks the show dirty, so the
        // autosave runs and is held back.
        if (c.answer != 0) {
            saveElsewhere(url, "Theirs");
            ASSERT_TRUE(model->edit(retitle("Mine")));
            settle();
        }
        panels->reports.clear();
        model->save();
        // The question is asked only once the save worker has found the other save, so the report
        // is looked for after this.
        saved();
        ASSERT_EQ(panels->reports.size(), 1u);
        EXPECT_EQ(panels->reports.front().buttons, buttons);
        // The fake panel reads this when answer() runs, so it has to be set first.
        panels->reportAnswer = c.answer;
        panels->answer();
        // Saving over theirs ends on the save worker and reopening ends in a read off the main
        // thread; waiting for both serves every case.
        saved();
        opened();
        EXPECT_EQ(onDisk(), c.titleOnDisk);
        EXPECT_EQ(model->currentShow()->title, c.titleHere);
        EXPECT_EQ(model->isDirty(), c.dirty);
    }
    // Once chosen, saves go on as before.
    ASSERT_TRUE(model->edit(retitle("After")));
    // The last case reopened their copy, so this autosave meets no unknown save and goes through
    // unasked.
    settle();
    EXPECT_EQ(onDisk(), "After");
    EXPECT_FALSE(model->isDirty());
}
