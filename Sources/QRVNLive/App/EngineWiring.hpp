#pragma once

// The real engine behind the model's interfaces: LiveEngine with its OutputManager, the media it
// plays, the NDI feed senders, and the MIDI control center.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveEngine/MIDI/MIDIControlCenter.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLive {

// Builds a LiveEngine and its output manager (windows open) for each loaded show.
EngineFactory makeLiveEngineFactory(QRVNSupport::Executor& executor, const QRVNSupport::WallClock& wallClock,
                                    const QRVNSupport::Calendar& calendar);

std::shared_ptr<MIDIControl> makeMIDIControl(std::shared_ptr<QRVNLiveEngine::MIDIControlCenter> center);

class OutputDisplays final : public DisplayList {
public:
    std::vector<QRVNLiveModel::DisplayInfo> availableDisplays() const override;
};

} // namespace QRVNLive
