#pragma once

#include "QRVNSupport/Clock.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace QRVNLiveEngineTests {

// A monotonic clock that holds a chosen thread (or every thread but one) inside its reading
// until the test lets go, as a decode thread busy with one large picture would be held.
class HoldingClock final : public QRVNSupport::MonotonicClock {
public:
    explicit HoldingClock(const QRVNSupport::MonotonicClock& inner) : inner_(inner) {}

    QRVNSupport::MonotonicTime now() const override
    {
        {
            std::unique_lock guard(lock_);
            const auto thread = std::this_thread::get_id();
            if (thread == held_ || (spared_ && thread != *spared_)) {
                inside_ = true;
                changed_.notify_all();
                changed_.wait(guard, [&] { return released_; });
            }
        }
        return inner_.now();
    }
    void hold(std::thread::id thread)
    {
        std::lock_guard guard(lock_);
        held_ = thread;
    }
    // Holds every thread that reads it but `spared`.
    void holdAllBut(std::thread::id spared)
    {
        std::lock_guard guard(lock_);
        spared_ = spared;
    }
    void awaitInside()
    {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return inside_; });
    }
    void release()
    {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    bool isReleased() const
    {
        std::lock_guard guard(lock_);
        return released_;
    }

private:
    const QRVNSupport::MonotonicClock& inner_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::thread::id held_;
    std::optional<std::thread::id> spared_;
    mutable bool inside_ = false;
    bool released_ = false;
};

// Lets a held clock go once `limit` passes unless disarmed first, so a test that finds a thread
// waiting for the held one fails instead of hanging.
class ReleaseAfter {
public:
    ReleaseAfter(HoldingClock& clock, std::chrono::seconds limit)
        : thread_([this, &clock, limit] {
              std::unique_lock guard(lock_);
              if (!changed_.wait_for(guard, limit, [&] { return disarmed_; }))
                  clock.release();
          })
    {
    }
    ~ReleaseAfter()
    {
        disarm();
        thread_.join();
    }
    ReleaseAfter(const ReleaseAfter&) = delete;
    ReleaseAfter& operator=(const ReleaseAfter&) = delete;
    void disarm()
    {
        std::lock_guard guard(lock_);
        disarmed_ = true;
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool disarmed_ = false;
    std::thread thread_;
};

} // namespace QRVNLiveEngineTests
