#pragma once

#include <QEvent>
#include <QList>
#include <QObject>
#include <QRect>

#include <vector>

class QAbstractScrollArea;
class QWidget;

namespace QRVNLive::Testing {

// Lets layout requests, resizes and deferred work run, as a capture does before it draws.
void letLayoutsSettle();

// Each widget's rectangle in the scroll area's viewport; a failure for any that reaches past the
// sides of the viewport or of a widget between them, since either cuts it off.
std::vector<QRect> expectInsideViewport(QAbstractScrollArea& scroll, const QList<QWidget*>& widgets);

// The widgets under `root` that are shown and have no shown widget of their own inside.
QList<QWidget*> visibleLeaves(QWidget& root);

// How many different left edges the rectangles have: the columns of a grid.
int distinctLefts(const std::vector<QRect>& rects);

// Counts into `count` the events of one type that reach `object` while this lives (paints, say).
class EventCount final : public QObject {
public:
    EventCount(QObject& object, QEvent::Type type, int& count) : object_(object), type_(type), count_(count) {
        object_.installEventFilter(this);
    }
    ~EventCount() override { object_.removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &object_ && event->type() == type_) {
            ++count_;
        }
        return false;
    }

private:
    QObject& object_;
    QEvent::Type type_;
    int& count_;
};

} // namespace QRVNLive::Testing
