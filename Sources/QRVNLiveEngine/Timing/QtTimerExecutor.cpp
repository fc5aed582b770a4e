#include "QRVNLiveEngine/Timing/QtTimerExecutor.hpp"

#include "QRVNLiveEngine/Threads/QueuedCall.hpp"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace QRVNLiveEngine {

QtTimerExecutor::QtTimerExecutor() : context_(std::make_unique<QObject>()) {}

QtTimerExecutor::~QtTimerExecutor() {
    // Deleting the context deletes its timers with it; posted tasks aimed at it are dropped.
    timers_.clear();
}

void QtTimerExecutor::post(Task task) {
    // Through postQueued, so that the task handed over from another thread is seen to be.
    postQueued(context_.get(), std::move(task));
}

QtTimerExecutor::TimerID QtTimerExecutor::schedule(QRVNSupport::Duration delay, Task task) {
    const TimerID id = nextTimer_++;
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // QTimer counts whole milliseconds in an int; round up so timed work never runs early, and
    // wait in legs of at most that many, so a wait past 24.8 days never wraps into a short one.
    static constexpr std::chrono::milliseconds longestLeg{std::numeric_limits<int>::max()};
    auto left = std::make_shared<std::chrono::milliseconds>(
        std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, QRVNSupport::Duration::zero())));
    const auto startLeg = [timer, left] {
        const std::chrono::milliseconds leg = std::min(*left, longestLeg);
        *left -= leg;
        timer->start(leg);
    };
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id, timer, left, startLeg, task = std::move(task)] {
        if (left->count() > 0) {
            startLeg();
            return;
        }
        timers_.erase(id);
        timer->deleteLater();
        task();
    });
    timers_.emplace(id, timer);
    startLeg();
    return id;
}

void QtTimerExecutor::cancel(TimerID timer) {
    const auto found = timers_.find(timer);
    if (found == timers_.end()) {
        return;
    }
    if (found->second) {
        found->second->stop();
        found->second->deleteLater();
    }
    timers_.erase(found);
}

} // namespace QRVNLiveEngine
