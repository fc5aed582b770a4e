#pragma once

#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace QRVNTestSupport {

// Holds the first work a queue of the given name takes, on its worker, until release(): a job
// longer than any teardown limit, so a test can destroy the queue's owner mid-job, or (Advancing)
// a job that keeps moving for longer than the limit. Shortens the
// teardown limit while it lives; its end releases the worker, waits until every worker left to
// end on its own has ended (what they touch is then settled) and restores the limit.
class HeldWorker {
public:
    // A held job that still moves: a step every `every` for `span` (slow work, not stuck work).
    // Afterwards the job goes on, or with `thenStuck` stays held taking no step until release().
    struct Advancing {
        QRVNSupport::Duration span;
        QRVNSupport::Duration every = std::chrono::milliseconds(5);
        bool thenStuck = false;
    };

    explicit HeldWorker(std::string queue, QRVNSupport::Duration limit = std::chrono::milliseconds(20),
                        std::optional<Advancing> advancing = std::nullopt)
        : state_(std::make_shared<State>()), limitBefore_(QRVNSupport::SerialQueue::teardownLimit())
    {
        QRVNSupport::SerialQueue::setTeardownLimit(limit);
        QRVNSupport::SerialQueue::setBeforeWork([state = state_, queue = std::move(queue), advancing](const std::string& name) {
            if (name != queue)
                return;
            std::unique_lock lock(state->mutex);
            if (state->held && !state->every)
                return; // only the first job is held, unless every one is
            state->held = true;
            state->changed.notify_all();
            if (advancing) {
                const auto end = std::chrono::steady_clock::now() + advancing->span;
                while (!state->released && std::chrono::steady_clock::now() < end) {
                    QRVNSupport::SerialQueue::advanced();
                    state->changed.wait_for(lock, advancing->every);
                }
                if (!advancing->thenStuck)
                    return;
            }
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldWorker()
    {
        release();
        waitForLeftWorkers();
        QRVNSupport::SerialQueue::setBeforeWork({});
        QRVNSupport::SerialQueue::setTeardownLimit(limitBefore_);
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    // Holds every later job of that queue too, a fresh worker's as well: a file whose every look
    // hangs, not one job that does.
    void holdEveryJob()
    {
        std::lock_guard lock(state_->mutex);
        state_->every = true;
    }
    // Whether the worker took the job and is held in it.
    bool waitUntilHeld(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::unique_lock lock(state_->mutex);
        return state_->changed.wait_for(lock, limit, [&] { return state_->held; });
    }
    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    // Runs `step` (a teardown) on this thread; true when it returned while the job was still held.
    // A step that waits for the job is freed after `limit`, so the test fails instead of hanging;
    // otherwise the job stays held until release(), so what follows sees it unfinished.
    bool returnsWhileHeld(const std::function<void()>& step, std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        std::atomic<bool> returned{false};
        std::atomic<bool> freed{false};
        std::thread guard([&] {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!returned && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polls `returned`
            freed = !returned;
            if (freed)
                release();
        });
        step();
        returned = true;
        guard.join();
        return !freed;
    }
    // Whether every worker left to end on its own has ended; the limit only guards a broken run.
    static bool waitForLeftWorkers(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (QRVNSupport::leftRunning() != 0) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1)); // polls the count
        }
        return true;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
        bool every = false;
    };
    std::shared_ptr<State> state_;
    QRVNSupport::Duration limitBefore_;
};

} // namespace QRVNTestSupport
