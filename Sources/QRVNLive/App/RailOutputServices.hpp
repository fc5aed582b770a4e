#pragma once

// The engine's outputs as the operator rail reaches them, over a LiveEngine and its
// OutputManager; and this computer's sound output names over AudioDevices.

#include "QRVNLive/Services/LiveOutputs.hpp"

#include <memory>

namespace QRVNLiveEngine {
class LiveEngine;
class OutputManager;
} // namespace QRVNLiveEngine

namespace QRVNLive {

// Both must outlive the result.
std::unique_ptr<LiveOutputs> makeRailOutputs(QRVNLiveEngine::LiveEngine& engine, QRVNLiveEngine::OutputManager& outputs);
std::shared_ptr<SoundOutputNames> makeAudioDeviceNames();

} // namespace QRVNLive
