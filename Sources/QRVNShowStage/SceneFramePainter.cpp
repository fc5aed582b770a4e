/*
 * Paints a frame into a target rectangle and keeps each still, under its layer's serial, already
 * scaled to device pixels, so that later frames only copy or blend it. paint first looks from the
 * top for an opaque still that hides everything below, then offers the frame to paintVeiled, which
 * writes pixel rows straight into the image when a plain colour lies on top; if that declines,
 * paintLayer draws the layers bottom first. All of them get their stills from prepare, and stills
 * of layers no longer in the frame are dropped at the end. The kept stills and scratch buffers
 * change during painting without a lock, so one object must not paint on two threads at once.
 */
#include "QRVNShowStage/SceneFramePainter.hpp"

#include "QRVNShowStage/PixelRows.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"

#include <QColor>
#include <QPainter>

#include <algorithm>
#include <climits>
#include <optional>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace QRVNShowStage {

namespace {

QColor qColor(const SceneColor& color) {
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

// True when the painter's world coordinates are all that lies between a drawing and the device's
// pixels (no window, viewport or device pixel ratio), so device rows can be worked out here.
bool worldIsDevice(const QPainter& painter) {
    const QTransform world = painter.worldTransform();
    // Compared exactly: a device pixel ratio of 2, for instance, puts a scale into the device
    // transform and the answer is false.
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
        // An 800×600 image in a 1600×900 rectangle has sx = 2 and sy = 1.5. Fit takes 1.5 and
        // draws 1200×900 with 200 empty at each side; fill takes 2 and draws 1600×1200, of which
        // 150 are cut at top and at bottom.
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

// Content is drawn upright in a y-down rectangle about the layer's centre; the layer's own
// transform works in y-up coordinates, and the root flips y-up into the painter's y-down.
QTransform layerToTarget(const SceneRenderer::Placement& placement, const QRectF& target) {
    const QTransform upright = QTransform::fromScale(1, -1);
    const QTransform toRoot = QTransform::fromTranslate(placement.position.x(), placement.position.y());
    const QTransform toTarget(1, 0, 0, -1, target.left(), target.top() + target.height());
    // Qt applies the leftmost factor first. With a target at 0 of height 1080 and a layer centred
    // at y = 270 from the bottom, a content point 10 above the centre goes -10, 10, 280 and ends
    // at 800, which is 10 above the centre's 810. Without a turn the two flips cancel and only a
    // translation is left, which prepare relies on.
    return upright * placement.transform * toRoot * toTarget;
}

// The smallest rectangle that holds every pixel of `image` that is not fully transparent.
QRect shownPixels(const QImage& image) {
    // The bounds start inside out, so the first row that shows something sets all four, and a
    // bottom still at -1 means that nothing shows. Pixels are read as 32-bit values with alpha, so
    // the image must have such a format.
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
        // Needs no bounds check: the scan from the left found a visible pixel in this row, which
        // stops it.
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
    // The draw callback may run once or many times, so it must draw the same thing on each call. A
    // turned or scaled drawing, or one of at most 64 rows, goes through in a single call.
    if (area.height() <= rows || !worldIsDevice(painter) || world.type() > QTransform::TxTranslate) {
        draw();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter.save();
        // The band is given in device pixels, so the transform is taken away while the clip is set
        // and put back before drawing. Intersecting keeps the caller's own clip in force. An area
        // of 150 rows from row 0 gives bands at 0, 64 and 128, the last one 22 rows high.
        painter.resetTransform();
        painter.setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() + 1 - top)),
                            Qt::IntersectClip);
        painter.setWorldTransform(world);
        draw();
        painter.restore();
    }
}

// An image without pixels counts as opaque too, so callers must rule that out first, as prepare
// does.
bool isOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (!std::all_of(row, row + image.width(), [](QRgb pixel) { return qAlpha(pixel) == 255; }))
            return false;
    }
    return true;
}

} // namespace

