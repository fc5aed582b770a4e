/*
 * Runs tasks in order of due time on clocks that stand still until a caller moves them. schedule()
 * queues a task under its due time and a sequence number, runOneDue() takes the first one due, and
 * advance() and runUntil() jump the clock from one deadline to the next. Other threads may post
 * too: outside_, under a lock of its own, counts holds and posts, so a run can wait for an answer
 * before it counts as idle.
 */
#include "QRVNSupport/VirtualTime.hpp"

#include "QRVNSupport/OutsideWork.hpp"

namespace QRVNSupport {

namespace {

// 2026-01-01T00:00:00Z
constexpr std::chrono::seconds wallStart{1767225600};

} // namespace

VirtualTime::VirtualTime() = default;

MonotonicTime VirtualTime::now() const {
    std::lock_guard lock(mutex_);
    return MonotonicTime(elapsed_);
}

WallTime VirtualTime::wallNow() const {
    std::lock_guard lock(mutex_);
    return WallTime(std::chrono::duration_cast<WallTime::duration>(wallStart + wallOffset_ + elapsed_));
}

void VirtualTime::setWallTime(WallTime time) {
    std::lock_guard lock(mutex_);
    // Taking elapsed_ off here lets wallNow() add it back: setting start + 60 s when 10 s have
    // passed stores 50 s, and 5 s later the wall clock reads start + 65 s.
    wallOffset_ = std::chrono::duration_cast<Duration>(time.time_since_epoch()) - wallStart - elapsed_;
}

void VirtualTime::post(Task task) {
    schedule(Duration(0), std::move(task));
}

Executor::TimerID VirtualTime::schedule(Duration delay, Task task) {
    TimerID id = 0;
    {
        std::lock_guard lock(mutex_);
        // Tasks due at the same instant run in the order they were scheduled; a negative delay
        // counts as zero.
        const Key key{MonotonicTime(elapsed_ + std::max(delay, Duration(0))), nextSequence_++};
        id = key.sequence;
        queue_.emplace(key, std::make_pair(id, std::move(task)));
        timers_.emplace(id, key);
    }
    {
        std::lock_guard lock(outside_->mutex);
        ++outside_->posts;
    }
    outside_->changed.notify_all();
    return id;
}

void VirtualTime::setWaitsForOutsideWork(bool waits) {
    std::lock_guard lock(mutex_);
    waitsForOutsideWork_ = waits;
}

// The pointer itself is null and tests false; what matters is its deleter, which ends the hold
// when the last copy goes.
std::shared_ptr<void> VirtualTime::holdForOutsideWork() {
    {
        std::lock_guard lock(outside_->mutex);
        ++outside_->holds;
    }
    // Keeps the shared state alive: the holder may outlive this executor.
    return std::shared_ptr<void>(nullptr, [outside = outside_](void*) {
        {
            std::lock_guard lock(outside->mutex);
            --outside->holds;
        }
        outside->changed.notify_all();
    });
}

std::uint64_t VirtualTime::postsSoFar() const {
    std::lock_guard lock(outside_->mutex);
    return outside_->posts;
}

bool VirtualTime::awaitOutsideWork(std::uint64_t seen) {
    {
        std::lock_guard lock(mutex_);
        if (!waitsForOutsideWork_)
            return false;
    }
    std::unique_lock lock(outside_->mutex);
    // A thread that posts and then drops the last hold still gives true, so the caller runs its
    // task.
    outside_->changed.wait(lock, [&] { return outside_->posts != seen || outside_->holds == 0; });
    return outside_->posts != seen;
}

std::shared_ptr<void> expectPost(Executor& executor) {
    if (auto* virtualTime = dynamic_cast<VirtualTime*>(&executor))
        return virtualTime->holdForOutsideWork();
    return nullptr;
}

void VirtualTime::cancel(TimerID timer) {
    std::lock_guard lock(mutex_);
    const auto found = timers_.find(timer);
    if (found == timers_.end())
        return;
    queue_.erase(found->second);
    timers_.erase(found);
}

bool VirtualTime::runOneDue() {
    Task task;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.due > MonotonicTime(elapsed_))
            return false;
        auto first = queue_.begin();
        task = std::move(first->second.second);
        timers_.erase(first->second.first);
        queue_.erase(first);
    }
    // Runs without the lock, so the task may itself post, cancel or read the clock.
    task();
    return true;
}

std::size_t VirtualTime::runUntilIdle() {
    std::size_t count = 0;
    for (;;) {
        // Read before the queue is drained: a post landing between the last task and the wait then
        // changes the count and is not missed.
        const std::uint64_t seen = postsSoFar();
        while (runOneDue())
            ++count;
        if (!awaitOutsideWork(seen))
            return count;
    }
}

void VirtualTime::advance(Duration by) {
    MonotonicTime target;
    {
        std::lock_guard lock(mutex_);
        target = MonotonicTime(elapsed_ + by);
    }
    for (;;) {
        runUntilIdle();
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.due > target) {
            elapsed_ = target.time_since_epoch();
            break;
        }
        // With tasks due at 3 s and 7 s, advancing 5 s from zero stops at 3 to run the first, then
        // ends at 5 with the second still queued.
        elapsed_ = queue_.begin()->first.due.time_since_epoch();
    }
    runUntilIdle();
}

bool VirtualTime::runUntil(const std::function<bool()>& done, Duration limit) {
    MonotonicTime deadline;
    {
        std::lock_guard lock(mutex_);
        deadline = MonotonicTime(elapsed_ + limit);
    }
    for (;;) {
        for (;;) {
            const std::uint64_t seen = postsSoFar();
            // done is asked before each task, so once it holds the remaining tasks stay queued.
            while (!done() && runOneDue()) {
            }
            if (done() || !awaitOutsideWork(seen))
                break;
        }
        if (done())
            return true;
        std::lock_guard lock(mutex_);
        if (queue_.empty() || queue_.begin()->first.due > deadline)
            return false;
        elapsed_ = queue_.begin()->first.due.time_since_epoch();
    }
}

std::size_t VirtualTime::scheduledCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

} // namespace QRVNSupport
