/*
 * Turns mouse drags on a thin strip into new sizes for a panel whose size lives elsewhere, read
 * and written through two callbacks. A press records the pointer, moves pass the total translation
 * to ResizeDrag, and the release clears both so that the next drag starts from a fresh size.
 * Hovering and dragging alter only how the grip is drawn.
 */
#include "QRVNLive/Controls/ResizeHandle.hpp"

#include "QRVNLive/Theme/Theme.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace QRVNLive {

// `currentSize` counts only on the first call of a drag; later calls ignore it until end(),
// because the translation is the total since the press. With a leading edge, a start of 300 and a
// translation of -40 the result is 340, or 320 if that is the highest allowed.
double ResizeDrag::change(double currentSize, double translationX, double translationY) {
    if (!start_) {
        start_ = currentSize;
    }
    const double size = *start_ - (edge_ == Edge::leading ? translationX : translationY);
    if (size < lowest_) {
        return lowest_;
    }
    if (size >= highest_) {
        return highest_;
    }
    return size;
}

// `size` and `setSize` are called without a check, so both must hold a function.
ResizeHandle::ResizeHandle(Edge edge, std::function<double()> size, std::function<void(double)> setSize,
                           double lowest, double highest, double defaultSize, double strength, QWidget* parent)
    : QWidget(parent), edge_(edge), size_(std::move(size)), setSize_(std::move(setSize)), defaultSize_(defaultSize),
      strength_(strength), drag_(edge, lowest, highest) {
    if (edge == Edge::leading) {
        setFixedWidth(14);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        setCursor(Qt::SizeHorCursor);
    } else {
        setFixedHeight(14);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::SizeVerCursor);
    }
    setToolTip(QStringLiteral("Drag to resize · double-click to reset"));
    setAccessibleName(toolTip());
    setMouseTracking(true);
}

double ResizeHandle::gripThickness() const { return hovering_ || drag_.isDragging() ? 3 : 1; }

QColor ResizeHandle::gripColor() const {
    const Palette palette = treePalette(this);
    return hovering_ || drag_.isDragging() ? withOpacity(palette.hl, 0.8) : withOpacity(palette.ink, strength_);
}

void ResizeHandle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double thickness = gripThickness();
    const QRectF bounds = QRectF(rect());
    // The line is centred in the strip: in a width of 14 the centre is 7, so a thickness of 3
    // covers 5.5 to 8.5.
    const QRectF line = edge_ == Edge::leading
                            ? QRectF(bounds.center().x() - thickness / 2, 0, thickness, bounds.height())
                            : QRectF(0, bounds.center().y() - thickness / 2, bounds.width(), thickness);
    QPainterPath clip;
    clip.addRoundedRect(line, 2, 2);
    painter.fillPath(clip, gripColor());
}

void ResizeHandle::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void ResizeHandle::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void ResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Global coordinates are needed because the strip itself can move as the panel resizes,
        // which would shift local positions under a still pointer.
        pressedAt_ = event->globalPosition();
    }
}

void ResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    const QPointF translation = event->globalPosition() - *pressedAt_;
    // A drag begins after one point of movement.
    if (!drag_.isDragging() && std::hypot(translation.x(), translation.y()) < 1) {
        return;
    }
    setSize_(drag_.change(size_(), translation.x(), translation.y()));
    update();
}

void ResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        pressedAt_.reset();
        drag_.end();
        update();
    }
}

// The press is not recorded here, so moving the mouse after the second press of a double-click
// does not start a drag.
void ResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The default may lie outside the range; it is restored as it is.
        setSize_(defaultSize_);
    }
}

} // namespace QRVNLive
