/*
 * Carries out one edit command on the document it is handed and returns the ids the edit touched.
 * ShowEditor::mutate, at the end, picks a branch by the command's type; small edits are done
 * there, the larger ones in the helpers before it. A helper looks up what the command names,
 * throws ShowEditingError when an id is missing, repeated or at odds with its parent, and then
 * writes. Lists are read through plain indexing and written through edit, set, push_back and
 * erase, so that untouched parts stay shared with other copies of the document.
 */
#include "QRVNShowCore/Editor/ShowEditor.hpp"

#include "QRVNShowCore/Editor/CueReferenceRemoval.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

// The command step: the one place where an edit command changes a document. Every check of a
// command runs before its first change; the editor works on a copy all the same, and the
// validation after the step catches what one command cannot see (repeated ids, dangling references).

namespace QRVNShowCore {

namespace {

using Command = ShowEditCommand;
using QRVNSupport::UUID;

// Positions rather than references, so a location outlives edits to the cues of a scene. It goes
// stale once an act or scene before it is added or removed.
struct SceneLocation {
    std::size_t actIndex;
    std::size_t sceneIndex;
};

// The first scene with the id, in stored order.
std::optional<SceneLocation> sceneLocation(const ShowDocument& document, const UUID& sceneID) {
    // With scenes S1 and S2 in the first act and S3 in the second, S3 gives {1, 0}.
    for (std::size_t actIndex = 0; actIndex < document.acts.size(); ++actIndex) {
        const auto& scenes = document.acts[actIndex].scenes;
        for (std::size_t sceneIndex = 0; sceneIndex < scenes.size(); ++sceneIndex) {
            if (scenes[sceneIndex].id == sceneID) {
                return SceneLocation{actIndex, sceneIndex};
            }
        }
    }
    return std::nullopt;
}

// Index 0 is a valid hit, so callers test the optional itself and not the number in it.
template <class T> std::optional<std::size_t> firstIndexWithID(const SharedList<T>& list, const UUID& id) {
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index].id == id) {
            return index;
        }
    }
    return std::nullopt;
}

template <class T> void eraseEveryWithID(SharedList<T>& list, const UUID& id) {
    // The test reads the index before lowering it, so the body runs from size - 1 down to 0 and
    // not at all for an empty list. Going backwards matters: an erase shifts only elements already
    // visited. Ids 7, 8, 7 with 7 wanted lose index 2, then index 0, and leave 8.
    for (std::size_t index = list.size(); index-- > 0;) {
        if (list[index].id == id) {
            list.erase(index);
        }
    }
}

// Every cue of the document, in stored order.
std::vector<Cue> allCues(const ShowDocument& document) {
    // Copies, not references, so the result stays usable after the caller has erased cues from the
    // document.
    std::vector<Cue> cues;
    for (const auto& act : document.acts) {
        for (const auto& scene : act.scenes) {
            cues.insert(cues.end(), scene.cues.begin(), scene.cues.end());
        }
    }
    return cues;
}

// The first id, in list order, that the list holds more than once: A for A, B, B, A.
std::optional<UUID> firstRepeatedID(const std::vector<UUID>& ids) {
    // Counting needs its own pass. For A, B, B, A a single pass that stops at the first id seen
    // before would answer B; with the counts complete, the second pass meets A first.
    std::map<UUID, int> counts;
    for (const auto& id : ids) {
        ++counts[id];
    }
    for (const auto& id : ids) {
        if (counts[id] > 1) {
            return id;
        }
    }
    return std::nullopt;
}

// The cues a command names, in its order; a repeated id is refused before a missing one.
std::vector<Cue> resolvedCues(const ShowDocument& document, const std::vector<UUID>& ids) {
    if (const auto repeated = firstRepeatedID(ids)) {
        throw ShowEditingError::duplicateCommandIdentity(*repeated);
    }
    // The lookups run on copies, and the result holds copies too. moveCues relies on this, as it
    // erases the originals before it writes the cues back. An empty id list gives an empty result.
    const std::vector<Cue> cues = allCues(document);
    std::vector<Cue> resolved;
    resolved.reserve(ids.size());
    for (const auto& id : ids) {
        const auto found = std::find_if(cues.begin(), cues.end(), [&](const Cue& cue) { return cue.id == id; });
        if (found == cues.end()) {
            throw ShowEditingError::missingEntity(id);
        }
        resolved.push_back(*found);
    }
    return resolved;
}

