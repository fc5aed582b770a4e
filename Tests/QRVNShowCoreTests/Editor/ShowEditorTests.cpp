#include "QRVNShowCore/Editor/ShowEditor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Editor/CueReferenceRemoval.hpp"

#include "EditorTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

using Command = ShowEditCommand;
using Mode = ShowWorkspaceMode;
using Intent = ShowEditIntent;
using ErrorCase = ShowEditingError::Case;

const ShowDate at{1000};

ShowEditingError refusal(const std::function<void()>& call) {
    try {
        call();
    } catch (const ShowEditingError& error) {
        return error;
    }
    ADD_FAILURE() << "the call was not refused";
    return ShowEditingError::noChange();
}

// Everything a refused call must leave as it was.
struct EditorState {
    ShowDocument document;
    std::vector<ShowEditRecord> history;
    std::size_t undoCount;
    std::size_t redoCount;

    explicit EditorState(const ShowEditor& editor)
        : document(editor.document()), history(editor.editHistory()), undoCount(editor.undoCount()),
          redoCount(editor.redoCount()) {}
    friend bool operator==(const EditorState&, const EditorState&) = default;
};

ShowEditor richEditor(Mode mode = Mode::build) { return ShowEditor(richDocument(), mode, countingIdentifiers(5000)); }

ShowEditRecord applyRoutine(ShowEditor& editor, const Command& command, ShowDate when = at) {
    return editor.apply(command, Intent::routine, ShowEditPreflight::notRequired(), {}, when);
}

ShowTimer richTimer() { return richDocument().timers.front(); }

} // namespace

TEST(ShowEditorGateTests, ShowModeLocksEveryRoutineEditWhateverItIs) {
    for (const auto& command : commandOfEveryCase()) {
        SCOPED_TRACE(std::string(command.summary()));
        ShowEditor editor = richEditor(Mode::show);
        const EditorState before(editor);
        EXPECT_EQ(refusal([&] { applyRoutine(editor, command); }).errorCase(), ErrorCase::structuralEditingLocked);
        EXPECT_EQ(EditorState(editor), before);
    }
}

TEST(ShowEditorGateTests, QuickChangesAreHeldAgainstSafetyThenPreflightInEveryMode) {
    const Command unsafe = Command::RenameShow{"Other"};
    const Command safe = Command::SetShowNotes{"Changed notes"};
    struct Row {
        const char* name;
        Command command;
        ShowEditPreflight preflight;
        std::optional<ShowEditingError> error;
    };
    const std::vector<Row> rows = {
        {"unsafe with a passed preflight", unsafe, ShowEditPreflight::passed(),
         ShowEditingError::commandNotAllowedAsQuickChange()},
        {"unsafe with a blocked preflight", unsafe, ShowEditPreflight::blocked("x"),
         ShowEditingError::commandNotAllowedAsQuickChange()},
        {"preflight not run", safe, ShowEditPreflight::notRequired(), ShowEditingError::preflightRequired()},
        {"preflight blocked", safe, ShowEditPreflight::blocked("Deck offline"),
         ShowEditingError::preflightBlocked("Deck offline")},
        {"preflight passed", safe, ShowEditPreflight::passed(), std::nullopt},
    };
    for (const Mode mode : allEnumCases<Mode>()) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(rawValue(mode)) + ": " + row.name);
            ShowEditor editor = richEditor(mode);
            const EditorState before(editor);
            if (row.error) {
                const auto error =
                    refusal([&] { editor.apply(row.command, Intent::quickChange, row.preflight, {}, at); });
                EXPECT_EQ(error, *row.error);
                EXPECT_EQ(EditorState(editor), before);
            } else {
                const auto record = editor.apply(row.command, Intent::quickChange, row.preflight, {}, at);
                EXPECT_EQ(record.intent, Intent::quickChange);
                EXPECT_EQ(editor.document().notes, "Changed notes");
            }
        }
    }
}

TEST(ShowEditorGateTests, RoutineEditsOutsideShowModeIgnorePreflightAndActiveTimers) {
    for (const Mode mode : {Mode::build, Mode::rehearse}) {
        ShowEditor editor = richEditor(mode);
        auto timer = richTimer();
        timer.title = "Walk-in";
        const auto record = editor.apply(Command::UpsertTimer{timer}, Intent::routine,
                                         ShowEditPreflight::blocked("Not looked at"), {timer.id}, at);
        EXPECT_EQ(record.affectedIDs, ShowEditIDSet{timer.id});
        EXPECT_EQ(editor.document().timers.front().title, "Walk-in");
    }
}

TEST(ShowEditorGateTests, AnActiveTimerIsReplacedAsAQuickChangeInRehearseButNotInShow) {
    auto timer = richTimer();
    timer.title = "Changeover";
    const Command command = Command::UpsertTimer{timer};

    ShowEditor show = richEditor(Mode::show);
    EXPECT_EQ(refusal([&] {
                  show.apply(command, Intent::quickChange, ShowEditPreflight::passed(), {timer.id}, at);
              }).errorCase(),
              ErrorCase::commandNotAllowedAsQuickChange);
    // Another timer running does not matter.
    EXPECT_NO_THROW(show.apply(command, Intent::quickChange, ShowEditPreflight::passed(), {fixtureID(999)}, at));

    ShowEditor rehearse = richEditor(Mode::rehearse);
    EXPECT_NO_THROW(rehearse.apply(command, Intent::quickChange, ShowEditPreflight::passed(), {timer.id}, at));
    EXPECT_EQ(rehearse.document().timers.front().title, "Changeover");
}

TEST(ShowEditorApplyTests, AnInvalidCurrentDocumentRefusesEveryApply) {
    ShowDocument broken = richDocument();
    broken.acts.push_back(broken.acts.front());
    ShowEditor editor(broken, Mode::build, countingIdentifiers(5000));
    for (const auto& command : commandOfEveryCase()) {
        SCOPED_TRACE(std::string(command.summary()));
        const auto error = refusal([&] { applyRoutine(editor, command); });
        EXPECT_EQ(error.errorCase(), ErrorCase::invalidGraph);
        ASSERT_TRUE(error.validationError().has_value());
        EXPECT_EQ(error.validationError()->errorCase(), ShowValidationError::Case::duplicateIdentity);
        EXPECT_EQ(editor.document(), broken);
    }
    EXPECT_TRUE(editor.editHistory().empty());

    // Adoption does not look at the current document; undoing it brings the invalid one back,
    // which refuses edits again, and redoing it brings back one that accepts them.
    editor.adoptExternalTransaction(richDocument(), "Adopt", {});
    applyRoutine(editor, Command::RenameShow{"Adopted"});
    editor.undo({}, {}, at);
    editor.undo({}, {}, at);
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RenameShow{"Again"}); }).errorCase(), ErrorCase::invalidGraph);
    editor.redo({}, {}, at);
    EXPECT_NO_THROW(applyRoutine(editor, Command::RenameShow{"Again"}));
}

