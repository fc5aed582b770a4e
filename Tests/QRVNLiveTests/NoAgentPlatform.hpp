#pragma once

#include "QRVNLiveAgent/AgentPlatform.hpp"

namespace AppModelTesting {

// Answers nothing of this computer, for tests that look at the agent's host as the application
// wires it.
class NoAgentPlatform final : public QRVNLiveAgent::AgentPlatform {
public:
    std::vector<QRVNLiveAgent::AudioOutputInfo> audioOutputs() override { return {}; }
    void findNDISources(double, SourcesHandler done) override { done({}); }
    std::function<void()> importFiles(QRVNLiveModel::ImportRequest, QRVNLiveModel::ShowPackage,
                                      ImportHandler done, ImportProgressHandler) override {
        done({});
        return {};
    }
    void drawSongSlides(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage, std::vector<QRVNLiveModel::MediaItem>,
                        SlidesHandler done, SlidesMovedHandler) override {
        done(std::move(item));
    }
};

} // namespace AppModelTesting
