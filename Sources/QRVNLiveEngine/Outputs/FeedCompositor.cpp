/*
 * Turns a scene into finished pictures, with work split between two threads. On the main thread
 * apply() records arrivals and departures, then attaches frame readers and samples players without
 * a surface; the results are published under lock_. On the drawing thread frame() copies that
 * shared state into a Shown, releases the lock, and paints background, leaving layers and present
 * layers into a pooled buffer. The caches of video pictures and scaled stills belong to the
 * drawing thread alone and are pruned at the start of each frame.
 */
#include "QRVNLiveEngine/Outputs/FeedCompositor.hpp"

#include "QRVNLiveEngine/Media/VideoFrame.hpp"
#include "QRVNLiveEngine/Media/VideoSurface.hpp"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <set>

namespace QRVNLiveEngine {

using QRVNShowStage::OutputScene;
using QRVNShowStage::SceneColor;
using QRVNShowStage::SceneLayer;
using QRVNShowStage::SceneScaling;
using QRVNSupport::UUID;

namespace {

QColor qColor(const SceneColor& color) {
    return QColor::fromRgbF(float(color.red), float(color.green), float(color.blue), float(color.alpha));
}

const UUID* videoSurfaceID(const SceneLayer& layer) {
    return layer.content.ifVideo();
}

// Where a picture of `size` goes in the layer's rectangle under its scaling, centred.
QRectF placedRect(const QSize& size, const QRectF& rect, SceneScaling scaling) {
    // The divisions need a non-empty size; draw() returns on a null image before it gets here. For
    // a 1920×1080 picture in a 960×960 rectangle sx is 0.5 and sy about 0.889: fit gives 960×540,
    // fill about 1707×960, and other scalings stretch to the rectangle.
    const double sx = rect.width() / size.width();
    const double sy = rect.height() / size.height();
    double fx = sx;
    double fy = sy;
    if (scaling == SceneScaling::fit)
        fx = fy = std::min(sx, sy);
    else if (scaling == SceneScaling::fill)
        fx = fy = std::max(sx, sy);
    const double width = fx * size.width();
    const double height = fy * size.height();
    return QRectF(rect.center().x() - width / 2, rect.center().y() - height / 2, width, height);
}

} // namespace

FeedCompositor::FeedCompositor(int width, int height, bool isTransparent)
    : width_(width), height_(height), isTransparent_(isTransparent), scene_{UUID::random(), SceneColor::black, {}} {}

FeedCompositor::~FeedCompositor() {
    stop();
}

void FeedCompositor::apply(const OutputScene& scene, const VideoPlayerMap& surfaces, double nowSeconds) {
    std::set<UUID> present;
    for (const SceneLayer& layer : scene.layers)
        present.insert(layer.id());
    {
        std::lock_guard guard(lock_);
        for (const SceneLayer& layer : scene_.layers) {
            if (present.count(layer.id()))
                continue;
            // The layer is copied because scene_ is about to be replaced, and frame() still needs
            // its content and place to fade it out. Without a dissolve it vanishes at once.
            if (layer.dissolveSeconds > 0)
                leaving_.push_back(Leaving{layer, nowSeconds});
            // Forgetting the arrival makes a layer that returns later dissolve in afresh.
            arrived_.erase(layer.id());
        }
        // try_emplace leaves existing times alone, so a layer that stays across scenes doesn't
        // restart its dissolve.
        for (const SceneLayer& layer : scene.layers)
            arrived_.try_emplace(layer.id(), nowSeconds);
        scene_ = scene;
    }
    // This must precede the next two calls, which look players up in surfaces_.
    surfaces_ = surfaces;
    attachVideoOutputs();
    sample();
}

std::set<UUID> FeedCompositor::wantedSurfaces() const {
    std::set<UUID> wanted;
    for (const SceneLayer& layer : scene_.layers)
        if (const UUID* id = videoSurfaceID(layer))
            wanted.insert(*id);
    // Only leaving_ needs the lock here: scene_ is written on the main thread alone, but frame()
    // removes entries from leaving_. The mutex isn't recursive, so callers must not hold it
    // already.
    std::lock_guard guard(lock_);
    for (const Leaving& leaving : leaving_)
        if (const UUID* id = videoSurfaceID(leaving.layer))
            wanted.insert(*id);
    return wanted;
}

void FeedCompositor::attachVideoOutputs() {
    const std::set<UUID> wanted = wantedSurfaces();
    for (const UUID& id : wanted) {
        // A reader already attached is kept, so its layers go on receiving pictures across scene
        // changes.
        if (outputs_.count(id))
            continue;
        const auto player = surfaces_.find(id);
        if (player == surfaces_.end() || !player->second)
            continue;
        std::shared_ptr<VideoSurface> surface = player->second->videoSurface();
        if (!surface)
            continue; // a player without a surface is read through its current frame
        auto reader = std::make_shared<VideoFrameOutput>();
        surface->addFrameOutput(reader);
        outputs_.emplace(id, Output{std::move(reader), surface});
    }
    // Readers that neither a present nor a leaving layer wants are detached. This runs only from
    // apply(), so the reader of a layer that has finished leaving stays attached until the next
    // scene.
    for (auto it = outputs_.begin(); it != outputs_.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        if (auto surface = it->second.surface.lock())
            surface->removeFrameOutput(it->second.reader);
        it = outputs_.erase(it);
    }
    // The drawing thread gets its own map of shared readers, since outputs_ is used without a lock
    // on the main thread.
    std::map<UUID, std::shared_ptr<VideoFrameOutput>> readers;
    for (const auto& [id, output] : outputs_)
        readers.emplace(id, output.reader);
    std::lock_guard guard(lock_);
    readers_ = std::move(readers);
}

void FeedCompositor::sample() {
    std::map<UUID, QImage> sampled;
    // Pictures are gathered before lock_ is taken, both because wantedSurfaces() locks it and so
    // that frame() isn't held up by the players.
    for (const UUID& id : wantedSurfaces()) {
        const auto player = surfaces_.find(id);
        if (player != surfaces_.end() && player->second && !player->second->videoSurface())
            sampled.emplace(id, player->second->currentFrame());
    }
    std::lock_guard guard(lock_);
    sampled_ = std::move(sampled);
}

// Calling this twice does no harm, as outputs_ is empty the second time; the destructor relies on
// that. The scene itself is kept, so a later apply() attaches readers again.
void FeedCompositor::stop() {
    for (const auto& [id, output] : outputs_)
        if (auto surface = output.surface.lock())
            surface->removeFrameOutput(output.reader);
    outputs_.clear();
    std::lock_guard guard(lock_);
    readers_.clear();
    sampled_.clear();
}

std::size_t FeedCompositor::leavingCount() const {
    std::lock_guard guard(lock_);
    return leaving_.size();
}

QImage FeedCompositor::videoFrame(const UUID& surfaceID, const Shown& shown) {
    const auto reader = shown.readers.find(surfaceID);
    // No reader means the player had no surface when readers were attached, so the sampled picture
    // is used, or none at all.
    if (reader == shown.readers.end()) {
        const auto sampled = shown.sampled.find(surfaceID);
        return sampled == shown.sampled.end() ? QImage() : sampled->second;
    }
    bool isNew = false;
    auto picture = reader->second->copyFrame(&isNew);
    // Without a new picture the previous one stays, so a video that delivers more slowly than the
    // feed draws doesn't flicker to nothing.
    if (picture && isNew)
        lastVideoFrames_[surfaceID] = std::move(picture);
    const auto last = lastVideoFrames_.find(surfaceID);
    if (last == lastVideoFrames_.end() || !last->second)
        return {};
    const VideoFrame& frame = *last->second;
    // A view of the decoded pixels, alive in lastVideoFrames_ while this frame is drawn.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.bytesPerRow, QImage::Format_ARGB32_Premultiplied);
}

std::shared_ptr<PixelBuffer> FeedCompositor::frame(double nowSeconds) {
    // Everything is copied in one locked step, so the frame shows a single consistent scene even
    // if apply() runs during drawing.
    const Shown shown = [&] {
        std::lock_guard guard(lock_);
        // Finished departures go before the copy is made, which also keeps the fade factor below
        // from reaching zero or turning negative.
        std::erase_if(leaving_, [&](const Leaving& leaving) {
            return nowSeconds - leaving.since >= leaving.layer.dissolveSeconds;
        });
        return Shown{scene_.background, scene_.layers, arrived_, leaving_, readers_, sampled_};
    }();
    std::erase_if(lastVideoFrames_, [&](const auto& entry) { return !shown.readers.count(entry.first); });
    // A scaled still lives as long as its layer is present or leaving, so a fade-out can still
    // reuse it.
    std::erase_if(scaledStills_, [&](const auto& entry) {
        const auto same = [&](const SceneLayer& layer) { return layer.id() == entry.first; };
        return std::none_of(shown.layers.begin(), shown.layers.end(), same) &&
               std::none_of(shown.leaving.begin(), shown.leaving.end(),
                            [&](const Leaving& leaving) { return same(leaving.layer); });
    });

    // The pool is made on first use. Sides outside its range yield none, and each call then
    // returns null.
    if (!pool_)
        pool_ = PixelBufferPool::make(width_, height_);
    if (!pool_)
        return nullptr;
    std::shared_ptr<PixelBuffer> buffer = pool_->take();
    if (!buffer)
        return nullptr;
    QImage target = PixelBuffer::image(buffer);
    if (target.isNull())
        return nullptr;

    QPainter painter(&target);
    // Source mode replaces colour and alpha outright. A recycled buffer still holds an earlier
    // picture, and a transparent fill in SourceOver mode would leave it visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, width_, height_),
                     isTransparent_ ? QColor(Qt::transparent) : qColor(shown.background));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    // Departing layers go below every present one.
    for (const Leaving& leaving : shown.leaving)
        draw(painter, leaving.layer,
             leaving.layer.opacity * (1 - (nowSeconds - leaving.since) / leaving.layer.dissolveSeconds),
             shown);
    for (const SceneLayer& layer : shown.layers) {
        // A layer of opacity 0.8 with a 2 s dissolve, drawn 0.5 s after arrival, gets 0.8 × 0.25 =
        // 0.2. When leaving, the same layer at the same point gets 0.8 × 0.75 = 0.6.
        double opacity = layer.opacity;
        const auto arrival = shown.arrived.find(layer.id());
        if (layer.dissolveSeconds > 0 && arrival != shown.arrived.end())
            opacity *= std::clamp((nowSeconds - arrival->second) / layer.dissolveSeconds, 0.0, 1.0);
        draw(painter, layer, opacity, shown);
    }
    painter.end();
    return buffer;
}