// A copy of the cue with fresh ids for itself and its actions, in another scene and place.
Cue duplicated(const Cue& source, const UUID& sceneID, SortRank order, const ShowIdentifierSource& identifiers) {
    // Whatever is not assigned below is carried over from the source.
    Cue copy = source;
    copy.id = identifiers();
    copy.sceneID = sceneID;
    copy.order = std::move(order);
    for (auto& action : copy.actions) {
        // The identifier source is called for the cue first and then once per action, so a cue
        // with two actions uses up three ids. The action's cueID has to follow the new cue id, or
        // the copy's actions would still name the source cue.
        action.id = identifiers();
        action.cueID = copy.id;
    }
    return copy;
}

// Where a removal request names something that is not there, the first such id in id order.
void requireAllFound(const ShowEditIDSet& requested, const ShowEditIDSet& found) {
    // An empty request passes, and the removal that follows then finds nothing to do.
    for (const auto& id : requested) {
        if (!found.contains(id)) {
            throw ShowEditingError::missingEntity(id);
        }
    }
}

// Reports a cue together with its actions, for removals that take the whole cue away inside its
// parent.
void addCueTree(ShowEditIDSet& ids, const Cue& cue) {
    ids.insert(cue.id);
    for (const auto& action : cue.actions) {
        ids.insert(action.id);
    }
}

void addSceneTree(ShowEditIDSet& ids, const Scene& scene) {
    ids.insert(scene.id);
    for (const auto& cue : scene.cues) {
        addCueTree(ids, cue);
    }
}

// Works in two passes: the first only collects which requested acts exist, so one missing id
// refuses the whole command before an act is erased. The returned ids cover the acts and all
// scenes, cues and actions below them.
ShowEditIDSet removeActs(ShowDocument& document, const ShowEditIDSet& actIDs) {
    ShowEditIDSet found;
    for (const auto& act : document.acts) {
        if (actIDs.contains(act.id)) {
            found.insert(act.id);
        }
    }
    requireAllFound(actIDs, found);
    ShowEditIDSet affected;
    // Backwards, so an erase does not shift the acts still to be looked at.
    for (std::size_t index = document.acts.size(); index-- > 0;) {
        const ShowAct& act = document.acts[index];
        if (actIDs.contains(act.id)) {
            // The ids must be gathered before the erase below, because act refers to the element
            // that it removes.
            affected.insert(act.id);
            for (const auto& scene : act.scenes) {
                addSceneTree(affected, scene);
            }
            document.acts.erase(index);
        }
    }
    return affected;
}

// Same two passes as removeActs, one level down: a missing scene id is refused before the first
// erase, and the result names the scenes with their cues and actions.
ShowEditIDSet removeScenes(ShowDocument& document, const ShowEditIDSet& sceneIDs) {
    ShowEditIDSet found;
    for (const auto& act : document.acts) {
        for (const auto& scene : act.scenes) {
            if (sceneIDs.contains(scene.id)) {
                found.insert(scene.id);
            }
        }
    }
    requireAllFound(sceneIDs, found);
    ShowEditIDSet affected;
    for (std::size_t actIndex = 0; actIndex < document.acts.size(); ++actIndex) {
        const auto& scenes = document.acts[actIndex].scenes;
        // The hits are gathered by reading alone. An act without one is skipped before edit is
        // called, which leaves it shared; scenes is not read again after edit, which may replace
        // the storage behind it.
        std::vector<std::size_t> doomed;
        for (std::size_t sceneIndex = 0; sceneIndex < scenes.size(); ++sceneIndex) {
            if (sceneIDs.contains(scenes[sceneIndex].id)) {
                addSceneTree(affected, scenes[sceneIndex]);
                doomed.push_back(sceneIndex);
            }
        }
        if (doomed.empty()) {
            continue;
        }
        auto& edited = document.acts.edit(actIndex).scenes;
        // Highest index first: with 1 and 3 doomed, erasing 1 first would move the scene at 3 to
        // 2, and the second erase would hit the wrong one.
        for (auto index = doomed.rbegin(); index != doomed.rend(); ++index) {
            edited.erase(*index);
        }
    }
    return affected;
}

