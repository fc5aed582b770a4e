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
