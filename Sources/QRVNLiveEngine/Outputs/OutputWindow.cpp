#include "QRVNLiveEngine/Outputs/OutputWindow.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace QRVNLiveEngine {

OutputWindow::OutputWindow(Kind kind, const QRVNSupport::MonotonicClock& clock, QScreen* screen)
    : kind_(kind), targetScreen_(screen), renderer_(clock) {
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

void OutputWindow::apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) {
    renderer_.apply(scene, surfaces);
    ++appliedScenes_;
    update();
    // A new scene is painted in the next turn rather than after Qt's update interval, so a GO
    // reaches the screen within a frame; dissolve frames stay on Qt's pace.
    if (isExposed() && !promptPaintPosted_) {
        promptPaintPosted_ = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
    }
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
    const QRectF whole(QPointF(0, 0), QSizeF(size()));
    const QRectF picture = pictureRect(kind_, whole.size());
    if (picture != whole)
        painter.fillRect(whole, Qt::black);
    renderer_.render(painter, picture);
    painter.end();
    ++paintedFrames_;
    promptPaintPosted_ = false;
    paintedScene_ = appliedScenes_;
    if (renderer_.isAnimating() || showsVideo())
        update();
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
