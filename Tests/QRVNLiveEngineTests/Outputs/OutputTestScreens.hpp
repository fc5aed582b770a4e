#pragma once

#include <QImage>
#include <QJsonObject>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QScreen;
class QWindow;

// Virtual screens of the offscreen platform, and waiting on the event loop for what a window
// shows.
namespace OutputTestScreens {

struct Screen {
    QString name;
    QRect geometry;
    double devicePixelRatio = 1;
};

// "A" to "D", 1920 × 1080 each, side by side; "A" is the primary screen.
std::vector<Screen> standard();
QJsonObject configuration(const std::vector<Screen>& screens);
// Plugs, unplugs and moves screens now, through the platform's "setConfiguration" resource;
// screens match by name.
void setScreens(const std::vector<Screen>& screens);
QScreen* screenNamed(const QString& name);

// Runs the event loop until `done` holds; false after twenty seconds of real time.
bool waitUntil(const std::function<bool()>& done);
// Runs the event loop for the milliseconds of real time.
void runEventLoop(int milliseconds);
// What the window's backing store holds, as last flushed.
QImage grab(QWindow& window);

} // namespace OutputTestScreens
