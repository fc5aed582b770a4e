#pragma once

#include "QRVNShowStage/OutputScene.hpp"
#include "QRVNShowStage/SceneFrame.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"
#include "QRVNShowStage/VideoFrameSource.hpp"
#include "QRVNSupport/Clock.hpp"

#include <QImage>
#include <QPainter>
#include <QTransform>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace QRVNShowStage {

// Draws output scenes with QPainter into any target: an output window, a QImage, a monitor, a
// capture. It keeps one sublayer per scene layer id, so that successive scenes change layers in
// place; a layer new in a scene fades in and a dropped one fades out over its own dissolve, on
// the injected monotonic clock. Main thread only; a frame taken from it may be painted anywhere.
//
// Scene fractions are taken of the target rectangle with the origin at its lower-left corner
// and y growing upward; a positive rotation turns a layer counter-clockwise as seen.
class SceneRenderer {
public:
    explicit SceneRenderer(const QRVNSupport::MonotonicClock& clock);

    // Makes the renderer show the scene from now on.
    void apply(const OutputScene& scene, const SurfaceMap& surfaces);

    // Paints the background and every layer in the tree (leaving ones included) into `target`,
    // clipped to it. Placement follows the target's present size, so a resized host simply
    // paints again.
    void render(QPainter& painter, const QRectF& target);
    // The scene as an ARGB32 premultiplied picture of the given size.
    QImage renderImage(QSize size);
    // The scene as it stands now, for a painter of its own (an output window's worker).
    SceneFrame frame();

    // What the sublayer of a layer of the current scene holds.
    struct LayerState {
        bool isVideo = false;
        double opacity = 1;
        double zPosition = 0;
        std::optional<SceneColor> background;
        std::optional<UUID> stillID; // the picture id last put into the sublayer
        std::uint64_t serial = 0;    // a new sublayer gets a new number
    };
    std::optional<LayerState> managedLayer(const UUID& layerID) const;
    // True when that layer's sublayer is a video one whose source has a frame ready.
    bool isReadyForDisplay(const UUID& layerID) const;
    // Sublayers in the tree, leaving ones included.
    std::size_t sublayerCount();
    const std::optional<OutputScene>& currentScene() const { return currentScene_; }
    // Still pictures scaled into place so far; a frame that changes nothing scales none.
    std::uint64_t preparedPictures() const { return painter_.preparedPictures(); }

    // Where a layer stands in root coordinates (origin lower-left, y up) for the given bounds:
    // its size, the position of its centre, and the transform of its centred coordinates.
    struct Placement {
        QSizeF bounds;
        QPointF position;
        QTransform transform; // pin first, then rotation, about the layer's centre (y up)
    };
    static Placement place(const SceneLayer& layer, const QSizeF& rootSize);
    // The perspective transform that moves the corners of a w × h layer, in its centred
    // coordinates, to the pin's points (row vectors, as QTransform maps them).
    static QTransform pinTransform(const SceneCornerPin& pin, double width, double height);

private:
    struct Fade {
        QRVNSupport::MonotonicTime start;
        double seconds = 0;
        double from = 0;
        double to = 0;
    };
    struct Sublayer {
        bool isVideo = false;
        std::uint64_t serial = 0;
        double zPosition = 0;
        double opacity = 1;
        std::optional<SceneColor> background;
        QImage contents;
        SceneScaling contentsGravity = SceneScaling::fit;
        std::shared_ptr<VideoFrameSource> player;
        SceneScaling videoGravity = SceneScaling::fit;
        std::optional<SceneLayer> placedAs; // geometry last given by place()
        std::optional<Fade> fadeIn;
        std::optional<Fade> fadeOut;
    };

    std::shared_ptr<Sublayer> makeLayer(const SceneLayer& layer, const SurfaceMap& surfaces);
    void update(Sublayer& sublayer, const SceneLayer& layer, const SurfaceMap& surfaces);
    void remove(const std::shared_ptr<Sublayer>& sublayer, double dissolveSeconds);
    void dropFinishedFades(QRVNSupport::MonotonicTime now);
    double presentedOpacity(const Sublayer& sublayer, QRVNSupport::MonotonicTime now) const;

    const QRVNSupport::MonotonicClock& clock_;
    SceneColor background_ = SceneColor::black;
    std::map<UUID, std::shared_ptr<Sublayer>> managed_;
    std::map<UUID, UUID> stillIdentities_;
    std::map<UUID, SceneLayer> lastDescriptions_;
    std::optional<OutputScene> currentScene_;
    // Every sublayer in the tree, in the order it was added (ties of z position keep it).
    std::vector<std::shared_ptr<Sublayer>> tree_;
    std::uint64_t nextSerial_ = 0;
    SceneFramePainter painter_; // for render() on this thread
};

} // namespace QRVNShowStage
