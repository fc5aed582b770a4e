#pragma once

#include <atomic>
#include <memory>
#include <vector>

namespace QRVNSupport {

// While one lives on a thread, it gathers the workers left to end on their own from that thread
// (a queue's finish(), a WorkerRelease's leave()), so that whoever closed them can ask a while
// later whether any of them still runs: a worker left only because it was in the middle of a step
// ends a moment later, one in a read of a share that stopped answering doesn't. One may live
// inside another on the same thread; each gathers what is left while it is the innermost.
class LeftWorkers {
public:
    // One flag per worker left, true until that worker ends.
    using Running = std::vector<std::shared_ptr<const std::atomic<bool>>>;

    LeftWorkers();
    ~LeftWorkers();
    LeftWorkers(const LeftWorkers&) = delete;
    LeftWorkers& operator=(const LeftWorkers&) = delete;

    // What was gathered so far, which is gathered no more.
    Running take();
    // Whether any of `running` still runs; any thread.
    static bool anyRuns(const Running& running);

    // For the workers' own code: a worker is being left now. Returns its flag, which the worker's
    // end sets to false; it is gathered by the innermost LeftWorkers of this thread, if any.
    static std::shared_ptr<std::atomic<bool>> noteLeft();

private:
    Running gathered_;
    LeftWorkers* outer_ = nullptr;
};

} // namespace QRVNSupport
