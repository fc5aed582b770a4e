#pragma once

// What the menus, the operator keys and the top bar do to the model beyond its own setters
// (arming and moving cues are the model's own operations). Main thread only.

#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNLive {
class AppModel;
}

namespace QRVNLive::ShellCommands {

// Enter Show Mode or Return to Edit; entering also brings the run of show to the centre.
void toggleShowMode(AppModel& model);
// Raises the safe slide when it is down (also without an engine), lowers it when it is up.
void toggleSafeSlide(AppModel& model);
void toggleTalkOver(AppModel& model);

} // namespace QRVNLive::ShellCommands
