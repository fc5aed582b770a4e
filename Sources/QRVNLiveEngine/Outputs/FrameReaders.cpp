/*
 * Makes a scene's picture sources readable away from the main thread. readable() compares the
 * sources handed over with those it keeps, drops readers whose source changed or went, and wraps
 * new ones: SurfaceFrames pulls frames from a video surface, SampledFrames holds a picture stored
 * by the main thread. Both guard their last picture with a lock of their own, since reads and
 * writes may come from different threads.
 */
#include "QRVNLiveEngine/Outputs/FrameReaders.hpp"

#include "QRVNLiveEngine/Media/VideoFrame.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"
#include "QRVNLiveEngine/Playback/VideoPlayer.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

namespace QRVNLiveEngine {

using QRVNShowStage::SurfaceMap;
using QRVNShowStage::VideoFrameSource;

class FrameReaders::SurfaceFrames final : public VideoFrameSource {
public:
    explicit SurfaceFrames(const std::shared_ptr<VideoSurface>& surface)
        : reader_(std::make_shared<VideoFrameOutput>()), surface_(surface) {
        surface->addFrameOutput(reader_);
    }
    // Main thread.
    void detach() {
        if (auto surface = surface_.lock())
            surface->removeFrameOutput(reader_);
    }
    QImage currentFrame() const override {
        std::shared_ptr<const VideoFrame> frame = reader_->copyFrame();
        std::lock_guard guard(lock_);
        // A null frame leaves the previous one in place, so the caller goes on seeing the last
        // picture.
        if (frame)
            last_ = std::move(frame);
        return VideoFrame::image(last_);
    }

private:
    std::shared_ptr<VideoFrameOutput> reader_;
    // Weak, so that a reader still held by a picture thread doesn't keep the surface alive.
    std::weak_ptr<VideoSurface> surface_; // main thread only
    mutable std::mutex lock_;
    mutable std::shared_ptr<const VideoFrame> last_;
};

class FrameReaders::SampledFrames final : public VideoFrameSource {
public:
    void set(QImage picture) {
        std::lock_guard guard(lock_);
        picture_ = std::move(picture);
    }
    QImage currentFrame() const override {
        std::lock_guard guard(lock_);
        return picture_;
    }

private:
    mutable std::mutex lock_;
    QImage picture_;
};

FrameReaders::FrameReaders() = default;

// A surface may outlive this object, so its frame output is removed here; a reader still held
// elsewhere can go on returning its last frame.
FrameReaders::~FrameReaders() {
    for (const auto& [id, source] : sources_)
        if (source.surface)
            source.surface->detach();
}

SurfaceMap FrameReaders::readable(const SurfaceMap& surfaces) {
    for (auto it = sources_.begin(); it != sources_.end();) {
        const auto given = surfaces.find(it->first);
        // An id whose source object was replaced counts as gone: its old reader is detached and
        // erased here, and a new one is made below.
        if (given != surfaces.end() && given->second == it->second.given) {
            ++it;
            continue;
        }
        if (it->second.surface)
            it->second.surface->detach();
        it = sources_.erase(it);
    }
    SurfaceMap readable;
    for (const auto& [id, given] : surfaces) {
        if (!given)
            continue;
        auto [entry, made] = sources_.try_emplace(id);
        Source& source = entry->second;
        if (made) {
            source.given = given;
            // The source can be a surface itself or a player that has one; with neither, its
            // picture can only be sampled.
            std::shared_ptr<VideoSurface> surface = std::dynamic_pointer_cast<VideoSurface>(given);
            if (!surface)
                if (const auto* player = dynamic_cast<const VideoPlayer*>(given.get()))
                    surface = player->videoSurface();
            if (surface)
                source.surface = std::make_shared<SurfaceFrames>(surface);
            else
                source.sampled = std::make_shared<SampledFrames>();
        }
        if (source.sampled)
            source.sampled->set(given->currentFrame());
        readable.emplace(id, source.surface ? std::shared_ptr<VideoFrameSource>(source.surface)
                                            : std::shared_ptr<VideoFrameSource>(source.sampled));
    }
    return readable;
}

bool FrameReaders::readsMainThread() const {
    return std::any_of(sources_.begin(), sources_.end(),
                       [](const auto& entry) { return entry.second.sampled != nullptr; });
}

void FrameReaders::sample() {
    for (const auto& [id, source] : sources_)
        if (source.sampled)
            source.sampled->set(source.given->currentFrame());
}

} // namespace QRVNLiveEngine