TEST(ShowEditorApplyTests, ARefusedChangeLeavesDocumentStacksAndLogAsTheyWere) {
    ShowEditor editor = richEditor();
    applyRoutine(editor, Command::SetShowNotes{"one"});
    applyRoutine(editor, Command::SetShowNotes{"two"});
    editor.undo({}, {}, at);
    const EditorState before(editor);
    ASSERT_EQ(before.redoCount, 1u);

    const ShowDocument document = editor.document();
    const ShowAct& act = document.acts.front();
    auto sceneElsewhere = act.scenes.front();
    sceneElsewhere.id = fixtureID(998);
    struct Row {
        const char* name;
        Command command;
        ShowEditingError error;
    };
    const std::vector<Row> rows = {
        {"nothing changes", Command::RenameShow{document.title}, ShowEditingError::noChange()},
        {"the step finds a missing parent", Command::InsertScene{fixtureID(997), [&] {
             auto scene = sceneElsewhere;
             scene.actID = fixtureID(997);
             return scene;
         }()},
         ShowEditingError::missingParent(fixtureID(997))},
        {"the changed document repeats an id", Command::InsertAct{act},
         ShowEditingError::invalidGraph(ShowValidationError::duplicateIdentity("act", act.id))},
        {"the step finds nothing to remove", Command::RemoveTimer{fixtureID(996)},
         ShowEditingError::missingEntity(fixtureID(996))},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error = refusal([&] { applyRoutine(editor, row.command); });
        EXPECT_EQ(error.errorCase(), row.error.errorCase());
        if (row.error.errorCase() != ErrorCase::invalidGraph) {
            EXPECT_EQ(error, row.error);
        }
        EXPECT_EQ(EditorState(editor), before);
    }
}

TEST(ShowEditorApplyTests, AnAcceptedEditIsRecordedWithItsSummaryAffectedIDsAndNewTime) {
    ShowEditor editor = richEditor();
    const ShowDocument before = editor.document();
    const auto record = editor.apply(Command::SendOperatorMessage{OperatorMessage{
                                         .id = fixtureID(995), .text = "Five minutes", .destinationIDs = {},
                                         .createdAt = ShowDate{300}, .expiresAt = std::nullopt}},
                                     Intent::routine, ShowEditPreflight::notRequired(), {}, ShowDate{250.5});
    EXPECT_EQ(record, (ShowEditRecord{fixtureID(5000), ShowDate{250.5}, Intent::routine, "Send operator message",
                                      {fixtureID(995)}, false}));
    EXPECT_EQ(editor.document().modifiedAt, ShowDate{250.5});
    EXPECT_EQ(editor.document().operatorMessages.back().text, "Five minutes");
    EXPECT_EQ(editor.editHistory(), std::vector<ShowEditRecord>{record});
    EXPECT_EQ(editor.undoCount(), 1u);
    // The untouched parts of the show are shared with the snapshot, not copied.
    EXPECT_TRUE(editor.document().acts.sharesStorageWith(before.acts));
}

TEST(ShowEditorTimeTests, TheModificationTimeMovesToTheNextWholeSecondAtLeast) {
    const auto unix = [](double seconds) { return ShowDate::fromUnixSeconds(seconds); };
    const double infinity = std::numeric_limits<double>::infinity();
    struct Row {
        double previous;
        double at;
        double expected;
    };
    for (const auto& row : std::vector<Row>{
             {100.25, 100.5, 101.0},
             {101.0, 100.7, 102.0},
             {102.0, 105.3, 105.3},
             {100.25, 101.0, 101.0},
             {100.25, 101.0000001, 101.0000001},
             {100.25, 50.0, 101.0},
         }) {
        SCOPED_TRACE(testing::Message() << std::setprecision(17) << row.previous << " then " << row.at);
        EXPECT_EQ(ShowEditor::nextModificationTime(unix(row.previous), unix(row.at)), unix(row.expected));
    }
    for (const double notFinite : {infinity, -infinity, std::nan("")}) {
        EXPECT_EQ(ShowEditor::nextModificationTime(ShowDate{100.25}, ShowDate{notFinite}), ShowDate{101});
    }
}

TEST(ShowEditorTimeTests, EditsFasterThanOnceASecondStepWholeSecondsAndATimeThatIsNotFiniteNeverReachesTheShow) {
    ShowDocument document = richDocument();
    document.modifiedAt = ShowDate::fromUnixSeconds(100.25);
    ShowEditor editor(document, Mode::build, countingIdentifiers(5000));
    const auto unix = [](double seconds) { return ShowDate::fromUnixSeconds(seconds); };
    EXPECT_EQ(applyRoutine(editor, Command::SetShowNotes{"a"}, unix(100.5)).timestamp, unix(101.0));
    EXPECT_EQ(applyRoutine(editor, Command::SetShowNotes{"b"}, unix(100.7)).timestamp, unix(102.0));
    EXPECT_EQ(editor.undo({}, {}, unix(105.3)).timestamp, unix(105.3));
    EXPECT_EQ(editor.redo({}, {}, ShowDate{std::nan("")}).timestamp, unix(106.0));
    EXPECT_EQ(applyRoutine(editor, Command::SetShowNotes{"c"}, ShowDate{std::numeric_limits<double>::infinity()})
                  .timestamp,
              unix(107.0));
    EXPECT_EQ(editor.document().modifiedAt, unix(107.0));
    EXPECT_NO_THROW(editor.document().validateForPersistence());
}

