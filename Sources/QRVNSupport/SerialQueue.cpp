#include "QRVNSupport/SerialQueue.hpp"

#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/LeftWorkers.hpp"
#include "QRVNSupport/Teardown.hpp"

#include "QRVNSupport/OutOfThreads.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <cstdio>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <pthread.h>
#include <system_error>
#include <vector>

namespace QRVNSupport {

namespace {
using Steady = std::chrono::steady_clock;

std::atomic<Duration::rep> teardownNanoseconds{Limits::work.count()};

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

// Shared by the queue and its threads, so that a thread left to end on its own never reads a
// queue that is gone.
struct SerialQueue::State {
    State(std::string name, StuckWork stuck) : name(std::move(name)), stuck(stuck) {}
    const std::string name;
    const StuckWork stuck;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    struct Job {
        std::function<void()> work;
        Lane lane = 0;
    };
    std::deque<Job> work;
    // Per lane, the threads given up in one of its jobs that are still in it; absent when none.
    std::map<Lane, int> givenUpIn;
    Lane jobLane = 0; // the lane of the job in hand
    bool stopping = false;
    bool finished = false;
    bool left = false; // left to end on its own: nothing more is taken
    std::shared_ptr<std::atomic<bool>> leftRuns; // while left, until the worker ends
    // The worker's handle; a stuck one given up is detached and replaced here.
    std::thread thread;
    bool started = false;      // a worker was ever had
    bool saidNoWorker = false; // that none could be had was said
    // Which of the threads made for the queue is its worker; a given-up one ends after its job.
    std::atomic<std::uint64_t> worker{0};
    std::uint64_t workersMade = 0;
    bool busy = false;                // the worker is in a job
    Steady::time_point jobStarted{}; // when it took it
    // When the worker last took a step, in steady-clock ticks, and how many it took; read
    // without the lock.
    std::atomic<Steady::rep> lastStep{0};
    std::atomic<std::uint64_t> steps{0};
    // The worker's processor clock, and how much of its time was counted as steps so far.
    std::atomic<clockid_t> cpuClock{-1};
    std::atomic<std::int64_t> cpuCounted{0};

    // Under the lock: whether a job of `lane` may be taken with `extra` more given-up threads in
    // `extraLane`.
    bool laneOpen(Lane lane, Lane extraLane = 0, int extra = 0) const {
        const auto found = givenUpIn.find(lane);
        const int held = (found == givenUpIn.end() ? 0 : found->second) + (lane == extraLane ? extra : 0);
        return held < givenUpPerLane;
    }
    // Under the lock: the first job that may be taken, in order within its lane.
    std::deque<Job>::iterator nextJob(Lane extraLane = 0, int extra = 0) {
        return std::find_if(work.begin(), work.end(),
                            [&](const Job& job) { return laneOpen(job.lane, extraLane, extra); });
    }
};

namespace {
// The queue whose thread this is, and which of its threads; the thread keeps its state alive.
thread_local void* workerState = nullptr;
thread_local std::uint64_t workerNumber = 0;
// The same for other threads' step reports, which must not keep the state alive.
thread_local std::weak_ptr<void> workerStateHeld;

template <typename State> void markStep(State& state) {
    state.lastStep.store(Steady::now().time_since_epoch().count());
    state.steps.fetch_add(1);
}

std::int64_t cpuNanoseconds(clockid_t clock) {
    timespec now{};
    if (clock == clockid_t(-1) || ::clock_gettime(clock, &now) != 0)
        return -1;
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Any thread: the worker's processor time since the last look counts as a step once it reaches
// Limits::workComputes. A job blocked in a read that never answers uses none.
template <typename State> void noteComputing(State& state) {
    const std::int64_t used = cpuNanoseconds(state.cpuClock.load());
    if (used < 0)
        return;
    std::int64_t counted = state.cpuCounted.load();
    if (used - counted < std::chrono::nanoseconds(Limits::workComputes).count())
        return;
    if (state.cpuCounted.compare_exchange_strong(counted, used))
        markStep(state);
}

// On a fresh worker: from now on its own processor time is what counts.
template <typename State> void watchComputing(State& state) {
    clockid_t clock{};
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0)
        return;
    state.cpuCounted.store(cpuNanoseconds(clock));
    state.cpuClock.store(clock);
}
} // namespace

// One thread for the process that gives up stuck jobs of the queues that ask for it. It wakes at
// the earliest moment a job could be past the limit, or when told that work waits behind a job.
struct SerialQueue::Watchdog {
    std::mutex mutex;
    std::condition_variable poked;
    bool news = false;
    std::vector<std::weak_ptr<State>> queues;

