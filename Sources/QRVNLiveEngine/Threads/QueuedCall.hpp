#pragma once

// The render stage's cross-thread calls, where the engine has always named them.
#include "QRVNShowStage/QueuedCall.hpp"

namespace QRVNLiveEngine {

using QRVNShowStage::callBlocking;
using QRVNShowStage::postQueued;

} // namespace QRVNLiveEngine
