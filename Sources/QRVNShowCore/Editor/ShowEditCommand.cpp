/*
 * Answers the fixed questions about a command from one constant table, indexed by the position of
 * the record the command holds. Only the quick-change answer for a cue update looks at the
 * payload.
 */
#include "QRVNShowCore/Editor/ShowEditCommand.hpp"

#include <array>

namespace QRVNShowCore {

namespace {

// One table row per variant alternative. Index 5 is InsertCue, so its row gives "Insert cue",
// structural and allowed as a quick change. A missing row would still compile and leave the last
// one empty.
struct Traits {
    std::string_view summary;
    bool structural;
    bool quickChangeSafe;
};

// In case order. updateCues' safety depends on its patch and is decided below.
constexpr std::array<Traits, std::variant_size_v<ShowEditCommand::Value>> traits = {{
    {"Rename show", false, false},
    {"Update show notes", false, true},
    {"Update show settings", false, false},
    {"Insert act", true, false},
    {"Insert scene", true, false},
    {"Insert cue", true, true},
    {"Insert streaming music cue", true, true},
    {"Remove acts", true, false},
    {"Remove scenes", true, false},
    {"Remove cues", true, false},
    {"Duplicate cues", true, false},
    {"Move cues", true, false},
    {"Reorder cues", true, false},
    {"Update cues", false, false},
    {"Update outputs", true, false},
    {"Update presentation", true, true},
    {"Remove presentation", true, false},
    {"Update timer", false, true},
    {"Remove timer", false, false},
    {"Send operator message", false, true},
    {"Remove operator message", false, false},
}};

} // namespace

std::string_view ShowEditCommand::summary() const { return traits[value_.index()].summary; }

bool ShowEditCommand::isStructural() const { return traits[value_.index()].structural; }

bool ShowEditCommand::isQuickChangeSafe() const {
    // Decided before the table is read, so the false in the "Update cues" row is never used.
    if (const auto* update = as<UpdateCues>()) {
        return update->patch.changesOnlyText();
    }
    return traits[value_.index()].quickChangeSafe;
}

} // namespace QRVNShowCore
