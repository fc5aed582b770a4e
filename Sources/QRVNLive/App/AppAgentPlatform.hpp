#pragma once

// What the agent service needs of this computer: the sound outputs, NDI discovery, import and
// the drawing of song slides.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNSupport/Executor.hpp"

#include <memory>

namespace QRVNLive {

class AppAgentPlatform final : public QRVNLiveAgent::AgentPlatform {
public:
    AppAgentPlatform(QRVNSupport::Executor& executor, std::shared_ptr<MediaImporting> importer)
        : executor_(executor), importer_(std::move(importer)) {}
    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override;
    void findNDISources(double waitSeconds, SourcesHandler done) override;
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                     ImportHandler done) override;
    QRVNLiveModel::MediaItem drawSongSlides(const QRVNLiveModel::MediaItem& item, const QRVNLiveModel::ShowPackage& package,
                                            const std::vector<QRVNLiveModel::MediaItem>& library) override;

private:
    QRVNSupport::Executor& executor_;
    std::shared_ptr<MediaImporting> importer_;
};

} // namespace QRVNLive
