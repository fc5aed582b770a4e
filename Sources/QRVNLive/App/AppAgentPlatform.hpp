#pragma once

// What the agent service needs of this computer: the sound outputs, NDI discovery, the model's
// import and the drawing of song slides.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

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
    // The model's own import, the request kept with the show while it is pending; stopped through
    // the operator's Cancel, only while this import is the one running.
    std::function<void()> importFiles(QRVNLiveModel::ImportRequest request,
                                      QRVNLiveModel::ShowPackage package, ImportHandler done,
                                      ImportProgressHandler progress) override;
    std::optional<std::uint64_t> importSteps() override;
    // Looks at the drawing every Limits::openStepLook: its slides, and its silence counted from
    // the slide worker's steps.
    void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, SlidesHandler done,
                        SlidesMovedHandler moved) override;
    // Held by the model beside the song's drawing.
    void newSongAsked(const QRVNSupport::UUID& itemID, SongPlacing placing) override;
    // On a worker of its own; answers keep the order they were asked in.
    void buildAside(std::function<QRVNLiveAgentKit::JSONValue()> build,
                    std::function<void(QRVNLiveAgentKit::JSONValue)> done) override;
    // Waits until every build asked for has handed its answer to the executor (tests).
    void drainBuilds();
    // Runs `work` on the builders' worker, in turn with the builds (tests).
    void postOnBuilder(std::function<void()> work);

private:
    QRVNSupport::Executor& executor_;
    std::weak_ptr<AppModel> model_;
    std::shared_ptr<SlideDrawing> slides_;
    // Discoveries still looking. Each is closed from the executor after it answered, never from
    // its own queue, whose thread its end waits for.
    std::map<std::uint64_t, std::unique_ptr<QRVNLiveEngine::NDIDiscovery>> discoveries_;
    std::uint64_t nextDiscovery_ = 1;
    // Answers still being built, by ticket; let go here on the executor, never on the worker.
    std::map<std::uint64_t, std::function<void(QRVNLiveAgentKit::JSONValue)>> building_;
    std::uint64_t nextBuild_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<QRVNSupport::SerialQueue> builder_; // made on the first build
    QRVNSupport::SerialQueue& builder();
    struct DrawingWatch;
    void lookAtDrawing(const std::shared_ptr<DrawingWatch>& watch, QRVNSupport::Duration after);
};

} // namespace QRVNLive