TEST(ShowEditorUndoTests, UndoAndRedoMoveWholeFramesAndLogEveryStep) {
    ShowEditor editor = richEditor();
    const ShowDocument original = editor.document();
    const auto a = applyRoutine(editor, Command::RenameShow{"Gala"}, ShowDate{300});
    const ShowDocument afterA = editor.document();
    const auto b = applyRoutine(editor, Command::SetShowNotes{"Doors at seven"}, ShowDate{400});
    const auto undoB = editor.undo({}, {}, ShowDate{500});
    const auto undoA = editor.undo({}, {}, ShowDate{600});
    EXPECT_EQ(editor.document().modifiedAt, ShowDate{600});
    auto expectedOriginal = original;
    expectedOriginal.modifiedAt = ShowDate{600};
    EXPECT_EQ(editor.document(), expectedOriginal);
    const auto redoA = editor.redo({}, {}, ShowDate{700});

    auto expected = afterA;
    expected.modifiedAt = ShowDate{700};
    EXPECT_EQ(editor.document(), expected);
    EXPECT_EQ(editor.undoCount(), 1u);
    EXPECT_EQ(editor.redoCount(), 1u);

    std::vector<std::string> summaries;
    for (const auto& record : editor.editHistory()) {
        summaries.push_back(record.summary);
    }
    EXPECT_EQ(summaries, (std::vector<std::string>{"Rename show", "Update show notes", "Undo: Update show notes",
                                                    "Undo: Rename show", "Redo: Rename show"}));
    EXPECT_EQ(editor.editHistory(), (std::vector<ShowEditRecord>{a, b, undoB, undoA, redoA}));
    EXPECT_EQ(undoA.affectedIDs, a.affectedIDs);
    EXPECT_EQ(undoA.intent, a.intent);
    EXPECT_EQ(undoA.isStructural, a.isStructural);
    EXPECT_EQ(undoA.id, fixtureID(5003));

    // A new edit forgets what could have been redone.
    applyRoutine(editor, Command::SetShowNotes{"Doors at eight"});
    EXPECT_EQ(refusal([&] { editor.redo({}, {}, at); }), ShowEditingError::nothingToRedo());
    ShowEditor fresh = richEditor();
    EXPECT_EQ(refusal([&] { fresh.undo({}, {}, at); }), ShowEditingError::nothingToUndo());
}

TEST(ShowEditorUndoTests, UndoOfAChangeThatTouchedSomethingRunningIsRefusedWithExactlyTheTouchedIDs) {
    ShowEditor editor = richEditor(Mode::show);
    auto timer = richTimer();
    timer.title = "Intermission";
    editor.apply(Command::UpsertTimer{timer}, Intent::quickChange, ShowEditPreflight::passed(), {}, at);
    const EditorState before(editor);

    const ShowEditIDSet otherCues = {Rich::cueMedia};
    const auto error = refusal([&] { editor.undo(otherCues, {timer.id, Rich::timerFiring}, at); });
    EXPECT_EQ(error, ShowEditingError::unsafeUndo({timer.id}));
    EXPECT_EQ(EditorState(editor), before);

    editor.undo(otherCues, {}, at);
    const EditorState undone(editor);
    EXPECT_EQ(refusal([&] { editor.redo({}, {timer.id}, at); }), ShowEditingError::unsafeUndo({timer.id}));
    EXPECT_EQ(EditorState(editor), undone);
    EXPECT_NO_THROW(editor.redo({}, {}, at));
}

TEST(ShowEditorUndoTests, ShowModeUndoesOnlyQuickChangesAndRunningItemsAreReportedFirst) {
    ShowEditor editor = richEditor(Mode::build);
    const auto routine = applyRoutine(editor, Command::RenameShow{"Gala"});
    editor.apply(Command::SetShowNotes{"Quick"}, Intent::quickChange, ShowEditPreflight::passed(), {}, at);
    editor.setWorkspaceMode(Mode::show);

    EXPECT_NO_THROW(editor.undo({}, {}, at));
    const EditorState before(editor);
    EXPECT_EQ(refusal([&] { editor.undo({}, {}, at); }), ShowEditingError::structuralEditingLocked());
    EXPECT_EQ(refusal([&] { editor.undo({editor.document().id}, {}, at); }),
              ShowEditingError::unsafeUndo({editor.document().id}));
    EXPECT_EQ(EditorState(editor), before);

    // The quick change undone above can come back; the routine one below it still cannot go.
    EXPECT_NO_THROW(editor.redo({}, {}, at));
    editor.undo({}, {}, at);
    editor.setWorkspaceMode(Mode::rehearse);
    EXPECT_EQ(editor.undo({}, {}, at).summary, "Undo: " + routine.summary);
    editor.setWorkspaceMode(Mode::show);
    const EditorState withRedo(editor);
    EXPECT_EQ(refusal([&] { editor.redo({}, {}, at); }), ShowEditingError::structuralEditingLocked());
    EXPECT_EQ(EditorState(editor), withRedo);
}

TEST(ShowEditorAdoptionTests, AnExternalDocumentIsTakenAsGivenOutsideShowMode) {
    ShowEditor editor = richEditor();
    ShowDocument external = editor.document();
    external.title = "Edited elsewhere";
    external.modifiedAt = ShowDate{150}; // earlier than the current one: kept all the same

    ShowDocument stranger = richDocument();
    stranger.id = fixtureID(994);
    stranger.acts.push_back(stranger.acts.front()); // invalid too: the identity is checked first
    EXPECT_EQ(refusal([&] { editor.adoptExternalTransaction(stranger, "x", {}); }),
              ShowEditingError::identityMismatch(fixtureID(994)));

    ShowDocument invalid = editor.document();
    invalid.acts.push_back(invalid.acts.front());
    EXPECT_EQ(refusal([&] { editor.adoptExternalTransaction(invalid, "x", {}); }).errorCase(),
              ErrorCase::invalidGraph);
    EXPECT_EQ(refusal([&] { editor.adoptExternalTransaction(editor.document(), "x", {}); }),
              ShowEditingError::noChange());

    editor.setWorkspaceMode(Mode::show);
    EXPECT_EQ(refusal([&] { editor.adoptExternalTransaction(external, "x", {}); }),
              ShowEditingError::structuralEditingLocked());
    editor.setWorkspaceMode(Mode::rehearse);
    EXPECT_TRUE(editor.editHistory().empty());

    const auto record = editor.adoptExternalTransaction(external, "Import songs", {Rich::cueMedia});
    EXPECT_EQ(record, (ShowEditRecord{fixtureID(5000), ShowDate{150}, Intent::routine, "Import songs",
                                      {Rich::cueMedia}, true}));
    EXPECT_EQ(editor.document(), external);

    editor.setWorkspaceMode(Mode::show);
    EXPECT_EQ(refusal([&] { editor.undo({}, {}, at); }), ShowEditingError::structuralEditingLocked());
    editor.setWorkspaceMode(Mode::build);
    editor.undo({}, {}, at);
    EXPECT_EQ(editor.document().title, richDocument().title);
}

