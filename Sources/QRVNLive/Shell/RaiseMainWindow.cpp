/*
 * Finds the main window by object name among the top-level widgets, so callers need no pointer to
 * it.
 */
#include "QRVNLive/Shell/RaiseMainWindow.hpp"

#include <QApplication>
#include <QWidget>

namespace QRVNLive {

void raiseMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("main")) {
            widget->show();
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
}

} // namespace QRVNLive