// Takes every cue with one of the ids out of every scene, leaving the others in their order.
void eraseCues(ShowDocument& document, const std::set<UUID>& cueIDs) {
    // An id that no scene holds is passed over silently here, so callers check the ids first. As
    // in removeScenes, each scene is scanned by reading, and edit is called only for one that
    // loses a cue.
    for (std::size_t actIndex = 0; actIndex < document.acts.size(); ++actIndex) {
        for (std::size_t sceneIndex = 0; sceneIndex < document.acts[actIndex].scenes.size(); ++sceneIndex) {
            const auto& cues = document.acts[actIndex].scenes[sceneIndex].cues;
            std::vector<std::size_t> doomed;
            for (std::size_t cueIndex = 0; cueIndex < cues.size(); ++cueIndex) {
                if (cueIDs.contains(cues[cueIndex].id)) {
                    doomed.push_back(cueIndex);
                }
            }
            if (doomed.empty()) {
                continue;
            }
            auto& edited = document.acts.edit(actIndex).scenes.edit(sceneIndex).cues;
            // Backwards again, so the remaining indexes in doomed stay right.
            for (auto index = doomed.rbegin(); index != doomed.rend(); ++index) {
                edited.erase(*index);
            }
        }
    }
}

// Unlike acts and scenes, removed cues take what the rest of the show holds on them along.
ShowEditIDSet removeCues(ShowDocument& document, const ShowEditIDSet& cueIDs) {
    ShowEditIDSet found;
    for (const auto& act : document.acts) {
        for (const auto& scene : act.scenes) {
            for (const auto& cue : scene.cues) {
                if (cueIDs.contains(cue.id)) {
                    found.insert(cue.id);
                }
            }
        }
    }
    requireAllFound(cueIDs, found);
    eraseCues(document, cueIDs);
    // The result starts with the ids removeReferencesToCues reports; the removed cues' own ids are
    // added to it.
    ShowEditIDSet affected = removeReferencesToCues(document, cueIDs);
    affected.insert(cueIDs.begin(), cueIDs.end());
    return affected;
}

// The destination is checked before the cue ids, so a command wrong in both ways reports the
// missing parent. The copies go to the end of the destination scene in the command's order, and
// the result names the new cues but not their new actions.
ShowEditIDSet duplicateCues(ShowDocument& document, const Command::DuplicateCues& command,
                            const ShowIdentifierSource& identifiers) {
    const auto location = sceneLocation(document, command.destinationSceneID);
    if (!location) {
        throw ShowEditingError::missingParent(command.destinationSceneID);
    }
    // Taken as copies before the scene is opened for writing, so a source may lie in the
    // destination scene itself without being disturbed by the appends.
    const std::vector<Cue> sources = resolvedCues(document, command.cueIDs);
    auto& cues = document.acts.edit(location->actIndex).scenes.edit(location->sceneIndex).cues;
    ShowEditIDSet affected;
    for (std::size_t position = 0; position < sources.size(); ++position) {
        // The rank is the prefix followed by the position: prefix "x-" with three cues gives
        // "x-0", "x-1" and "x-2".
        Cue copy = duplicated(sources[position], command.destinationSceneID,
                              command.rankPrefix + std::to_string(position), identifiers);
        affected.insert(copy.id);
        cues.push_back(std::move(copy));
    }
    return affected;
}

