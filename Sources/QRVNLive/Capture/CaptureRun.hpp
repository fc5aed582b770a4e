#pragma once

// A capture routine as one callback chain on the executor: actions, waits on the executor's
// monotonic clock, and pictures, run strictly in order. A step may add steps, which run before
// the rest (a rehearsal adds its next GO that way). The main loop keeps turning during waits, so
// the engine ticks and the views update between steps. Main thread only.

#include "QRVNLive/Capture/CaptureRecords.hpp"
#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNSupport/Executor.hpp"

#include <QSizeF>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace QRVNLive::Snapshot {

class CaptureRun : public std::enable_shared_from_this<CaptureRun> {
public:
    using ViewFactory = std::function<QWidget*()>;
    // The failure's sentence, or none when the routine ran to its end.
    using Done = std::function<void(std::optional<QString> failure)>;

    static std::shared_ptr<CaptureRun> make(QRVNSupport::Executor& executor, QString folder, Settle settle = {});

    void act(std::function<void()> action);
    void wait(double seconds);
    // Draws a new view from `make` at `points` into <folder>/<name>.png, after removing an earlier
    // file of that name, and records it whether or not the picture could be written. No view (a
    // routine whose view isn't there) records nothing.
    void capture(ViewFactory make, Mood mood, QSizeF points, QString name);
    // A step that starts work elsewhere and goes on when the work calls `resume` (once, on the
    // executor's thread).
    void awaitWork(std::function<void(std::function<void()> resume)> start);
    // Waits until `done` holds, looking every 50 ms, for at most `limitSeconds`.
    void waitUntil(std::function<bool()> done, double limitSeconds);
    // A step that adds steps when it runs; they run before the steps already queued.
    void then(std::function<void(CaptureRun&)> more);
    // Ends the run at this step with a sentence; the steps left are dropped.
    void fail(QString sentence);
    // Runs at the end, whether the run finished or failed.
    void finally(std::function<void()> cleanup);

    void start(Done done);
    const QString& folder() const { return folder_; }
    // Where the steps run: work started elsewhere resumes the run there.
    QRVNSupport::Executor& executor() const { return executor_; }
    const std::vector<CaptureRecord>& records() const { return records_; }
    bool isRunning() const { return running_; }

    // Starts the run and turns the main loop until it ends; throws std::runtime_error with the
    // failure's sentence.
    static void runToEnd(const std::shared_ptr<CaptureRun>& run);

private:
    CaptureRun(QRVNSupport::Executor& executor, QString folder, Settle settle);
    struct Step {
        std::function<void()> action;
        double waitSeconds = 0;
        std::function<void(std::function<void()> resume)> work;
    };
    void add(Step step);
    void next();
    void end(std::optional<QString> failure);

    QRVNSupport::Executor& executor_;
    QString folder_;
    Settle settle_;
    std::deque<Step> steps_;
    std::vector<Step> adding_;
    bool inStep_ = false;
    bool running_ = false;
    std::optional<QString> failure_;
    std::vector<std::function<void()>> cleanups_;
    std::vector<CaptureRecord> records_;
    Done done_;
};

} // namespace QRVNLive::Snapshot
