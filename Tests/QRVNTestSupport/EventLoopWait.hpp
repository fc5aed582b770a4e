#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <chrono>
#include <functional>

namespace QRVNTestSupport {

// Runs the main thread's events until `done` holds; the limit only guards a broken run.
inline bool waitForEvents(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    QDeadlineTimer deadline(limit);
    QTimer guard; // its timeout wakes the wait at the limit
    guard.setSingleShot(true);
    guard.start(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

} // namespace QRVNTestSupport
