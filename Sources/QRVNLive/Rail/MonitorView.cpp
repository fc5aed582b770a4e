#include "QRVNLive/Rail/MonitorView.hpp"

#include "QRVNShowStage/SceneRenderer.hpp"

#include <QPainter>
#include <QTimer>

namespace QRVNLive {

MonitorView::MonitorView(const QRVNSupport::MonotonicClock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), frames_(new QTimer(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    frames_->setInterval(33);
    connect(frames_, &QTimer::timeout, this, [this] {
        update();
        pace();
    });
}

MonitorView::~MonitorView() = default;

void MonitorView::apply(const QRVNShowStage::OutputScene& scene, const QRVNShowStage::SurfaceMap& surfaces) {
    if (!renderer_) {
        renderer_ = std::make_unique<QRVNShowStage::SceneRenderer>(clock_);
    }
    renderer_->apply(scene, surfaces);
    hasVideo_ = !surfaces.empty();
    update();
    pace();
}

void MonitorView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (renderer_) {
        painter.setClipRect(rect());
        renderer_->render(painter, QRectF(rect()));
    }
}

void MonitorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The renderer places layers for the size it paints at, so a repaint re-places them.
    update();
}

void MonitorView::pace() {
    const bool moving = renderer_ && (hasVideo_ || renderer_->isAnimating());
    if (moving && !frames_->isActive()) {
        frames_->start();
    } else if (!moving) {
        frames_->stop();
    }
}

} // namespace QRVNLive