TEST(ShowEditorCommandStepTests, UpdateCuesSetsThePresentFieldsOfEveryNamedCue) {
    ShowEditor editor = richEditor();
    const ShowDocument before = editor.document();
    const auto record = applyRoutine(
        editor, Command::UpdateCues{{Rich::cueMedia, Rich::cueLinks},
                                    CueEditPatch{.title = "Walk-in", .tags = std::vector<std::string>{"house"}}});
    EXPECT_EQ(record.affectedIDs, (ShowEditIDSet{Rich::cueMedia, Rich::cueLinks}));
    auto expected = before;
    for (const auto& id : {Rich::cueMedia, Rich::cueLinks}) {
        cueOf(expected, id).title = "Walk-in";
        cueOf(expected, id).tags = {"house"};
    }
    expected.modifiedAt = editor.document().modifiedAt;
    EXPECT_EQ(editor.document(), expected);

    struct Row {
        const char* name;
        Command command;
        ShowEditingError error;
    };
    const std::vector<Row> rows = {
        {"a named cue is missing", Command::UpdateCues{{Rich::cueMedia, fixtureID(993)}, CueEditPatch{.notes = "n"}},
         ShowEditingError::missingEntity(fixtureID(993))},
        // One list of actions cannot belong to two cues: the first cue in document order that the
        // actions do not name is reported, after the cue before it had already been rewritten.
        {"actions for several cues", Command::UpdateCues{{Rich::cueMedia, Rich::cueLinks},
                                                         CueEditPatch{.title = "x",
                                                                      .actions = before.acts.front()
                                                                                     .scenes.front()
                                                                                     .cues.front()
                                                                                     .actions}},
         ShowEditingError::identityMismatch(before.acts.front().scenes.front().cues[1].id)},
        {"a patch of nothing", Command::UpdateCues{{Rich::cueMedia}, CueEditPatch{}}, ShowEditingError::noChange()},
        {"no cues", Command::UpdateCues{{}, CueEditPatch{.title = "x"}}, ShowEditingError::noChange()},
    };
    const EditorState state(editor);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { applyRoutine(editor, row.command); }), row.error);
        EXPECT_EQ(EditorState(editor), state);
    }
}

namespace {

const UUID secondScene = fixtureID(990);

// The rich show with an empty second scene in its act.
ShowEditor editorWithSecondScene() {
    ShowEditor editor = richEditor();
    Scene scene = editor.document().acts.front().scenes.front();
    scene.id = secondScene;
    scene.title = "Encore";
    scene.order = "b0";
    scene.cues = {};
    applyRoutine(editor, Command::InsertScene{Rich::act, scene});
    return editor;
}

std::vector<std::pair<UUID, std::string>> idsAndRanks(const SharedList<Cue>& cues) {
    std::vector<std::pair<UUID, std::string>> result;
    for (const auto& cue : cues) {
        result.emplace_back(cue.id, cue.order.value());
    }
    return result;
}

} // namespace

TEST(ShowEditorCommandStepTests, DuplicatedCuesGetFreshIDsTheirOwnActionsAndPrefixedRanks) {
    ShowEditor editor = editorWithSecondScene();
    ShowDocument before = editor.document();
    const auto record =
        applyRoutine(editor, Command::DuplicateCues{{Rich::cueControl, Rich::cueMedia}, secondScene, "d-"});

    const auto& copies = editor.document().acts.front().scenes[1].cues;
    ASSERT_EQ(copies.size(), 2u);
    // The record of the inserted scene took 5000; ids are drawn cue first, then its actions.
    const Cue control = cueOf(before, Rich::cueControl);
    const Cue media = cueOf(before, Rich::cueMedia);
    EXPECT_EQ(copies[0].id, fixtureID(5001));
    EXPECT_EQ(copies[1].id, fixtureID(5002 + static_cast<int>(control.actions.size())));
    EXPECT_EQ(idsAndRanks(copies), (std::vector<std::pair<UUID, std::string>>{{copies[0].id, "d-0"},
                                                                              {copies[1].id, "d-1"}}));
    for (const auto& [copy, source] : {std::pair{&copies[0], &control}, std::pair{&copies[1], &media}}) {
        EXPECT_EQ(copy->sceneID, secondScene);
        EXPECT_EQ(copy->title, source->title);
        ASSERT_EQ(copy->actions.size(), source->actions.size());
        for (std::size_t index = 0; index < copy->actions.size(); ++index) {
            EXPECT_EQ(copy->actions[index].cueID, copy->id);
            EXPECT_NE(copy->actions[index].id, source->actions[index].id);
            EXPECT_EQ(copy->actions[index].payload, source->actions[index].payload);
        }
    }
    EXPECT_EQ(record.affectedIDs, (ShowEditIDSet{copies[0].id, copies[1].id}));
    EXPECT_EQ(editor.document().acts.front().scenes[0], before.acts.front().scenes[0]);
}

