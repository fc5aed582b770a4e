#pragma once

#include "QRVNSupport/Clock.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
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
    explicit SerialQueue(std::string name);
    // finish() with the teardown limit. From the queue's own thread (its last owner let go in
    // its own work) it waits for nothing: the thread ends after the work already posted.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Any thread.
    void post(std::function<void()> work);
    // Any thread but the queue's own: waits until everything posted before it has run.
    void drain();
    // drain() for at most `limit`. False when the limit passed first (or the worker was left to
    // end on its own): the work keeps running, nothing was waited for after the limit.
    bool drainFor(Duration limit);
    // drain() while the work advances: false when nothing advanced for `limit` (a worker stuck
    // in a read), or when `overall` passed since the ask however the work moved (a share that
    // still gives a little at a time), so stuck work is waited for at most `limit` past its last
    // step and slow work at most `overall`. Each work that ends is a step, and so is each
    // advanced() it calls and each call of a stepReporter() it handed out.
    bool drainWhileAdvancing(Duration limit, Duration overall = Duration::max());
    // On a queue's worker: the work in hand took a step (a page drawn, a file read). Elsewhere,
    // nothing.
    static void advanced();
    // On a queue's worker: what another thread calls for a step of the work in hand, from then
    // on (a read this work waits for that the other thread does); it never keeps the queue alive.
    // Elsewhere, empty.
    static std::function<void()> stepReporter();
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Not from the queue's own thread: takes no more work, and waits at most `limit` for the
    // work already posted to run and the thread to end. False when the worker was left to end
    // on its own. The queue takes no work afterwards.
    bool finish(Duration limit);

    // How long teardown waits for a worker, for every queue of the process (tests shorten it).
    static Duration teardownLimit();
    static void setTeardownLimit(Duration limit);
    // How many workers of the process were left to end on their own so far.
    static std::uint64_t leftToEnd();
    // Counts a worker of another kind left to end on its own, and says so on stderr.
    static void countLeftToEnd(const std::string& name);
    // How many queue workers left to end on their own are still running (tests wait for 0).
    static std::uint64_t leftRunning();
    // Tests only: runs on the worker of every queue before each work it takes, with the queue's
    // name, the work already in hand; a test holds a worker mid-job there. Empty removes it.
    static void setBeforeWork(std::function<void(const std::string& name)> hook);

private:
    struct State;
    bool enqueue(std::function<void()>& work);
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace QRVNSupport