ShowEditIDSet moveCues(ShowDocument& document, const Command::MoveCues& command) {
    // resolvedCues makes this check as well; making it here first lets a repeated id be reported
    // ahead of a missing destination scene.
    if (const auto repeated = firstRepeatedID(command.cueIDs)) {
        throw ShowEditingError::duplicateCommandIdentity(*repeated);
    }
    const auto location = sceneLocation(document, command.destinationSceneID);
    if (!location) {
        throw ShowEditingError::missingParent(command.destinationSceneID);
    }
    // Has to come before the erase: afterwards the document no longer holds these cues, and the
    // copies are the only source for putting them back.
    const std::vector<Cue> moving = resolvedCues(document, command.cueIDs);
    // Erasing before appending is what makes a move within one scene work; the other way round,
    // the erase would take the freshly appended cues too. The location found above stays valid,
    // since only cues go and no act or scene shifts.
    eraseCues(document, std::set<UUID>(command.cueIDs.begin(), command.cueIDs.end()));
    // Returning here keeps an empty move from calling edit on a scene it would not change. A
    // missing destination has been refused by then, even for an empty list.
    if (moving.empty()) {
        return {};
    }
    // Moved cues land behind those that stayed: moving A within A, B, C gives B, C, A. Only the
    // moved cues get a new rank.
    auto& cues = document.acts.edit(location->actIndex).scenes.edit(location->sceneIndex).cues;
    for (std::size_t position = 0; position < moving.size(); ++position) {
        Cue cue = moving[position];
        cue.sceneID = command.destinationSceneID;
        cue.order = command.rankPrefix + std::to_string(position);
        cues.push_back(std::move(cue));
    }
    return ShowEditIDSet(command.cueIDs.begin(), command.cueIDs.end());
}

// The command must list the scene's complete cue set. Each cue then gets a new rank from its
// position, and the scene's list is replaced as a whole.
ShowEditIDSet reorderCues(ShowDocument& document, const Command::ReorderCues& command) {
    const auto location = sceneLocation(document, command.sceneID);
    if (!location) {
        throw ShowEditingError::missingParent(command.sceneID);
    }
    const auto& current = document.acts[location->actIndex].scenes[location->sceneIndex].cues;
    // Size and set are both needed below. For a scene A, B, C the order A, B, B has the right
    // length but the set lacks C; A, B, C, C has the right set but is one too long. Both are
    // refused.
    std::set<UUID> currentIDs;
    for (const auto& cue : current) {
        currentIDs.insert(cue.id);
    }
    // The same length and the same set: each cue of the scene named exactly once.
    if (command.orderedCueIDs.size() != current.size() ||
        std::set<UUID>(command.orderedCueIDs.begin(), command.orderedCueIDs.end()) != currentIDs) {
        throw ShowEditingError::invalidGraph(ShowValidationError::unresolvedReference("cue reorder", command.sceneID));
    }
    std::vector<Cue> reordered;
    reordered.reserve(current.size());
    for (std::size_t position = 0; position < command.orderedCueIDs.size(); ++position) {
        // Dereferenced below without a test for the end: the comparison above has shown that each
        // listed id belongs to a cue of this scene.
        const auto found = std::find_if(current.begin(), current.end(),
                                        [&](const Cue& cue) { return cue.id == command.orderedCueIDs[position]; });
        Cue cue = *found;
        char rank[32];
        // Padding with zeros makes text order agree with number order: position 2 gives
        // "r-00000002" and position 10 gives "r-00000010", whereas a bare "r-10" would sort before
        // "r-2". Even a 20-digit position fits into the 32 characters.
        std::snprintf(rank, sizeof rank, "r-%08zu", position);
        cue.order = std::string(rank);
        reordered.push_back(std::move(cue));
    }
    // Written only after the loop, because current refers to the very list that is replaced here.
    document.acts.edit(location->actIndex).scenes.edit(location->sceneIndex).cues = SharedList<Cue>(reordered);
    // Names each cue of the scene, including those that kept their place.
    return ShowEditIDSet(currentIDs.begin(), currentIDs.end());
}

