#pragma once

#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/Limits.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace QRVNSupport {

// One worker thread that runs posted work in order: our stand-in for a serial dispatch queue.
// Results go back to the main thread through its Executor, never by touching main-thread state.
//
// Teardown never waits without bound: a worker still busy after the teardown limit (stuck in a
// read of a file that never answers) is left to end on its own, and the work it had not started
// is dropped. What the work in hand needs must be kept alive by the work itself (shared or weak
// references), never by the owner of the queue.
class SerialQueue {
public:
    // What becomes of the work waiting behind a job that takes no step.
    enum class StuckWork {
        waits,
        // Past the teardown limit without a step (advanced() or the end of a job) while other work
        // waits, the job's thread is left to end on its own and a fresh thread takes the rest in
        // order: work for another file never queues behind a file that doesn't answer. Only for
        // jobs that may run beside a given-up one (what they share locked, late answers dropped).
        givenUp,
    };
    // Work posted in one lane runs in order; lanes are independent of each other (one show's work
    // and another's). The lane of plain post() is 0.
    using Lane = std::uint64_t;
    // How many threads given up in a stuck job one lane of a queue keeps at most. Past it the
    // lane's work waits for one of them to end rather than a thread being made for it, while
    // other lanes' work goes on: a dead share strands a few threads, not one per job.
    static constexpr int givenUpPerLane = Limits::givenUpPerLane;
    // A lane for work about one thing (a show's folder): the same key, the same lane.
    static Lane laneOf(std::string_view key);

    // Never throws: without a thread to be had (the process is out of threads) it says so on
    // stderr, keeps what is posted, and each later post tries again for a worker.
    explicit SerialQueue(std::string name, StuckWork stuck = StuckWork::waits);
    // finish() with the teardown limit. From the queue's own thread (its last owner let go in
    // its own work) it waits for nothing: the thread ends after the work already posted.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread.
    void post(std::function<void()> work, Lane lane = 0);
    // post() only when a worker runs or can be started for the work: false, with `work` left
    // with the caller, when the system has run out of threads (or the queue takes no more work),
    // for a caller whose answer must not wait for a thread that may never come.
    bool postIfRunning(std::function<void()>& work);
    // Any thread but the queue's own: waits until everything posted before it has run, but for
    // another lane's work held behind its given-up threads, which the drain passes.
    void drain();
    // drain() for at most `limit`. False when the limit passed first (or the worker was left to
    // end on its own): the work keeps running, nothing was waited for after the limit.
    bool drainFor(Duration limit);
    // drain() while the work advances: false when nothing advanced for `limit` (a worker stuck
    // in a read), so stuck work is waited for at most `limit` past its last step and slow work as
    // long as it moves. Each work that ends is a step, and so is each advanced() it calls and each
    // call of a stepReporter() it handed out.
    bool drainWhileAdvancing(Duration limit);
    // On a queue's worker: the work in hand took a step (a page drawn, a file read). Elsewhere,
    // nothing.
    static void advanced();
    // On a queue's worker: what another thread calls for a step of the work in hand, from then
    // on (a read this work waits for that the other thread does); it never keeps the queue alive.
    // Elsewhere, empty.
    static std::function<void()> stepReporter();
    // On one of this queue's threads: its worker, or one given up that is still in its job.
    bool isCurrent() const;
    // How many steps the queue's worker took so far (each advanced(), each call of a
    // stepReporter() and each job ended): a count unchanged over a limit means the job in hand
    // made no step for that limit. Any thread.
    std::uint64_t steps() const;

    // Not from the queue's own thread: takes no more work, and waits at most `limit` (and never
    // past the quit's deadline, beginTeardown()) for the work already posted to run and the
    // thread to end. False when the worker was left to end on its own. The queue takes no work afterwards.
    bool finish(Duration limit);
    // finish()'s start without its wait: the worker ends once the work posted has run. A finish()
    // of several queues in turn tells each first, so an idle worker isn't kept waiting for its turn.
    void endAfterPosted();

    // How long teardown waits for a worker, for every queue of the process (tests shorten it);
    // also how long a job may take no step before it counts as stuck. The quit's one deadline
    // for every kind of worker: Teardown.hpp.
    static Duration teardownLimit();
    static void setTeardownLimit(Duration limit);
    // Tests only: runs on the worker of every queue before each work it takes, with the queue's
    // name, the work already in hand; a test holds a worker mid-job there. Empty removes it.
    static void setBeforeWork(std::function<void(const std::string& name)> hook);

private:
    struct State;
    struct Watchdog;
    bool enqueue(std::function<void()>& work, Lane lane = 0);
    // A worker for what waits, when the queue has none. False when none could be started.
    bool ensureWorker();
    static void run(std::shared_ptr<State> state, std::uint64_t worker);

    std::shared_ptr<State> state_;
};

} // namespace QRVNSupport
