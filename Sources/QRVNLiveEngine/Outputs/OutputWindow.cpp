/*
 * Shows output scenes by handing them from the main thread to a presenting worker. apply() numbers
 * each scene and feeds both the main-thread renderer and the worker, while size, exposure,
 * visibility and screen changes reach the worker through handOverGeometry(). The worker calls back
 * present(), which paints into canvas_ and then copies that to the backing store, and its progress
 * returns to the main thread through hearOfFrames(). Code that needs both locks takes
 * backingStoreLock() before surfaceLock_; the opposite order could deadlock.
 */
#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"

#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"

#include <QBackingStore>
#include <QCloseEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

namespace QRVNLiveEngine {

using QRVNShowStage::OutputScene;
using QRVNShowStage::SceneWorker;
using QRVNShowStage::SurfaceMap;

namespace {

// The platform's backing stores share state between windows (the offscreen platform keeps one
// table of every window's store), so stores are made, flushed and deleted one at a time.
std::mutex& backingStoreLock() {
    static std::mutex lock;
    return lock;
}

// A missing screen or a rate below 1 Hz counts as 60 Hz, so the division cannot meet zero: 50 Hz
// gives 20,000,000 ns, and no screen gives 16,666,666 ns.
std::chrono::nanoseconds refreshInterval(const QScreen* screen) {
    const double rate = screen ? screen->refreshRate() : 0;
    return std::chrono::nanoseconds(static_cast<std::int64_t>(1e9 / (rate >= 1 ? rate : 60.0)));
}

} // namespace

OutputWindow::OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen)
    : kind_(kind), targetScreen_(screen), renderer_(clock), presenter_("qrvn.output", clock) {
    // A QBackingStore paints with the CPU and needs a raster surface.
    setSurfaceType(QSurface::RasterSurface);
    if (screen)
        setScreen(screen);
    if (kind == Kind::display) {
        setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                 Qt::WindowDoesNotAcceptFocus);
        setCursor(Qt::BlankCursor);
        if (screen)
            setGeometry(screen->geometry());
    } else {
        setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMinMaxButtonsHint);
    }
    // Another screen can bring another pixel ratio and refresh rate, even when the window's size
    // stays the same.
    connect(this, &QWindow::screenChanged, this, [this] { handOverGeometry(); });
    handOverGeometry();
    // The hooks capture the bare window pointer, so the destructor has to stop the worker before
    // the members they use are gone.
    SceneWorker::Hooks hooks;
    hooks.deliver = [this](const SceneWorker::Frame& frame) { return present(frame); };
    hooks.post = [this](std::function<void()> work) { postQueued(this, std::move(work)); };
    hooks.framesDelivered = [this](const SceneWorker::Progress& progress) { hearOfFrames(progress); };
    hooks.sampleSources = [this] { sources_.sample(); };
    presenter_.start(std::move(hooks));
}

OutputWindow::~OutputWindow() {
    // The worker stops before the locks are taken, because present() takes the same ones and a
    // frame under way could otherwise never finish. The store is then deleted by hand, since the
    // member's own destruction would happen without the lock that keeps other windows' stores out.
    presenter_.stop();
    std::lock_guard stores(backingStoreLock());
    std::lock_guard guard(surfaceLock_);
    store_.reset();
}

// Logical size times the pixel ratio, rounded: 1280 by 720 at 1.5 is 1920 by 1080.
QSize OutputWindow::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatio()).toSize();
}

OutputWindow::Presented OutputWindow::presented() const {
    const SceneWorker::Progress progress = presenter_.progress();
    return Presented{progress.frames, progress.lastScene, progress.takenScene};
}

void OutputWindow::hearOfFrames(const SceneWorker::Progress& progress) {
    paintedFrames_ = progress.frames;
    paintedScene_ = progress.lastScene;
    paintedPixels_ = progress.lastPixels;
    // Emitted last, so that slots already read the new counts.
    emit framePainted();
}

void OutputWindow::apply(const OutputScene& scene, const SurfaceMap& surfaces) {
    renderer_.apply(scene, surfaces);
    // Counted before the hand-over, so the number passed on is this scene's own: the first scene
    // is 1, and 0 means no scene yet.
    ++appliedScenes_;
    SurfaceMap sources = sources_.readable(surfaces);
    presenter_.apply(scene, std::move(sources), appliedScenes_, sources_.readsMainThread());
}

void OutputWindow::handOverGeometry() {
    // A hidden window stops at once, before the window system's exposure news arrives.
    presenter_.setGeometry(SceneWorker::Geometry{size(), devicePixelRatio(), isExposed() && isVisible(),
                                                 refreshInterval(screen())});
}

bool OutputWindow::event(QEvent* event) {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Show)
        handOverGeometry();
    if (event->type() == QEvent::PlatformSurface) {
        const auto type = static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType();
        // The store goes before the surface it draws on; a frame under way finishes first.
        std::lock_guard stores(backingStoreLock());
        std::lock_guard guard(surfaceLock_);
        // Once the surface is lost, present() returns false until a new one is created, and the
        // next frame after that makes a new store.
        surfaceAlive_ = type == QPlatformSurfaceEvent::SurfaceCreated;
        if (!surfaceAlive_)
            store_.reset();
    }
    return QWindow::event(event);
}

void OutputWindow::exposeEvent(QExposeEvent*) {
    handOverGeometry();
}

void OutputWindow::resizeEvent(QResizeEvent*) {
    handOverGeometry();
}

// Returns false when the frame did not reach the window, either for want of a canvas or of a
// platform surface. The slow painting is done before the locks are taken, so it holds up neither
// other windows nor a surface event on the main thread.
bool OutputWindow::present(const SceneWorker::Frame& frame) {
    if (canvas_.size() != frame.pixels)
        canvas_ = QImage(frame.pixels, QImage::Format_ARGB32_Premultiplied);
    if (canvas_.isNull())
        return false;
    // With the ratio set, the painter works in logical units; it is set for each frame because it
    // can change while the pixel count does not.
    canvas_.setDevicePixelRatio(frame.ratio);
    {
        QPainter painter(&canvas_);
        const QRectF whole(QPointF(0, 0), QSizeF(frame.pixels) / frame.ratio);
        const QRectF picture = pictureRect(kind_, whole.size());
        // The canvas still holds the previous frame, so the bars around a smaller picture are
        // blackened again.
        if (picture != whole) {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(whole, Qt::black);
        }
        frame.painter.paint(painter, frame.frame, picture);
    }
    std::lock_guard stores(backingStoreLock());
    std::lock_guard surface(surfaceLock_);
    if (!surfaceAlive_)
        return false;
    if (!store_)
        store_ = std::make_unique<QBackingStore>(this);
    if (store_->size() != frame.size)
        store_->resize(frame.size);
    const QRect rect(QPoint(0, 0), frame.size);
    store_->beginPaint(rect);
    if (QPaintDevice* device = store_->paintDevice()) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPointF(0, 0), canvas_);
    }
    store_->endPaint();
    store_->flush(rect);
    return true;
}

// A 1000 by 1000 preview gets a picture of 1000 by 562.5, placed 218.75 from the top; one of 1920
// by 900 gets 1600 by 900, placed 160 from the left.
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
