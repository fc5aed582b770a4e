/*
 * Keeps a tree of sublayers in step with successive scenes and samples it into a frame at one
 * moment of the clock. apply() matches layers by id: it changes kept ones in place, makes new ones
 * and passes dropped ones to remove(). A dropped layer that still fades stays in tree_ while
 * managed_ forgets it, and frame() reads tree_, so it is painted until its fade ends. No timer
 * runs: opacities are worked out from the clock on demand, and finished fades go at the next
 * apply(), frame() or sublayerCount().
 */
#include "QRVNShowStage/SceneRenderer.hpp"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <set>

namespace QRVNShowStage {

using QRVNSupport::MonotonicTime;

namespace {

// The part of a fade that has passed, from 0 to 1: 0.5 s into a 2 s fade gives 0.25. A length of
// zero or less counts as finished, which also keeps it out of the division.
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
        // The new scene no longer holds this layer, so the length of its fade-out comes from the
        // last description that did. It has to be read before that entry is erased below.
        remove(it->second, description == lastDescriptions_.end() ? 0 : description->second.dissolveSeconds);
        // If the id comes back, it gets a new, empty sublayer. A picture id remembered from the
        // old one would make update() skip the picture, and nothing would show.
        stillIdentities_.erase(it->first);
        lastDescriptions_.erase(it->first);
        it = managed_.erase(it);
    }

    for (std::size_t index = 0; index < scene.layers.size(); ++index) {
        const SceneLayer& layer = scene.layers[index];
        // operator[] puts a null pointer in for an unknown id, and that null marks the layer as
        // new. An id that returns while its old sublayer still fades out gets a second one beside
        // it.
        std::shared_ptr<Sublayer>& slot = managed_[layer.id()];
        const bool made = !slot;
        if (made) {
            slot = makeLayer(layer, surfaces);
            tree_.push_back(slot);
            if (layer.dissolveSeconds > 0)
                slot->fadeIn = Fade{now, layer.dissolveSeconds, 0, layer.opacity};
        }
        Sublayer& sublayer = *slot;
        // Leaving sublayers aren't renumbered: they keep the index they had in their last scene,
        // so they can tie with a layer of the new one.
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
    // Serials start at 1 and aren't reused, so what a painter keeps under a serial can't be taken
    // for the picture of a later sublayer with the same layer id.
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
        // Looked up again for every scene, so a changed source takes over in the same sublayer. A
        // source missing from the map leaves no player, and frame() then passes on a null picture.
        sublayer.player = found == surfaces.end() ? nullptr : found->second;
        sublayer.videoGravity = layer.scaling;
    } else if (const StillImageRef* still = layer.content.ifStill()) {
        // A null still keeps the picture already in the sublayer; only the scaling below changes.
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
        // `sublayer` must not refer to an element of tree_ itself, because std::remove moves the
        // elements while it compares them with it. apply() passes the pointer held in managed_.
        tree_.erase(std::remove(tree_.begin(), tree_.end(), sublayer), tree_.end());
        return;
    }
    // From the opacity last set, not the value on screen in the middle of a fade-in; the fade-out
    // overrides a fade-in still under way.
    sublayer->fadeOut = Fade{clock_.now(), dissolveSeconds, sublayer->opacity, 0};
}

// A finished fade-out takes its sublayer out of the tree, while a finished fade-in is only cleared
// and its sublayer stays. Clearing it matters: frame() reports a dissolve for as long as any fade
// is set.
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
        // Linear between the two ends: from 0.8 to 0 over 2 s, 0.5 s in, gives 0.8 - 0.8 × 0.25 =
        // 0.6.
        return fade->from + (fade->to - fade->from) * t;
    }
    if (const auto& fade = sublayer.fadeIn) {
        const double t = progress(fade->start, fade->seconds, now);
        if (t < 1)
            return fade->from + (fade->to - fade->from) * t;
    }
    return sublayer.opacity;
}

