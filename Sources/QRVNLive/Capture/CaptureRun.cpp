/*
 * Runs queued steps one at a time on the executor. `next` takes the front step and, by what the
 * step holds, calls its action, schedules a delay or hands its work a `resume` callback. Steps
 * added while an action runs are held apart, then put at the front of the queue, so they come
 * before what was queued earlier. A failure or an empty queue leads to `end`, which runs the
 * cleanups before it reports the result.
 */
#include "QRVNLive/Capture/CaptureRun.hpp"

#include <QEventLoop>
#include <QWidget>

#include <memory>
#include <stdexcept>

namespace QRVNLive::Snapshot {

std::shared_ptr<CaptureRun> CaptureRun::make(QRVNSupport::Executor& executor, QString folder, Settle settle) {
    return std::shared_ptr<CaptureRun>(new CaptureRun(executor, std::move(folder), settle));
}

CaptureRun::CaptureRun(QRVNSupport::Executor& executor, QString folder, Settle settle)
    : executor_(executor), folder_(std::move(folder)), settle_(settle) {}

void CaptureRun::add(Step step) {
    if (inStep_) {
        adding_.push_back(std::move(step));
    } else {
        steps_.push_back(std::move(step));
    }
}

void CaptureRun::act(std::function<void()> action) { add({std::move(action), 0, nullptr}); }

void CaptureRun::wait(double seconds) {
    // A wait that is not a positive number is no wait at all.
    add({nullptr, seconds > 0 ? seconds : 0, nullptr});
}

void CaptureRun::awaitWork(std::function<void(std::function<void()> resume)> start) {
    add({nullptr, 0, std::move(start)});
}

void CaptureRun::capture(ViewFactory make, Mood mood, QSizeF points, QString name) {
    act([this, make = std::move(make), mood, points, name = std::move(name)] {
        // The view belongs to this step from here on and is deleted when the step returns.
        std::unique_ptr<QWidget> view(make ? make() : nullptr);
        if (!view) {
            return;
        }
        const QString file = name + QStringLiteral(".png");
        removeEarlierCapture(folder_, file);
        render(*view, mood, points, folder_, name, settle_);
        records_.push_back({file, static_cast<int>(points.width()), static_cast<int>(points.height())});
    });
}

void CaptureRun::waitUntil(std::function<bool()> done, double limitSeconds) {
    // Each look is a step that queues a short wait and another `waitUntil` with the time left, so
    // a limit of 60 s gives about 1,200 looks. Running out of time ends the wait as quietly as
    // success does: a caller that needs the condition must test it again.
    then([done = std::move(done), limitSeconds](CaptureRun& run) {
        if (limitSeconds <= 0 || done()) {
            return;
        }
        constexpr double look = 0.05;
        run.wait(look);
        run.waitUntil(done, limitSeconds - look);
    });
}

void CaptureRun::then(std::function<void(CaptureRun&)> more) {
    act([this, more = std::move(more)] { more(*this); });
}

void CaptureRun::fail(QString sentence) {
    // Inside an action the sentence is set at once, and `next` finds it before taking another
    // step. Outside one, the failure waits its turn in the queue.
    if (inStep_) {
        failure_ = std::move(sentence);
    } else {
        act([this, sentence = std::move(sentence)] { failure_ = sentence; });
    }
}

void CaptureRun::finally(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

void CaptureRun::start(Done done) {
    done_ = std::move(done);
    running_ = true;
    // The posted callback shares ownership of the run, which keeps the plain `this` held by queued
    // steps valid.
    executor_.post([self = shared_from_this()] { self->next(); });
}

void CaptureRun::next() {
    if (failure_) {
        end(failure_);
        return;
    }
    if (steps_.empty()) {
        end(std::nullopt);
        return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (step.work) {
        // A second call of `resume` would advance the queue twice, so the shared flag lets only
        // the first through.
        auto resumed = std::make_shared<bool>(false);
        step.work([self = shared_from_this(), resumed] {
            if (!*resumed) {
                *resumed = true;
                self->next();
            }
        });
        return;
    }
    if (!step.action) {
        executor_.schedule(QRVNSupport::duration(step.waitSeconds), [self = shared_from_this()] { self->next(); });
        return;
    }
    inStep_ = true;
    step.action();
    inStep_ = false;
    // With B still queued, an action that added X and Y leaves X, Y, B.
    steps_.insert(steps_.begin(), std::make_move_iterator(adding_.begin()), std::make_move_iterator(adding_.end()));
    adding_.clear();
    // The next step runs on a later turn, so what this one set off (a state published, a view
    // refreshed) has its turn first.
    executor_.post([self = shared_from_this()] { self->next(); });
}

void CaptureRun::end(std::optional<QString> failure) {
    steps_.clear();
    const auto cleanups = std::move(cleanups_);
    cleanups_.clear();
    for (const auto& cleanup : cleanups) {
        cleanup();
    }
    running_ = false;
    if (auto done = std::move(done_)) {
        done_ = nullptr;
        done(std::move(failure));
    }
}

void CaptureRun::runToEnd(const std::shared_ptr<CaptureRun>& run) {
    QEventLoop loop;
    std::optional<QString> failure;
    bool ended = false;
    run->start([&](std::optional<QString> result) {
        failure = std::move(result);
        ended = true;
        loop.quit();
    });
    // `quit` does nothing to a loop that isn't running, so a run that had already ended would
    // leave `exec` waiting forever.
    if (!ended) {
        loop.exec();
    }
    if (failure) {
        throw std::runtime_error(failure->toStdString());
    }
}

} // namespace QRVNLive::Snapshot
