/*
 * Carries out the operator's work on the run of show: arming, moving, dropping, grouping and
 * describing cues. Each change goes through edit, usually as a changed copy or a move, and the
 * selection and status line follow only after the edit was accepted. Moves and drops are refused
 * while the show is locked or an import runs.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>

namespace QRVNLive {

namespace {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::CueMoveDirection;
using QRVNLiveModel::Follow;
using QRVNLiveModel::MediaItem;

// Tells the two kinds of drag apart: a payload with this prefix carries a library item's id after
// it, and one without it is a cue's id as a whole.
constexpr std::string_view mediaPrefix = "media:";
constexpr const char* unreadableDrag = "That drag couldn't be read. Try dragging again.";
constexpr const char* moveCanceled = "Move canceled";

} // namespace

// The cue that gets armed may differ from the one asked for: the selection goes to the asked cue,
// the engine's next to the target. True only if the engine then reports that target as next.
bool AppModel::armCue(const UUID& cueID) {
    if (!show_) {
        return false;
    }
    const auto target = QRVNLiveModel::armTarget(*show_, cueID);
    if (!target) {
        return false;
    }
    setSelectedCueID(cueID);
    perform(EngineCommand::setNext(*target));
    return engine_ && engine_->state().nextCueID == target;
}

// The change is run on a copy, and an edit is made only if the copy comes out different.
void AppModel::updateStoredCue(const UUID& cueID, const std::function<void(Cue&)>& change) {
    if (!show_) {
        return;
    }
    const Cue* stored = show_->cue(cueID);
    if (!stored) {
        return;
    }
    Cue copy = *stored;
    change(copy);
    if (copy != *stored) {
        edit(ShowEdit::updateCue(std::move(copy)));
    }
}

void AppModel::toggleStartTogether(const UUID& cueID) {
    if (history_.isLocked || !show_) {
        return;
    }
    const Cue* stored = show_->cue(cueID);
    if (!stored) {
        return;
    }
    // Releasing a cue from its predecessor is always possible; linking it needs a predecessor it
    // can start with.
    if (stored->follow != Follow::withPrevious && !QRVNLiveModel::startTogetherPredecessor(*show_, cueID)) {
        return;
    }
    updateStoredCue(cueID, [](Cue& cue) {
        // Unlinking gives a manual follow, whatever the cue had before it was linked.
        cue.follow = cue.follow == Follow::withPrevious ? Follow::manual : Follow::withPrevious;
    });
}

bool AppModel::canMoveRundownCue(const UUID& cueID, CueMoveDirection direction) const {
    if (history_.isLocked || import_->importing() || !show_) {
        return false;
    }
    return QRVNLiveModel::reorderDestination(*show_, cueID, direction).has_value();
}

void AppModel::moveRundownCue(const UUID& cueID, CueMoveDirection direction) {
    if (!canMoveRundownCue(cueID, direction)) {
        return;
    }
    // The typed name and the inspector's draft land first, so the move carries them.
    finishRename();
    runPendingEdit();
    if (!show_) {
        return;
    }
    // Worked out again, as the rename and the pending edit may have changed the show since the
    // check above.
    const auto destination = QRVNLiveModel::reorderDestination(*show_, cueID, direction);
    if (!destination || !destination->sectionID) {
        return;
    }
    if (!edit(ShowEdit::moveMomentToSection(cueID, *destination->sectionID, destination->beforeCueID))) {
        return;
    }
    setSelectedCueID(cueID);
    const Cue* moved = show_->cue(cueID);
    setStatus("Moved " + (moved ? moved->name : std::string()) + " " +
              (direction == CueMoveDirection::up ? "up" : "down"));
}

bool AppModel::placeRundownPayloads(const std::vector<std::string>& payloads,
                                    const QRVNLiveModel::CueInsertionPoint& at) {
    // Refusing an empty list here matters below: all_of is true for no payloads, and cues.front()
    // would then read an empty list.
    if (history_.isLocked || import_->importing() || !show_ || payloads.empty()) {
        return false;
    }
    const bool allLibrary = std::all_of(payloads.begin(), payloads.end(), [](const std::string& payload) {
        return payload.starts_with(mediaPrefix);
    });
    if (allLibrary) {
        std::vector<Cue> cues;
        for (const auto& payload : payloads) {
            const auto id = UUID::parse(std::string_view(payload).substr(mediaPrefix.size()));
            const MediaItem* item = id ? show_->media(*id) : nullptr;
            // One item that can't be found refuses the whole drop. Cues are only collected in this
            // loop, so nothing has been added yet.
            if (!item) {
                // Items deleted while they were dragged: say so rather than drop nothing silently.
                setStatus(unreadableDrag);
                return false;
            }
            cues.push_back(makeCue(*item));
        }
        // Copied before the list is moved into the edit, as its id and name are needed afterwards.
        const Cue first = cues.front();
        const std::size_t count = cues.size();
        if (!edit(ShowEdit::insertCues(std::move(cues), at.sectionID, at.beforeCueID))) {
            return false;
        }
        setSelectedCueID(first.id);
        setStatus(count == 1 ? "Added " + first.name : "Added " + std::to_string(count) + " cues");
        return true;
    }

    // A cue moves with its moment. A drop that would leave it where it is counts as canceled.
    if (payloads.size() != 1) {
        return false;
    }
    const auto cueID = UUID::parse(payloads.front());
    if (!cueID || !show_->cue(*cueID)) {
        // A payload that isn't an id is ignored without a word; an id whose cue is gone is
        // reported as canceled.
        if (cueID) {
            setStatus(moveCanceled);
        }
        return false;
    }
    std::optional<UUID> section = at.sectionID;
    // A drop that names no section goes to the last one.
    if (!section) {
        if (show_->sections.empty()) {
            setStatus(moveCanceled);
            return false;
        }
        section = show_->sections.back().id;
    }
    const Show before = *show_;
    if (!edit(ShowEdit::moveMomentToSection(*cueID, *section, at.beforeCueID))) {
        return false;
    }
    // An accepted edit may still leave everything in place, so the whole show is compared with its
    // copy from before.
    if (*show_ == before) {
        setStatus(moveCanceled);
        return false;
    }
    setSelectedCueID(*cueID);
    const Cue* moved = show_->cue(*cueID);
    setStatus("Moved " + (moved ? moved->name : std::string()) + " and its linked cues");
    return true;
}

bool AppModel::createCueGroup(const std::string& name, const std::set<UUID>& cueIDs) {
    if (!show_) {
        return false;
    }
    // The group takes its order from the show, not from the set, and ids that match no cue drop
    // out.
    std::vector<UUID> ordered;
    for (const Cue* cue : show_->allCues()) {
        if (cueIDs.contains(cue->id)) {
            ordered.push_back(cue->id);
        }
    }
    return edit(ShowEdit::createCueGroup(QRVNLiveModel::CueGroup(UUID::random(), name, std::move(ordered), false)));
}

void AppModel::setCueDescription(const UUID& cueID, const std::string& text) {
    const auto trimmed = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(text);
    updateStoredCue(cueID, [&](Cue& cue) {
        // Text that is blank once trimmed removes the override; "  Doors open " is stored as
        // "Doors open".
        cue.descriptionOverride = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    });
}

} // namespace QRVNLive
