#include "QRVNShowStage/SceneRenderer.hpp"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <set>

namespace QRVNShowStage {

using QRVNSupport::MonotonicTime;

namespace {

QColor qColor(const SceneColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// True when the painter's world coordinates are all that lies between a drawing and the device's
// pixels (no window, viewport or device pixel ratio), so device rows can be worked out here.
bool worldIsDevice(const QPainter& painter) {
    const QTransform world = painter.worldTransform();
    return painter.combinedTransform() == world && painter.deviceTransform() == world;
}

// Draws an image into `rect` by the scaling rule: fit keeps all of it with empty bands, fill
// covers the rectangle and cuts the overflow, stretch takes the rectangle's own shape.
void drawScaled(QPainter& painter, const QImage& image, const QRectF& rect, SceneScaling scaling) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return;
    const double imageWidth = image.width();
    const double imageHeight = image.height();
    QRectF destination = rect;
    if (scaling != SceneScaling::stretch) {
        const double sx = rect.width() / imageWidth;
        const double sy = rect.height() / imageHeight;
        const double scale = scaling == SceneScaling::fit ? std::min(sx, sy) : std::max(sx, sy);
        const QSizeF size(imageWidth * scale, imageHeight * scale);
        destination = QRectF(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2,
                             size.width(), size.height());
    }
    if (scaling == SceneScaling::fill) {
        painter.save();
        painter.setClipRect(rect, Qt::IntersectClip);
        painter.drawImage(destination, image);
        painter.restore();
    } else {
        painter.drawImage(destination, image);
    }
}

double progress(const MonotonicTime& start, double seconds, MonotonicTime now) {
    if (seconds <= 0)
        return 1;
    const double elapsed = QRVNSupport::seconds(now - start);
    return std::clamp(elapsed / seconds, 0.0, 1.0);
}

} // namespace

SceneRenderer::SceneRenderer(const QRVNSupport::MonotonicClock& clock) : clock_(clock) {}

void SceneRenderer::apply(const OutputScene& scene, const SurfaceMap& surfaces) {
    const MonotonicTime now = clock_.now();
    dropFinishedFades(now);
    background_ = scene.background;

    std::set<UUID> ids;
    for (const SceneLayer& layer : scene.layers)
        ids.insert(layer.id());

    for (auto it = managed_.begin(); it != managed_.end();) {
        if (ids.count(it->first)) {
            ++it;
            continue;
        }
        const auto description = lastDescriptions_.find(it->first);
        remove(it->second, description == lastDescriptions_.end() ? 0 : description->second.dissolveSeconds);
        stillIdentities_.erase(it->first);
        lastDescriptions_.erase(it->first);
        it = managed_.erase(it);
    }

    for (std::size_t index = 0; index < scene.layers.size(); ++index) {
        const SceneLayer& layer = scene.layers[index];
        std::shared_ptr<Sublayer>& slot = managed_[layer.id()];
        const bool made = !slot;
        if (made) {
            slot = makeLayer(layer, surfaces);
            tree_.push_back(slot);
            if (layer.dissolveSeconds > 0)
                slot->fadeIn = Fade{now, layer.dissolveSeconds, 0, layer.opacity};
        }
        Sublayer& sublayer = *slot;
        sublayer.zPosition = static_cast<double>(index);
        sublayer.opacity = layer.opacity;
        sublayer.placedAs = layer;
        update(sublayer, layer, surfaces);
        lastDescriptions_.insert_or_assign(layer.id(), layer);
    }
    currentScene_ = scene;
}

std::shared_ptr<SceneRenderer::Sublayer> SceneRenderer::makeLayer(const SceneLayer& layer,
                                                                  const SurfaceMap& surfaces) {
    auto sublayer = std::make_shared<Sublayer>();
    sublayer->serial = ++nextSerial_;
    if (const UUID* surfaceID = layer.content.ifVideo()) {
        sublayer->isVideo = true;
        const auto found = surfaces.find(*surfaceID);
        if (found != surfaces.end())
            sublayer->player = found->second;
    }
    return sublayer;
}

void SceneRenderer::update(Sublayer& sublayer, const SceneLayer& layer, const SurfaceMap& surfaces) {
    if (const SceneColor* color = layer.content.ifColor()) {
        sublayer.background = *color;
    } else if (const UUID* surfaceID = layer.content.ifVideo()) {
        // A sublayer made for other content never shows video: its kind is fixed.
        if (!sublayer.isVideo)
            return;
        const auto found = surfaces.find(*surfaceID);
        sublayer.player = found == surfaces.end() ? nullptr : found->second;
        sublayer.videoGravity = layer.scaling;
    } else if (const StillImageRef* still = layer.content.ifStill()) {
        if (*still) {
            const auto known = stillIdentities_.find(layer.id());
            // Pictures are compared by id only, so a repeated picture is not uploaded again.
            if (known == stillIdentities_.end() || known->second != (*still)->id()) {
                sublayer.contents = (*still)->image();
                stillIdentities_.insert_or_assign(layer.id(), (*still)->id());
            }
        }
        sublayer.contentsGravity = layer.scaling;
    }
}

void SceneRenderer::remove(const std::shared_ptr<Sublayer>& sublayer, double dissolveSeconds) {
    if (dissolveSeconds <= 0) {
        tree_.erase(std::remove(tree_.begin(), tree_.end(), sublayer), tree_.end());
        return;
    }
    // From the opacity last set, not the value on screen in the middle of a fade-in; the fade-out
    // overrides a fade-in still under way.
    sublayer->fadeOut = Fade{clock_.now(), dissolveSeconds, sublayer->opacity, 0};
}

void SceneRenderer::dropFinishedFades(MonotonicTime now) {
    tree_.erase(std::remove_if(tree_.begin(), tree_.end(),
                               [&](const std::shared_ptr<Sublayer>& sublayer) {
                                   return sublayer->fadeOut &&
                                          progress(sublayer->fadeOut->start, sublayer->fadeOut->seconds, now) >= 1;
                               }),
                tree_.end());
    for (const auto& sublayer : tree_) {
        if (sublayer->fadeIn && progress(sublayer->fadeIn->start, sublayer->fadeIn->seconds, now) >= 1)
            sublayer->fadeIn.reset();
    }
}

double SceneRenderer::presentedOpacity(const Sublayer& sublayer, MonotonicTime now) const {
    if (const auto& fade = sublayer.fadeOut) {
        const double t = progress(fade->start, fade->seconds, now);
        return fade->from + (fade->to - fade->from) * t;
    }
    if (const auto& fade = sublayer.fadeIn) {
        const double t = progress(fade->start, fade->seconds, now);
        if (t < 1)
            return fade->from + (fade->to - fade->from) * t;
    }
    return sublayer.opacity;
}

void SceneRenderer::render(QPainter& painter, const QRectF& target) {
    const MonotonicTime now = clock_.now();
    dropFinishedFades(now);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(target, Qt::IntersectClip);

    std::vector<std::shared_ptr<Sublayer>> ordered = tree_;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition < b->zPosition; });
    std::vector<double> opacities(ordered.size());
    for (std::size_t index = 0; index < ordered.size(); ++index)
        opacities[index] = presentedOpacity(*ordered[index], now);

    // An opaque picture over the whole target hides the background and every layer under it.
    std::size_t first = 0;
    bool covered = false;
    const QTransform toDevice = painter.combinedTransform();
    const QRectF deviceTarget = toDevice.mapRect(target);
    if (painter.opacity() >= 1 && worldIsDevice(painter) &&
        toDevice.type() <= QTransform::TxTranslate && QRectF(deviceTarget.toRect()) == deviceTarget) {
        for (std::size_t index = ordered.size(); index-- > 0 && !covered;) {
            if (opacities[index] < 1)
                continue;
            const Prepared* prepared = prepare(painter, *ordered[index], target);
            if (prepared && prepared->coversTarget(deviceTarget.toRect())) {
                first = index;
                covered = true;
            }
        }
    }
    if (!covered) {
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(target, qColor(background_));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (std::size_t index = first; index < ordered.size(); ++index) {
        if (opacities[index] > 0)
            paintSublayer(painter, *ordered[index], target, opacities[index]);
    }
    painter.restore();
}