void FeedCompositor::draw(QPainter& painter, const SceneLayer& layer, double opacity, const Shown& shown) {
    // The negated test also drops a NaN opacity.
    if (!(opacity > invisibleOpacity))
        return;
    const QRVNShowStage::SceneRect& frame = layer.frame;
    // Fractions become feed pixels: with 1080 rows, y = 0.25 and height = 0.5 give top = 1080 -
    // 0.75 × 1080 = 270.
    const double x = frame.x * width_;
    const double width = frame.width * width_;
    const double height = frame.height * height_;
    // Scene fractions grow upward from the lower edge; the picture's rows run downward.
    const double top = height_ - (frame.y + frame.height) * height_;
    if (!std::isfinite(x) || !std::isfinite(top) || !(width >= 1) || !(height >= 1) || !std::isfinite(width) ||
        !std::isfinite(height))
        return;
    const QRectF rect(x, top, width, height);

    QImage image;
    const SceneColor* color = layer.content.ifColor();
    const QRVNShowStage::StillImage* still = nullptr;
    if (const UUID* surfaceID = layer.content.ifVideo()) {
        image = videoFrame(*surfaceID, shown);
    } else if (const auto* ref = layer.content.ifStill()) {
        if (*ref) {
            still = ref->get();
            image = still->image();
        }
    }
    // Covers a missing still, a video with no picture yet and content of another kind; a colour
    // needs no image.
    if (!color && image.isNull())
        return;
    const bool turned = layer.rotationDegrees != 0 && std::isfinite(layer.rotationDegrees);

    // save() and restore() confine opacity, rotation, clip and the antialiasing hint to this
    // layer.
    painter.save();
    painter.setOpacity(opacity >= opaqueOpacity ? 1.0 : opacity);
    if (layer.rotationDegrees != 0 && std::isfinite(layer.rotationDegrees)) {
        // Counter-clockwise as seen, about the centre of the layer's rectangle.
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(rect.center());
        // QPainter turns clockwise for positive angles, hence the minus sign.
        painter.rotate(-layer.rotationDegrees);
        painter.translate(-rect.center());
    }
    if (color) {
        painter.fillRect(rect, qColor(*color));
    } else {
        const QRectF placed = placedRect(image.size(), rect, layer.scaling);
        // The cached copy is cut to upright feed pixels, so a turned still is drawn from the full
        // picture instead. Opacity is applied by the painter and not baked in, so a dissolve
        // reuses the same copy.
        if (still && !turned) {
            const ScaledStill& scaled = scaledStill(layer, *still, placed, rect);
            if (!scaled.image.isNull())
                painter.drawImage(scaled.origin, scaled.image);
        } else {
            // The clip follows any rotation set above, and it trims what fill scaling pushes past
            // the layer's rectangle.
            painter.setClipRect(rect, Qt::IntersectClip);
            painter.drawImage(placed, image);
        }
    }
    painter.restore();
}

