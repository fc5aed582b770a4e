#pragma once

// Operator rules on a show's cues: which cues a click selects, where dropped or added cues go
// without splitting a moment, which cue to arm so a given cue plays, which cue a start-together
// link joins, and where a moved cue's moment goes one step up or down.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <set>

namespace QRVNLiveModel {

struct CueRangeSelection {
    std::optional<QRVNSupport::UUID> anchor; // the fixed end of a Shift-extended range
    std::set<QRVNSupport::UUID> cueIDs;

    // A click on a cue; `extending` when Shift is held. A range stays in the anchor's section and
    // widens over start-together (withPrevious) links at both ends.
    void select(const QRVNSupport::UUID& cueID, bool extending, const Show& show);
    // The app model's selected cue changed from elsewhere.
    void followSelection(const std::optional<QRVNSupport::UUID>& selected, const Show& show);

    friend bool operator==(const CueRangeSelection&, const CueRangeSelection&) = default;
};

struct CueInsertionPoint {
    std::optional<QRVNSupport::UUID> sectionID;
    std::optional<QRVNSupport::UUID> beforeCueID; // absent: at the end of the section

    friend bool operator==(const CueInsertionPoint&, const CueInsertionPoint&) = default;
};

enum class CueMoveDirection { up, down };

// In front of (after false) or behind (after true) the whole moment that holds the cue.
std::optional<CueInsertionPoint> insertionPoint(const Show& show, const QRVNSupport::UUID& nearCueID, bool after);
// The end of a section, behind a moment that runs on from it; both fields absent without an id.
std::optional<CueInsertionPoint> insertionPoint(const Show& show, const std::optional<QRVNSupport::UUID>& atEndOf);
// Past exactly one neighbouring moment, which may lie in another section.
std::optional<CueInsertionPoint> reorderDestination(const Show& show, const QRVNSupport::UUID& cueID,
                                                    CueMoveDirection direction);
// The cue to mark as Next so that the given cue plays on GO.
std::optional<QRVNSupport::UUID> armTarget(const Show& show, const QRVNSupport::UUID& cueID);
// The cue above, when both are enabled; may lie in the previous section.
std::optional<Cue> startTogetherPredecessor(const Show& show, const QRVNSupport::UUID& cueID);

} // namespace QRVNLiveModel
