/*
 * Pins the vocabulary around show edits: the summaries and flags of commands, the raw texts of
 * modes and intents, preflight verdicts, error sentences and edit records. Most tests walk a table
 * of rows and name the current row in a trace, so a failure tells which one broke. No editor is
 * run here; the values are built directly and compared, encoded or asked for their properties.
 * Equality gets close attention, with pairs that differ in one respect at a time.
 */
#include "QRVNShowCore/Editor/ShowEditCommand.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"
#include "QRVNShowCore/Editor/ShowEditPreflight.hpp"
#include "QRVNShowCore/Editor/ShowEditRecord.hpp"
#include "QRVNShowCore/Editor/ShowEditingError.hpp"
#include "QRVNShowCore/Editor/ShowWorkspaceMode.hpp"

#include "EditorTestSupport.hpp"
#include "ShowDocumentFixtures.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

using namespace QRVNShowCore;
using namespace QRVNShowCoreTests;
using QRVNSupport::UUID;

namespace {

using Command = ShowEditCommand;

} // namespace

// The two flags are independent: inserting a cue is structural and still safe as a quick change,
// while renaming the show is neither. One cannot be worked out from the other.
TEST(ShowEditCommandTests, EveryCaseHasItsSummaryAndFlags) {
    struct Row {
        Command::Case commandCase;
        const char* summary;
        bool structural;
        bool quickChangeSafe;
    };
    // Rows stand in the same order as the list from commandOfEveryCase(). The updateCues row
    // expects a safe change only because the sample patch there sets just a title; other patches
    // of that command are covered by the next test.
    const std::vector<Row> rows = {
        {Command::Case::renameShow, "Rename show", false, false},
        {Command::Case::setShowNotes, "Update show notes", false, true},
        {Command::Case::updateSettings, "Update show settings", false, false},
        {Command::Case::insertAct, "Insert act", true, false},
        {Command::Case::insertScene, "Insert scene", true, false},
        {Command::Case::insertCue, "Insert cue", true, true},
        {Command::Case::insertProviderCue, "Insert streaming music cue", true, true},
        {Command::Case::removeActs, "Remove acts", true, false},
        {Command::Case::removeScenes, "Remove scenes", true, false},
        {Command::Case::removeCues, "Remove cues", true, false},
        {Command::Case::duplicateCues, "Duplicate cues", true, false},
        {Command::Case::moveCues, "Move cues", true, false},
        {Command::Case::reorderCues, "Reorder cues", true, false},
        {Command::Case::updateCues, "Update cues", false, true},
        {Command::Case::updateDestinations, "Update outputs", true, false},
        {Command::Case::upsertPresentation, "Update presentation", true, true},
        {Command::Case::removePresentation, "Remove presentation", true, false},
        {Command::Case::upsertTimer, "Update timer", false, true},
        {Command::Case::removeTimer, "Remove timer", false, false},
        {Command::Case::sendOperatorMessage, "Send operator message", false, true},
        {Command::Case::removeOperatorMessage, "Remove operator message", false, false},
    };
    const auto commands = commandOfEveryCase();
    // Stops the test on a length mismatch, since the loop below indexes both lists with one
    // counter and would otherwise read past the shorter one.
    ASSERT_EQ(commands.size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        SCOPED_TRACE(rows[index].summary);
        // Checked first among the expectations, so a list out of step with the table shows up as a
        // wrong case and not merely as a wrong summary.
        EXPECT_EQ(commands[index].commandCase(), rows[index].commandCase);
        EXPECT_EQ(commands[index].summary(), rows[index].summary);
        EXPECT_EQ(commands[index].isStructural(), rows[index].structural);
        EXPECT_EQ(commands[index].isQuickChangeSafe(), rows[index].quickChangeSafe);
    }
}

