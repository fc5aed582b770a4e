/*
 * Helpers for checking where widgets end up inside a scroll area. Let the layouts settle first,
 * then collect widgets, for example with visibleLeaves, and pass them to expectInsideViewport,
 * whose rectangles distinctLefts can turn into a column count.
 */
#include "Views/LayoutChecks.hpp"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWidget>

#include <set>

namespace QRVNLive::Testing {

// Handling one layout request can post another for a parent, so a single pass may not be enough.
// The fixed count keeps this from looping endlessly.
void letLayoutsSettle() {
    for (int pass = 0; pass < 8; ++pass) {
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
    }
}

std::vector<QRect> expectInsideViewport(QAbstractScrollArea& scroll, const QList<QWidget*>& widgets) {
    std::vector<QRect> rects;
    QWidget* viewport = scroll.viewport();
    for (QWidget* widget : widgets) {
        // mapTo() needs the viewport to be an ancestor of the widget. Just left and right are
        // compared, so content may run on below.
        const QRect rect(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        const std::string name =
            std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString();
        for (QWidget* around = widget->parentWidget(); around; around = around->parentWidget()) {
            const QRect bounds(around->mapTo(viewport, QPoint(0, 0)), around->size());
            EXPECT_GE(rect.left(), bounds.left()) << name;
            EXPECT_LE(rect.right(), bounds.right()) << name << " ends at " << rect.right() << " in "
                                                    << around->metaObject()->className() << " ending at "
                                                    << bounds.right();
            if (around == viewport) {
                break;
            }
        }
        rects.push_back(rect);
    }
    return rects;
}

QList<QWidget*> visibleLeaves(QWidget& root) {
    QList<QWidget*> leaves;
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // isVisibleTo() also works while the root itself is not shown.
        if (!widget->isVisibleTo(&root) || widget->isWindow()) {
            continue;
        }
        bool leaf = true;
        for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisibleTo(&root) && !child->isWindow()) {
                leaf = false;
                break;
            }
        }
        if (leaf) {
            leaves << widget;
        }
    }
    return leaves;
}

// Widgets in one column share a left edge: lefts of 0, 0 and 120 give 2.
int distinctLefts(const std::vector<QRect>& rects) {
    std::set<int> lefts;
    for (const QRect& rect : rects) {
        lefts.insert(rect.left());
    }
    return static_cast<int>(lefts.size());
}

} // namespace QRVNLive::Testing