// Ranks number the copies without padding, so the eleventh copy is d-10 (which sorts before d-2);
// copies into the sources' own scene leave the sources and go after every cue already there.
TEST(ShowEditorCommandStepTests, TheEleventhCopyIsRankedTenAndCopiesIntoTheirOwnSceneGoLast) {
    ShowEditor editor = editorWithSecondScene();
    for (int round = 0; round < 6; ++round) {
        applyRoutine(editor, Command::DuplicateCues{{Rich::cueControl, Rich::cueMedia}, secondScene,
                                                    "s" + std::to_string(round) + "-"});
    }
    const auto before = idsAndRanks(editor.document().acts.front().scenes[1].cues);
    ASSERT_EQ(before.size(), 12u);
    std::vector<UUID> sources;
    for (std::size_t index = 0; index < 11; ++index) {
        sources.push_back(before[index].first);
    }
    const auto record = applyRoutine(editor, Command::DuplicateCues{sources, secondScene, "d-"});

    const auto after = idsAndRanks(editor.document().acts.front().scenes[1].cues);
    ASSERT_EQ(after.size(), 23u);
    EXPECT_EQ(std::vector(after.begin(), after.begin() + 12), before);
    std::vector<std::string> ranks;
    ShowEditIDSet copies;
    for (std::size_t index = 12; index < after.size(); ++index) {
        ranks.push_back(after[index].second);
        copies.insert(after[index].first);
    }
    EXPECT_EQ(ranks, (std::vector<std::string>{"d-0", "d-1", "d-2", "d-3", "d-4", "d-5", "d-6", "d-7", "d-8", "d-9",
                                                "d-10"}));
    EXPECT_EQ(record.affectedIDs, copies);
    EXPECT_LT(SortRank("d-10"), SortRank("d-2"));
}

TEST(ShowEditorCommandStepTests, MoveAndReorderSetTheStoredOrderAndTheRanks) {
    ShowEditor editor = editorWithSecondScene();
    const auto moved = applyRoutine(editor, Command::MoveCues{{Rich::cueControl, Rich::cueLinks}, secondScene, "m-"});
    EXPECT_EQ(moved.affectedIDs, (ShowEditIDSet{Rich::cueControl, Rich::cueLinks}));
    const auto& scenes = editor.document().acts.front().scenes;
    EXPECT_EQ(idsAndRanks(scenes[0].cues), (std::vector<std::pair<UUID, std::string>>{{Rich::cueMedia, "a0"}}));
    EXPECT_EQ(idsAndRanks(scenes[1].cues),
              (std::vector<std::pair<UUID, std::string>>{{Rich::cueControl, "m-0"}, {Rich::cueLinks, "m-1"}}));
    EXPECT_EQ(scenes[1].cues[0].sceneID, secondScene);

    // Moving within its own scene puts the cue last.
    applyRoutine(editor, Command::MoveCues{{Rich::cueControl}, secondScene, "n-"});
    EXPECT_EQ(idsAndRanks(editor.document().acts.front().scenes[1].cues),
              (std::vector<std::pair<UUID, std::string>>{{Rich::cueLinks, "m-1"}, {Rich::cueControl, "n-0"}}));

    const auto reordered = applyRoutine(editor, Command::ReorderCues{secondScene, {Rich::cueControl, Rich::cueLinks}});
    EXPECT_EQ(idsAndRanks(editor.document().acts.front().scenes[1].cues),
              (std::vector<std::pair<UUID, std::string>>{{Rich::cueControl, "r-00000000"},
                                                         {Rich::cueLinks, "r-00000001"}}));
    EXPECT_EQ(reordered.affectedIDs, (ShowEditIDSet{Rich::cueControl, Rich::cueLinks}));
}

TEST(ShowEditorCommandStepTests, ArrangementAndRemovalFaultsAreReportedInTheirOrder) {
    ShowEditor editor = editorWithSecondScene();
    const UUID nowhere = fixtureID(989);
    const auto reorderFault = ShowEditingError::invalidGraph(
        ShowValidationError::unresolvedReference("cue reorder", Rich::scene));
    struct Row {
        const char* name;
        Command command;
        ShowEditingError error;
    };
    const std::vector<Row> rows = {
        {"duplicate: missing scene before repeated ids",
         Command::DuplicateCues{{Rich::cueMedia, Rich::cueMedia}, nowhere, "d-"}, ShowEditingError::missingParent(nowhere)},
        {"move: repeated ids before missing scene",
         Command::MoveCues{{Rich::cueMedia, Rich::cueLinks, Rich::cueLinks, Rich::cueMedia}, nowhere, "m-"},
         ShowEditingError::duplicateCommandIdentity(Rich::cueMedia)},
        {"duplicate: repeated id before missing cue",
         Command::DuplicateCues{{Rich::cueMedia, nowhere, Rich::cueMedia}, secondScene, "d-"},
         ShowEditingError::duplicateCommandIdentity(Rich::cueMedia)},
        {"move: missing cue", Command::MoveCues{{Rich::cueMedia, nowhere}, secondScene, "m-"},
         ShowEditingError::missingEntity(nowhere)},
        {"move: nothing to move", Command::MoveCues{{}, secondScene, "m-"}, ShowEditingError::noChange()},
        {"reorder: missing scene", Command::ReorderCues{nowhere, {}}, ShowEditingError::missingParent(nowhere)},
        {"reorder: too short", Command::ReorderCues{Rich::scene, {Rich::cueMedia, Rich::cueLinks}}, reorderFault},
        {"reorder: right length, one id twice",
         Command::ReorderCues{Rich::scene, {Rich::cueMedia, Rich::cueMedia, Rich::cueLinks}}, reorderFault},
        {"reorder: another scene's cue",
         Command::ReorderCues{Rich::scene, {Rich::cueMedia, Rich::cueLinks, nowhere}}, reorderFault},
        {"remove scenes: one missing", Command::RemoveScenes{{secondScene, nowhere}},
         ShowEditingError::missingEntity(nowhere)},
        {"remove acts: one missing", Command::RemoveActs{{Rich::act, nowhere}}, ShowEditingError::missingEntity(nowhere)},
        {"remove acts: none", Command::RemoveActs{{}}, ShowEditingError::noChange()},
        {"remove scenes: none", Command::RemoveScenes{{}}, ShowEditingError::noChange()},
    };
    const EditorState before(editor);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { applyRoutine(editor, row.command); }), row.error);
        EXPECT_EQ(EditorState(editor), before);
    }
}

TEST(ShowEditorCommandStepTests, RemovingAScenesReportsItsCuesAndTheirActions) {
    ShowEditor editor = editorWithSecondScene();
    applyRoutine(editor, Command::DuplicateCues{{Rich::cueControl}, secondScene, "d-"});
    const Cue copy = editor.document().acts.front().scenes[1].cues.front();
    const auto record = applyRoutine(editor, Command::RemoveScenes{{secondScene}});
    ShowEditIDSet expected = {secondScene, copy.id};
    for (const auto& action : copy.actions) {
        expected.insert(action.id);
    }
    EXPECT_EQ(record.affectedIDs, expected);
    EXPECT_EQ(editor.document().acts.front().scenes.size(), 1u);

    // The rich show's one act holds cues that the rest of the show names: removing it is refused
    // by the validation after the step.
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RemoveActs{{Rich::act}}); }).errorCase(),
              ErrorCase::invalidGraph);
}

