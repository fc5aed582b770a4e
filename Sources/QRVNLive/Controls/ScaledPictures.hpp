#pragma once

#include "QRVNShowStage/QueuedCall.hpp"

#include <QImage>
#include <QObject>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>

class QPainter;

namespace QRVNSupport {
class SerialQueue;
}

namespace QRVNLive {

// Pictures kept scaled to the size they are drawn at, so a paint copies pixels instead of
// scaling a large picture again: made once per picture and size in device pixels, a small one
// at once, a large one on a worker of its own, after which `ready` tells the owner to paint
// again. The `capacity` most recently drawn are kept. Main thread.
class ScaledPictures final : public QObject {
    Q_OBJECT
public:
    explicit ScaledPictures(std::size_t capacity, QObject* parent = nullptr);
    ~ScaledPictures() override;

    // Pictures of at most this many pixels are scaled on the calling thread.
    static constexpr std::int64_t pixelsOnThisThread = 1'000'000;

    // Draws `picture` scaled smoothly into `target` (which the painter may clip); false, drawing
    // nothing, while a large picture is still being scaled for that size.
    bool draw(QPainter& painter, const QRectF& target, const QImage& picture);
    // Pictures scaled so far.
    std::uint64_t scalings() const { return scalings_; }
    // Waits for the worker's scalings asked for so far and keeps them (captures and tests).
    void finish();

signals:
    void ready();

private:
    using Key = std::tuple<qint64, int, int>; // the picture's cache key and the pixel size
    void keep(const Key& key, QImage scaled);

    std::size_t capacity_;
    std::map<Key, std::pair<QImage, std::list<Key>::iterator>> kept_;
    std::list<Key> recent_; // most recently drawn first
    std::set<Key> pending_;
    std::uint64_t scalings_ = 0;
    // The worker's only way back: closed when this goes, so a scaling that outlives the
    // teardown limit posts nothing and what waits is skipped.
    QRVNShowStage::ReturnPath back_{this};
    std::unique_ptr<QRVNSupport::SerialQueue> worker_;
};

} // namespace QRVNLive
