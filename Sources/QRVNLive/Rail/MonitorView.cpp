#include "QRVNLive/Rail/MonitorView.hpp"

#include "QRVNShowStage/QueuedCall.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"

#include <QPainter>

#include <atomic>
#include <chrono>
#include <mutex>
#include <utility>

namespace QRVNLive {

using QRVNShowStage::OutputScene;
using QRVNShowStage::SceneWorker;
using QRVNShowStage::SurfaceMap;

namespace {
// A monitor is a small preview: half a display's rate is enough for it.
constexpr std::chrono::nanoseconds monitorFrameInterval{33'333'333};
} // namespace

MonitorView::MonitorView(const QRVNSupport::MonotonicClock& clock, QWidget* parent)
    : QWidget(parent), composer_("qrvn.monitor", clock) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    handOverGeometry();
    SceneWorker::Hooks hooks;
    hooks.deliver = [this](const SceneWorker::Frame& frame) { return compose(frame); };
    hooks.post = [this](std::function<void()> work) { QRVNShowStage::postQueued(this, std::move(work)); };
    hooks.framesDelivered = [this](const SceneWorker::Progress&) { takePicture(); };
    composer_.start(std::move(hooks));
}

MonitorView::~MonitorView() {
    composer_.stop();
}

QSize MonitorView::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatioF()).toSize();
}

std::uint64_t MonitorView::composedPictures() const {
    return composer_.progress().frames;
}

void MonitorView::apply(const OutputScene& scene, const SurfaceMap& surfaces) {
    ++appliedScenes_;
    composer_.apply(scene, surfaces, appliedScenes_);
}

void MonitorView::handOverGeometry() {
    handedRatio_ = devicePixelRatioF();
    composer_.setGeometry(SceneWorker::Geometry{size(), handedRatio_, isVisible(), monitorFrameInterval});
}

void MonitorView::takePicture() {
    {
        std::lock_guard guard(pictureLock_);
        if (picture_.isNull())
            return;
        shown_ = std::exchange(picture_, QImage());
        shownScene_ = pictureScene_;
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
    // The picture is put aside before the worker counts it: once the last one counted is of this
    // scene and size, it is the untaken picture or the one shown.
    composer_.waitUntil([&](const SceneWorker::Progress& progress) {
        return progress.lastScene == appliedScenes_ && progress.lastPixels == pixels;
    });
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

QImage* MonitorView::spareCanvas(const QSize& pixels) {
    // One the main thread shows, one waiting to be taken, one to compose into.
    QImage* spare = nullptr;
    for (QImage& canvas : canvases_) {
        if (canvas.isNull() || canvas.isDetached()) {
            spare = &canvas;
            if (canvas.size() == pixels)
                break;
        }
    }
    if (!spare)
        return nullptr;
    // The main thread let go of it (its last read of the pixels comes before that), so it is
    // written only here from now on.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (spare->size() != pixels)
        *spare = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    return spare;
}

bool MonitorView::compose(const SceneWorker::Frame& frame) {
    if (frame.scene == 0)
        return false;
    // A picture of its own each frame would be mapped and unmapped by malloc every time (and its
    // pages faulted in again); the canvases are used again once the main thread let go of them.
    QImage* canvas = spareCanvas(frame.pixels);
    QImage fresh;
    if (!canvas) {
        fresh = QImage(frame.pixels, QImage::Format_ARGB32_Premultiplied);
        canvas = &fresh;
    }
    if (canvas->isNull())
        return false;
    canvas->setDevicePixelRatio(frame.ratio);
    {
        QPainter painter(canvas);
        frame.painter.paint(painter, frame.frame, QRectF(QPointF(0, 0), QSizeF(frame.pixels) / frame.ratio));
    }
    std::lock_guard guard(pictureLock_);
    picture_ = *canvas;
    pictureScene_ = frame.scene;
    return true;
}

} // namespace QRVNLive