// A streaming cue arrives with the reference it plays and, optionally, its local stand-by link;
// one of its actions must play exactly that reference through exactly that link.
ShowEditIDSet insertProviderCue(ShowDocument& document, const Command::InsertProviderCue& command) {
    // Cue, reference and link must agree with one another before anything is added: the cue names
    // the target scene, an action names the reference and link, and the link names the cue.
    const Cue& cue = command.cue;
    if (cue.sceneID != command.sceneID) {
        throw ShowEditingError::identityMismatch(cue.id);
    }
    const auto location = sceneLocation(document, command.sceneID);
    if (!location) {
        throw ShowEditingError::missingParent(command.sceneID);
    }
    // Without a stand-by link this stays empty, and the comparison below then demands an action
    // with no link id either. An action that names a link the command does not bring does not
    // match, nor does one that omits a link it does bring.
    const std::optional<UUID> linkID =
        command.fallback ? std::optional<UUID>(command.fallback->id()) : std::nullopt;
    const bool plays = std::any_of(cue.actions.begin(), cue.actions.end(), [&](const ShowAction& action) {
        // The result is null for an action with another kind of payload, so it is tested before
        // its fields are read.
        const auto* provider = action.payload.as<ProviderAudioPayload>();
        return provider && provider->providerReferenceID == command.reference.id && provider->fallbackLinkID == linkID;
    });
    if (!plays) {
        throw ShowEditingError::identityMismatch(command.reference.id);
    }
    // The link has to point back at this cue; one made for another cue is refused even if an
    // action names it.
    if (command.fallback && command.fallback->primaryCueID() != cue.id) {
        throw ShowEditingError::identityMismatch(command.fallback->id());
    }
    // Appended without a search for an entry with the same id; a repeat is left to the validation
    // after this step.
    document.providerReferences.push_back(command.reference);
    ShowEditIDSet affected = {cue.id, command.reference.id};
    if (command.fallback) {
        document.providerFallbackLinks.push_back(*command.fallback);
        affected.insert(command.fallback->id());
    }
    document.acts.edit(location->actIndex).scenes.edit(location->sceneIndex).cues.push_back(cue);
    return affected;
}

// A replaced element keeps its place in the list; a new one goes to the end.
template <class T> void replaceOrAppend(SharedList<T>& list, const T& element) {
    if (const auto index = firstIndexWithID(list, element.id)) {
        list.set(*index, element);
    } else {
        list.push_back(element);
    }
}

// Replaces both lists whole, so a destination or connection that the command leaves out is gone
// afterwards. The result names the entries of the new lists.
ShowEditIDSet updateDestinations(ShowDocument& document, const Command::UpdateDestinations& command) {
    // The three refusals below share this error, which names the document and not the entry at
    // fault.
    const auto fault = [&] {
        return ShowEditingError::invalidGraph(
            ShowValidationError::unresolvedReference("destination connection", document.id));
    };
    std::set<UUID> destinationIDs, connectionIDs;
    for (const auto& destination : command.destinations) {
        // The second member is false when the set already held the id, which means the command
        // lists it twice.
        if (!destinationIDs.insert(destination.id).second) {
            throw fault();
        }
    }
    for (const auto& connection : command.connections) {
        if (!connectionIDs.insert(connection.id).second) {
            throw fault();
        }
    }
    // Has to wait until connectionIDs is complete. A destination without a connection id passes;
    // one that names a connection must find it in this same command, as the document's old
    // connections are about to be replaced.
    for (const auto& destination : command.destinations) {
        if (destination.connectionID && !connectionIDs.contains(*destination.connectionID)) {
            throw fault();
        }
    }
    document.destinations = SharedList<ShowDestination>(command.destinations);
    document.connections = SharedList<DestinationConnection>(command.connections);
    ShowEditIDSet affected(destinationIDs.begin(), destinationIDs.end());
    affected.insert(connectionIDs.begin(), connectionIDs.end());
    return affected;
}

// A theme sent along is stored as well; without one the document's themes stay as they are. The
// result names the presentation, its slides as they are now and the theme, if given.
ShowEditIDSet upsertPresentation(ShowDocument& document, const Command::UpsertPresentation& command) {
    ShowEditIDSet affected = {command.presentation.id};
    if (command.theme) {
        replaceOrAppend(document.presentationThemes, *command.theme);
        affected.insert(command.theme->id);
    }
    replaceOrAppend(document.presentations, command.presentation);
    for (const auto& slide : command.presentation.slides) {
        affected.insert(slide.id);
    }
    return affected;
}

ShowEditIDSet removePresentation(ShowDocument& document, const UUID& presentationID) {
    // The index serves twice: it proves the deck exists, and it leads to the slides whose ids are
    // reported.
    const auto index = firstIndexWithID(document.presentations, presentationID);
    if (!index) {
        throw ShowEditingError::missingEntity(presentationID);
    }
    // A cue that shows one of its slides, even a disabled one, keeps the deck.
    for (const auto& act : document.acts) {
        for (const auto& scene : act.scenes) {
            for (const auto& cue : scene.cues) {
                for (const auto& action : cue.actions) {
                    const auto* slide = action.payload.as<PresentationSlidePayload>();
                    if (slide && slide->presentationID == presentationID) {
                        throw ShowEditingError::invalidGraph(
                            ShowValidationError::unresolvedReference("presentation cue references", presentationID));
                    }
                }
            }
        }
    }
    // The slide ids must be read before the erase, after which the index no longer stands for this
    // deck.
    ShowEditIDSet affected = {presentationID};
    for (const auto& slide : document.presentations[*index].slides) {
        affected.insert(slide.id);
    }
    eraseEveryWithID(document.presentations, presentationID);
    return affected;
}

