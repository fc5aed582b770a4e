#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"

#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNShowStage/SceneFramePainter.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <utility>

namespace QRVNLiveEngine {

// What the worker keeps between frames: the painter with its prepared pictures, and the picture
// of a frame already drawn on screen, painted over again rather than allocated anew.
struct OutputWindow::Workshop {
    QRVNShowStage::SceneFramePainter painter;
    QImage spare;
};

OutputWindow::OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen)
    : kind_(kind), targetScreen_(screen), renderer_(clock), workshop_(std::make_shared<Workshop>()),
      worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.output")) {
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
}

OutputWindow::~OutputWindow() {
    // Joined before the QObject goes, so a frame that lands meanwhile is dropped with its events.
    worker_.reset();
}

void OutputWindow::apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) {
    renderer_.apply(scene, surfaces);
    ++appliedScenes_;
    if (isExposed())
        requestFrame();
}

QSize OutputWindow::pixelSize() const {
    return (QSizeF(size()) * devicePixelRatio()).toSize();
}

void OutputWindow::requestFrame() {
    if (rendering_) {
        frameWanted_ = true;
        return;
    }
    rendering_ = true;
    frameWanted_ = false;
    QRVNShowStage::SceneFrame frame = renderer_.frame();
    const bool moving = renderer_.isAnimating();
    const QSize pixels = pixelSize();
    const qreal ratio = devicePixelRatio();
    worker_->post([this, workshop = workshop_, frame = std::move(frame), pixels, ratio, kind = kind_,
                   scene = appliedScenes_, moving] {
        // The worker's side: nothing of the window but its address is touched here.
        QImage image = std::exchange(workshop->spare, QImage());
        if (image.size() != pixels)
            image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        if (!image.isNull()) {
            QPainter painter(&image);
            const QRectF whole(QPointF(0, 0), QSizeF(pixels) / ratio);
            const QRectF picture = pictureRect(kind, whole.size());
            if (picture != whole) {
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.fillRect(whole, Qt::black);
            }
            workshop->painter.paint(painter, frame, picture);
        }
        postQueued(this, [this, scene, moving, image = std::move(image)]() mutable {
            frameRendered(scene, moving, std::move(image));
        });
    });
}

void OutputWindow::frameRendered(std::uint64_t scene, bool moving, QImage image) {
    rendering_ = false;
    // One frame at a time, so this one is never older than the one it replaces.
    QImage drawn = std::exchange(finished_, std::move(image));
    const bool newScene = scene != finishedScene_;
    finishedScene_ = scene;
    finishedMoving_ = moving;
    if (!drawn.isNull())
        worker_->post([workshop = workshop_, drawn = std::move(drawn)]() mutable { workshop->spare = std::move(drawn); });
    update();
    // A new scene is painted in the next turn rather than after Qt's update interval, so a GO
    // reaches the screen within a frame; dissolve and video frames stay on Qt's pace.
    if ((newScene || !paintedWholeWindow_) && isExposed() && !promptPaintPosted_) {
        promptPaintPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    }
    if (frameWanted_)
        requestFrame();
}

QRectF OutputWindow::pictureRect(Kind kind, const QSizeF& size) {
    if (kind == Kind::display)
        return QRectF(QPointF(0, 0), size);
    const double width = std::min(size.width(), size.height() * 16 / 9);
    const double height = width * 9 / 16;
    return QRectF((size.width() - width) / 2, (size.height() - height) / 2, width, height);
}

bool OutputWindow::showsVideo() const {
    const auto& scene = renderer_.currentScene();
    return scene && std::any_of(scene->layers.begin(), scene->layers.end(), [](const QRVNShowStage::SceneLayer& layer) {
               return layer.content.ifVideo() != nullptr;
           });
}

void OutputWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const bool whole = !finished_.isNull() && finished_.size() == pixelSize();
    if (!whole)
        painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size())), Qt::black);
    if (!finished_.isNull())
        painter.drawImage(QPointF(0, 0), finished_);
    painter.end();
    ++paintedFrames_;
    promptPaintPosted_ = false;
    paintedScene_ = finishedScene_;
    paintedWholeWindow_ = whole;
    // The frame shown may have been taken just before a dissolve ended, so a moving frame is
    // followed by one more.
    if (!rendering_ && (finishedMoving_ || showsVideo() || !whole || finishedScene_ != appliedScenes_))
        requestFrame();
    emit framePainted();
}

void OutputWindow::closeEvent(QCloseEvent* event) {
    // A display window has no close button; the window manager's request is refused so the
    // audience never sees the desktop.
    if (kind_ == Kind::display) {
        event->ignore();
        return;
    }
    QRasterWindow::closeEvent(event);
    emit closedByOperator();
}

} // namespace QRVNLiveEngine
