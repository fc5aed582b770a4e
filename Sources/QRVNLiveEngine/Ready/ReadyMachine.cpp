#include "QRVNLiveEngine/Ready/ReadyMachine.hpp"

#include "QRVNLiveEngine/Outputs/OutputManager.hpp"
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"

namespace QRVNLiveEngine {

SystemReadyMachine::SystemReadyMachine(AppQuery isInstalled, AppQuery isRunning)
    : isInstalled_(std::move(isInstalled)), isRunning_(std::move(isRunning)) {}

std::vector<QRVNLiveModel::DisplayInfo> SystemReadyMachine::displays() const {
    return OutputManager::availableDisplays();
}

QList<AudioDevice> SystemReadyMachine::audioOutputs() const { return AudioDevices::outputs(); }

NDIRuntimeStatus SystemReadyMachine::ndiStatus() const { return NDILibrary::status(); }

bool SystemReadyMachine::isInstalled(QRVNLiveModel::StreamApp app) const { return isInstalled_ && isInstalled_(app); }

bool SystemReadyMachine::isRunning(QRVNLiveModel::StreamApp app) const { return isRunning_ && isRunning_(app); }

} // namespace QRVNLiveEngine