TEST(ShowEditorCommandStepTests, DestinationListsAreCheckedThenReplacedWhole) {
    ShowEditor editor = richEditor();
    const ShowDocument document = editor.document();
    const auto destinations = document.destinations.toVector();
    const auto connections = document.connections.toVector();
    const auto fault =
        ShowEditingError::invalidGraph(ShowValidationError::unresolvedReference("destination connection", document.id));
    auto unbound = destinations;
    unbound[0].connectionID = fixtureID(988);
    struct Row {
        const char* name;
        std::vector<ShowDestination> destinations;
        std::vector<DestinationConnection> connections;
    };
    for (const auto& row : std::vector<Row>{
             {"a destination twice", {destinations[0], destinations[0]}, connections},
             {"a connection twice", destinations, {connections[0], connections[0]}},
             {"a connection that is not in the new list", unbound, connections},
         }) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::UpdateDestinations{row.destinations, row.connections}); }),
                  fault);
    }

    // The same lists in another order are a change, and every given id is reported.
    std::vector<ShowDestination> reversed(destinations.rbegin(), destinations.rend());
    const auto record = applyRoutine(editor, Command::UpdateDestinations{reversed, connections});
    ShowEditIDSet expected;
    for (const auto& destination : destinations) {
        expected.insert(destination.id);
    }
    for (const auto& connection : connections) {
        expected.insert(connection.id);
    }
    EXPECT_EQ(record.affectedIDs, expected);
    EXPECT_EQ(editor.document().destinations.toVector(), reversed);
}

TEST(ShowEditorCommandStepTests, PresentationsTimersAndMessagesKeepOrMoveTheirPlace) {
    ShowEditor editor = richEditor();
    ShowDocument document = editor.document();

    auto presentation = document.presentations.front();
    presentation.title = "Renamed deck";
    const auto upserted =
        applyRoutine(editor, Command::UpsertPresentation{presentation, document.presentationThemes.front()});
    ShowEditIDSet expected = {presentation.id, document.presentationThemes.front().id};
    for (const auto& slide : presentation.slides) {
        expected.insert(slide.id);
    }
    EXPECT_EQ(upserted.affectedIDs, expected);
    EXPECT_EQ(editor.document().presentations.front().title, "Renamed deck");

    // Its slide is shown by a cue; disabling the cue does not free the deck.
    applyRoutine(editor, Command::UpdateCues{{Rich::cueLinks}, CueEditPatch{.isEnabled = false}});
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RemovePresentation{Rich::presentation}); }),
              ShowEditingError::invalidGraph(
                  ShowValidationError::unresolvedReference("presentation cue references", Rich::presentation)));
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RemovePresentation{fixtureID(987)}); }),
              ShowEditingError::missingEntity(fixtureID(987)));

    auto spare = presentation;
    spare.id = fixtureID(986);
    spare.slides = {};
    applyRoutine(editor, Command::UpsertPresentation{spare, std::nullopt});
    EXPECT_EQ(editor.document().presentations.back().id, spare.id);
    EXPECT_EQ(applyRoutine(editor, Command::RemovePresentation{spare.id}).affectedIDs, ShowEditIDSet{spare.id});

    const auto timers = document.timers.toVector();
    auto timer = timers.front();
    timer.title = "Changed";
    applyRoutine(editor, Command::UpsertTimer{timer});
    EXPECT_EQ(editor.document().timers.front(), timer);
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RemoveTimer{fixtureID(985)}); }),
              ShowEditingError::missingEntity(fixtureID(985)));

    auto message = document.operatorMessages.front();
    OperatorMessage second = message;
    second.id = fixtureID(984);
    applyRoutine(editor, Command::SendOperatorMessage{second});
    message.text = "Sent again";
    applyRoutine(editor, Command::SendOperatorMessage{message});
    const auto messages = editor.document().operatorMessages;
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].id, second.id);
    EXPECT_EQ(messages[1], message);
    EXPECT_EQ(applyRoutine(editor, Command::RemoveOperatorMessage{second.id}).affectedIDs, ShowEditIDSet{second.id});
    EXPECT_EQ(refusal([&] { applyRoutine(editor, Command::RemoveOperatorMessage{second.id}); }),
              ShowEditingError::missingEntity(second.id));
}

