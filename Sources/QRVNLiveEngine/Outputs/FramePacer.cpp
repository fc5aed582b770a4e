/*
 * Calls one function at a steady rate, from a dedicated thread or from a timer on the executor.
 * The constructor picks the source and may fall back from the thread to the timer; run() is the
 * thread's loop, and the destructor ends whichever was started. lock_ guards stopping_ and is
 * released while a tick runs.
 */
#include "QRVNLiveEngine/Outputs/FramePacer.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace QRVNLiveEngine {

// The interval is raised to at least one unit, because run() divides by it.
FramePacer::FramePacer(FramePacing pacing, QRVNSupport::Executor& executor, std::string name,
                       QRVNSupport::Duration first, QRVNSupport::Duration interval,
                       std::function<void()> tick)
    : pacing_(pacing), interval_(std::max(interval, QRVNSupport::Duration(1))), tick_(std::move(tick)) {
    if (pacing_ == FramePacing::ownThread) {
        try {
            thread_ = std::thread([this, name, first]() mutable { run(std::move(name), first); });
            return;
        } catch (const std::system_error& error) {
            // Out of threads: the executor paces the frames, less evenly, rather than none at all.
            std::fprintf(stderr, "quorvane: couldn't start the worker %s (%s); its frames are paced on the main thread\n",
                         name.c_str(), error.code().message().c_str());
            pacing_ = FramePacing::executor;
        }
    }
    timer_ = std::make_unique<RepeatingTimer>(executor, first, interval_, tick_);
}

FramePacer::~FramePacer() {
    timer_.reset();
    if (thread_.joinable()) {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
}

void FramePacer::run(std::string name, QRVNSupport::Duration first) {
    // Linux takes at most 15 characters for a thread name and refuses a longer one outright.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
    using Steady = std::chrono::steady_clock;
    const Steady::time_point origin = Steady::now() + first;
    std::int64_t next = 0; // tick k falls on origin + k · interval
    std::unique_lock lock(lock_);
    while (!stopping_) {
        const Steady::time_point due = origin + next * interval_;
        if (wake_.wait_until(lock, due, [this] { return stopping_; }))
            break;
        lock.unlock();
        tick_();
        lock.lock();
        const auto elapsed = Steady::now() - origin;
        // With a 20 ms interval, a tick that ends 47 ms after origin gives 47 / 20 + 1 = 3: the
        // next is due at 60 ms and the one at 40 ms is skipped.
        next = std::max(next + 1, static_cast<std::int64_t>(elapsed / interval_) + 1);
    }
}

} // namespace QRVNLiveEngine