    static inline std::atomic<Watchdog*> made{nullptr};
    std::atomic<bool> watching{false};
    std::mutex starting;

    static Watchdog& shared() {
        // Never destroyed: its thread runs until the process ends.
        static Watchdog* const watchdog = [] {
            auto* watchdog = new Watchdog;
            made.store(watchdog);
            return watchdog;
        }();
        watchdog->ensureThread();
        return *watchdog;
    }

    // Out of threads, stuck jobs wait as on a plain queue until a later call can start one.
    void ensureThread() {
        if (watching.load(std::memory_order_acquire))
            return;
        std::lock_guard lock(starting);
        if (watching.load(std::memory_order_relaxed))
            return;
        try {
            std::thread([this] { watch(); }).detach();
            watching.store(true, std::memory_order_release);
        } catch (const std::system_error&) {
        }
    }

    void add(const std::shared_ptr<State>& state) {
        std::lock_guard lock(mutex);
        queues.push_back(state);
    }

    void poke() {
        {
            std::lock_guard lock(mutex);
            news = true;
        }
        poked.notify_one();
    }

    [[noreturn]] void watch() {
        pthread_setname_np(pthread_self(), "qrvn.stuckwatch");
        for (;;) {
            std::vector<std::shared_ptr<State>> alive;
            {
                std::lock_guard lock(mutex);
                news = false;
                std::erase_if(queues, [](const std::weak_ptr<State>& queue) { return queue.expired(); });
                for (const auto& queue : queues)
                    if (auto state = queue.lock())
                        alive.push_back(std::move(state));
            }
            std::optional<Steady::time_point> next;
            for (const auto& state : alive) {
                const auto due = giveUpIfStuck(state);
                if (due && (!next || *due < *next))
                    next = due;
            }
            alive.clear(); // a queue's last owner may be gone meanwhile
            std::unique_lock lock(mutex);
            if (next)
                poked.wait_until(lock, *next, [this] { return news; });
            else
                poked.wait(lock, [this] { return news; });
        }
    }

