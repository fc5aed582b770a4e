#include "QRVNLive/Shell/ShellCommands.hpp"

#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive::ShellCommands {

using QRVNLiveModel::EngineCommand;

std::optional<QRVNSupport::UUID> armTarget(const AppModel& model, const QRVNSupport::UUID& cueID) {
    const auto& show = model.currentShow();
    if (!show) {
        return std::nullopt;
    }
    return QRVNLiveModel::armTarget(*show, cueID);
}

bool armCue(AppModel& model, const QRVNSupport::UUID& cueID) {
    const auto target = armTarget(model, cueID);
    if (!target) {
        return false;
    }
    model.setSelectedCueID(*target);
    model.perform(EngineCommand::setNext(*target));
    const auto& engine = model.engine();
    return engine && engine->state().nextCueID == *target;
}

bool canMoveCue(const AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::CueMoveDirection direction) {
    const auto& show = model.currentShow();
    if (model.isLocked() || model.isImporting() || !show) {
        return false;
    }
    return QRVNLiveModel::reorderDestination(*show, cueID, direction).has_value();
}

void moveCue(AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::CueMoveDirection direction) {
    if (!canMoveCue(model, cueID, direction)) {
        return;
    }
    model.finishRename();
    const auto& show = model.currentShow();
    if (!show) {
        return;
    }
    const auto destination = QRVNLiveModel::reorderDestination(*show, cueID, direction);
    const auto* cue = show->cue(cueID);
    if (!destination || !cue || !destination->sectionID) {
        return;
    }
    const std::string name = cue->name;
    if (model.edit(QRVNLiveModel::ShowEdit::moveMomentToSection(cueID, *destination->sectionID,
                                                                 destination->beforeCueID))) {
        model.setSelectedCueID(cueID);
        model.setStatus("Moved " + name + (direction == QRVNLiveModel::CueMoveDirection::up ? " up" : " down"));
    }
}

void toggleShowMode(AppModel& model) {
    const bool wasOn = model.isLocked();
    model.setLocked(!wasOn);
    if (!wasOn) {
        model.setCenter(CenterView::cues);
    }
}

void toggleSafeSlide(AppModel& model) {
    const auto& engine = model.engine();
    model.perform(EngineCommand::setHolding(engine ? !engine->state().holdingOn : true));
}

void toggleTalkOver(AppModel& model) {
    const auto& engine = model.engine();
    model.perform(EngineCommand::setTalkOver(engine ? !engine->state().isTalkingOver : true));
}

} // namespace QRVNLive::ShellCommands
