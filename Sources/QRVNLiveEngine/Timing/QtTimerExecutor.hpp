#pragma once

#include "QRVNSupport/Executor.hpp"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

class QTimer;

namespace QRVNLiveEngine {

// The application's executor: work runs on the thread that made it (the main thread), timed
// work on precise single-shot QTimers read against the system's monotonic clock.
class QtTimerExecutor final : public QRVNSupport::Executor {
public:
    QtTimerExecutor();
    ~QtTimerExecutor() override;
    QtTimerExecutor(const QtTimerExecutor&) = delete;
    QtTimerExecutor& operator=(const QtTimerExecutor&) = delete;

    // Any thread.
    void post(Task task) override;
    // The executor's thread only: the timers live there.
    TimerID schedule(QRVNSupport::Duration delay, Task task) override;
    void cancel(TimerID timer) override;
    const QRVNSupport::MonotonicClock& clock() const override { return clock_; }

private:
    QRVNSupport::SystemMonotonicClock clock_;
    std::unique_ptr<QObject> context_; // lives on the executor's thread; tasks posted to it run there
    std::map<TimerID, QPointer<QTimer>> timers_;
    TimerID nextTimer_ = 1;
};

} // namespace QRVNLiveEngine
