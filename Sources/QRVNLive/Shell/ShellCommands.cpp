/*
 * Toggles that read the model's present state and hand back the opposite, keeping none of their
 * own; safe slide and talk over go through perform as engine commands.
 */
#include "QRVNLive/Shell/ShellCommands.hpp"

#include "QRVNLive/Model/AppModel.hpp"

namespace QRVNLive::ShellCommands {

using QRVNLiveModel::EngineCommand;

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
    // Without an engine there is no state to invert, so talk over is asked for.
    const auto& engine = model.engine();
    model.perform(EngineCommand::setTalkOver(engine ? !engine->state().isTalkingOver : true));
}

} // namespace QRVNLive::ShellCommands
