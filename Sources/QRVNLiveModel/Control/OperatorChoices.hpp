#pragma once

// Fixed rules about a show that the operator's screens, the edit commands and the engine share.
// The rules on a Show itself (moment, defaultInsertionAnchor, slideDissolve, visualOutputs,
// nameMachineNamedMedia) are members of Show; this header adds the one rule on OutputSetup.

#include "QRVNLiveModel/Outputs/OutputSetup.hpp"

#include <string>
#include <vector>

namespace QRVNLiveModel {

// The logical screens a cue can be routed to: every effective screen but the stage screens, in order.
std::vector<std::string> visualDestinations(const OutputSetup& outputs);

} // namespace QRVNLiveModel
