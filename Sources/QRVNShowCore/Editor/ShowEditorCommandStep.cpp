#include "QRVNShowCore/Editor/ShowEditor.hpp"

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The command step: the one place where an edit command changes a document. Every check of a
// command runs before its first change; the editor works on a copy all the same, and the
// validation after the step catches what one command cannot see (repeated ids, dangling references).

namespace QRVNShowCore {

namespace {

using Command = ShowEditCommand;
using QRVNSupport::UUID;

struct SceneLocation {
    std::size_t actIndex;
    std::size_t sceneIndex;
};

// The first scene with the id, in stored order.
std::optional<SceneLocation> sceneLocation(const ShowDocument& document, const UUID& sceneID) {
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

template <class T> std::optional<std::size_t> firstIndexWithID(const SharedList<T>& list, const UUID& id) {
    for (std::size_t index = 0; index < list.size(); ++index) {
        if (list[index].id == id) {
            return index;
        }
    }
    return std::nullopt;
}

template <class T> void eraseEveryWithID(SharedList<T>& list, const UUID& id) {
    for (std::size_t index = list.size(); index-- > 0;) {
        if (list[index].id == id) {
            list.erase(index);
        }
    }
}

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
                Cue cue = cueAt(cueIndex);
                if (patch.type) cue.type = *patch.type;
                if (patch.title) cue.title = *patch.title;
                if (patch.notes) cue.notes = *patch.notes;
                if (patch.tags) cue.tags = *patch.tags;
                if (patch.isEnabled) cue.isEnabled = *patch.isEnabled;
                if (patch.timing) cue.timing = *patch.timing;
                if (patch.failurePolicy) cue.failurePolicy = *patch.failurePolicy;
                if (patch.actions) {
                    for (const auto& action : *patch.actions) {
                        if (action.cueID != cue.id) {
                            throw ShowEditingError::identityMismatch(cue.id);
                        }
                    }
                    cue.actions = *patch.actions;
                }
                if (!(cue == cueAt(cueIndex))) {
                    document.acts.edit(actIndex).scenes.edit(sceneIndex).cues.set(cueIndex, std::move(cue));
                }
            }
        }
    }
    return command.cueIDs;
}

} // namespace

ShowEditIDSet ShowEditor::mutate(ShowDocument& document, const ShowEditCommand& command) {
    return std::visit(
        [&](const auto& edit) -> ShowEditIDSet {
            using Edit = std::decay_t<decltype(edit)>;
            if constexpr (std::is_same_v<Edit, Command::RenameShow>) {
                document.title = edit.title;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::SetShowNotes>) {
                document.notes = edit.notes;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::UpdateSettings>) {
                document.settings = edit.settings;
                return {document.id};
            } else if constexpr (std::is_same_v<Edit, Command::InsertAct>) {
                if (edit.act.showID != document.id) {
                    throw ShowEditingError::identityMismatch(edit.act.id);
                }
                document.acts.push_back(edit.act);
                return {edit.act.id};
            } else if constexpr (std::is_same_v<Edit, Command::InsertScene>) {
                return insertScene(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::InsertCue>) {
                return insertCue(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::UpdateCues>) {
                return updateCues(document, edit);
            } else if constexpr (std::is_same_v<Edit, Command::UpsertTimer>) {
                if (const auto index = firstIndexWithID(document.timers, edit.timer.id)) {
                    document.timers.set(*index, edit.timer);
                } else {
                    document.timers.push_back(edit.timer);
                }
                return {edit.timer.id};
            } else if constexpr (std::is_same_v<Edit, Command::RemoveTimer>) {
                if (!firstIndexWithID(document.timers, edit.timerID)) {
                    throw ShowEditingError::missingEntity(edit.timerID);
                }
                eraseEveryWithID(document.timers, edit.timerID);
                return {edit.timerID};
            } else if constexpr (std::is_same_v<Edit, Command::SendOperatorMessage>) {
                eraseEveryWithID(document.operatorMessages, edit.message.id);
                document.operatorMessages.push_back(edit.message);
                return {edit.message.id};
            } else if constexpr (std::is_same_v<Edit, Command::RemoveOperatorMessage>) {
                if (!firstIndexWithID(document.operatorMessages, edit.messageID)) {
                    throw ShowEditingError::missingEntity(edit.messageID);
                }
                eraseEveryWithID(document.operatorMessages, edit.messageID);
                return {edit.messageID};
            } else {
                // Refused whole, like any failed step, until the edit is built.
                throw std::logic_error("The show editor cannot make this edit yet: " + std::string(command.summary()));
            }
        },
        command.value());
}

} // namespace QRVNShowCore
