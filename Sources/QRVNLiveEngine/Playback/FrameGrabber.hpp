#pragma once

#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QImage>
#include <QSize>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace QRVNLiveEngine {

// Single still frames of video files (standby pictures and posters), decoded with FFmpeg on a
// worker of its own; answers come back on the executor.
class FrameGrabber {
public:
    explicit FrameGrabber(QRVNSupport::Executor& executor);
    ~FrameGrabber();
    FrameGrabber(const FrameGrabber&) = delete;
    FrameGrabber& operator=(const FrameGrabber&) = delete;

    // Executor thread. `done` runs there with nothing on any failure.
    void grab(const std::filesystem::path& file, double seconds, QSize bounds,
              std::function<void(std::optional<QImage>)> done);

    // Which frame stands for a time: the one on screen at it (standby pictures), or the first
    // that starts at it or after (posters, decoded from the keyframe before the time).
    enum class Pick { shownAt, firstAtOrAfter };

    // Blocks; any thread. The upright frame for `seconds`, scaled to fit within `bounds` (never
    // enlarged).
    static std::optional<QImage> frame(const std::filesystem::path& file, double seconds, QSize bounds,
                                       Pick pick = Pick::shownAt);

private:
    QRVNSupport::Executor& executor_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLiveEngine
