/*
 * Draws pictures through a cache of scaled copies with least-recently-drawn eviction. A draw uses
 * the picture itself if the size already matches, then a kept copy, then scales a small picture at
 * once or queues a large one. The worker only scales; the result is posted back, so the cache and
 * the pending set change on the main thread alone.
 */
#include "QRVNLive/Controls/ScaledPictures.hpp"

#include "QRVNShowStage/QueuedCall.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QCoreApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

namespace QRVNLive {

ScaledPictures::ScaledPictures(std::size_t capacity, QObject* parent)
    : QObject(parent), capacity_(std::max<std::size_t>(capacity, 1)) {}

ScaledPictures::~ScaledPictures() {
    // A scaling under way may outlive this object (the worker is left after the teardown limit);
    // it holds its own copy of the picture and posts nothing once the path back is closed.
    back_.close();
    worker_.reset();
}

bool ScaledPictures::draw(QPainter& painter, const QRectF& target, const QImage& picture) {
    if (picture.isNull() || target.isEmpty())
        return true;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // At least one pixel each way, since a very thin target would round to 0 and give an empty
    // image.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(target.width() * ratio))),
                       std::max(1, static_cast<int>(std::lround(target.height() * ratio))));
    if (pixels == picture.size()) {
        painter.drawImage(target, picture);
        return true;
    }
    // Qt changes an image's cache key when its contents are modified, so an altered picture misses
    // the old copy.
    const Key key{picture.cacheKey(), pixels.width(), pixels.height()};
    if (const auto found = kept_.find(key); found != kept_.end()) {
        // splice() moves the node without invalidating the iterator stored in `kept_`.
        recent_.splice(recent_.begin(), recent_, found->second.second);
        painter.drawImage(target, found->second.first);
        return true;
    }
    // Widened before multiplying to avoid int overflow. 1000 x 1000 is still scaled here; 1920 x
    // 1080, with 2,073,600 pixels, goes to the worker.
    if (static_cast<std::int64_t>(picture.width()) * picture.height() <= pixelsOnThisThread) {
        keep(key, picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        painter.drawImage(target, kept_.at(key).first);
        return true;
    }
    // Repeated paints while a scaling is pending find the key already there and queue nothing
    // more.
    if (pending_.insert(key).second) {
        if (!worker_)
            worker_ = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.scaling");
        worker_->post([back = back_.handle(), self = this, key, picture, pixels] {
            if (!back.isOpen())
                return;
            QImage scaled = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            // `self` is used only there: on the main thread, while it lives.
            back.post([self, key, scaled = std::move(scaled)]() mutable {
                if (self->pending_.erase(key)) {
                    self->keep(key, std::move(scaled));
                    emit self->ready();
                }
            });
        });
    }
    return false;
}

// Expects a key not yet kept; otherwise its older list node would stay and later evict the new
// copy. The capacity is at least 1, so the entry just added survives the trimming and draw() can
// look it up straight away.
void ScaledPictures::keep(const Key& key, QImage scaled) {
    ++scalings_;
    recent_.push_front(key);
    kept_[key] = {std::move(scaled), recent_.begin()};
    while (recent_.size() > capacity_) {
        kept_.erase(recent_.back());
        recent_.pop_back();
    }
}

void ScaledPictures::finish() {
    if (!worker_)
        return;
    // Draining ends the scalings, but their results still wait as queued calls; sending those now
    // stores them and emits `ready` before this returns.
    worker_->drain();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}

} // namespace QRVNLive