namespace {

// Pad slots P3 -> P2 -> P1 -> cueControl across three profiles, stored so that P3 is visited first
// and P1 last, with bindings and timers on the chain and beside it.
namespace Chain {
const UUID p1 = fixtureID(900), p2 = fixtureID(901), p3 = fixtureID(902);
const UUID profileB = fixtureID(903), profileC = fixtureID(904);
const UUID pageB = fixtureID(905), pageC = fixtureID(906), pageA2 = fixtureID(907);
const UUID bindingOnP3 = fixtureID(910), bindingToP2 = fixtureID(911), keyToCue = fixtureID(912);
const UUID keyToGo = fixtureID(913), keyToLinks = fixtureID(914);
const UUID timerToP3 = fixtureID(920), timerNegative = fixtureID(921), timerToCue = fixtureID(922);
} // namespace Chain

ControlPadPage padPage(const UUID& id, std::vector<ControlPadSlot> slots) {
    ControlPadPage page;
    page.id = id;
    page.title = "Page";
    page.order = "a0";
    page.slots = std::move(slots);
    return page;
}

ControlPadSlot padSlot(const UUID& id, ControlTarget target) {
    return ControlPadSlot{.id = id, .title = "Pad", .order = SortRank("a0"), .target = std::move(target)};
}

ControlBinding binding(const UUID& id, ControlSourceDescriptor source, ControlTarget target) {
    return ControlBinding{.id = id, .title = "Binding", .source = std::move(source), .target = std::move(target),
                          .behavior = ControlBindingBehavior::toggle(), .isEnabled = true};
}

ShowTimer timer(const UUID& id, ShowTimerCompletionPolicy policy) {
    return ShowTimer{.id = id, .title = "Timer", .kind = ShowTimerKind::countdown(DurationValue(5)),
                     .completionPolicy = std::move(policy), .styleID = std::nullopt, .destinationIDs = {},
                     .isOperatorOnly = false};
}

// The show checks that a slot target names a slot of its own profile, so the chain sits on three
// pages of the first profile; `acrossProfiles` spreads it over three profiles, which only the clean-up
// itself (not the editor) may be given.
ShowDocument chainDocument(bool acrossProfiles = false) {
    using namespace Chain;
    ShowDocument document = richDocument();
    const auto keyboard = KeyboardControlDescriptor::make("space", {});
    ControlProfile& first = document.controlProfiles.edit(0);
    first.padPages.push_back(padPage(pageA2, {padSlot(p3, ControlTarget::slot(p2))}));
    first.bindings.push_back(binding(bindingOnP3, PadControlDescriptor{.pageID = pageA2, .slotID = p3},
                                     ControlTarget::command(ControlCommandKind::go)));
    first.bindings.push_back(binding(keyToGo, keyboard, ControlTarget::command(ControlCommandKind::go)));
    first.bindings.push_back(binding(keyToLinks, keyboard, ControlTarget::cue(Rich::cueLinks)));
    first.bindings.push_back(binding(bindingToP2, keyboard, ControlTarget::slot(p2)));
    ControlProfile second{.id = profileB, .name = "B", .bindings = {binding(keyToCue, keyboard, ControlTarget::cue(Rich::cueControl))},
                          .padPages = {}};
    ControlProfile third{.id = profileC, .name = "C", .bindings = {}, .padPages = {}};
    const ControlPadPage pageOfP2 = padPage(pageB, {padSlot(p2, ControlTarget::slot(p1))});
    const ControlPadPage pageOfP1 = padPage(pageC, {padSlot(p1, ControlTarget::cue(Rich::cueControl))});
    (acrossProfiles ? second : first).padPages.push_back(pageOfP2);
    (acrossProfiles ? third : first).padPages.push_back(pageOfP1);
    document.controlProfiles.push_back(second);
    document.controlProfiles.push_back(third);
    document.timers.push_back(timer(timerToP3, ShowTimerCompletionPolicy::sendControl(ControlTarget::slot(p3))));
    document.timers.push_back(timer(timerNegative, ShowTimerCompletionPolicy::continueNegative()));
    document.timers.push_back(timer(timerToCue, ShowTimerCompletionPolicy::sendControl(ControlTarget::cue(Rich::cueControl))));
    return document;
}

void eraseCue(ShowDocument& document, const UUID& cueID) {
    auto& cues = document.acts.edit(0).scenes.edit(0).cues;
    for (std::size_t index = 0; index < cues.size(); ++index) {
        if (cues[index].id == cueID) {
            cues.erase(index);
            return;
        }
    }
}

ShowTimer& timerOf(ShowDocument& document, const UUID& id) {
    for (std::size_t index = 0; index < document.timers.size(); ++index) {
        if (document.timers[index].id == id) {
            return document.timers.edit(index);
        }
    }
    throw std::logic_error("no such timer");
}

} // namespace

