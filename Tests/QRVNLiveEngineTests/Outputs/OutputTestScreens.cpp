/*
 * Describes virtual screens, hands them to Qt's offscreen platform and waits for windows to react
 * to them. A list of screens becomes a JSON configuration, used both for the platform's start and
 * for later changes through setScreens. Changing screens does not wait for queued work, so callers
 * run the event loop afterwards.
 */
#include "OutputTestScreens.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

namespace OutputTestScreens {

std::vector<Screen> standard() {
    std::vector<Screen> screens;
    const QString names[] = {"A", "B", "C", "D"};
    // The left edges are 0, 1920, 3840 and 5760, so neighbours touch without overlapping.
    for (int i = 0; i < 4; ++i)
        screens.push_back(Screen{names[i], QRect(1920 * i, 0, 1920, 1080), 1});
    return screens;
}

QJsonObject configuration(const std::vector<Screen>& screens) {
    QJsonArray list;
    for (const Screen& screen : screens) {
        list.append(QJsonObject{{"name", screen.name},
                                {"x", screen.geometry.x()},
                                {"y", screen.geometry.y()},
                                {"width", screen.geometry.width()},
                                {"height", screen.geometry.height()},
                                {"logicalDpi", 96},
                                {"logicalBaseDpi", 96},
                                {"dpr", screen.devicePixelRatio}});
    }
    // Without frame margins a window's geometry can match its screen exactly, and window system
    // events are queued rather than handled at once.
    return QJsonObject{{"synchronousWindowSystemEvents", false}, {"windowFrameMargins", false}, {"screens", list}};
}

void setScreens(const std::vector<Screen>& screens) {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    // The resource arrives as an untyped pointer, so the signature declared above must match the
    // platform's function exactly.
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    if (!set)
        qFatal("the offscreen platform cannot change its screens");
    set(configuration(screens), native);
}

QScreen* screenNamed(const QString& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    // Also the result for a screen that has been unplugged; callers must check before using it.
    return nullptr;
}

bool waitUntil(const std::function<bool()>& done) {
    // Frames are painted on a worker, which a loaded machine under the race detector can hold
    // for seconds; a wait that ends well costs only its own time.
    QDeadlineTimer deadline(20000);
    // The condition is asked first, so one that already holds returns true without handling any
    // event.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms limit on a pass lets the condition be asked again even while events keep
        // coming.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

void runEventLoop(int milliseconds) {
    QEventLoop loop;
    // The loop is the timer's context, so the quit cannot reach a loop that no longer exists.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QImage grab(QWindow& window) {
    return window.screen()->grabWindow(window.winId()).toImage();
}

} // namespace OutputTestScreens
