#pragma once

#include "QRVNShowStage/SceneFrame.hpp"

#include <QImage>
#include <QPoint>
#include <QRectF>

#include <cstdint>
#include <cstddef>
#include <map>
#include <vector>

class QPainter;

namespace QRVNShowStage {

// Paints scene frames with QPainter, keeping each still picture scaled into its place between
// frames: a frame whose pictures, scalings and places stay only blends what it kept. One thread
// at a time: the scene renderer's on the main thread, an output window's on its worker.
class SceneFramePainter {
public:
    // Paints the background and every layer of the frame into `target`, clipped to it.
    void paint(QPainter& painter, const SceneFrame& frame, const QRectF& target);
    // Still pictures scaled into place so far; a frame that changes nothing scales none.
    std::uint64_t preparedPictures() const { return preparedPictures_; }

private:
    // A still picture scaled into its place once, kept while the picture, its scaling and its
    // place in device pixels stay. Cropped to the pixels that show.
    struct Prepared {
        qint64 sourceKey = 0;
        SceneScaling scaling = SceneScaling::fit;
        QRectF deviceRect; // the layer's rectangle in device pixels
        QPoint origin;     // where `image` goes, device pixels
        QImage image;      // premultiplied; null when nothing shows
        QImage opaque;     // the same pixels read as RGB32 when all are opaque, so they copy
        bool coversTarget(const QRect& deviceTarget) const;
    };

    // An opaque picture that covers the target under a translucent colour over all of it (a
    // dissolve from or to a colour): copied and blended in one pass, kept stills between them
    // included; rows that other layers between touch are drawn by Qt. False, having drawn
    // nothing, where the frame is not of that shape.
    bool paintVeiled(QPainter& painter, const SceneFrame& frame, const QRectF& target, std::size_t first,
                     const QRect& deviceTarget);
    void dropLeftPictures(const SceneFrame& frame);
    void paintLayer(QPainter& painter, const SceneFrame::Layer& layer, const QRectF& target);
    // The still's prepared picture for this painter and target, made or kept; null where the
    // layer is turned, pinned, a video or drawn through a scaling device.
    const Prepared* prepare(QPainter& painter, const SceneFrame::Layer& layer, const QRectF& target);

    std::map<std::uint64_t, Prepared> prepared_; // by sublayer serial
    std::uint64_t preparedPictures_ = 0;
    QImage groupScratch_; // reused by colour-under-picture fades
    std::vector<quint32> rowScratch_; // a row of stills over a picture, blended before the colour
};

} // namespace QRVNShowStage