SceneFrame SceneRenderer::frame() {
    const MonotonicTime now = clock_.now();
    dropFinishedFades(now);
    // A copy of the pointers is sorted, not tree_, whose order of adding has to last for the ties
    // of later frames.
    std::vector<std::shared_ptr<Sublayer>> ordered = tree_;
    // Stable, so that on a tie the sublayer added first lies below: when one layer replaces
    // another at index 0, the new one fades in over the leaving one.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a->zPosition < b->zPosition; });
    SceneFrame frame;
    frame.background = background_;
    frame.layers.reserve(ordered.size());
    for (const auto& sublayer : ordered) {
        if (!sublayer->placedAs)
            continue;
        // Values are copied in, so later changes to the sublayer don't reach a frame already
        // handed out. A QImage copy shares its pixels and costs little.
        frame.layers.push_back(SceneFrame::Layer{
            sublayer->serial, *sublayer->placedAs, presentedOpacity(*sublayer, now), sublayer->background,
            sublayer->isVideo ? (sublayer->player ? sublayer->player->currentFrame() : QImage()) : sublayer->contents,
            sublayer->isVideo ? sublayer->videoGravity : sublayer->contentsGravity, sublayer->isVideo});
    }
    // Finished fades were dropped above for the same `now`, so any fade left is still under way.
    // The first frame without one shows the final opacities.
    frame.dissolving = std::any_of(tree_.begin(), tree_.end(),
                                   [](const auto& sublayer) { return sublayer->fadeIn || sublayer->fadeOut; });
    return frame;
}

void SceneRenderer::render(QPainter& painter, const QRectF& target) {
    painter_.paint(painter, frame(), target);
}

QImage SceneRenderer::renderImage(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and the layers are blended over what is there.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    render(painter, QRectF(0, 0, size.width(), size.height()));
    // Ended by hand, since the destructor would run only after the return value is made.
    painter.end();
    return image;
}

// Finds only layers of the current scene, not leaving ones. The opacity is the one the scene set,
// not the value in the middle of a fade.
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

// Scales the fractions to the root and takes the centre. In a 1920 × 1080 root, a layer at x 0.5,
// y 0 with width and height 0.5 is 960 × 540 and centred at (1440, 270).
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
    // QTransform maps row vectors, so the left factor acts first: the pin distorts the upright
    // layer, then the result turns.
    if (layer.cornerPin && *layer.cornerPin != SceneCornerPin::identity && rect.width() > 0 && rect.height() > 0)
        placement.transform = pinTransform(*layer.cornerPin, rect.width(), rect.height()) * rotation;
    else
        placement.transform = rotation;
    return placement;
}

QTransform SceneRenderer::pinTransform(const SceneCornerPin& pin, double width, double height) {
    // Written as a negated comparison so that NaN is refused too; both sizes are divisors below.
    if (!(width > 0) || !(height > 0))
        return QTransform();
    const ScenePoint& p0 = pin.topLeft;
    const ScenePoint& p1 = pin.topRight;
    const ScenePoint& p2 = pin.bottomLeft;
    const ScenePoint& p3 = pin.bottomRight;
    const ScenePoint d1{p1.x - p3.x, p1.y - p3.y};
    const ScenePoint d2{p2.x - p3.x, p2.y - p3.y};
    // Zero when p1, p2 and p3 lie on one line; g and k divide by it.
    const double det = d1.x * d2.y - d2.x * d1.y;
    if (std::abs(det) <= 1e-12)
        return QTransform(); // degenerate pin: no distortion at all
    // Zero for a parallelogram, where g and k vanish and the map is affine. With p0 (0, 0), p1 (1,
    // 0), p2 (0, 1) and p3 (2, 2), s is (1, 1), det is -3, g and k are -1/3, and a and e are 2/3;
    // the unit corner (1, 1) then maps to (2/3) / (1/3) = 2 on both axes, which is p3.
    const ScenePoint s{p0.x - p1.x - p2.x + p3.x, p0.y - p1.y - p2.y + p3.y};
    const double g = (s.x * d2.y - s.y * d2.x) / det;
    const double k = (d1.x * s.y - d1.y * s.x) / det;
    const double a = p1.x - p0.x + g * p1.x;
    const double d = p1.y - p0.y + g * p1.y;
    const double b = p2.x - p0.x + k * p2.x;
    const double e = p2.y - p0.y + k * p2.y;
    // Unit square to the pin's quadrilateral, in row-vector form.
    const QTransform unitToPin(a, d, g, b, e, k, p0.x, p0.y, 1);
    // Centred coordinates run from -width / 2 to width / 2. Shifting comes before scaling here and
    // after it in fromUnit: for a width of 200, x = -100 becomes 0 and x = 100 becomes 1.
    const QTransform toUnit = QTransform::fromTranslate(width / 2, height / 2) * QTransform::fromScale(1 / width, 1 / height);
    const QTransform fromUnit = QTransform::fromScale(width, height) * QTransform::fromTranslate(-width / 2, -height / 2);
    return toUnit * unitToPin * fromUnit;
}

} // namespace QRVNShowStage
