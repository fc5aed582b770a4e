#pragma once

#include "QRVNLiveEngine/Outputs/RepeatingTimer.hpp"
#include "QRVNSupport/Executor.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace QRVNLiveEngine {

// Where an output's frames are paced: on a thread of the output's own, so that a stalled main
// thread never holds a frame back (the application), or on the injected executor, where
// virtual time decides every tick (tests).
enum class FramePacing { ownThread, executor };

// Calls `tick` at start + first + k · interval, a late tick skipped rather than made up: on a
// thread of its own, read against the system's steady clock, or through a RepeatingTimer on
// the executor. Stops when destroyed, once a tick under way has returned; the own thread's
// ticks must therefore never destroy their pacer. Made and destroyed on the executor's thread.
class FramePacer {
public:
    FramePacer(FramePacing pacing, QRVNSupport::Executor& executor, std::string name,
               QRVNSupport::Duration first, QRVNSupport::Duration interval, std::function<void()> tick);
    ~FramePacer();
    FramePacer(const FramePacer&) = delete;
    FramePacer& operator=(const FramePacer&) = delete;

    FramePacing pacing() const { return pacing_; }
    QRVNSupport::Duration interval() const { return interval_; }

private:
    void run(std::string name, QRVNSupport::Duration first);

    FramePacing pacing_;
    QRVNSupport::Duration interval_;
    std::function<void()> tick_;
    std::unique_ptr<RepeatingTimer> timer_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace QRVNLiveEngine
