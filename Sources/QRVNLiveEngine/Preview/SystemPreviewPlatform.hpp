#pragma once

#include "QRVNLiveEngine/Preview/PreviewPlatform.hpp"
#include "QRVNSupport/Executor.hpp"

namespace QRVNLiveEngine {

// The preview's media engine on this computer: sound files through SoundFilePlayer into the
// output mixer, videos through a VideoSurface whose picture the preview view draws. Callbacks
// come on the executor. Main thread only.
class SystemPreviewPlatform final : public PreviewPlatform {
public:
    explicit SystemPreviewPlatform(QRVNSupport::Executor& executor) : executor_(executor) {}
    std::unique_ptr<PreviewPlatformPlayer> makePlayer(const std::filesystem::path& file) override;
    bool isDevicePresent(const std::string& deviceUID) const override;

private:
    QRVNSupport::Executor& executor_;
};

} // namespace QRVNLiveEngine
