#pragma once

// The Settings window's reach into this computer: sound outputs from the sound server, the test
// tone on a stream of its own outside the engine's mixer, the music applications' desktop
// entries, and the MIDI control center as the MIDI page reads and drives it.

#include "QRVNLive/Services/AppServices.hpp"

#include <memory>

namespace QRVNLiveEngine {
class MIDIControlCenter;
}

namespace QRVNLive {

std::shared_ptr<SetupServices> makeSystemSetupServices();
// The MIDI control of the model and of its settings page over the application's one centre.
std::shared_ptr<MIDIControl> makeSettingsMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center);

} // namespace QRVNLive
