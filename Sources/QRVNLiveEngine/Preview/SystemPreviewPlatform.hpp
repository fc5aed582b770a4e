#pragma once

#include "QRVNLiveEngine/Preview/PreviewPlatform.hpp"
#include "QRVNSupport/Executor.hpp"

namespace QRVNLiveEngine {

// The preview's media engine on this computer: sound files through SoundFilePlayer into the
// output mixer, videos through a VideoSurface whose picture the preview view draws. Callbacks
// come on the executor. Main thread only.
class SystemPreviewPlatform final : public PreviewPlatform {
public:
    // Videos run on `videoClock` (the system's when null), which must outlive the platform.
    explicit SystemPreviewPlatform(QRVNSupport::Executor& executor, const QRVNSupport::MonotonicClock* videoClock = nullptr)
        : executor_(executor), videoClock_(videoClock) {}
    std::unique_ptr<PreviewPlatformPlayer> makePlayer(const std::filesystem::path& file) override;
    bool isDevicePresent(const std::string& deviceUID) const override;

private:
    QRVNSupport::Executor& executor_;
    const QRVNSupport::MonotonicClock* videoClock_ = nullptr;
};

} // namespace QRVNLiveEngine
