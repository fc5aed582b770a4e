#pragma once

#include "QRVNSupport/Clock.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace QRVNSupport {

// Work about a place on disk (whether a folder or a show is there), run on a worker of the disk or
// share that place lies on, told from the mount table alone (fileDisk), never by looking: a look
// stuck on a share that stopped answering holds only that share's worker, and a look at a healthy
// disk is taken at once. One disk's work runs in order; a job stuck past the limit is given up as
// on any queue that gives up (SerialQueue::StuckWork::givenUp), so each job holds what it touches
// and drops an answer that comes too late.
class DiskQueues {
public:
    explicit DiskQueues(std::string name);
    // finish() with the teardown limit (or what the quit leaves of it).
    ~DiskQueues();
    DiskQueues(const DiskQueues&) = delete;
    DiskQueues& operator=(const DiskQueues&) = delete;

    // Any thread. Nothing once finished.
    void post(const std::filesystem::path& place, std::function<void()> work);
    // Not from one of its workers: waits until the work posted before has run on every disk (a
    // disk's job stuck past the limit is given up, so a dead share holds this for the limit).
    void drain();
    // Not from one of its workers: takes no more work, and waits at most `limit` in all for every
    // disk's worker to end, not `limit` per disk. False when one was left to end on its own.
    bool finish(Duration limit);
    // The steps of the worker of `place`'s disk (SerialQueue::steps), 0 before it has one: a count
    // unchanged over a limit means work waiting there has had nothing ahead of it move. Any thread.
    std::uint64_t steps(const std::filesystem::path& place) const;
    // How many disks or shares have a worker.
    std::size_t disks() const;

private:
    const std::string name_;
    mutable std::mutex mutex_;
    bool finished_ = false;
    // By the device number of the disk; 0 for places whose disk can't be told.
    std::map<std::uint64_t, std::unique_ptr<SerialQueue>> queues_;
};

} // namespace QRVNSupport