    // Gives up the job in hand when it took no step for the limit while work waits behind it.
    // Otherwise when to look again, if work waits.
    static std::optional<Steady::time_point> giveUpIfStuck(const std::shared_ptr<State>& state) {
        {
            std::lock_guard lock(state->mutex);
            // A handle gone means teardown has the worker; it replaces nothing. Work a fresh thread
            // couldn't take either (its lane held by as many given-up threads) waits for the job.
            if (!state->busy || state->finished || state->left || !state->thread.joinable()
                || state->nextJob(state->jobLane, 1) == state->work.end())
                return std::nullopt;
            const auto limit = std::chrono::duration_cast<Steady::duration>(teardownLimit());
            noteComputing(*state);
            const auto step = std::max(state->jobStarted, Steady::time_point(Steady::duration(state->lastStep.load())));
            const auto now = Steady::now();
            if (now < step + limit)
                return step + limit;
            const std::uint64_t fresh = ++state->workersMade;
            std::thread thread;
            try {
                thread = std::thread(&SerialQueue::run, state, fresh);
            } catch (const std::system_error&) {
                return now + limit; // no thread to be had: the rest waits, and we try again
            }
            state->worker.store(fresh);
            ++state->givenUpIn[state->jobLane];
            state->thread.detach();
            state->thread = std::move(thread);
            state->busy = false;
            state->lastStep.store(now.time_since_epoch().count());
            leftWorkerRuns();
            // Counted before the fresh thread can take the next job; said once unlocked.
            countLeftToEndUnsaid();
        }
        sayLeftToEnd(state->name);
        return std::nullopt;
    }
};

namespace {
// A first worker for the queue, under its lock, unless it has one. Out of threads, what is
// posted waits for a later try rather than stop the process.
template <typename State, typename Run>
bool startLocked(const std::shared_ptr<State>& state, Run run) {
    if (state->started)
        return true;
    try {
        state->thread = std::thread(run, state, state->worker.load());
    } catch (const std::system_error& error) {
        if (!state->saidNoWorker)
            std::fprintf(stderr, "quorvane: couldn't start the worker %s (%s); its work waits until one can be started\n",
                         state->name.c_str(),
                         isOutOfThreads(error.code()) ? outOfThreads : error.code().message().c_str());
        state->saidNoWorker = true;
        return false;
    }
    if (state->saidNoWorker)
        std::fprintf(stderr, "quorvane: the worker %s started after all\n", state->name.c_str());
    state->started = true;
    return true;
}
} // namespace

bool SerialQueue::ensureWorker() {
    std::lock_guard lock(state_->mutex);
    if (state_->finished || state_->left)
        return false;
    return startLocked(state_, &SerialQueue::run);
}

SerialQueue::SerialQueue(std::string name, StuckWork stuck)
    : state_(std::make_shared<State>(std::move(name), stuck)) {
    ensureWorker();
    if (stuck == StuckWork::givenUp)
        Watchdog::shared().add(state_);
}

SerialQueue::~SerialQueue() {
    if (isCurrent()) {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->wake.notify_one(); // the worker may be idle: this thread may be one given up
        if (state_->thread.joinable())
            state_->thread.detach();
        return;
    }
    finish(teardownLimit());
}

bool SerialQueue::isCurrent() const { return workerState == state_.get(); }

std::uint64_t SerialQueue::steps() const {
    noteComputing(*state_);
    return state_->steps.load();
}

bool SerialQueue::enqueue(std::function<void()>& work, Lane lane) {
    // Once the work is queued it may let go of this queue's last owner before we wake the thread,
    // so the wake goes through a state of our own.
    const std::shared_ptr<State> state = state_;
    bool behindAJob = false;
    {
        std::lock_guard lock(state->mutex);
        if (state->finished || state->left)
            return false;
        state->work.push_back({std::move(work), lane});
        startLocked(state, &SerialQueue::run);
        behindAJob = state->busy && state->stuck == StuckWork::givenUp;
    }
    state->wake.notify_one();
    if (behindAJob)
        Watchdog::shared().poke();
    return true;
}

void SerialQueue::post(std::function<void()> work, Lane lane) {
    enqueue(work, lane);
}

SerialQueue::Lane SerialQueue::laneOf(std::string_view key) {
    // 0 stays plain post()'s.
    return std::max<Lane>(std::hash<std::string_view>{}(key), 1);
}

bool SerialQueue::postIfRunning(std::function<void()>& work) {
    if (!ensureWorker())
        return false;
    return enqueue(work);
}

void SerialQueue::drain() {
    // Without a worker nothing would ever run.
    if (!ensureWorker())
        return;
    std::promise<void> done;
    auto future = done.get_future();
    std::function<void()> signal = [&done] { done.set_value(); };
    if (enqueue(signal))
        future.wait();
}

bool SerialQueue::drainFor(Duration limit) {
    if (!ensureWorker())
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
    if (!ensureWorker())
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
    const auto deadline = [&] {
        noteComputing(*state_);
        return std::max(asked, Steady::time_point(Steady::duration(state_->lastStep.load()))) + wait;
    };
    for (;;) {
        if (future.wait_until(deadline()) == std::future_status::ready)
            return true;
        if (Steady::now() >= deadline())
            return false;
    }
}

void SerialQueue::advanced() {
    // A thread given up takes no steps for the queue's worker.
    auto* state = static_cast<State*>(workerState);
    if (state && state->worker.load() == workerNumber)
        markStep(*state);
}

std::function<void()> SerialQueue::stepReporter() {
    const auto held = workerStateHeld.lock();
    if (!held)
        return {};
    return [weak = std::weak_ptr<State>(std::static_pointer_cast<State>(held)), number = workerNumber] {
        if (const auto state = weak.lock(); state && state->worker.load() == number)
            markStep(*state);
    };
}

void SerialQueue::endAfterPosted() {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_one();
}

bool SerialQueue::finish(Duration limit) {
    std::deque<State::Job> dropped; // let go of here, outside the lock
    std::thread thread; // the worker's, once no stuck job can replace it
    bool ended = false;
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->started) {
            // Never had a worker: what was posted goes with the queue, and didn't finish.
            state_->finished = true;
            dropped.swap(state_->work);
            return dropped.empty();
        }
        if (!state_->thread.joinable())
            return true;
        state_->stopping = true;
        state_->wake.notify_one();
        ended = state_->ended.wait_until(lock, teardownWaitEnd(limit), [this] { return state_->finished; });
        if (!ended) {
            state_->left = true;
            state_->leftRuns = LeftWorkers::noteLeft();
            leftWorkerRuns();
            dropped.swap(state_->work);
            state_->wake.notify_all(); // an idle worker that waited for a held lane ends
        }
        thread = std::move(state_->thread);
    }
    if (ended) {
        thread.join();
        return true;
    }
    thread.detach();
    countLeftToEnd(state_->name);
    return false;
}