const FeedCompositor::ScaledStill& FeedCompositor::scaledStill(const SceneLayer& layer,
                                                               const QRVNShowStage::StillImage& still,
                                                               const QRectF& placed, const QRectF& rect) {
    ScaledStill& kept = scaledStills_[layer.id()];
    // `made` tells a real entry from the blank one that the map lookup creates. A scaling change
    // that matters shows up as a different `placed`.
    if (kept.stillID == still.id() && kept.placed == placed && kept.rect == rect && kept.made)
        return kept;
    ++scaledStillCount_;
    // The pixels the picture can touch, whole device pixels, within the frame.
    const QRect touched = (placed & rect).toAlignedRect() & QRect(0, 0, width_, height_);
    // The entry is stored before the empty check, so a still that lies wholly off the feed is
    // remembered as a null image and not worked out again each frame.
    kept = ScaledStill{true, still.id(), placed, rect, touched.topLeft(), QImage()};
    if (touched.isEmpty())
        return kept;
    QImage scaled(touched.size(), QImage::Format_ARGB32_Premultiplied);
    scaled.fill(Qt::transparent);
    QPainter painter(&scaled);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Shifting the origin lets the small image be painted in feed coordinates. The clip must come
    // after it, because it is read through the current transform.
    painter.translate(-touched.topLeft());
    painter.setClipRect(rect);
    painter.drawImage(placed, still.image());
    painter.end();
    kept.image = std::move(scaled);
    return kept;
}

} // namespace QRVNLiveEngine
