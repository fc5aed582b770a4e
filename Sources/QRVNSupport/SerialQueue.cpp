#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <pthread.h>
#include <system_error>

namespace QRVNSupport {

namespace {
using Steady = std::chrono::steady_clock;

std::atomic<Duration::rep> teardownNanoseconds{std::chrono::duration_cast<Duration>(std::chrono::seconds(2)).count()};
std::atomic<std::uint64_t> leftWorkers{0};
std::atomic<std::uint64_t> leftStillRunning{0};
// When the quit's teardown must be over, in steady-clock ticks; 0 before the quit.
std::atomic<Steady::rep> teardownDeadline{0};

// Past the quit's deadline a wait still gets this moment, so a worker that is only idle ends
// and isn't taken for a stuck one (and a save that landed isn't reported lost).
constexpr auto idleGrace = std::chrono::milliseconds(50);

// When a teardown wait of `limit` begun now ends: by the quit's deadline, or a moment after now.
Steady::time_point teardownWaitEnd(Duration limit) {
    const Steady::time_point now = Steady::now();
    // Far enough for any wait, near enough that the time point can't overflow.
    const auto longest = std::chrono::duration_cast<Duration>(std::chrono::hours(24 * 365));
    const auto wait = std::chrono::duration_cast<Steady::duration>(std::clamp(limit, Duration::zero(), longest));
    Steady::time_point end = now + wait;
    if (const Steady::rep deadline = teardownDeadline.load(); deadline != 0)
        end = std::min(end, std::max(Steady::time_point(Steady::duration(deadline)),
                                     now + std::min<Steady::duration>(wait, idleGrace)));
    return end;
}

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
} // namespace

SerialQueue::SerialQueue(std::string name) : state_(std::make_shared<State>(std::move(name))) {
    startWorker();
}

bool SerialQueue::startWorker() {
    std::lock_guard lock(starting_);
    if (started_.load())
        return true;
    try {
        thread_ = std::thread(&SerialQueue::run, state_);
    } catch (const std::system_error& error) {
        // Out of threads: what is posted waits for a later try rather than stop the process.
        if (!saidNoWorker_)
            std::fprintf(stderr, "quorvane: couldn't start the worker %s (%s); its work waits until one can be started\n",
                         state_->name.c_str(), error.code().message().c_str());
        saidNoWorker_ = true;
        return false;
    }
    if (saidNoWorker_)
        std::fprintf(stderr, "quorvane: the worker %s started after all\n", state_->name.c_str());
    started_.store(true);
    return true;
}

SerialQueue::~SerialQueue() {
    if (!started_.load()) {
        // Never had a worker: what was posted goes with the queue.
        finish(Duration::zero());
        return;
    }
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
    if (enqueue(work) && !started_.load())
        startWorker();
}

void SerialQueue::drain() {
    std::promise<void> done;
    auto future = done.get_future();
    std::function<void()> signal = [&done] { done.set_value(); };
    // Without a worker nothing would ever run.
    if (!started_.load() && !startWorker())
        return;
    if (enqueue(signal))
        future.wait();
}

bool SerialQueue::drainFor(Duration limit) {
    if (!started_.load() && !startWorker())
        return false;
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

bool SerialQueue::drainWhileAdvancing(Duration limit) {
    if (!started_.load() && !startWorker())
        return false;
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    std::function<void()> signal = [done] { done->set_value(); };
    if (!enqueue(signal)) {
        std::lock_guard lock(state_->mutex);
        return !state_->left;
    }
    const auto wait = std::chrono::duration_cast<Steady::duration>(limit);
    const Steady::time_point asked = Steady::now();
    // From the later of the ask and the last step: a step before the ask counts for nothing.
    const auto deadline = [&] { return std::max(asked, Steady::time_point(Steady::duration(state_->lastStep.load()))) + wait; };
    for (;;) {
        if (future.wait_until(deadline()) == std::future_status::ready)
            return true;
        if (Steady::now() >= deadline())
            return false;
    }
}

void SerialQueue::advanced() {
    if (workerLastStep)
        workerLastStep->store(Steady::now().time_since_epoch().count());
}

bool SerialQueue::finish(Duration limit) {
    if (!started_.load()) {
        std::lock_guard lock(starting_); // no worker starts meanwhile
        if (!started_.load()) {
            std::deque<std::function<void()>> dropped;
            {
                std::lock_guard stateLock(state_->mutex);
                state_->finished = true;
                dropped.swap(state_->work);
            }
            // What never ran didn't finish.
            return dropped.empty();
        }
    }
    if (!thread_.joinable())
        return true;
    std::deque<std::function<void()>> dropped; // let go of here, outside the lock
    bool ended = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_one();
        ended = state_->ended.wait_until(lock, teardownWaitEnd(limit), [this] { return state_->finished; });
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

void SerialQueue::beginTeardown() {
    Steady::rep none = 0;
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(teardownLimit());
    teardownDeadline.compare_exchange_strong(none, std::max<Steady::rep>(deadline.time_since_epoch().count(), 1));
}

void SerialQueue::endTeardown() { teardownDeadline.store(0); }

Duration SerialQueue::teardownWait() {
    const Steady::rep deadline = teardownDeadline.load();
    if (deadline == 0)
        return teardownLimit();
    const auto left = std::chrono::duration_cast<Duration>(Steady::time_point(Steady::duration(deadline)) - Steady::now());
    return std::clamp<Duration>(left, std::min<Duration>(idleGrace, teardownLimit()), teardownLimit());
}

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

WorkerRelease::~WorkerRelease() {
    if (left_.load())
        --leftStillRunning;
}

void WorkerRelease::leave(const std::string& name) {
    if (left_.exchange(true))
        return;
    ++leftStillRunning;
    SerialQueue::countLeftToEnd(name);
}

} // namespace QRVNSupport