// The scene must already name the act it is put into. It goes to the end of that act's list, and
// only its own id is reported, even when it brings cues with it.
ShowEditIDSet insertScene(ShowDocument& document, const Command::InsertScene& command) {
    if (command.scene.actID != command.actID) {
        throw ShowEditingError::identityMismatch(command.scene.id);
    }
    const auto actIndex = firstIndexWithID(document.acts, command.actID);
    if (!actIndex) {
        throw ShowEditingError::missingParent(command.actID);
    }
    document.acts.edit(*actIndex).scenes.push_back(command.scene);
    return {command.scene.id};
}

// Follows insertScene: the cue's own scene id is compared first, then the scene is looked up, so a
// mismatch is reported ahead of a missing scene.
ShowEditIDSet insertCue(ShowDocument& document, const Command::InsertCue& command) {
    if (command.cue.sceneID != command.sceneID) {
        throw ShowEditingError::identityMismatch(command.cue.id);
    }
    const auto location = sceneLocation(document, command.sceneID);
    if (!location) {
        throw ShowEditingError::missingParent(command.sceneID);
    }
    document.acts.edit(location->actIndex).scenes.edit(location->sceneIndex).cues.push_back(command.cue);
    return {command.cue.id};
}

// Applies one patch to each named cue. The ids are matched against the whole show first, so an
// unknown id stops the command before a cue is patched.
ShowEditIDSet updateCues(ShowDocument& document, const Command::UpdateCues& command) {
    ShowEditIDSet found;
    for (const auto& act : document.acts) {
        for (const auto& scene : act.scenes) {
            for (const auto& cue : scene.cues) {
                if (command.cueIDs.contains(cue.id)) {
                    found.insert(cue.id);
                }
            }
        }
    }
    for (const auto& id : command.cueIDs) {
        if (!found.contains(id)) {
            throw ShowEditingError::missingEntity(id);
        }
    }

    const CueEditPatch& patch = command.patch;
    // Only the scenes that hold a patched cue are edited, so every other part of the show stays
    // shared with the editor's snapshots.
    for (std::size_t actIndex = 0; actIndex < document.acts.size(); ++actIndex) {
        for (std::size_t sceneIndex = 0; sceneIndex < document.acts[actIndex].scenes.size(); ++sceneIndex) {
            // Read afresh each time: writing a cue back may replace the scene's storage.
            const auto cueAt = [&](std::size_t index) -> const Cue& {
                return document.acts[actIndex].scenes[sceneIndex].cues[index];
            };
            for (std::size_t cueIndex = 0; cueIndex < document.acts[actIndex].scenes[sceneIndex].cues.size();
                 ++cueIndex) {
                if (!command.cueIDs.contains(cueAt(cueIndex).id)) {
                    continue;
                }
                // The patch is applied to a copy, which can then be compared with the stored cue
                // to see whether anything changed.
                Cue cue = cueAt(cueIndex);
                // An absent field leaves the cue's value alone. A field that is present is written
                // even if its content is empty, so an empty tag list clears the tags.
                if (patch.type) cue.type = *patch.type;
                if (patch.title) cue.title = *patch.title;
                if (patch.notes) cue.notes = *patch.notes;
                if (patch.tags) cue.tags = *patch.tags;
                if (patch.isEnabled) cue.isEnabled = *patch.isEnabled;
                if (patch.timing) cue.timing = *patch.timing;
                if (patch.failurePolicy) cue.failurePolicy = *patch.failurePolicy;
                if (patch.actions) {
                    // Actions belong to one cue, so a non-empty action list fits only one: with
                    // cues A and B named and an action that carries A's id, B is refused. An empty
                    // list fits any number of cues and clears their actions.
                    for (const auto& action : *patch.actions) {
                        if (action.cueID != cue.id) {
                            throw ShowEditingError::identityMismatch(cue.id);
                        }
                    }
                    cue.actions = *patch.actions;
                }
                // An equal cue is not written back, because edit and set could give up shared
                // storage for no gain.
                if (!(cue == cueAt(cueIndex))) {
                    document.acts.edit(actIndex).scenes.edit(sceneIndex).cues.set(cueIndex, std::move(cue));
                }
            }
        }
    }
    // All named cues are reported, also those the patch left as they were.
    return command.cueIDs;
}

} // namespace

