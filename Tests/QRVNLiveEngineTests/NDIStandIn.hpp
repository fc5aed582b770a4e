#pragma once

#include "CNDIBridgeTests/StandInAccess.hpp"

#include <functional>

#include "QRVNSupport/VirtualTime.hpp"

#include <atomic>
#include <mutex>
#include <utility>

namespace QRVNLiveEngineTests {

// The stand-in NDI runtime, loaded through NDI_RUNTIME_DIR_V6 as the application finds it.
// Its state changes on the NDI objects' own threads, so tests read and change it under its
// lock and wait on its change notices, never on a clock.
class NDIStandIn {
public:
    // Loads the runtime once per process.
    static NDIStandIn& shared();

    void reset();

    template <typename F>
    auto with(F&& f)
    {
        return access_.with(std::forward<F>(f));
    }
    template <typename F>
    void change(F&& f)
    {
        access_.change(std::forward<F>(f));
    }

    // Waits until `done` holds, evaluated under the lock at every change and every few
    // milliseconds (for conditions on the NDI objects, which change right after the runtime
    // calls); false after `limitSeconds` of real time.
    bool waitUntil(const std::function<bool(CNDIBridgeTests::StandInState&)>& done, double limitSeconds = 10);
    // Waits until receiver `index` has taken every scripted capture and finished handling the last.
    bool waitProcessed(std::size_t index);
    // Runs the main executor until every NDI worker has ended, so that no test leaves one to
    // the next.
    static bool releaseWorkers(QRVNSupport::VirtualTime& time);

private:
    NDIStandIn();
    CNDIBridgeTests::StandInAccess access_;
};

// The application's executor as an NDI worker meets it at quit: it may go as soon as the sender
// or receiver is destroyed. Any use of it after that is counted.
class EndingExecutor final : public QRVNSupport::Executor {
public:
    void post(Task task) override
    {
        use();
        time.post(std::move(task));
    }
    TimerID schedule(QRVNSupport::Duration delay, Task task) override
    {
        use();
        return time.schedule(delay, std::move(task));
    }
    void cancel(TimerID timer) override { time.cancel(timer); }
    const QRVNSupport::MonotonicClock& clock() const override
    {
        use();
        return time.clock();
    }
    void use() const
    {
        if (gone)
            ++usedAfterGone;
    }

    QRVNSupport::VirtualTime time;
    std::atomic<bool> gone{false};
    mutable std::atomic<int> usedAfterGone{0};
};

} // namespace QRVNLiveEngineTests
