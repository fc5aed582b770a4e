#include "QRVNLive/Rail/MonitorView.hpp"

#include "QRVNShowStage/SceneFramePainter.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"

#include <QPainter>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace QRVNLive {

using QRVNShowStage::OutputScene;
using QRVNShowStage::SurfaceMap;

// What the main thread and the worker share, and what the worker keeps.
struct MonitorView::Composer {
    struct Scene {
        OutputScene scene;
        SurfaceMap sources;
        std::uint64_t number = 0;
    };

    explicit Composer(const QRVNSupport::MonotonicClock& clock) : renderer(clock) {}

    // Under `lock`.
    std::mutex lock;
    std::condition_variable wake;     // the worker waits for work
    std::condition_variable composed; // waitForPicture() waits for a picture
    bool stopping = false;
    std::vector<Scene> pending; // in the order applied, every one taken over
    bool repaint = false;       // size, ratio or visibility changed
    QSize size;                 // device-independent
    qreal ratio = 1;
    bool visible = false;
    bool posted = false;
    QImage picture; // the latest composed, not yet taken by the main thread
    std::uint64_t pictureScene = 0;
    std::uint64_t pictures = 0;

    // The worker's own.
    QRVNShowStage::SceneRenderer renderer;
    QRVNShowStage::SceneFramePainter painter;
};

namespace {
// A monitor is a small preview: half a display's rate is enough for it.
constexpr std::chrono::nanoseconds monitorFrameInterval{33'333'333};
} // namespace

MonitorView::MonitorView(const QRVNSupport::MonotonicClock& clock, QWidget* parent)
    : QWidget(parent), composer_(std::make_shared<Composer>(clock)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    handOverGeometry();
    thread_ = std::thread([this] { compose(); });
}

MonitorView::~MonitorView() {
    {
        std::lock_guard guard(composer_->lock);
        composer_->stopping = true;
    }
    composer_->wake.notify_all();
    thread_.join();
}

QSize MonitorView::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

std::uint64_t MonitorView::composedPictures() const {
    std::lock_guard guard(composer_->lock);
    return composer_->pictures;
}

void MonitorView::apply(const OutputScene& scene, const SurfaceMap& surfaces) {
    ++appliedScenes_;
    {
        std::lock_guard guard(composer_->lock);
        composer_->pending.push_back(Composer::Scene{scene, surfaces, appliedScenes_});
    }
    composer_->wake.notify_all();
}

void MonitorView::handOverGeometry() {
    {
        std::lock_guard guard(composer_->lock);
        composer_->size = size();
        composer_->ratio = handedRatio_ = devicePixelRatioF();
        composer_->visible = isVisible();
        composer_->repaint = true;
    }
    composer_->wake.notify_all();
}

void MonitorView::takePicture() {
    {
        std::lock_guard guard(composer_->lock);
        composer_->posted = false;
        if (composer_->picture.isNull())
            return;
        shown_ = std::exchange(composer_->picture, QImage());
        shownScene_ = composer_->pictureScene;
    }
    update();
    emit pictureShown();
}

void MonitorView::waitForPicture() {
    if (appliedScenes_ == 0 || !isVisible())
        return;
    const QSize pixels = pixelSize();
    if (pixels.isEmpty())
        return;
    {
        std::unique_lock lock(composer_->lock);
        // The latest picture is the worker's untaken one, else the one shown.
        composer_->composed.wait(lock, [&] {
            const bool untaken = !composer_->picture.isNull();
            const QImage& latest = untaken ? composer_->picture : shown_;
            const std::uint64_t scene = untaken ? composer_->pictureScene : shownScene_;
            return composer_->stopping || (scene == appliedScenes_ && latest.size() == pixels);
        });
    }
    takePicture();
}

void MonitorView::paintEvent(QPaintEvent*) {
    // A window moved to a screen of another pixel ratio is told by no resize.
    if (devicePixelRatioF() != handedRatio_)
        handOverGeometry();
    QPainter painter(this);
    if (shown_.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    // Only the latest picture: one of the present size is copied, one of an old size stands in
    // until the worker's next.
    painter.drawImage(QRectF(rect()), shown_);
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    handOverGeometry();
}

void MonitorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    handOverGeometry();
}

void MonitorView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    handOverGeometry();
}

void MonitorView::compose() {
    pthread_setname_np(pthread_self(), "qrvn.monitor");
    using Steady = std::chrono::steady_clock;
    Composer& c = *composer_;
    bool moving = false;
    std::uint64_t scene = 0; // the number of the last scene taken over
    Steady::time_point nextFrame = Steady::now();
    std::unique_lock lock(c.lock);
    for (;;) {
        const auto woken = [&] { return c.stopping || !c.pending.empty() || c.repaint; };
        if (moving)
            c.wake.wait_until(lock, nextFrame, woken);
        else
            c.wake.wait(lock, woken);
        if (c.stopping)
            break;
        std::vector<Composer::Scene> scenes = std::exchange(c.pending, {});
        c.repaint = false;
        const QSize size = c.size;
        const qreal ratio = c.ratio;
        const bool visible = c.visible;
        lock.unlock();

        for (Composer::Scene& handed : scenes) {
            c.renderer.apply(handed.scene, handed.sources);
            scene = handed.number;
        }
        scenes.clear(); // the sources go here, never under the lock

        moving = false;
        QImage picture;
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        if (visible && scene > 0 && !pixels.isEmpty()) {
            const Steady::time_point started = Steady::now();
            const QRVNShowStage::SceneFrame frame = c.renderer.frame();
            moving = c.renderer.isAnimating() || std::any_of(frame.layers.begin(), frame.layers.end(),
                                                             [](const auto& layer) { return layer.isVideo; });
            picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            if (!picture.isNull()) {
                picture.setDevicePixelRatio(ratio);
                QPainter painter(&picture);
                c.painter.paint(painter, frame, QRectF(QPointF(0, 0), QSizeF(pixels) / ratio));
            }
            nextFrame = started + monitorFrameInterval;
        }

        bool post = false;
        lock.lock();
        if (!picture.isNull()) {
            c.picture = std::move(picture);
            c.pictureScene = scene;
            ++c.pictures;
            post = !std::exchange(c.posted, true);
        }
        c.composed.notify_all();
        if (post) {
            lock.unlock();
            QMetaObject::invokeMethod(
                this, [this] { takePicture(); }, Qt::QueuedConnection);
            lock.lock();
        }
    }
    c.composed.notify_all();
}

} // namespace QRVNLive