TEST(ShowEditorCommandStepTests, RemovedCuesTakeEveryReferenceTheShowHoldsOnThemAlong) {
    using namespace Chain;
    const ShowDocument chain = chainDocument();
    chain.validateForPersistence();
    const auto hold = ShowFailurePolicy::holdOnRequiredFailure();
    struct Row {
        const char* name;
        ShowEditIDSet removed;
        ShowEditIDSet touched; // besides the removed cues
        std::function<void(ShowDocument&)> expect;
    };
    const std::vector<Row> rows = {
        {"the end of a pad chain, visited last",
         {Rich::cueControl},
         {Rich::cueMedia, Rich::timerFiring, p1, p2, p3, bindingOnP3, bindingToP2, keyToCue, timerToP3, timerToCue},
         [&](ShowDocument& d) {
             eraseCue(d, Rich::cueControl);
             cueOf(d, Rich::cueMedia).failurePolicy = hold;
             timerOf(d, Rich::timerFiring).completionPolicy = ShowTimerCompletionPolicy::holdAtZero();
             timerOf(d, timerToP3).completionPolicy = ShowTimerCompletionPolicy::holdAtZero();
             timerOf(d, timerToCue).completionPolicy = ShowTimerCompletionPolicy::holdAtZero();
             ControlProfile& a = d.controlProfiles.edit(0);
             for (std::size_t page = 1; page <= 3; ++page) {
                 a.padPages[page].slots.clear();
             }
             std::erase_if(a.bindings,
                           [](const ControlBinding& b) { return b.id == bindingOnP3 || b.id == bindingToP2; });
             d.controlProfiles.edit(1).bindings.clear();
         }},
        {"a link's stand-by cue, a pad binding and an action's fallback",
         {Rich::cueMedia},
         {Rich::fallbackLink, Rich::binding, Rich::actionStop},
         [&](ShowDocument& d) {
             eraseCue(d, Rich::cueMedia);
             d.providerFallbackLinks.edit(0).dropFallbackCue();
             std::erase_if(d.controlProfiles.edit(0).bindings,
                           [](const ControlBinding& b) { return b.id == Rich::binding; });
             actionOf(d, Rich::actionStop).failurePolicy = hold;
         }},
        {"a link's primary cue and the scene's fallback",
         {Rich::cueLinks},
         {Rich::fallbackLink, Rich::scene, keyToLinks},
         [&](ShowDocument& d) {
             eraseCue(d, Rich::cueLinks);
             d.providerFallbackLinks.clear();
             d.acts.edit(0).scenes.edit(0).failurePolicy = hold;
             std::erase_if(d.controlProfiles.edit(0).bindings,
                           [](const ControlBinding& b) { return b.id == keyToLinks; });
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ShowEditor editor(chain, Mode::build, countingIdentifiers(5000));
        const auto record = applyRoutine(editor, Command::RemoveCues{row.removed});
        ShowEditIDSet affected = row.touched;
        affected.insert(row.removed.begin(), row.removed.end());
        EXPECT_EQ(record.affectedIDs, affected);
        ShowDocument expected = chain;
        row.expect(expected);
        expected.modifiedAt = record.timestamp;
        EXPECT_EQ(editor.document(), expected);
        // What was cleaned still opens: the stand-by link held, not left falling back to nothing.
        EXPECT_EQ(decodeJSON<ShowDocument>(encodeJSON(editor.document())), editor.document());
    }

    // The clean-up follows slot chains across profiles too, in as many passes as the chain needs.
    ShowDocument spread = chainDocument(true);
    const ShowEditIDSet touched = removeReferencesToCues(spread, {Rich::cueControl});
    EXPECT_EQ(touched, (ShowEditIDSet{Rich::cueMedia, Rich::timerFiring, p1, p2, p3, bindingOnP3, bindingToP2, keyToCue,
                                      timerToP3, timerToCue}));
    for (const auto& profile : spread.controlProfiles) {
        for (const auto& page : profile.padPages) {
            for (const auto& slot : page.slots) {
                EXPECT_TRUE(slot.id != p1 && slot.id != p2 && slot.id != p3);
            }
        }
    }

    // Both cues of a link go: the link is taken out once and not also held.
    ShowEditor both(chain, Mode::build, countingIdentifiers(5000));
    const auto record = applyRoutine(both, Command::RemoveCues{{Rich::cueLinks, Rich::cueMedia}});
    EXPECT_TRUE(record.affectedIDs.contains(Rich::fallbackLink));
    EXPECT_TRUE(both.document().providerFallbackLinks.empty());

    // A policy that names a cue still there is left alone, and nothing removed means nothing changed.
    ShowEditor untouched(chain, Mode::build, countingIdentifiers(5000));
    const EditorState before(untouched);
    EXPECT_EQ(refusal([&] { applyRoutine(untouched, Command::RemoveCues{{}}); }), ShowEditingError::noChange());
    EXPECT_EQ(refusal([&] { applyRoutine(untouched, Command::RemoveCues{{Rich::cueMedia, fixtureID(989)}}); }),
              ShowEditingError::missingEntity(fixtureID(989)));
    EXPECT_EQ(EditorState(untouched), before);
}

// Removing a link's stand-by cue clears the cue and turns the link to holding progression, never
// leaving a link that falls back to nothing: the show saved still opens.
TEST(ShowEditorCommandStepTests, RemovingALinksStandByCueLeavesAShowThatStillOpens) {
    ShowEditor editor = richEditor();
    ASSERT_EQ(editor.document().providerFallbackLinks.front().policy(), ProviderLossPolicy::useVerifiedLocalFallback);
    applyRoutine(editor, Command::RemoveCues{{Rich::cueMedia}});
    const ProviderFallbackLink& link = editor.document().providerFallbackLinks.front();
    EXPECT_EQ(link.fallbackCueID(), std::nullopt);
    EXPECT_EQ(link.policy(), ProviderLossPolicy::holdProgression);
    EXPECT_EQ(decodeJSON<ShowDocument>(encodeJSON(editor.document())), editor.document());
}

TEST(ShowEditorCommandStepTests, AStreamingCueComesWithTheReferenceAndLinkItsActionPlays) {
    ShowEditor editor = richEditor();
    ShowDocument document = editor.document();
    const UUID cueID = fixtureID(970), referenceID = fixtureID(971), linkID = fixtureID(972);

    const auto streamingCue = [&](std::optional<UUID> actionLink) {
        Cue cue = cueOf(document, Rich::cueMedia);
        cue.id = cueID;
        cue.order = "z0";
        cue.failurePolicy = ShowFailurePolicy::holdOnRequiredFailure();
        ShowAction action = actionOf(document, Rich::actionProvider);
        action.id = fixtureID(973);
        action.cueID = cueID;
        ProviderAudioPayload payload = *action.payload.as<ProviderAudioPayload>();
        payload.providerReferenceID = referenceID;
        payload.fallbackLinkID = actionLink;
        action.payload = ActionPayload::providerAudio(payload);
        cue.actions = {action};
        return cue;
    };
    ProviderReference reference = document.providerReferences.front();
    reference.id = referenceID;
    const ProviderFallbackLink link(linkID, cueID, Rich::cueControl, ProviderLossPolicy::useVerifiedLocalFallback);
    const ProviderFallbackLink linkForAnother(linkID, Rich::cueMedia, Rich::cueControl,
                                              ProviderLossPolicy::useVerifiedLocalFallback);
    const UUID nowhere = fixtureID(974);
    Cue elsewhere = streamingCue(linkID);
    elsewhere.sceneID = nowhere;

    struct Row {
        const char* name;
        Command command;
        ShowEditingError error;
    };
    const std::vector<Row> rows = {
        {"cue for another scene, also missing", Command::InsertProviderCue{Rich::scene, elsewhere, reference, link},
         ShowEditingError::identityMismatch(cueID)},
        {"scene missing", Command::InsertProviderCue{nowhere, elsewhere, reference, link},
         ShowEditingError::missingParent(nowhere)},
        {"action plays the reference without the given link",
         Command::InsertProviderCue{Rich::scene, streamingCue(std::nullopt), reference, linkForAnother},
         ShowEditingError::identityMismatch(referenceID)},
        {"action names a link that is not given", Command::InsertProviderCue{Rich::scene, streamingCue(linkID),
                                                                             reference, std::nullopt},
         ShowEditingError::identityMismatch(referenceID)},
        {"link for another cue", Command::InsertProviderCue{Rich::scene, streamingCue(linkID), reference, linkForAnother},
         ShowEditingError::identityMismatch(linkID)},
    };
    const EditorState before(editor);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(refusal([&] { applyRoutine(editor, row.command); }), row.error);
        EXPECT_EQ(EditorState(editor), before);
    }

    const auto record = applyRoutine(editor, Command::InsertProviderCue{Rich::scene, streamingCue(linkID), reference, link});
    EXPECT_EQ(record.affectedIDs, (ShowEditIDSet{cueID, referenceID, linkID}));
    const ShowDocument after = editor.document();
    EXPECT_EQ(after.providerReferences.back(), reference);
    EXPECT_EQ(after.providerFallbackLinks.back(), link);
    EXPECT_EQ(after.acts.front().scenes.front().cues.back(), streamingCue(linkID));
}
