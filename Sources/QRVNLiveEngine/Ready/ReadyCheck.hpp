#pragma once

#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"
#include "QRVNLiveModel/Control/MIDISettings.hpp"
#include "QRVNLiveModel/Control/MIDISourceInfo.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"
#include "QRVNLiveModel/Outputs/OutputHealth.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <vector>

namespace QRVNLiveEngine {

// The ready list of a show: what is set up, what needs attention and what is optional, group by
// group. Recomputed on every call and never stored (`ReadyMonitor` keeps the application's);
// on whichever one thread the machine allows.
class ReadyCheck {
public:
    // The rows of the show in its package with the outputs' last health, reading the computer
    // through `machine`. Changes nothing and never throws.
    static std::vector<QRVNLiveModel::ReadyItem> evaluate(const QRVNLiveModel::Show& show,
                                                          const QRVNLiveModel::ShowPackage& package,
                                                          const std::vector<QRVNLiveModel::OutputHealth>& outputs,
                                                          const ReadyMachine& machine);
    // The row of a muted or low house, which the engine adds after evaluate's.
    static std::vector<QRVNLiveModel::ReadyItem> levelItems(bool isMuted, double masterLevel);
    // The MIDI row, which the application model adds after the engine's list.
    static std::vector<QRVNLiveModel::ReadyItem> midiItems(const QRVNLiveModel::MIDISettings& settings,
                                                           const std::vector<QRVNLiveModel::MIDISourceInfo>& sources);
};

} // namespace QRVNLiveEngine