// A patch with nothing but title, notes and tags is safe; setting one of the other fields makes it
// unsafe, whatever value the field holds.
TEST(ShowEditCommandTests, UpdateCuesIsSafeByWhichFieldsArePresentNotByWhatTheyChange) {
    // Copied out as a value, so the cue does not depend on how long the document it came from
    // lives.
    const Cue cue = richDocument().acts.front().scenes.front().cues.front();
    const CueEditPatch textOnly{.title = "T", .notes = "N", .tags = std::vector<std::string>{"a"}};
    struct Row {
        const char* name;
        CueEditPatch patch;
        bool safe;
    };
    // Several rows set a field to the value the cue already has, so applying them would alter
    // nothing, yet they count as unsafe. The last row does the same with an engaged optional
    // holding an empty list, which is different from no list. An empty patch touches no field and
    // is safe.
    const std::vector<Row> rows = {
        {"empty patch", CueEditPatch{}, true},
        {"title, notes and tags", textOnly, true},
        {"isEnabled at its current value", [&] { auto p = textOnly; p.isEnabled = cue.isEnabled; return p; }(), false},
        {"type", CueEditPatch{.type = cue.type}, false},
        {"timing", CueEditPatch{.timing = cue.timing}, false},
        {"failure policy", CueEditPatch{.failurePolicy = cue.failurePolicy}, false},
        {"actions, even empty", CueEditPatch{.actions = std::vector<ShowAction>{}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Command(Command::UpdateCues{{cue.id}, row.patch}).isQuickChangeSafe(), row.safe);
    }
}

TEST(ShowEditCommandTests, CommandsCompareByCaseAndPayloadWithSetsAsSets) {
    const UUID a = fixtureID(900), b = fixtureID(901);
    // The ids to remove form a set, so the order in which they are given makes no difference.
    EXPECT_EQ(Command(Command::RemoveCues{{a, b}}), Command(Command::RemoveCues{{b, a}}));
    // The payloads hold the same id, so only the case tells these two apart; the same goes for the
    // two empty texts below.
    EXPECT_NE(Command(Command::RemoveCues{{a}}), Command(Command::RemoveScenes{{a}}));
    // Here the order of the ids is the content of the command, so {a, b} and {b, a} must differ.
    EXPECT_NE(Command(Command::ReorderCues{a, {a, b}}), Command(Command::ReorderCues{a, {b, a}}));
    EXPECT_NE(Command(Command::RenameShow{""}), Command(Command::SetShowNotes{""}));
    // An absent field and a present one are different patches, even though both commands name the
    // same cue.
    EXPECT_NE(Command(Command::UpdateCues{{a}, CueEditPatch{}}),
              Command(Command::UpdateCues{{a}, CueEditPatch{.isEnabled = true}}));
}

TEST(ShowWorkspaceModeTests, RawTextsAreExactInCaseAndCodeAsBareStrings) {
    EXPECT_EQ(allEnumCases<ShowWorkspaceMode>(),
              (std::vector<ShowWorkspaceMode>{ShowWorkspaceMode::build, ShowWorkspaceMode::rehearse,
                                              ShowWorkspaceMode::show}));
    struct ModeRow {
        const char* text;
        std::optional<ShowWorkspaceMode> mode;
    };
    // Matching is exact: another letter case, a trailing space or an empty text gives no mode, and
    // the lookup answers with an empty optional instead of throwing.
    for (const auto& row : std::vector<ModeRow>{{"build", ShowWorkspaceMode::build},
                                                {"rehearse", ShowWorkspaceMode::rehearse},
                                                {"show", ShowWorkspaceMode::show},
                                                {"Show", std::nullopt},
                                                {"BUILD", std::nullopt},
                                                {"show ", std::nullopt},
                                                {"", std::nullopt}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(enumFromRawValue<ShowWorkspaceMode>(row.text), row.mode);
    }
    struct IntentRow {
        const char* text;
        std::optional<ShowEditIntent> intent;
    };
    for (const auto& row : std::vector<IntentRow>{{"routine", ShowEditIntent::routine},
                                                  {"quickChange", ShowEditIntent::quickChange},
                                                  {"quickchange", std::nullopt},
                                                  {"Routine", std::nullopt}}) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(enumFromRawValue<ShowEditIntent>(row.text), row.intent);
    }

    EXPECT_EQ(encodeJSON(ShowWorkspaceMode::rehearse), R"("rehearse")");
    EXPECT_EQ(encodeJSON(ShowEditIntent::quickChange), R"("quickChange")");
    EXPECT_EQ(decodeJSON<ShowWorkspaceMode>(R"("show")"), ShowWorkspaceMode::show);
    EXPECT_EQ(decodeJSON<ShowEditIntent>(R"("routine")"), ShowEditIntent::routine);
    // When reading JSON the same mismatch is an error, unlike the raw-value lookup above.
    EXPECT_THROW(decodeJSON<ShowWorkspaceMode>(R"("Show")"), DecodingError);
    EXPECT_THROW(decodeJSON<ShowEditIntent>(R"("QuickChange")"), DecodingError);

    // Needs the mode to be hashable; the repeated show collapses into one entry, leaving two of
    // the three.
    const std::unordered_set<ShowWorkspaceMode> modes = {ShowWorkspaceMode::show, ShowWorkspaceMode::show,
                                                         ShowWorkspaceMode::build};
    EXPECT_EQ(modes.size(), 2u);
}

// The reason is part of the verdict and is compared letter by letter, so a different capital makes
// a different verdict.
TEST(ShowEditPreflightTests, BlockedVerdictsAreEqualExactlyWhenTheirReasonsAre) {
    EXPECT_EQ(ShowEditPreflight::blocked("Deck missing"), ShowEditPreflight::blocked("Deck missing"));
    EXPECT_NE(ShowEditPreflight::blocked("Deck missing"), ShowEditPreflight::blocked("deck missing"));
    // A blocked verdict with an empty reason is still blocked and must not be taken for one that
    // needs no preflight.
    EXPECT_NE(ShowEditPreflight::blocked(""), ShowEditPreflight::notRequired());
    EXPECT_NE(ShowEditPreflight::notRequired(), ShowEditPreflight::passed());
    EXPECT_EQ(ShowEditPreflight::passed(), ShowEditPreflight::passed());
}

// The sentences are shown text and are pinned word for word; each is checked through both what()
// and errorDescription(), which must agree.
TEST(ShowEditingErrorTests, EveryCaseHasItsOperatorSentence) {
    const UUID id = fixtureID(902);
    struct Row {
        ShowEditingError error;
        ShowEditingError::Case errorCase;
        std::string sentence;
    };
    // Most sentences are fixed and leave the payload out, so the id of a missing item does not
    // appear. The preflight one appends its reason, and with an empty reason it keeps the colon
    // and trailing space. The invalid-graph sentence does not mention the validation error it
    // wraps.
    const std::vector<Row> rows = {
        {ShowEditingError::missingParent(id), ShowEditingError::Case::missingParent,
         "The destination act or scene no longer exists."},
        {ShowEditingError::missingEntity(id), ShowEditingError::Case::missingEntity,
         "The selected show item no longer exists."},
        {ShowEditingError::identityMismatch(id), ShowEditingError::Case::identityMismatch,
         "The show item belongs to a different document."},
        {ShowEditingError::unsafeUndo({id}), ShowEditingError::Case::unsafeUndo,
         "Stop the affected active cues before undoing this change."},
        {ShowEditingError::preflightBlocked("The deck is missing."), ShowEditingError::Case::preflightBlocked,
         "Preflight blocked the change: The deck is missing."},
        {ShowEditingError::preflightBlocked(""), ShowEditingError::Case::preflightBlocked,
         "Preflight blocked the change: "},
        {ShowEditingError::invalidGraph(ShowValidationError::unresolvedReference("cue", id)),
         ShowEditingError::Case::invalidGraph, "The change would make the show invalid."},
        {ShowEditingError::duplicateCommandIdentity(id), ShowEditingError::Case::duplicateCommandIdentity,
         "A duplicated show item reused an internal identity."},
        {ShowEditingError::structuralEditingLocked(), ShowEditingError::Case::structuralEditingLocked,
         "This edit is locked in Show mode. Switch to Build or Rehearse first."},
        {ShowEditingError::commandNotAllowedAsQuickChange(), ShowEditingError::Case::commandNotAllowedAsQuickChange,
         "That change is not safe while the show is running."},
        {ShowEditingError::noChange(), ShowEditingError::Case::noChange, "Nothing changed."},
        {ShowEditingError::nothingToUndo(), ShowEditingError::Case::nothingToUndo, "There is nothing to undo."},
        {ShowEditingError::nothingToRedo(), ShowEditingError::Case::nothingToRedo, "There is nothing to redo."},
        {ShowEditingError::preflightRequired(), ShowEditingError::Case::preflightRequired,
         "Run preflight before making this live change."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sentence);
        EXPECT_EQ(row.error.errorCase(), row.errorCase);
        EXPECT_EQ(std::string(row.error.what()), row.sentence);
        EXPECT_EQ(row.error.errorDescription(), row.sentence);
    }
}

// The sentence alone cannot tell two errors of one case apart, as it often omits the payload, so
// equality has to look at the payload itself.
TEST(ShowEditingErrorTests, ErrorsCompareByCaseAndPayload) {
    const UUID a = fixtureID(903), b = fixtureID(904);
    EXPECT_EQ(ShowEditingError::missingEntity(a), ShowEditingError::missingEntity(a));
    EXPECT_NE(ShowEditingError::missingEntity(a), ShowEditingError::missingEntity(b));
    // The same id under another case is another error.
    EXPECT_NE(ShowEditingError::missingEntity(a), ShowEditingError::missingParent(a));
    // The affected ids compare as a set: order is ignored, but a missing member counts.
    EXPECT_EQ(ShowEditingError::unsafeUndo({a, b}), ShowEditingError::unsafeUndo({b, a}));
    EXPECT_NE(ShowEditingError::unsafeUndo({a}), ShowEditingError::unsafeUndo({a, b}));
    EXPECT_NE(ShowEditingError::preflightBlocked("x"), ShowEditingError::preflightBlocked("y"));
    // The wrapped validation error takes part in the comparison, down to the id it refers to,
    // although both errors read the same to the operator.
    EXPECT_NE(ShowEditingError::invalidGraph(ShowValidationError::unresolvedReference("cue", a)),
              ShowEditingError::invalidGraph(ShowValidationError::unresolvedReference("cue", b)));

    // Streaming an error gives its case name with the payload in brackets, unlike what(), which
    // gives the sentence; so the id can be seen in this form.
    std::ostringstream text;
    text << ShowEditingError::unsafeUndo({a});
    EXPECT_EQ(text.str(), "unsafeUndo(" + a.string() + ")");
}

// Guards against a field being left out of the comparison. A field added to the record needs a
// variant of its own in the list below.
TEST(ShowEditRecordTests, RecordsCompareEveryField) {
    const ShowEditRecord record{fixtureID(905), ShowDate{10}, ShowEditIntent::quickChange, "Update cues",
                                {fixtureID(906)}, false};
    EXPECT_EQ(record, record);
    for (const auto& changed : {
             // Each lambda runs at once and returns a copy with a single field changed, so a
             // failing comparison points at that field. They all return the record type, which
             // lets the braces form one list to loop over.
             [&] { auto r = record; r.id = fixtureID(907); return r; }(),
             [&] { auto r = record; r.timestamp = ShowDate{11}; return r; }(),
             [&] { auto r = record; r.intent = ShowEditIntent::routine; return r; }(),
             [&] { auto r = record; r.summary = "Undo: Update cues"; return r; }(),
             [&] { auto r = record; r.affectedIDs.clear(); return r; }(),
             [&] { auto r = record; r.isStructural = true; return r; }(),
         }) {
        EXPECT_NE(changed, record);
    }
}