// The document is changed in place; the editor itself is not. Since if constexpr drops the
// branches that do not fit, each one may use fields that only its own command type has.
ShowEditIDSet ShowEditor::mutate(ShowDocument& document, const ShowEditCommand& command) const {
    return std::visit(
        [&](const auto& edit) -> ShowEditIDSet {
            using Edit = std::decay_t<decltype(edit)>;
            if constexpr (std::is_same_v<Edit, Command::RenameShow>) {
                // Written without comparing old and new; whether the edit made a difference is
                // decided by the editor on the finished copy.
                document.title = edit.title;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::SetShowNotes>) {
                document.notes = edit.notes;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::UpdateSettings>) {
                document.settings = edit.settings;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::InsertAct>) {
                // An act made for another show is refused, just as a scene or cue with the wrong
                // parent is.
                if (edit.act.showID != document.id) {
                    throw ShowEditingError::identityMismatch(edit.act.id);
                }
                document.acts.push_back(edit.act);
                return {edit.act.id};
            } else if constexpr (std::is_same_v<Edit, Command::InsertScene>) {
                return insertScene(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::InsertCue>) {
                return insertCue(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::InsertProviderCue>) {
                return insertProviderCue(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::RemoveActs>) {
                return removeActs(document, edit.actIDs);
            } else if constexpr (std::is_same_v<Edit, Command::RemoveScenes>) {
                return removeScenes(document, edit.sceneIDs);
            } else if constexpr (std::is_same_v<Edit, Command::RemoveCues>) {
                return removeCues(document, edit.cueIDs);
            } else if constexpr (std::is_same_v<Edit, Command::DuplicateCues>) {
                // The one branch that needs new ids; the other commands bring theirs along.
                return duplicateCues(document, edit, identifiers_);
            } else if constexpr (std::is_same_v<Edit, Command::MoveCues>) {
                return moveCues(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::ReorderCues>) {
                return reorderCues(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::UpdateCues>) {
                return updateCues(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::UpdateDestinations>) {
                return updateDestinations(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::UpsertPresentation>) {
                return upsertPresentation(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::RemovePresentation>) {
                return removePresentation(document, edit.presentationID);
            } else if constexpr (std::is_same_v<Edit, Command::UpsertTimer>) {
                replaceOrAppend(document.timers, edit.timer);
                return {edit.timer.id};
            } else if constexpr (std::is_same_v<Edit, Command::RemoveTimer>) {
                // The check is needed because eraseEveryWithID does nothing, and reports nothing,
                // when the id is not there.
                if (!firstIndexWithID(document.timers, edit.timerID)) {
                    throw ShowEditingError::missingEntity(edit.timerID);
                }
                eraseEveryWithID(document.timers, edit.timerID);
                return {edit.timerID};
            } else if constexpr (std::is_same_v<Edit, Command::SendOperatorMessage>) {
                // A message sent again under a known id moves to the end, unlike a timer, which is
                // replaced where it stands: with messages 1 and 2, sending 1 again leaves 2, 1.
                eraseEveryWithID(document.operatorMessages, edit.message.id);
                document.operatorMessages.push_back(edit.message);
                return {edit.message.id};
            } else {
                // Turns a forgotten branch into a build error; without it a new command type would
                // fall through to the removal of a message.
                static_assert(std::is_same_v<Edit, Command::RemoveOperatorMessage>, "every edit has its branch");
                if (!firstIndexWithID(document.operatorMessages, edit.messageID)) {
                    throw ShowEditingError::missingEntity(edit.messageID);
                }
                eraseEveryWithID(document.operatorMessages, edit.messageID);
                return {edit.messageID};
            }
        },
        command.value());
}

} // namespace QRVNShowCore