QImage SceneRenderer::renderImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    render(painter, QRectF(0, 0, size.width(), size.height()));
    painter.end();
    return image;
}

namespace {

// Content is drawn upright in a y-down rectangle about the layer's centre; the layer's own
// transform works in y-up coordinates, and the root flips y-up into the painter's y-down.
QTransform layerToTarget(const SceneRenderer::Placement& placement, const QRectF& target) {
    const QTransform upright = QTransform::fromScale(1, -1);
    const QTransform toRoot = QTransform::fromTranslate(placement.position.x(), placement.position.y());
    const QTransform toTarget(1, 0, 0, -1, target.left(), target.top() + target.height());
    return upright * placement.transform * toRoot * toTarget;
}

// The smallest rectangle that holds every pixel of `image` that is not fully transparent.
QRect shownPixels(const QImage& image) {
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int x = 0;
        while (x < image.width() && qAlpha(row[x]) == 0)
            ++x;
        if (x == image.width())
            continue;
        int end = image.width() - 1;
        while (qAlpha(row[end]) == 0)
            --end;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, x);
        right = std::max(right, end);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// Qt 6 spreads a blend of more than 95 spans over its thread pool and waits for the helpers,
// which costs more processor time than it saves and stalls the frame on wake-ups. Drawing in
// bands of whole device rows, each clipped to its band, keeps every blend on this thread and
// changes no pixel. Only for translated drawings: a clip changes how Qt antialiases turned edges.
template <typename Draw>
void inBands(QPainter& painter, const QRectF& deviceArea, Draw&& draw) {
    const QRect area = deviceArea.toAlignedRect();
    const QTransform world = painter.worldTransform();
    constexpr int rows = 64;
    if (area.height() <= rows || !worldIsDevice(painter) || world.type() > QTransform::TxTranslate) {
        draw();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        painter.resetTransform();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)),
                            Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw();
        painter.restore();
    }
}