void SerialQueue::run(std::shared_ptr<State> state, std::uint64_t worker) {
    // Thread names are limited to 15 bytes.
    pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
    workerState = state.get();
    workerNumber = worker;
    workerStateHeld = state;
    watchComputing(*state);
    bool givenUp = false;
    Lane lane = 0;
    for (;;) {
        std::function<void()> work;
        bool more = false;
        {
            std::unique_lock lock(state->mutex);
            if (state->worker.load() != worker) {
                givenUp = true; // a fresh thread took the rest
                break;
            }
            state->busy = false;
            // A held lane's work waits for one of its given-up threads to end, even at teardown.
            auto next = state->work.end();
            state->wake.wait(lock, [&] {
                next = state->nextJob();
                return next != state->work.end() || (state->stopping && state->work.empty());
            });
            if (next == state->work.end())
                break;
            work = std::move(next->work);
            lane = next->lane;
            state->work.erase(next);
            state->busy = true;
            state->jobLane = lane;
            state->jobStarted = Steady::now();
            // Time used before this job is not one of its steps.
            state->cpuCounted.store(std::max<std::int64_t>(cpuNanoseconds(state->cpuClock.load()), 0));
            more = !state->work.empty();
        }
        if (more && state->stuck == StuckWork::givenUp)
            Watchdog::shared().poke();
        if (const auto hook = currentQueueHook())
            (*hook)(state->name);
        work();
        // What the work held goes now, unlocked: its last owner may be this queue's.
        work = nullptr;
        advanced();
    }
    {
        std::lock_guard lock(state->mutex);
        if (givenUp) {
            if (const auto held = state->givenUpIn.find(lane); held != state->givenUpIn.end() && --held->second <= 0)
                state->givenUpIn.erase(held);
            leftWorkerEnded();
            // The lane's work held behind this thread may go on: on the worker when idle, or on a
            // fresh thread when the worker is stuck in turn.
            state->wake.notify_all();
        } else {
            state->finished = true;
            if (state->left) {
                leftWorkerEnded();
                if (state->leftRuns)
                    state->leftRuns->store(false);
            }
            state->ended.notify_all();
        }
    }
    if (givenUp && state->stuck == StuckWork::givenUp)
        Watchdog::shared().poke();
    workerState = nullptr;
    workerStateHeld.reset();
}

Duration SerialQueue::teardownLimit() { return Duration(teardownNanoseconds.load()); }

void SerialQueue::setTeardownLimit(Duration limit) {
    teardownNanoseconds.store(limit.count());
    if (auto* watchdog = Watchdog::made.load())
        watchdog->poke(); // a job may be past the new limit already
}

void SerialQueue::setBeforeWork(std::function<void(const std::string& name)> hook) {
    std::lock_guard lock(queueHookMutex);
    queueHook = hook ? std::make_shared<const std::function<void(const std::string&)>>(std::move(hook)) : nullptr;
    queueHooked.store(queueHook != nullptr);
}

} // namespace QRVNSupport
