// Arming, linking, moving, dropping, grouping and describing cues through the app model, on real
// show packages.

#include "RunOfShowFixture.hpp"

#include "QRVNLiveModel/Show/MediaItem.hpp"

using namespace RunOfShowTesting;
using QRVNLiveModel::CueInsertionPoint;
using QRVNLiveModel::CueMoveDirection;
using QRVNLiveModel::EngineCommand;
using QRVNLiveModel::MediaKind;

namespace {

// The last test compares this text whole with the model's status line, so any change of wording or
// punctuation there has to be made here as well.
constexpr const char* showModeSentence = "Show Mode is on. Return to Edit to make changes.";

// The number becomes the item's id, so a test names the same item in a "media:" payload by writing
// id(n) again.
QRVNLiveModel::MediaItem libraryItem(int n, MediaKind kind, std::string name) {
    return QRVNLiveModel::MediaItem(id(n), kind, std::move(name), name + ".mp4", std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

using RunOfShowOperations = RunOfShowModelTest;

TEST_F(RunOfShowOperations, ArmingSelectsTheCueAndMakesTheHeadOfItsRunNext) {
    open(standardShow());
    // The test plays the engine's part here: a SetNext command is answered by publishing a state
    // whose nextCueID is the cue the model asked for. That lets the checks below read the armed
    // cue back from engineState. For any other kind of command get() gives null and nothing is
    // published.
    engine().onPerform = [this](const EngineCommand& command) {
        if (const auto* next = command.get<EngineCommand::SetNext>()) {
            auto state = engine().engineState;
            state.nextCueID = next->cueID;
            engine().publish(state);
        }
    };
    EXPECT_TRUE(model->armCue(id(2))); // Welcome starts with Walk-in: Walk-in is armed
    // Selection and arming part ways in a linked run: cue 2 was asked for and is selected, while
    // cue 1, the head of its run, becomes Next.
    EXPECT_EQ(model->selectedCueID(), id(2));
    EXPECT_EQ(engine().engineState.nextCueID, id(1));

    model->setLocked(true); // a playback action, so Show Mode lets it through
    EXPECT_TRUE(model->armCue(id(4)));
    EXPECT_EQ(engine().engineState.nextCueID, id(4));
}

TEST_F(RunOfShowOperations, ArmingADisabledOrMissingCueChangesNothing) {
    auto s = standardShow();
    // Positions count from 0, so this turns off cue 3, Intro video, which the first refused call
    // below then names.
    s.sections.edit(0).cues.edit(2).isEnabled = false;
    open(s);
    model->setSelectedCueID(id(1));
    // Counted after the show is open, so commands sent while opening it don't hide one sent by a
    // refused arm.
    const auto performed = engine().performed.size();
    EXPECT_FALSE(model->armCue(id(3)));
    EXPECT_FALSE(model->armCue(id(77)));
    EXPECT_EQ(model->selectedCueID(), id(1));
    EXPECT_EQ(engine().performed.size(), performed);
}

TEST_F(RunOfShowOperations, StartTogetherTogglesBetweenWithPreviousAndManual) {
    auto s = standardShow();
    s.sections.edit(1).cues.edit(0).isEnabled = false; // Speaker off: Applause has no partner above
    open(s);
    // The cases run in order on one show and each starts from what the one before it left: cue 2
    // goes from withPrevious to manual in the first and back to withPrevious in the second.
    // Reordering them changes the expected values.
    struct Case {
        int cue;
        Follow expected;
    } cases[] = {
        {2, Follow::manual},       // withPrevious becomes manual
        {2, Follow::withPrevious}, // and back
        {1, Follow::manual},       // the show's first cue has nothing above it
        {3, Follow::withPrevious}, // across nothing: Welcome above is enabled
        {5, Follow::afterPrevious}, // the cue above is disabled
    };
    for (const auto& c : cases) {
        model->toggleStartTogether(id(c.cue));
        EXPECT_EQ(current().cue(id(c.cue))->follow, c.expected) << "cue " << c.cue;
    }
}

// The link toggle has two steps from afterPrevious. The first keeps the cue linked but starts it
// together with the one above, and the second unlinks it.
TEST_F(RunOfShowOperations, AfterPreviousTogglesToWithPreviousThenToManual) {
    open(standardShow());
    model->toggleStartTogether(id(5));
    EXPECT_EQ(current().cue(id(5))->follow, Follow::withPrevious);
    model->toggleStartTogether(id(5));
    EXPECT_EQ(current().cue(id(5))->follow, Follow::manual);
}

// Being disabled matters for the cue above when a link is made. Here the toggled cue itself is
// off, and its existing link can still be taken away.
TEST_F(RunOfShowOperations, ADisabledWithPreviousCueStillGoesBackToManual) {
    auto s = standardShow();
    s.sections.edit(0).cues.edit(1).isEnabled = false;
    open(s);
    model->toggleStartTogether(id(2));
    EXPECT_EQ(current().cue(id(2))->follow, Follow::manual);
}

TEST_F(RunOfShowOperations, StartTogetherAndMovingAreRefusedInShowModeWithoutAnEdit) {
    open(standardShow());
    model->setLocked(true);
    model->toggleStartTogether(id(2));
    EXPECT_EQ(current().cue(id(2))->follow, Follow::withPrevious);
    // In Edit this same move is allowed, as the next test shows, so the lock alone makes the
    // answer false.
    EXPECT_FALSE(model->canMoveRundownCue(id(3), CueMoveDirection::up));
    model->moveRundownCue(id(3), CueMoveDirection::up);
    EXPECT_EQ(cueNames(current()), (std::vector<std::string>{"Walk-in", "Welcome", "Intro video", "Speaker", "Applause"}));
}

TEST_F(RunOfShowOperations, TheFirstMomentCannotMoveUpNorTheLastDown) {
    open(standardShow());
    EXPECT_FALSE(model->canMoveRundownCue(id(1), CueMoveDirection::up));
    EXPECT_FALSE(model->canMoveRundownCue(id(2), CueMoveDirection::up)); // in the first moment too
    EXPECT_FALSE(model->canMoveRundownCue(id(5), CueMoveDirection::down));
    EXPECT_TRUE(model->canMoveRundownCue(id(3), CueMoveDirection::up));
    model->moveRundownCue(id(5), CueMoveDirection::down);
    // The refused move leaves no undo step. Opening the show leaves none either, so canUndo() is
    // still false.
    EXPECT_EQ(model->history().canUndo(), false);
}

TEST_F(RunOfShowOperations, MovingASectionsFirstMomentUpPlacesItAtTheEndOfThePreviousSectionsLastMoment) {
    open(standardShow());
    model->moveRundownCue(id(4), CueMoveDirection::up);
    // Speaker and Applause (after it) move as one moment above Intro video, in Opening.
    EXPECT_EQ(cueNames(current()), (std::vector<std::string>{"Walk-in", "Welcome", "Speaker", "Applause", "Intro video"}));
    EXPECT_EQ(current().sections[0].cues.size(), 5u);
    // Keynote gave up its one moment and stays in the show as an empty section; a move does not
    // remove the section it empties.
    EXPECT_TRUE(current().sections[1].cues.empty());
    EXPECT_EQ(model->status(), "Moved Speaker up");
    EXPECT_EQ(model->selectedCueID(), id(4));
}

TEST_F(RunOfShowOperations, MovingAppliesTheRenameAndTheStagedEditFirst) {
    open(standardShow());
    // Both pending changes go through updateStoredCue(), which hands the closure the cue as it is
    // stored at that time. The rename sets the name and the staged edit the notes, so neither
    // overwrites the other, whichever is applied first.
    model->beginRename(id(3), "Intro video", [this](const std::string& name) {
        model->updateStoredCue(id(3), [&](Cue& c) { c.name = name; });
    });
    model->setRenameText("  Opening film ");
    bool staged = false;
    model->stagePendingEdit(this, [&] {
        staged = true;
        model->updateStoredCue(id(3), [](Cue& c) { c.notes = "from the inspector"; });
    });
    // The rename and the staged edit are both still open at this point, and the move has to finish
    // them before it reads the cue. The status below proves the order: it says "Opening film", the
    // trimmed new name, not "Intro video".
    model->moveRundownCue(id(3), CueMoveDirection::down);
    EXPECT_TRUE(staged);
    EXPECT_FALSE(model->renaming().has_value());
    EXPECT_EQ(model->status(), "Moved Opening film down");
    EXPECT_EQ(current().cue(id(3))->notes, "from the inspector");
    // Intro video was the last moment of Opening, section 0, so moving down takes it across the
    // boundary into section 1.
    EXPECT_EQ(current().location(id(3))->section, 1u);
}

TEST_F(RunOfShowOperations, DroppedLibraryItemsBecomeCuesInDragOrderAtThePoint) {
    open(show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Close")})},
              {libraryItem(50, MediaKind::video, "Trailer"), libraryItem(51, MediaKind::image, "Logo"),
               libraryItem(52, MediaKind::audio, "Fanfare")}));
    // The point names the cue to insert before. Close keeps its id while the list grows, so one
    // point serves both drops: Trailer goes in before Close, and the next three follow Trailer,
    // again before Close.
    const CueInsertionPoint before2{id(100), id(2)};
    EXPECT_TRUE(model->placeRundownPayloads({"media:" + id(50).string()}, before2));
    EXPECT_EQ(model->status(), "Added Trailer");
    // Fanfare is named twice and becomes two cues. The payload order is kept, giving Fanfare,
    // Logo, Fanfare.
    EXPECT_TRUE(model->placeRundownPayloads(
        {"media:" + id(52).string(), "media:" + id(51).string(), "media:" + id(52).string()}, before2));
    EXPECT_EQ(model->status(), "Added 3 cues");
    EXPECT_EQ(cueNames(current()),
              (std::vector<std::string>{"Walk-in", "Trailer", "Fanfare", "Logo", "Fanfare", "Close"}));
    // Position 2 is the first Fanfare: after a drop of several items the first cue added is
    // selected, not the last.
    EXPECT_EQ(model->selectedCueID(), current().sections[0].cues[2].id);
    EXPECT_EQ(current().sections[0].cues[3].kind.kind(), QRVNLiveModel::CueKind::Case::image);
}

TEST_F(RunOfShowOperations, LibraryPayloadsNamingVanishedItemsSaySoAndChangeNothing) {
    open(show({section(100, "Opening", {cue(1, "Walk-in")})}, {libraryItem(50, MediaKind::video, "Trailer")}));
    const Show before = current();
    // One id is in the library and one is not. The whole drop is refused, so Trailer is not added
    // on its own.
    EXPECT_FALSE(model->placeRundownPayloads({"media:" + id(50).string(), "media:" + id(66).string()}, {}));
    EXPECT_EQ(model->status(), "That drag couldn't be read. Try dragging again.");
    EXPECT_EQ(current(), before);
}

TEST_F(RunOfShowOperations, PayloadsThatAreNotPlacedChangeNothing) {
    open(show({section(100, "Opening", {cue(1, "Walk-in"), cue(2, "Close")})},
              {libraryItem(50, MediaKind::video, "Trailer")}));
    const Show before = current();
    struct Case {
        const char* what;
        std::vector<std::string> payloads;
    } cases[] = {
        {"nothing", {}},
        {"mixed list", {"media:" + id(50).string(), id(1).string()}},
        {"a Present view moment", {"qrvn-moment:" + id(1).string()}},
        {"a rail panel", {"qrvn-rail:program"}},
    };
    for (const auto& c : cases) {
        // Clearing the line first shows that these payloads are turned down without a sentence,
        // unlike library items that cannot be found.
        model->setStatus("");
        EXPECT_FALSE(model->placeRundownPayloads(c.payloads, {})) << c.what;
        EXPECT_EQ(model->status(), "") << c.what;
    }
    EXPECT_EQ(current(), before);
}

TEST_F(RunOfShowOperations, ACueDroppedWithoutASectionLandsInTheLastSection) {
    open(standardShow());
    // The point has no section but names cue 4, which stands in Keynote, the last section.
    EXPECT_TRUE(model->placeRundownPayloads({id(1).string()}, CueInsertionPoint{std::nullopt, id(4)}));
    // Walk-in moves with Welcome, its linked cue, before Speaker.
    EXPECT_EQ(cueNames(current()), (std::vector<std::string>{"Intro video", "Walk-in", "Welcome", "Speaker", "Applause"}));
    EXPECT_EQ(model->status(), "Moved Walk-in and its linked cues");
    EXPECT_EQ(model->selectedCueID(), id(1));
}

TEST_F(RunOfShowOperations, ACueDragThatChangesNothingSaysMoveCanceled) {
    open(standardShow());
    const Show before = current();
    struct Case {
        const char* what;
        std::string payload;
        CueInsertionPoint at;
    } cases[] = {
        {"onto its own moment", id(2).string(), CueInsertionPoint{id(100), id(3)}},
        {"a cue that is gone", id(77).string(), CueInsertionPoint{id(100), std::nullopt}},
    };
    // Cue 2 belongs to the moment that starts with Walk-in and ends right before cue 3, so a drop
    // before cue 3 puts that moment where it already is. A cue that no longer exists ends with the
    // same sentence, and neither leaves an undo step.
    for (const auto& c : cases) {
        model->setStatus("");
        EXPECT_FALSE(model->placeRundownPayloads({c.payload}, c.at)) << c.what;
        EXPECT_EQ(model->status(), "Move canceled") << c.what;
    }
    EXPECT_EQ(current(), before);
    EXPECT_FALSE(model->history().canUndo());
}

TEST_F(RunOfShowOperations, DropsArePlacedNowhereInShowMode) {
    open(standardShow());
    model->setLocked(true);
    EXPECT_FALSE(model->placeRundownPayloads({id(1).string()}, CueInsertionPoint{id(200), std::nullopt}));
    EXPECT_EQ(current().location(id(1))->section, 0u);
}

TEST_F(RunOfShowOperations, AGroupTakesTheSelectedCuesInShowOrderAndDropsVanishedOnes) {
    open(standardShow());
    // The ids are given as 5, 4 and 77. The group stores 4 and 5: show order replaces selection
    // order, and 77, which no cue has, is left out.
    EXPECT_TRUE(model->createCueGroup("Speech", {id(5), id(4), id(77)}));
    // An assertion that stops the test, because front() below needs a group to be there.
    ASSERT_TRUE(current().cueGroups && current().cueGroups->size() == 1);
    const auto& group = current().cueGroups->front();
    EXPECT_EQ(group.name, "Speech");
    EXPECT_EQ(group.cueIDs, (std::vector<UUID>{id(4), id(5)}));
    EXPECT_FALSE(group.repeats);
}

TEST_F(RunOfShowOperations, AGroupTheShowRefusesPutsItsSentenceInTheStatusLine) {
    open(standardShow());
    EXPECT_FALSE(model->createCueGroup("Across", {id(3), id(4)})); // two sections
    EXPECT_FALSE(model->status().empty());
    // An absent group list and an empty one both count as no group.
    EXPECT_FALSE(current().cueGroups && !current().cueGroups->empty());
}

TEST_F(RunOfShowOperations, TheDescriptionIsWrittenOnlyWhenItChanged) {
    open(standardShow());
    model->setCueDescription(id(1), "  Doors open  ");
    EXPECT_EQ(current().cue(id(1))->descriptionOverride, "Doors open");
    model->undo();
    model->redo();
    const auto undoable = model->history().canUndo();
    model->setCueDescription(id(1), "Doors open"); // the same text: no edit, no undo step
    EXPECT_EQ(model->history().canUndo(), undoable);
    // Text that is blank after trimming removes the override altogether instead of storing an
    // empty string.
    model->setCueDescription(id(1), "   ");
    EXPECT_FALSE(current().cue(id(1))->descriptionOverride.has_value());
    model->setCueDescription(id(77), "lost"); // a deleted cue is not brought back
    EXPECT_EQ(current().cue(id(77)), nullptr);
}

TEST_F(RunOfShowOperations, UpdatingTheStoredCueKeepsChangesMadeElsewhere) {
    open(standardShow());
    // A copy from before the rename, as an editor might still hold. Just its id is used
    // afterwards, so its old name is not written back over "Film".
    const Cue stale = *current().cue(id(3));
    model->updateStoredCue(id(3), [](Cue& c) { c.name = "Film"; });
    model->setCueDescription(stale.id, "Rolls the film");
    EXPECT_EQ(current().cue(id(3))->name, "Film");
    EXPECT_EQ(current().cue(id(3))->descriptionOverride, "Rolls the film");
}

TEST_F(RunOfShowOperations, ARefusedEditInShowModeShowsTheShowModeSentence) {
    open(standardShow());
    model->setLocked(true);
    model->setCueDescription(id(1), "x");
    EXPECT_EQ(model->status(), showModeSentence);
}

} // namespace
