#pragma once

// What the menus, the operator keys and the top bar do to the model beyond its own setters.
// Main thread only.

#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::ShellCommands {

// The cue GO would need as Next to play the given cue; none without a show.
std::optional<QRVNSupport::UUID> armTarget(const AppModel& model, const QRVNSupport::UUID& cueID);
// Selects the arm target and makes it Next; true when the engine now has it as Next.
bool armCue(AppModel& model, const QRVNSupport::UUID& cueID);
// False in Show Mode, during an import, without a show or without a place in that direction.
bool canMoveCue(const AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::CueMoveDirection direction);
// Moves the cue's moment one step as an edit, selects it and says so in the status line.
void moveCue(AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::CueMoveDirection direction);
// Enter Show Mode or Return to Edit; entering also brings the run of show to the centre.
void toggleShowMode(AppModel& model);
// Raises the safe slide when it is down (also without an engine), lowers it when it is up.
void toggleSafeSlide(AppModel& model);
void toggleTalkOver(AppModel& model);

} // namespace QRVNLive::ShellCommands
