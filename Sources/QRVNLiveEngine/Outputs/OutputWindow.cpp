#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"

#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"

#include <QBackingStore>
#include <QCloseEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace QRVNLiveEngine {

using QRVNShowStage::OutputScene;
using QRVNShowStage::SurfaceMap;

namespace {

// The platform's backing stores share state between windows (the offscreen platform keeps one
// table of every window's store), so stores are made, flushed and deleted one at a time.
std::mutex& backingStoreLock() {
    static std::mutex lock;
    return lock;
}

std::chrono::nanoseconds refreshInterval(const QScreen* screen) {
    const double rate = screen ? screen->refreshRate() : 0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / (rate >= 1 ? rate : 60.0)));
}

} // namespace

// What the main thread and the presenting thread share, and what the presenting thread keeps.
struct OutputWindow::Presenter {
    struct Scene {
        OutputScene scene;
        SurfaceMap sources;
        std::uint64_t number = 0;
        bool readsMainThread = false; // a source must be sampled on the main thread
    };

    explicit Presenter(const QRVNSupport::MonotonicClock& clock) : renderer(clock) {}

    // Under `lock`.
    std::mutex lock;
    std::condition_variable wake;
    bool stopping = false;
    std::vector<Scene> pending; // in the order applied, every one taken over
    bool repaint = false;       // size, exposure or refresh rate changed
    QSize size;                 // device-independent
    qreal ratio = 1;
    bool exposed = false;
    std::chrono::nanoseconds interval{16'666'667};
    bool samplePosted = false;
    bool framesPosted = false;
    std::uint64_t paintedFrames = 0;
    std::uint64_t paintedScene = 0;
    std::uint64_t takenScene = 0; // set with the frame made after taking it, if any
    QSize paintedPixels;

    // Under `surfaceLock`: the window's platform surface may go on the main thread at any time.
    std::mutex surfaceLock;
    bool surfaceAlive = false;
    std::unique_ptr<QBackingStore> store;

    // The presenting thread's own.
    QRVNShowStage::SceneRenderer renderer;
    QRVNShowStage::SceneFramePainter painter;
    QImage canvas;
    std::uint64_t scene = 0;
    bool readsMainThread = false;
};

OutputWindow::OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen)
    : kind_(kind), targetScreen_(screen), renderer_(clock), presenter_(std::make_shared<Presenter>(clock)) {
    setSurfaceType(QSurface::RasterSurface);
    if (screen)
        setScreen(screen);
    if (kind == Kind::display) {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setCursor(Qt::BlankCursor);
        if (screen)
            setGeometry(screen->geometry());
    } else {
        setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
    }
    connect(this, &QWindow::screenChanged, this, [this] { handOverGeometry(); });
    handOverGeometry();
    thread_ = std::thread([this] { present(); });
}

OutputWindow::~OutputWindow() {
    {
        std::lock_guard guard(presenter_->lock);
        presenter_->stopping = true;
    }
    presenter_->wake.notify_all();
    thread_.join();
    {
        std::lock_guard stores(backingStoreLock());
        std::lock_guard guard(presenter_->surfaceLock);
        presenter_->store.reset();
    }
}

QSize OutputWindow::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatio()).toSize();
}

OutputWindow::Presented OutputWindow::presented() const {
    std::lock_guard guard(presenter_->lock);
    return Presented{presenter_->paintedFrames, presenter_->paintedScene, presenter_->takenScene};
}

void OutputWindow::hearOfFrames() {
    {
        std::lock_guard guard(presenter_->lock);
        presenter_->framesPosted = false;
        paintedFrames_ = presenter_->paintedFrames;
        paintedScene_ = presenter_->paintedScene;
        paintedPixels_ = presenter_->paintedPixels;
    }
    emit framePainted();
}

void OutputWindow::apply(const OutputScene& scene, const SurfaceMap& surfaces) {
    renderer_.apply(scene, surfaces);
    ++appliedScenes_;
    SurfaceMap sources = sources_.readable(surfaces);
    const bool readsMainThread = sources_.readsMainThread();
    {
        std::lock_guard guard(presenter_->lock);
        presenter_->pending.push_back(
            Presenter::Scene{scene, std::move(sources), appliedScenes_, readsMainThread});
    }
    presenter_->wake.notify_all();
}

void OutputWindow::sampleMainThreadSources() {
    sources_.sample();
    std::lock_guard guard(presenter_->lock);
    presenter_->samplePosted = false;
}

void OutputWindow::handOverGeometry() {
    {
        std::lock_guard guard(presenter_->lock);
        presenter_->size = size();
        presenter_->ratio = devicePixelRatio();
        // A hidden window stops at once, before the window system's exposure news arrives.
        presenter_->exposed = isExposed() && isVisible();
        presenter_->interval = refreshInterval(screen());
        presenter_->repaint = true;
    }
    presenter_->wake.notify_all();
}

