/*
 * Turns left-button movement on a view into a text drag, by filtering the view's events. A press
 * stores its position, a move far enough from it starts the drag, and a release forgets it.
 */
#include "QRVNLive/Controls/DragSource.hpp"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QWidget>

namespace QRVNLive {

DragSource* makeDraggable(QWidget& view, const QString& payload, DragWhen when) {
    if (when == DragWhen::never) {
        return nullptr;
    }
    return new DragSource(view, payload);
}

DragSource::DragSource(QWidget& view, QString payload) : QObject(&view), view_(&view), payload_(std::move(payload)) {
    view.installEventFilter(this);
}

QMimeData* DragSource::makeMimeData() const {
    auto* data = new QMimeData;
    data->setText(payload_);
    return data;
}

bool DragSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view_) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) {
            pressedAt_ = press->position().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
        // down is enough.
        if (pressedAt_ && (move->buttons() & Qt::LeftButton) &&
            (move->position().toPoint() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before exec, which blocks until the drop, so that later moves can't start a
            // second drag from the same press.
            pressedAt_.reset();
            emit dragStarting();
            auto* drag = new QDrag(view_);
            // The drag takes ownership of the data.
            drag->setMimeData(makeMimeData());
            drag->exec(Qt::CopyAction | Qt::MoveAction);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: pressedAt_.reset(); break;
    default: break;
    }
    return false;
}

} // namespace QRVNLive