void SceneFramePainter::paint(QPainter& painter, const SceneFrame& frame, const QRectF& target) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setClipRect(target, Qt::IntersectClip);

    const auto& layers = frame.layers;
    // An opaque picture over the whole target hides the background and every layer under it.
    std::size_t first = 0;
    bool covered = false;
    const QTransform toDevice = painter.combinedTransform();
    const QRectF deviceTarget = toDevice.mapRect(target);
    // Hiding can only be judged in whole device pixels: a target 1280.5 wide has an edge column
    // that is partly covered, where the background must still be painted. A painter below full
    // opacity would let what lies below shine through.
    if (painter.opacity() >= 1 && worldIsDevice(painter) &&
        toDevice.type() <= QTransform::TxTranslate && QRectF(deviceTarget.toRect()) == deviceTarget) {
        // Runs from the topmost layer down and stops at the first hit, so as many layers as
        // possible are skipped. The index is lowered right after the test, so the body sees the
        // last layer first and layer 0 last.
        for (std::size_t index = layers.size(); index-- > 0 && !covered;) {
            if (layers[index].opacity < 1)
                continue;
            const Prepared* prepared = prepare(painter, layers[index], target);
            if (prepared && prepared->coversTarget(deviceTarget.toRect())) {
                first = index;
                covered = true;
            }
        }
    }
    // Tried before the composition mode is touched, because paintVeiled checks the mode the
    // painter came with. When it returns false it has painted nothing, and the ordinary way below
    // starts from the same pixels.
    if (covered && paintVeiled(painter, frame, target, first, deviceTarget.toRect())) {
        painter.restore();
        dropLeftPictures(frame);
        return;
    }
    if (!covered) {
        // Source replaces the target's pixels, alpha included, so at full painter opacity a
        // see-through background does not mix with what was there before.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(target, qColor(frame.background));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (std::size_t index = first; index < layers.size(); ++index) {
        if (layers[index].opacity > 0)
            paintLayer(painter, layers[index], target);
    }
    painter.restore();
    dropLeftPictures(frame);
}

// A layer at opacity 0 still counts as present, so its prepared still is kept for when it shows
// again. Pointers returned by prepare must not be used after this, since their entries may be
// gone.
void SceneFramePainter::dropLeftPictures(const SceneFrame& frame) {
    std::set<std::uint64_t> present;
    for (const auto& layer : frame.layers)
        present.insert(layer.serial);
    std::erase_if(prepared_, [&](const auto& entry) { return !present.count(entry.first); });
}

