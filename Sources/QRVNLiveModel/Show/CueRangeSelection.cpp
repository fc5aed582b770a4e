/*
 * Works out selections, insertion points and the cue to arm from a Show that it only reads. Places
 * inside a section come from show.location, while steps to a neighbour use the flat list of
 * allCues and can cross into another section. Cues tied by withPrevious are treated as one unit:
 * ranges widen over them, and insertion points go to the edge of a whole moment.
 */
#include "QRVNLiveModel/Show/CueRangeSelection.hpp"

#include <algorithm>

namespace QRVNLiveModel {

namespace {

using QRVNSupport::UUID;

std::optional<std::size_t> indexIn(const std::vector<const Cue*>& cues, const UUID& id) {
    for (std::size_t i = 0; i < cues.size(); ++i)
        if (cues[i]->id == id)
            return i;
    return std::nullopt;
}

} // namespace

// A cue that is not in the show leaves the selection as it was.
void CueRangeSelection::select(const UUID& cueID, bool extending, const Show& show) {
    const auto clicked = show.location(cueID);
    if (!clicked)
        return;
    const auto anchored = anchor ? show.location(*anchor) : std::nullopt;
    if (extending && anchored && anchored->section == clicked->section) {
        const auto& cues = show.sections[clicked->section].cues;
        std::size_t lo = std::min(anchored->index, clicked->index);
        std::size_t hi = std::max(anchored->index, clicked->index);
        // With A, B linked to A, C, and D linked to C, an anchor at C and a Shift click on B give
        // B to C at first; the two loops widen that to A to D.
        while (lo > 0 && cues[lo].follow == Follow::withPrevious)
            --lo;
        while (hi + 1 < cues.size() && cues[hi + 1].follow == Follow::withPrevious)
            ++hi;
        // The anchor stays where it is, so the next Shift click measures from the same cue and can
        // also shrink the range.
        cueIDs.clear();
        for (std::size_t i = lo; i <= hi; ++i)
            cueIDs.insert(cues[i].id);
        return;
    }
    // Also reached with Shift held when the anchor is unset, gone from the show or in another
    // section. The new selection is the clicked cue alone, without its linked cues.
    anchor = cueID;
    cueIDs = {cueID};
}

void CueRangeSelection::followSelection(const std::optional<UUID>& selected, const Show& show) {
    if (!selected) {
        anchor.reset();
        cueIDs.clear();
        return;
    }
    // A cue already inside the range leaves the range and its anchor alone; one outside replaces
    // both, provided that it exists.
    if (cueIDs.count(*selected) == 0 && show.cue(*selected) != nullptr) {
        anchor = *selected;
        cueIDs = {*selected};
    }
    // Drops cues that have left the show. The anchor is not checked here, as select looks it up
    // again before using it.
    std::set<UUID> present;
    for (const Cue* cue : show.allCues())
        if (cueIDs.count(cue->id) != 0)
            present.insert(cue->id);
    cueIDs = std::move(present);
}

std::optional<CueInsertionPoint> insertionPoint(const Show& show, const UUID& nearCueID, bool after) {
    const std::vector<Cue> moment = show.moment(nearCueID);
    if (moment.empty())
        return std::nullopt;
    const Cue& edge = after ? moment.back() : moment.front();
    // The section is taken from the edge cue, not from nearCueID, because a moment can run on into
    // another section.
    const auto location = show.location(edge.id);
    if (!location)
        return std::nullopt;
    const Section& section = show.sections[location->section];
    CueInsertionPoint point{section.id, std::nullopt};
    if (!after)
        point.beforeCueID = edge.id;
    else if (location->index + 1 < section.cues.size())
        point.beforeCueID = section.cues[location->index + 1].id;
    return point;
}

// No identifier gives an empty point, while an unknown one gives nothing at all, so callers can
// tell the two apart.
std::optional<CueInsertionPoint> insertionPoint(const Show& show, const std::optional<UUID>& atEndOf) {
    if (!atEndOf)
        return CueInsertionPoint{};
    for (const Section& section : show.sections) {
        if (section.id != *atEndOf)
            continue;
        if (section.cues.empty())
            return CueInsertionPoint{section.id, std::nullopt};
        return insertionPoint(show, section.cues.back().id, true);
    }
    return std::nullopt;
}

std::optional<CueInsertionPoint> reorderDestination(const Show& show, const UUID& cueID, CueMoveDirection direction) {
    const std::vector<Cue> moment = show.moment(cueID);
    if (moment.empty())
        return std::nullopt;
    const std::vector<const Cue*> all = show.allCues();
    const auto first = indexIn(all, moment.front().id);
    const auto last = indexIn(all, moment.back().id);
    if (!first || !last)
        return std::nullopt;
    // With moments A-B, C-D and E in one section, moving A down finds C behind B and lands behind
    // C-D, in front of E. Moving E up finds D and lands in front of C. At either end of the show
    // there is no destination.
    if (direction == CueMoveDirection::down)
        return *last + 1 < all.size() ? insertionPoint(show, all[*last + 1]->id, true) : std::nullopt;
    return *first > 0 ? insertionPoint(show, all[*first - 1]->id, false) : std::nullopt;
}

std::optional<UUID> armTarget(const Show& show, const UUID& cueID) {
    const Cue* cue = show.cue(cueID);
    if (cue == nullptr || !cue->isEnabled)
        return std::nullopt;
    // For a grouped cue the target is the group's first enabled member, whichever member was asked
    // for.
    if (const CueGroup* group = show.cueGroup(cueID)) {
        for (const Cue& member : show.cues(*group))
            if (member.isEnabled)
                return member.id;
        return std::nullopt;
    }
    const std::vector<const Cue*> all = show.allCues();
    const auto index = indexIn(all, cueID);
    if (!index || !all[*index]->isEnabled)
        return std::nullopt;
    // Walks back over the withPrevious links, through disabled cues too, to the cue that starts
    // the chain. If that cue A is disabled and B and C are linked behind it, asking for C arms B.
    std::size_t head = *index;
    while (head > 0 && all[head]->follow == Follow::withPrevious)
        --head;
    for (std::size_t i = head; i <= *index; ++i)
        if (all[i]->isEnabled)
            return all[i]->id;
    return std::nullopt;
}

// Returns a copy. The test for index 0 must come before the look at the cue above, and the follow
// value of neither cue is considered.
std::optional<Cue> startTogetherPredecessor(const Show& show, const UUID& cueID) {
    const std::vector<const Cue*> all = show.allCues();
    const auto index = indexIn(all, cueID);
    if (!index || *index == 0 || !all[*index]->isEnabled || !all[*index - 1]->isEnabled)
        return std::nullopt;
    return *all[*index - 1];
}

} // namespace QRVNLiveModel
