#pragma once

// What the agent service needs of this computer: the sound outputs, NDI discovery, the model's
// import and the drawing of song slides.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNSupport/Executor.hpp"

#include <cstdint>
#include <map>
#include <memory>

namespace QRVNLiveEngine {
class NDIDiscovery;
}

namespace QRVNLive {

class AppModel;
class SlideDrawing;

// Main thread only (the agent service's executor).
class AppAgentPlatform final : public QRVNLiveAgent::AgentPlatform {
public:
    // Imports go through the model, held weakly.
    AppAgentPlatform(QRVNSupport::Executor& executor, std::weak_ptr<AppModel> model,
                     std::shared_ptr<SlideDrawing> slides);
    ~AppAgentPlatform() override;
    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override;
    void findNDISources(double waitSeconds, SourcesHandler done) override;
    void importFiles(std::vector<std::filesystem::path> files, QRVNLiveModel::ShowPackage package,
                     ImportHandler done) override;
    // Stopped through the operator's Cancel, only while this import is the one running.
    std::function<void()> importFilesWatched(std::vector<std::filesystem::path> files,
                                             QRVNLiveModel::ShowPackage package, ImportHandler done,
                                             ImportProgressHandler progress) override;
    void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done) override;

private:
    QRVNSupport::Executor& executor_;
    std::weak_ptr<AppModel> model_;
    std::shared_ptr<SlideDrawing> slides_;
    // Discoveries still looking. Each is closed from the executor after it answered, never from
    // its own queue, whose thread its end waits for.
    std::map<std::uint64_t, std::unique_ptr<QRVNLiveEngine::NDIDiscovery>> discoveries_;
    std::uint64_t nextDiscovery_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace QRVNLive