// Paints the covering still at index first, the layers between and a topmost colour that covers
// the target, with as many rows as possible blended directly. Every refusal must come before the
// first pixel is written, since the caller then paints the frame in the ordinary way.
bool SceneFramePainter::paintVeiled(QPainter& painter, const SceneFrame& frame, const QRectF& target, std::size_t first,
                                    const QRect& deviceTarget) {
    const auto& layers = frame.layers;
    const PixelRows::Kernel kernel = PixelRows::widest();
    // Two different layers are needed, the covering still and the colour. The device type has to
    // be checked before the cast to QImage below.
    if (layers.size() < first + 2 || kernel == PixelRows::Kernel::plain || !painter.device() ||
        painter.device()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(painter.device());
    // The rows are written past the painter, so nothing else keeps them inside the image: the
    // target must lie wholly within it. On a shared image scanLine would first make a copy, and
    // the rows would land in pixels the painter does not draw to.
    if (image->format() != QImage::Format_ARGB32_Premultiplied || !image->isDetached() ||
        !image->rect().contains(deviceTarget) ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform toDevice = painter.combinedTransform();
    const auto deviceRectOf = [&](const SceneFrame::Layer& layer, bool* turned) -> std::optional<QRectF> {
        const SceneRenderer::Placement placement = SceneRenderer::place(layer.placedAs, target.size());
        const double width = placement.bounds.width();
        const double height = placement.bounds.height();
        if (!(width > 0) || !(height > 0))
            return std::nullopt;
        if (turned)
            *turned = !placement.transform.isIdentity();
        // For a turned layer this is the upright box around it, larger than the layer itself. That
        // is enough to find touched rows but not to prove covering, so the colour layer is refused
        // when turned.
        return (layerToTarget(placement, target) * toDevice).mapRect(QRectF(-width / 2, -height / 2, width, height));
    };
    const SceneFrame::Layer& veil = layers.back();
    if (veil.isVideo || !veil.picture.isNull() || !veil.background || !(veil.opacity > 0) || veil.opacity > 1)
        return false;
    bool turned = false;
    const auto veilRect = deviceRectOf(veil, &turned);
    if (!veilRect || turned || !veilRect->contains(QRectF(deviceTarget)))
        return false;
    // The same still that paint has just prepared, normally found again without rendering. This
    // pointer and those in kepts are held while prepare adds further entries, so prepared_ must be
    // a container that leaves its elements in place.
    const Prepared* picture = prepare(painter, layers[first], target);
    if (!picture || picture->opaque.isNull() || !picture->coversTarget(deviceTarget))
        return false;

    // Rows that a layer between the picture and the colour may touch, edges included. Kept
    // stills drawn whole (full opacity, nothing behind them) are blended in the same pass too.
    int touchedTop = INT_MAX;
    int touchedBottom = INT_MIN;
    // Turns false for a visible layer that the row kernels cannot blend, such as a video, a turned
    // picture, a colour or a half-faded still. A still with no visible pixel leaves it true and
    // adds nothing to blend.
    bool allKept = true;
    std::vector<const Prepared*> kepts;
    for (std::size_t index = first + 1; index + 1 < layers.size(); ++index) {
        if (!(layers[index].opacity > 0))
            continue;
        const SceneFrame::Layer& between = layers[index];
        const Prepared* kept = between.isVideo ? nullptr : prepare(painter, between, target);
        if (!kept || between.background || between.opacity < 1 ||
            (!kept->image.isNull() && kept->image.format() != QImage::Format_ARGB32_Premultiplied))
            allKept = false;
        else if (!kept->image.isNull())
            kepts.push_back(kept);
        if (const auto rect = deviceRectOf(between, nullptr)) {
            QRect touched = rect->toAlignedRect();
            // A kept still touches only the pixels that show, and its colour behind it.
            if (kept) {
                touched = kept->image.isNull() ? QRect() : QRect(kept->origin, kept->image.size());
                if (between.background)
                    touched |= rect->toAlignedRect();
            }
            // One spare row above and below takes in antialiased edges. Being too generous only
            // costs speed, but a missed row would get the colour first and the layer on top of it.
            const QRect rows = touched.adjusted(0, -1, 0, 1) & deviceTarget;
            if (rows.isEmpty())
                continue;
            touchedTop = std::min(touchedTop, rows.top());
            touchedBottom = std::max(touchedBottom, rows.bottom());
        }
    }

    // The colour as Qt blends it: its premultiplied pixel at the layer's opacity, read off a
    // blend over nothing.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    // The inner block ends the probe's painter before the pixel is read. Opaque black at opacity
    // 0.5, for example, gives a pixel with zero colour and an alpha of about half of 255.
    probe.fill(Qt::transparent);
    {
        QPainter probePainter(&probe);
        probePainter.setRenderHints(painter.renderHints());
        probePainter.setOpacity(painter.opacity() * veil.opacity);
        probePainter.fillRect(QRectF(0, 0, 1, 1), qColor(*veil.background));
    }
    const quint32 color = reinterpret_cast<const quint32*>(probe.constScanLine(0))[0];

    const QImage& source = picture->opaque;
    const int left = deviceTarget.left();
    const int right = deviceTarget.right() + 1;
    const auto sourceRow = [&](int y) {
        // Device coordinates are turned into the still's own by taking off its origin: with the
        // origin at x = -10 and the target at 0, reading starts at pixel 10 of the row. The
        // covering check above keeps all these reads inside the still.
        return reinterpret_cast<const quint32*>(source.constScanLine(y - picture->origin.y())) + (left - picture->origin.x());
    };
    const auto targetRow = [&](int y) { return reinterpret_cast<quint32*>(image->scanLine(y)) + left; };
    const auto veilRows = [&](int top, int bottom) {
        // Runs zero times when top lies below bottom, so an empty part above or below the touched
        // rows needs no special case.
        for (int y = top; y <= bottom; ++y)
            PixelRows::veil(kernel, targetRow(y), sourceRow(y), deviceTarget.width(), color);
    };
    if (allKept) {
        // Row by row: the picture, the stills over it where they show, then the colour, so each
        // pixel of the frame is written once. Where several stills show, the row is blended in a
        // small buffer that stays in the cache.
        for (int y = deviceTarget.top(); y <= deviceTarget.bottom(); ++y) {
            const quint32* from = sourceRow(y);
            quint32* to = targetRow(y);
            // The span starts inside out and grows to hold every still in this row. Stills over
            // columns 100 to 300 and 250 to 500 give a span of 100 to 500; the columns on either
            // side need only the picture and the colour. Ends are exclusive.
            int spanLeft = right;
            int spanRight = left;
            int covering = 0;
            const Prepared* only = nullptr;
            for (const Prepared* kept : kepts) {
                const int start = std::max(left, kept->origin.x());
                const int end = std::min(right, kept->origin.x() + kept->image.width());
                if (y < kept->origin.y() || y >= kept->origin.y() + kept->image.height() || start >= end)
                    continue;
                spanLeft = std::min(spanLeft, start);
                spanRight = std::max(spanRight, end);
                ++covering;
                only = kept;
            }
            if (covering == 0) {
                PixelRows::veil(kernel, to, from, right - left, color);
                continue;
            }
            // The piece on either side has length 0 when the span reaches that edge of the target,
            // so the kernels must accept an empty length.
            PixelRows::veil(kernel, to, from, spanLeft - left, color);
            if (covering == 1) {
                // One still in this row: blended with the picture and the colour as it is read.
                const auto* over = reinterpret_cast<const quint32*>(only->image.constScanLine(y - only->origin.y())) +
                                   (spanLeft - only->origin.x());
                PixelRows::veilOver(kernel, to + (spanLeft - left), from + (spanLeft - left), over, spanRight - spanLeft, color);
                PixelRows::veil(kernel, to + (spanRight - left), from + (spanRight - left), right - spanRight, color);
                continue;
            }
            const auto spanWidth = static_cast<std::size_t>(spanRight - spanLeft);
            // Only ever grows and is reused for later rows and frames. Old contents do no harm,
            // because the copy below overwrites the whole span; it also fills any gap between two
            // stills with the picture.
            if (rowScratch_.size() < spanWidth)
                rowScratch_.resize(spanWidth);
            quint32* span = rowScratch_.data();
            std::memcpy(span, from + (spanLeft - left), sizeof(quint32) * spanWidth);
            // The order is that of the layers, bottom first, and must stay so: blending one still
            // over another gives a different result the other way round.
            for (const Prepared* kept : kepts) {
                const int top = kept->origin.y();
                const int start = std::max(spanLeft, kept->origin.x());
                const int end = std::min(spanRight, kept->origin.x() + kept->image.width());
                if (y < top || y >= top + kept->image.height() || start >= end)
                    continue;
                const auto* over = reinterpret_cast<const quint32*>(kept->image.constScanLine(y - top)) + (start - kept->origin.x());
                PixelRows::over(kernel, span + (start - spanLeft), over, end - start);
            }
            PixelRows::veil(kernel, to + (spanLeft - left), span, static_cast<int>(spanWidth), color);
            PixelRows::veil(kernel, to + (spanRight - left), from + (spanRight - left), right - spanRight, color);
        }
        return true;
    }
    // Reached when a layer could not be blended by rows yet touches none, such as a video placed
    // outside the target. The limits still hold their extreme start values here and must not enter
    // the sums below.
    if (touchedTop > touchedBottom) {
        veilRows(deviceTarget.top(), deviceTarget.bottom());
        return true;
    }
    // With target rows 0 to 1079 and touched rows 800 to 999, rows 0 to 799 and 1000 to 1079 are
    // finished here, and the painter draws only the 200 between.
    veilRows(deviceTarget.top(), touchedTop - 1);
    veilRows(touchedBottom + 1, deviceTarget.bottom());
    // The touched rows as before: the picture, the layers between, then the colour.
    const QRect band(deviceTarget.left(), touchedTop, deviceTarget.width(), touchedBottom - touchedTop + 1);
    painter.save();
    painter.resetTransform();
    // The band is in device pixels, hence the reset transform, and shifting it by the origin gives
    // the matching part of the still. As the still is opaque, it replaces whatever these rows
    // held.
    inBands(painter, QRectF(band), [&] { painter.drawImage(band.topLeft(), source, band.translated(-picture->origin)); });
    painter.restore();
    for (std::size_t index = first + 1; index + 1 < layers.size(); ++index) {
        // paintLayer needs the painter's original transform, so it runs between the two restores.
        // It is clipped to the target and not to the band, so the touched rows must hold all that
        // these layers draw; anything outside would land on top of finished rows.
        if (layers[index].opacity > 0)
            paintLayer(painter, layers[index], target);
    }
    painter.save();
    painter.resetTransform();
    // The same product of opacities as for the probe, so that the band and the directly blended
    // rows get the same colour and no seam shows.
    painter.setOpacity(painter.opacity() * veil.opacity);
    inBands(painter, QRectF(band), [&] { painter.fillRect(QRectF(band), qColor(*veil.background)); });
    painter.restore();
    return true;
}

bool SceneFramePainter::Prepared::coversTarget(const QRect& deviceTarget) const {
    return !opaque.isNull() && QRect(origin, opaque.size()).contains(deviceTarget);
}

// Returns the layer's still rendered at its device size, from prepared_ when nothing relevant has
// changed. Null means the layer cannot be kept this way (a video, no picture, an empty size, a
// turn or a scale) and has to be drawn directly. A non-null result may still hold a null image,
// when no pixel shows. The pointer holds until the entry is replaced or dropped.
const SceneFramePainter::Prepared* SceneFramePainter::prepare(QPainter& painter, const SceneFrame::Layer& layer,
                                                              const QRectF& target) {
    if (layer.isVideo || layer.picture.isNull() || !worldIsDevice(painter))
        return nullptr;
    const SceneRenderer::Placement placement = SceneRenderer::place(layer.placedAs, target.size());
    const double width = placement.bounds.width();
    const double height = placement.bounds.height();
    if (!(width > 0) || !(height > 0) || !placement.transform.isIdentity())
        return nullptr;
    const QTransform toDevice = layerToTarget(placement, target) * painter.combinedTransform();
    if (toDevice.type() > QTransform::TxTranslate)
        return nullptr;
    const QRectF rect(-width / 2, -height / 2, width, height);
    const QRectF deviceRect = toDevice.mapRect(rect);
    // Qt's cache key changes when the image's contents do, so a new picture in the same layer is
    // rendered again. The device rectangle must match exactly too: even a move by part of a pixel
    // gives other edge pixels.
    const qint64 sourceKey = layer.picture.cacheKey();
    if (const auto kept = prepared_.find(layer.serial); kept != prepared_.end() &&
                                                        kept->second.sourceKey == sourceKey &&
                                                        kept->second.scaling == layer.scaling &&
                                                        kept->second.deviceRect == deviceRect)
        return &kept->second;

    // Counts renderings, not calls: a still found above does not get this far.
    ++preparedPictures_;
    Prepared prepared;
    prepared.sourceKey = sourceKey;
    prepared.scaling = layer.scaling;
    prepared.deviceRect = deviceRect;
    // Nothing is drawn outside the layer's rectangle, so its aligned bounds hold the picture.
    const QRect box = deviceRect.toAlignedRect();
    QImage canvas(box.size(), QImage::Format_ARGB32_Premultiplied);
    if (!box.isEmpty() && !canvas.isNull()) {
        canvas.fill(Qt::transparent);
        {
            QPainter canvasPainter(&canvas);
            canvasPainter.setRenderHints(painter.renderHints());
            // Moves the box's corner to the canvas's 0, 0 by whole pixels, so a fraction in the
            // position survives: 10.5 becomes 0.5 and the edges are smoothed as they would be on
            // the device.
            canvasPainter.setTransform(toDevice * QTransform::fromTranslate(-box.left(), -box.top()));
            drawScaled(canvasPainter, layer.picture, rect, layer.scaling);
        }
        const QRect shown = shownPixels(canvas);
        if (!shown.isEmpty()) {
            // Empty bands are cut off, so later blends touch only what shows. If a box at 100, 50
            // shows pixels from its column 200 and row 0 on, the origin becomes 300, 50.
            prepared.image = shown == canvas.rect() ? canvas : canvas.copy(shown);
            prepared.origin = box.topLeft() + shown.topLeft();
            if (isOpaque(prepared.image)) {
                // Premultiplied opaque pixels are valid RGB32 ones; the view keeps its own reference.
                auto* owner = new QImage(prepared.image);
                // This view does not own its pixels. The heap-allocated QImage shares them and is
                // deleted by the cleanup function when the last copy of the view goes, so the view
                // outlives changes to the prepared image.
                prepared.opaque = QImage(owner->constBits(), owner->width(), owner->height(), owner->bytesPerLine(),
                                         QImage::Format_RGB32, [](void* info) { delete static_cast<QImage*>(info); },
                                         owner);
            }
        }
    }
    // Stored even when nothing shows or the canvas could not be made, so the same layer is not
    // rendered again on every frame.
    return &prepared_.insert_or_assign(layer.serial, std::move(prepared)).first->second;
}

void SceneFramePainter::paintLayer(QPainter& painter, const SceneFrame::Layer& layer, const QRectF& target) {
    const SceneRenderer::Placement placement = SceneRenderer::place(layer.placedAs, target.size());
    const double width = placement.bounds.width();
    const double height = placement.bounds.height();
    if (!(width > 0) || !(height > 0))
        return;

    const double opacity = layer.opacity;
    const QTransform local = layerToTarget(placement, target);
    const QRectF rect(-width / 2, -height / 2, width, height);
    const QImage& picture = layer.picture;
    // A missing picture is fine here: drawScaled returns at once and only the colour, if there is
    // one, is drawn.
    const auto draw = [&](QPainter& into) {
        if (layer.background)
            into.fillRect(rect, qColor(*layer.background));
        drawScaled(into, picture, rect, layer.scaling);
    };

    // At opacity 0.5, an opaque picture and its colour drawn one after the other would leave 0.5
    // picture, 0.25 colour and 0.25 of what lies below. Drawn together first and faded once, they
    // give 0.5 picture and 0.5 of what lies below, with no colour showing through.
    if (opacity < 1 && layer.background && !picture.isNull()) {
        // A colour under a picture fades as one layer, not as two see-through sheets.
        const QSize size(static_cast<int>(std::ceil(target.width())), static_cast<int>(std::ceil(target.height())));
        if (groupScratch_.size() != size)
            groupScratch_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // The buffer is reused between layers and frames, and a new one starts with undefined
        // pixels, so it is cleared each time.
        groupScratch_.fill(Qt::transparent);
        QPainter groupPainter(&groupScratch_);
        groupPainter.setRenderHints(painter.renderHints());
        groupPainter.setTransform(local * QTransform::fromTranslate(-target.left(), -target.top()));
        inBands(groupPainter, groupPainter.transform().mapRect(rect), [&] { draw(groupPainter); });
        // Drawing into the buffer has to be finished before the buffer is itself drawn as an
        // image.
        groupPainter.end();
        painter.save();
        painter.setOpacity(painter.opacity() * opacity);
        inBands(painter, painter.combinedTransform().mapRect(QRectF(target.topLeft(), QSizeF(size))),
                [&] { painter.drawImage(target.topLeft(), groupScratch_); });
        painter.restore();
        return;
    }

    // Must come before the layer's transform is added to the painter, because prepare multiplies
    // that transform in itself and would otherwise apply it twice.
    const Prepared* prepared = layer.isVideo ? nullptr : prepare(painter, layer, target);
    painter.save();
    painter.setTransform(local, true);
    painter.setOpacity(painter.opacity() * opacity);
    const QRectF deviceRect = painter.combinedTransform().mapRect(rect);
    if (prepared) {
        if (layer.background)
            inBands(painter, deviceRect, [&] { painter.fillRect(rect, qColor(*layer.background)); });
        if (!prepared->image.isNull()) {
            // The still's origin is in device pixels, so the layer's transform has to go. The
            // device rectangle for the colour was worked out before this for the same reason.
            painter.resetTransform();
            if (painter.opacity() >= 1 && !prepared->opaque.isNull()) {
                painter.drawImage(prepared->origin, prepared->opaque); // a copy: Qt keeps it on this thread
            } else {
                inBands(painter, QRectF(prepared->origin, prepared->image.size()),
                        [&] { painter.drawImage(prepared->origin, prepared->image); });
            }
        }
    } else {
        // Videos, turned or scaled pictures and layers with only a colour come here. inBands
        // itself falls back to a single call for turned or scaled ones.
        inBands(painter, deviceRect, [&] { draw(painter); });
    }
    painter.restore();
}

} // namespace QRVNShowStage
