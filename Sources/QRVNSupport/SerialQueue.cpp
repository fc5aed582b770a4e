#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>

namespace QRVNSupport {

namespace {
using Steady = std::chrono::steady_clock;

std::atomic<Duration::rep> teardownNanoseconds{std::chrono::duration_cast<Duration>(std::chrono::seconds(2)).count()};
std::atomic<std::uint64_t> leftWorkers{0};
std::atomic<std::uint64_t> leftStillRunning{0};

// The tests' hook; the flag keeps the usual path to one load.
std::atomic<bool> queueHooked{false};
std::mutex queueHookMutex;
std::shared_ptr<const std::function<void(const std::string&)>> queueHook;

std::shared_ptr<const std::function<void(const std::string&)>> currentQueueHook() {
    if (!queueHooked.load())
        return nullptr;
    std::lock_guard lock(queueHookMutex);
    return queueHook;
}
} // namespace

// Shared by the queue and its thread, so that a thread left to end on its own never reads a
// queue that is gone.
struct SerialQueue::State {
    explicit State(std::string name) : name(std::move(name)) {}
    const std::string name;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> work;
    bool stopping = false;
    bool finished = false;
    bool left = false; // left to end on its own: nothing more is taken
    // When the worker last took a step, in steady-clock ticks; read without the lock.
    std::atomic<Steady::rep> lastStep{0};
};

namespace {
// The last step of the queue whose worker this thread is; the thread keeps its state alive.
thread_local std::atomic<Steady::rep>* workerLastStep = nullptr;
// The same for other threads, which must not keep the state alive.
thread_local std::weak_ptr<std::atomic<Steady::rep>> workerSteps;

void markStep(std::atomic<Steady::rep>& lastStep) { lastStep.store(Steady::now().time_since_epoch().count()); }
} // namespace

SerialQueue::SerialQueue(std::string name) : state_(std::make_shared<State>(std::move(name))) {
    thread_ = std::thread(&SerialQueue::run, state_);
}

SerialQueue::~SerialQueue() {
    if (!thread_.joinable())
        return;
    if (isCurrent()) {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        thread_.detach();
        return;
    }
    finish(teardownLimit());
}

bool SerialQueue::enqueue(std::function<void()>& work) {
    // Once the work is queued it may let go of this queue's last owner before we wake the thread,
    // so the wake goes through a state of our own.
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->finished || state->left)
            return false;
        state->work.push_back(std::move(work));
    }
    state->wake.notify_one();
    return true;
}

void SerialQueue::post(std::function<void()> work) {
    enqueue(work);
}

void SerialQueue::drain() {
    std::promise<void> done;
    auto future = done.get_future();
    std::function<void()> signal = [&done] { done.set_value(); };
    if (enqueue(signal))
        future.wait();
}

bool SerialQueue::drainFor(Duration limit) {
    // Shared with the signal, which may run long after we stopped waiting.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::function<void()> signal = [done] { done->set_value(); };
    if (!enqueue(signal)) {
        std::lock_guard lock(state_->mutex);
        return !state_->left;
    }
    return future.wait_for(limit) == std::future_status::ready;
}

bool SerialQueue::drainWhileAdvancing(Duration limit, Duration overall) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::function<void()> signal = [done] { done->set_value(); };
    if (!enqueue(signal)) {
        std::lock_guard lock(state_->mutex);
        return !state_->left;
    }
    const auto wait = std::chrono::duration_cast<Steady::duration>(limit);
    const Steady::time_point asked = Steady::now();
    // No later than `overall` after the ask (a bound too far to reach is no bound).
    const Steady::duration room = Steady::time_point::max() - asked;
    const Steady::time_point last =
        overall >= std::chrono::duration_cast<Duration>(room) ? Steady::time_point::max()
                                                               : asked + std::chrono::duration_cast<Steady::duration>(overall);
    // From the later of the ask and the last step: a step before the ask counts for nothing.
    const auto deadline = [&] {
        return std::min(last, std::max(asked, Steady::time_point(Steady::duration(state_->lastStep.load()))) + wait);
    };
    for (;;) {
        if (future.wait_until(deadline()) == std::future_status::ready)
            return true;
        if (Steady::now() >= deadline())
            return false;
    }
}

void SerialQueue::advanced() {
    if (workerLastStep)
        markStep(*workerLastStep);
}

std::function<void()> SerialQueue::stepReporter() {
    if (!workerLastStep)
        return {};
    return [steps = workerSteps] {
        if (const auto lastStep = steps.lock())
            markStep(*lastStep);
    };
}

bool SerialQueue::finish(Duration limit) {
    if (!thread_.joinable())
        return true;
    std::deque<std::function<void()>> dropped; // let go of here, outside the lock
    bool ended = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_one();
        ended = state_->ended.wait_for(lock, limit, [this] { return state_->finished; });
        if (!ended) {
            state_->left = true;
            ++leftStillRunning;
            dropped.swap(state_->work);
        }
    }
    if (ended) {
        thread_.join();
        return true;
    }
    thread_.detach();
    countLeftToEnd(state_->name);
    return false;
}

void SerialQueue::run(std::shared_ptr<State> state) {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    workerLastStep = &state->lastStep;
    workerSteps = std::shared_ptr<std::atomic<Steady::rep>>(state, &state->lastStep);
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&] { return state->stopping || !state->work.empty(); });
            if (state->work.empty())
                break;
            work = std::move(state->work.front());
            state->work.pop_front();
        }
        if (const auto hook = currentQueueHook())
            (*hook)(state->name);
        work();
        // What the work held goes now, unlocked: its last owner may be this queue's.
        work = nullptr;
        advanced();
    }
    std::lock_guard lock(state->mutex);
    state->finished = true;
    if (state->left)
        --leftStillRunning;
    state->ended.notify_all();
}

Duration SerialQueue::teardownLimit() { return Duration(teardownNanoseconds.load()); }

void SerialQueue::setTeardownLimit(Duration limit) { teardownNanoseconds.store(limit.count()); }

std::uint64_t SerialQueue::leftToEnd() { return leftWorkers.load(); }

std::uint64_t SerialQueue::leftRunning() { return leftStillRunning.load(); }

void SerialQueue::setBeforeWork(std::function<void(const std::string& name)> hook) {
    std::lock_guard lock(queueHookMutex);
    queueHook = hook ? std::make_shared<const std::function<void(const std::string&)>>(std::move(hook)) : nullptr;
    queueHooked.store(queueHook != nullptr);
}

void SerialQueue::countLeftToEnd(const std::string& name) {
    ++leftWorkers;
    std::fprintf(stderr, "quorvane: the worker %s did not finish in time and was left to end on its own\n", name.c_str());
}

} // namespace QRVNSupport