bool isOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; }))
            return false;
    }
    return true;
}

} // namespace

bool SceneRenderer::Prepared::coversTarget(const QRect& deviceTarget) const {
    return !opaque.isNull() && QRect(origin, opaque.size()).contains(deviceTarget);
}

const SceneRenderer::Prepared* SceneRenderer::prepare(QPainter& painter, Sublayer& sublayer, const QRectF& target) {
    if (sublayer.isVideo || sublayer.contents.isNull() || !sublayer.placedAs || !worldIsDevice(painter))
        return nullptr;
    const Placement placement = place(*sublayer.placedAs, target.size());
    const double width = placement.bounds.width();
    const double height = placement.bounds.height();
    if (!(width > 0) || !(height > 0) || !placement.transform.isIdentity())
        return nullptr;
    const QTransform toDevice = layerToTarget(placement, target) * painter.combinedTransform();
    if (toDevice.type() > QTransform::TxTranslate)
        return nullptr;
    const QRectF rect(-width / 2, -height / 2, width, height);
    const QRectF deviceRect = toDevice.mapRect(rect);
    const qint64 sourceKey = sublayer.contents.cacheKey();
    if (const auto& kept = sublayer.prepared; kept && kept->sourceKey == sourceKey &&
                                              kept->scaling == sublayer.contentsGravity &&
                                              kept->deviceRect == deviceRect)
        return &*kept;

    ++preparedPictures_;
    Prepared prepared;
    prepared.sourceKey = sourceKey;
    prepared.scaling = sublayer.contentsGravity;
    prepared.deviceRect = deviceRect;
    // Nothing is drawn outside the layer's rectangle, so its aligned bounds hold the picture.
    const QRect box = deviceRect.toAlignedRect();
    QImage canvas(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (box.isEmpty() || canvas.isNull()) {
        sublayer.prepared = std::move(prepared);
        return &*sublayer.prepared;
    }
    canvas.fill(Qt::transparent);
    {
        QPainter canvasPainter(&canvas);
        canvasPainter.setRenderHints(painter.renderHints());
        canvasPainter.setTransform(toDevice * QTransform::fromTranslate(-box.left(), -box.top()));
        drawScaled(canvasPainter, sublayer.contents, rect, sublayer.contentsGravity);
    }
    const QRect shown = shownPixels(canvas);
    if (!shown.isEmpty()) {
        prepared.image = shown == canvas.rect() ? canvas : canvas.copy(shown);
        prepared.origin = box.topLeft() + shown.topLeft();
        if (isOpaque(prepared.image)) {
            // Premultiplied opaque pixels are valid RGB32 ones; the view keeps its own reference.
            auto* owner = new QImage(prepared.image);
            prepared.opaque = QImage(owner->constBits(), owner->width(), owner->height(), owner->bytesPerLine(),
                                     QImage::Format_RGB32, [](void* info) { delete static_cast<QImage*>(info); },
                                     owner);
        }
    }
    sublayer.prepared = std::move(prepared);
    return &*sublayer.prepared;
}

void SceneRenderer::paintSublayer(QPainter& painter, Sublayer& sublayer, const QRectF& target, double opacity) {
    if (!sublayer.placedAs)
        return;
    const Placement placement = place(*sublayer.placedAs, target.size());
    const double width = placement.bounds.width();
    const double height = placement.bounds.height();
    if (!(width > 0) || !(height > 0))
        return;

    const QTransform local = layerToTarget(placement, target);
    const QRectF rect(-width / 2, -height / 2, width, height);
    const QImage picture = sublayer.isVideo ? (sublayer.player ? sublayer.player->currentFrame() : QImage())
                                            : sublayer.contents;
    const SceneScaling scaling = sublayer.isVideo ? sublayer.videoGravity : sublayer.contentsGravity;
    const auto draw = [&](QPainter& into) {
        if (sublayer.background)
            into.fillRect(rect, qColor(*sublayer.background));
        drawScaled(into, picture, rect, scaling);
    };

    if (opacity < 1 && sublayer.background && !picture.isNull()) {
        // A colour under a picture fades as one layer, not as two see-through sheets.
        const QSize size(static_cast<int>(std::ceil(target.width())), static_cast<int>(std::ceil(target.height())));
        if (groupScratch_.size() != size)
            groupScratch_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        groupScratch_.fill(Qt::transparent);
        QPainter groupPainter(&groupScratch_);
        groupPainter.setRenderHints(painter.renderHints());
        groupPainter.setTransform(local * QTransform::fromTranslate(-target.left(), -target.top()));
        inBands(groupPainter, groupPainter.transform().mapRect(rect), [&] { draw(groupPainter); });
        groupPainter.end();
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        inBands(painter, painter.combinedTransform().mapRect(QRectF(target.topLeft(), QSizeF(size))),
                [&] { painter.drawImage(target.topLeft(), groupScratch_); });
        painter.restore();
        return;
    }

    const Prepared* prepared = sublayer.isVideo ? nullptr : prepare(painter, sublayer, target);
    painter.save();
    painter.setTransform(local, true);
    painter.setOpacity(painter.opacity() * opacity);
    const QRectF deviceRect = painter.combinedTransform().mapRect(rect);
    if (prepared) {
        if (sublayer.background)
            inBands(painter, deviceRect, [&] { painter.fillRect(rect, qColor(*sublayer.background)); });
        if (!prepared->image.isNull()) {
            painter.resetTransform();
            if (painter.opacity() >= 1 && !prepared->opaque.isNull()) {
                painter.drawImage(prepared->origin, prepared->opaque); // a copy: Qt keeps it on this thread
            } else {
                inBands(painter, QRectF(prepared->origin, prepared->image.size()),
                        [&] { painter.drawImage(prepared->origin, prepared->image); });
            }
        }
    } else {
        inBands(painter, deviceRect, [&] { draw(painter); });
    }
    painter.restore();
}

bool SceneRenderer::isAnimating() {
    dropFinishedFades(clock_.now());
    return std::any_of(tree_.begin(), tree_.end(),
                       [](const auto& sublayer) { return sublayer->fadeIn || sublayer->fadeOut; });
}

std::optional<SceneRenderer::LayerState> SceneRenderer::managedLayer(const UUID& layerID) const {
    const auto found = managed_.find(layerID);
    if (found == managed_.end())
        return std::nullopt;
    const Sublayer& sublayer = *found->second;
    LayerState state;
    state.isVideo = sublayer.isVideo;
    state.opacity = sublayer.opacity;
    state.zPosition = sublayer.zPosition;
    state.background = sublayer.background;
    const auto still = stillIdentities_.find(layerID);
    if (still != stillIdentities_.end())
        state.stillID = still->second;
    state.serial = sublayer.serial;
    return state;
}

bool SceneRenderer::isReadyForDisplay(const UUID& layerID) const {
    const auto found = managed_.find(layerID);
    if (found == managed_.end() || !found->second->isVideo || !found->second->player)
        return false;
    return !found->second->player->currentFrame().isNull();
}

std::size_t SceneRenderer::sublayerCount() {
    dropFinishedFades(clock_.now());
    return tree_.size();
}

SceneRenderer::Placement SceneRenderer::place(const SceneLayer& layer, const QSizeF& rootSize) {
    const double rootWidth = rootSize.width();
    const double rootHeight = rootSize.height();
    const SceneRect& frame = layer.frame;
    const QRectF rect(frame.x * rootWidth, frame.y * rootHeight, frame.width * rootWidth, frame.height * rootHeight);

    Placement placement;
    placement.bounds = rect.size();
    placement.position = QPointF(rect.x() + rect.width() / 2, rect.y() + rect.height() / 2);
    QTransform rotation;
    if (layer.rotationDegrees != 0)
        rotation.rotate(layer.rotationDegrees);
    if (layer.cornerPin && *layer.cornerPin != SceneCornerPin::identity && rect.width() > 0 && rect.height() > 0)
        placement.transform = pinTransform(*layer.cornerPin, rect.width(), rect.height()) * rotation;
    else
        placement.transform = rotation;
    return placement;
}

QTransform SceneRenderer::pinTransform(const SceneCornerPin& pin, double width, double height) {
    if (!(width > 0) || !(height > 0))
        return QTransform();
    const ScenePoint& p0 = pin.topLeft;
    const ScenePoint& p1 = pin.topRight;
    const ScenePoint& p2 = pin.bottomLeft;
    const ScenePoint& p3 = pin.bottomRight;
    const ScenePoint d1{p1.x - p3.x, p1.y - p3.y};
    const ScenePoint d2{p2.x - p3.x, p2.y - p3.y};
    const double det = d1.x * d2.y - d2.x * d1.y;
    if (std::abs(det) <= 1e-12)
        return QTransform(); // degenerate pin: no distortion at all
    const ScenePoint s{p0.x - p1.x - p2.x + p3.x, p0.y - p1.y - p2.y + p3.y};
    const double g = (s.x * d2.y - s.y * d2.x) / det;
    const double k = (d1.x * s.y - d1.y * s.x) / det;
    const double a = p1.x - p0.x + g * p1.x;
    const double d = p1.y - p0.y + g * p1.y;
    const double b = p2.x - p0.x + k * p2.x;
    const double e = p2.y - p0.y + k * p2.y;
    // Unit square to the pin's quadrilateral, in row-vector form.
    const QTransform unitToPin(a, d, g, b, e, k, p0.x, p0.y, 1);
    const QTransform toUnit = QTransform::fromTranslate(width / 2, height / 2) * QTransform::fromScale(1 / width, 1 / height);
    const QTransform fromUnit = QTransform::fromScale(width, height) * QTransform::fromTranslate(-width / 2, -height / 2);
    return toUnit * unitToPin * fromUnit;
}

} // namespace QRVNShowStage