bool OutputWindow::event(QEvent* event) {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
        handOverGeometry();
    if (event->type() == QEvent::PlatformSurface) {
        const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        // The store goes before the surface it draws on; a frame under way finishes first.
        std::lock_guard stores(backingStoreLock());
        std::lock_guard guard(presenter_->surfaceLock);
        presenter_->surfaceAlive = type == QPlatformSurfaceEvent::SurfaceCreated;
        if (!presenter_->surfaceAlive)
            presenter_->store.reset();
    }
    return QWindow::event(event);
}

void OutputWindow::exposeEvent(QExposeEvent*) {
    handOverGeometry();
}

void OutputWindow::resizeEvent(QResizeEvent*) {
    handOverGeometry();
}

void OutputWindow::present() {
    pthread_setname_np(pthread_self(), "qrvn.output");
    using Steady = std::chrono::steady_clock;
    Presenter& p = *presenter_;
    bool moving = false;
    Steady::time_point nextFrame = Steady::now();
    std::unique_lock lock(p.lock);
    for (;;) {
        const auto woken = [&] { return p.stopping || !p.pending.empty() || p.repaint; };
        if (moving)
            p.wake.wait_until(lock, nextFrame, woken);
        else
            p.wake.wait(lock, woken);
        if (p.stopping)
            return;
        std::vector<Presenter::Scene> scenes = std::exchange(p.pending, {});
        p.repaint = false;
        const QSize size = p.size;
        const qreal ratio = p.ratio;
        const bool exposed = p.exposed;
        const std::chrono::nanoseconds interval = p.interval;
        lock.unlock();

        for (Presenter::Scene& scene : scenes) {
            p.renderer.apply(scene.scene, scene.sources);
            p.scene = scene.number;
            p.readsMainThread = scene.readsMainThread;
        }
        scenes.clear(); // the sources go here, never under the lock

        moving = false;
        bool presented = false;
        const QSize pixels = (QSizeF(size) * ratio).toSize();
        if (exposed && !pixels.isEmpty()) {
            const Steady::time_point started = Steady::now();
            const QRVNShowStage::SceneFrame frame = p.renderer.frame();
            moving = p.renderer.isAnimating() || std::any_of(frame.layers.begin(), frame.layers.end(),
                                                             [](const auto& layer) { return layer.isVideo; });
            if (p.canvas.size() != pixels)
                p.canvas = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
            p.canvas.setDevicePixelRatio(ratio);
            if (!p.canvas.isNull()) {
                QPainter painter(&p.canvas);
                const QRectF whole(QPointF(0, 0), QSizeF(pixels) / ratio);
                const QRectF picture = pictureRect(kind_, whole.size());
                if (picture != whole) {
                    painter.setCompositionMode(QPainter::CompositionMode_Source);
                    painter.fillRect(whole, Qt::black);
                }
                p.painter.paint(painter, frame, picture);
            }
            {
                std::lock_guard stores(backingStoreLock());
                std::lock_guard surface(p.surfaceLock);
                if (p.surfaceAlive && !p.canvas.isNull()) {
                    if (!p.store)
                        p.store = std::make_unique<QBackingStore>(this);
                    if (p.store->size() != size)
                        p.store->resize(size);
                    const QRect rect(QPoint(0, 0), size);
                    p.store->beginPaint(rect);
                    if (QPaintDevice* device = p.store->paintDevice()) {
                        QPainter painter(device);
                        painter.setCompositionMode(QPainter::CompositionMode_Source);
                        painter.drawImage(QPointF(0, 0), p.canvas);
                    }
                    p.store->endPaint();
                    p.store->flush(rect);
                    presented = true;
                }
            }
            nextFrame = started + interval;
        }

        bool sample = false;
        bool tell = false;
        lock.lock();
        p.takenScene = p.scene;
        if (presented) {
            ++p.paintedFrames;
            p.paintedScene = p.scene;
            p.paintedPixels = pixels;
            if (!p.framesPosted)
                tell = p.framesPosted = true;
        }
        if (moving && p.readsMainThread && !p.samplePosted)
            sample = p.samplePosted = true;
        if (tell || sample) {
            lock.unlock();
            if (sample)
                postQueued(this, [this] { sampleMainThreadSources(); });
            if (tell)
                postQueued(this, [this] { hearOfFrames(); });
            lock.lock();
        }
    }
}

QRectF OutputWindow::pictureRect(Kind kind, const QSizeF& size) {
    if (kind == Kind::display)
        return QRectF(QPointF(0, 0), size);
    const double width = std::min(size.width(), size.height() * 16 / 9);
    const double height = width * 9 / 16;
    return QRectF((size.width() - width) / 2, (size.height() - height) / 2, width, height);
}

void OutputWindow::closeEvent(QCloseEvent* event) {
    // A display window has no close button; the window manager's request is refused so the
    // audience never sees the desktop.
    if (kind_ == Kind::display) {
        event->ignore();
        return;
    }
    QWindow::closeEvent(event);
    emit closedByOperator();
}

} // namespace QRVNLiveEngine
