#include "QRVNSupport/DiskQueues.hpp"

#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace QRVNSupport {

DiskQueues::DiskQueues(std::string name) : name_(std::move(name)) {}

DiskQueues::~DiskQueues() { finish(teardownWait()); }

void DiskQueues::post(const std::filesystem::path& place, std::function<void()> work) {
    const FileDisk disk = fileDisk(place);
    std::lock_guard lock(mutex_);
    if (finished_) {
        return;
    }
    auto& queue = queues_[disk.device];
    if (!queue) {
        queue = std::make_unique<SerialQueue>(name_, SerialQueue::StuckWork::givenUp);
    }
    // A lane of its own, not plain post()'s: drain() passes a lane held by given-up threads.
    queue->post(std::move(work), SerialQueue::laneOf(disk.mountPoint.empty() ? "?" : disk.mountPoint));
}

void DiskQueues::drain() {
    std::vector<SerialQueue*> queues;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [device, queue] : queues_) {
            queues.push_back(queue.get());
        }
    }
    // Queues go only in finish(), never while a caller drains.
    for (SerialQueue* queue : queues) {
        queue->drain();
    }
}

bool DiskQueues::finish(Duration limit) {
    std::map<std::uint64_t, std::unique_ptr<SerialQueue>> queues;
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        queues.swap(queues_);
    }
    using Steady = std::chrono::steady_clock;
    const auto longest = std::chrono::duration_cast<Duration>(std::chrono::hours(24));
    const Steady::time_point end =
        Steady::now() + std::chrono::duration_cast<Steady::duration>(std::clamp(limit, Duration::zero(), longest));
    for (auto& [device, queue] : queues) {
        queue->endAfterPosted();
    }
    bool ended = true;
    for (auto& [device, queue] : queues) {
        // Let go of on its own thread, a queue waits for nothing (~SerialQueue).
        if (queue->isCurrent()) {
            continue;
        }
        // What one stuck disk left of the limit; an idle worker still gets a moment to end.
        const auto left = std::chrono::duration_cast<Duration>(end - Steady::now());
        ended = queue->finish(std::max(left, Limits::idleWorkerEnd)) && ended;
    }
    return ended;
}

std::uint64_t DiskQueues::steps(const std::filesystem::path& place) const {
    const FileDisk disk = fileDisk(place);
    std::lock_guard lock(mutex_);
    const auto found = queues_.find(disk.device);
    return found == queues_.end() ? 0 : found->second->steps();
}

std::size_t DiskQueues::disks() const {
    std::lock_guard lock(mutex_);
    return queues_.size();
}

} // namespace QRVNSupport
