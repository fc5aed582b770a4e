#pragma once

#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"
#include "QRVNLiveEngine/Outputs/OutputManaging.hpp"
#include "QRVNShowStage/OutputScene.hpp"

#include <QImage>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace QRVNLiveEngine {

class VideoFrameOutput;
class VideoSurface;
struct VideoFrame;

// Draws one network feed's scene off screen into pooled BGRA premultiplied buffers of the
// feed's size. Layer fractions are measured from the lower-left corner, y up, as on a
// display; dissolves are computed from the host times given to apply() and frame(). Corner
// pins are the display renderer's business and are left out here. The scene is handed over on
// the main thread; frame() may run on another thread (the feed's pacing thread), one at a time,
// and reads a surface's pictures through its frame reader, a player without a surface through
// the picture sample() last took on the main thread.
class FeedCompositor {
public:
    FeedCompositor(int width, int height, bool isTransparent);
    ~FeedCompositor();
    FeedCompositor(const FeedCompositor&) = delete;
    FeedCompositor& operator=(const FeedCompositor&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    bool isTransparent() const { return isTransparent_; }

    // Main thread. Takes over a new scene at host time `nowSeconds`: vanished layers with a
    // dissolve start leaving, new ones arrive. Holds the surfaces until the next apply.
    void apply(const QRVNShowStage::OutputScene& scene, const VideoPlayerMap& surfaces, double nowSeconds);
    // Main thread: takes the present picture of every shown player that has no surface.
    void sample();
    // The drawing thread: the scene as it looks at `nowSeconds`; null when no buffer could be had.
    std::shared_ptr<PixelBuffer> frame(double nowSeconds);
    // Main thread, with no frame under way: detaches every frame reader this compositor attached.
    void stop();

    const QRVNShowStage::OutputScene& scene() const { return scene_; }
    std::size_t leavingCount() const;
    std::size_t attachedOutputCount() const { return outputs_.size(); }
    // Stills scaled into their place so far; frames that change nothing scale none.
    std::uint64_t scaledStills() const { return scaledStillCount_.load(); }

    // Opacity at or below this draws nothing; at or above `opaqueOpacity` draws unchanged.
    static constexpr double invisibleOpacity = 0.001;
    static constexpr double opaqueOpacity = 0.999;

private:
    struct Leaving {
        QRVNShowStage::SceneLayer layer;
        double since = 0;
    };
    struct Output {
        std::shared_ptr<VideoFrameOutput> reader;
        std::weak_ptr<VideoSurface> surface;
    };

    // What one frame draws, copied out under the lock.
    struct Shown {
        QRVNShowStage::SceneColor background;
        std::vector<QRVNShowStage::SceneLayer> layers;
        std::map<QRVNSupport::UUID, double> arrived;
        std::vector<Leaving> leaving;
        std::map<QRVNSupport::UUID, std::shared_ptr<VideoFrameOutput>> readers;
        std::map<QRVNSupport::UUID, QImage> sampled;
    };

    // A still scaled into its place once, kept while the picture, its scaling and its place stay:
    // scaling a full-size picture for every frame costs more than the rest of the frame.
    struct ScaledStill {
        bool made = false;
        QRVNSupport::UUID stillID;
        QRectF placed; // the whole picture, feed pixels
        QRectF rect;   // the layer's rectangle, which clips it
        QPoint origin; // where `image` goes
        QImage image;  // the pixels that show; null when none do
    };

    std::set<QRVNSupport::UUID> wantedSurfaces() const;
    const ScaledStill& scaledStill(const QRVNShowStage::SceneLayer& layer, const QRVNShowStage::StillImage& still,
                                   const QRectF& placed, const QRectF& rect);
    void attachVideoOutputs();
    QImage videoFrame(const QRVNSupport::UUID& surfaceID, const Shown& shown);
    void draw(QPainter& painter, const QRVNShowStage::SceneLayer& layer, double opacity, const Shown& shown);

    int width_;
    int height_;
    bool isTransparent_;

    // Main thread.
    QRVNShowStage::OutputScene scene_;
    VideoPlayerMap surfaces_;
    std::map<QRVNSupport::UUID, Output> outputs_;

    // Shared with the drawing thread.
    mutable std::mutex lock_;
    std::map<QRVNSupport::UUID, double> arrived_;
    std::vector<Leaving> leaving_;
    std::map<QRVNSupport::UUID, std::shared_ptr<VideoFrameOutput>> readers_;
    std::map<QRVNSupport::UUID, QImage> sampled_;

    // The drawing thread.
    std::map<QRVNSupport::UUID, std::shared_ptr<const VideoFrame>> lastVideoFrames_;
    std::map<QRVNSupport::UUID, ScaledStill> scaledStills_; // by layer id
    std::atomic<std::uint64_t> scaledStillCount_ = 0;
    std::shared_ptr<PixelBufferPool> pool_;
};

} // namespace QRVNLiveEngine
