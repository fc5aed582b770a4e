#include "QRVNLive/App/AppAgentPlatform.hpp"

#include "QRVNLiveEngine/Audio/AudioDevices.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include <stdexcept>

namespace QRVNLive {

std::vector<QRVNLiveAgent::AudioOutputInfo> AppAgentPlatform::audioOutputs() {
    std::vector<QRVNLiveAgent::AudioOutputInfo> outputs;
    for (const auto& device : QRVNLiveEngine::AudioDevices::outputs()) {
        outputs.push_back({device.id.toStdString(), device.name.toStdString(), device.isDefault});
    }
    return outputs;
}

void AppAgentPlatform::findNDISources(double, SourcesHandler) {
    // Discovery joins the agent's tools when the NDI sources window does.
    throw std::runtime_error("NDI source discovery could not start.");
}

void AppAgentPlatform::importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                                   ImportHandler done) {
    auto& executor = executor_;
    importer_->importFiles(std::move(files), std::move(package), [&executor, done](QRVNLiveModel::ImportResult result) {
        // Always later, on the executor, as the service expects.
        executor.post([done, result = std::move(result)] { done(result); });
    });
}

QRVNLiveModel::MediaItem AppAgentPlatform::drawSongSlides(const QRVNLiveModel::MediaItem& item,
                                                          const QRVNLiveModel::ShowPackage& package,
                                                          const std::vector<QRVNLiveModel::MediaItem>& library) {
    return QRVNShowStage::SlideMaker::update(item, package, library);
}

} // namespace QRVNLive
