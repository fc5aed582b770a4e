/*
 * Runs a loop on a thread of its own that turns queued scenes and the latest geometry into
 * delivered frames. Callers leave work in Shared under its lock and signal `wake`; run() takes it
 * all at once, applies and delivers it with the lock released, then records progress under the
 * lock and signals `round` for waitUntil(). Calls to the owner go out through the `post` hook,
 * with a flag for each kind that holds back a second one while the first is outstanding.
 */
#include "QRVNShowStage/SceneWorker.hpp"

#include "QRVNShowStage/SceneFramePainter.hpp"
#include "QRVNShowStage/SceneRenderer.hpp"
#include "QRVNSupport/OutOfThreads.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace QRVNShowStage {

// What the main thread and the worker share, and what the worker keeps.
struct SceneWorker::Shared {
    struct Scene {
        OutputScene scene;
        SurfaceMap sources;
        std::uint64_t number = 0;
        bool readsMainThread = false; // a source must be sampled on the main thread
    };

    explicit Shared(const QRVNSupport::MonotonicClock& clock) : renderer(clock) {}

    // Under `lock`.
    mutable std::mutex lock;
    // Kept apart from `round`, so that new work doesn't wake those who wait for progress.
    std::condition_variable wake;          // the worker waits for work
    mutable std::condition_variable round; // waitUntil() waits for a round's end
    bool stopping = false;
    bool running = false; // a thread was made and hasn't stopped
    std::vector<Scene> pending; // in the order applied, every one taken over
    bool repaint = false;       // the geometry changed
    Geometry geometry;
    bool framesPosted = false;
    bool samplePosted = false;
    Progress progress;

    // Set before the thread starts.
    Hooks hooks;

    // The worker's own.
    SceneRenderer renderer;
    SceneFramePainter painter;
};

// The name is kept as a pointer and the clock by reference, so both must outlive the worker.
SceneWorker::SceneWorker(const char* threadName, const QRVNSupport::MonotonicClock& clock)
    : threadName_(threadName), shared_(std::make_unique<Shared>(clock)) {}

SceneWorker::~SceneWorker() {
    // A std::thread destroyed while still joinable ends the process.
    stop();
}

void SceneWorker::start(Hooks hooks) {
    // Needs no lock: making the thread orders this write before anything the thread reads.
    shared_->hooks = std::move(hooks);
    {
        std::lock_guard guard(shared_->lock);
        shared_->running = true;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // Out of threads: this output stays dark rather than end the process, and nobody waits
        // for a round that never comes.
        {
            std::lock_guard guard(shared_->lock);
            shared_->running = false;
        }
        shared_->round.notify_all();
        std::fprintf(stderr, "quorvane: couldn't start the worker %s (%s); its output shows nothing until it is opened again\n",
                     threadName_, QRVNSupport::outOfThreads);
    }
}

// Does nothing when no thread was made or it was joined already. `stopping` is never taken back,
// so a thread started afterwards would leave its loop at the first check.
void SceneWorker::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard guard(shared_->lock);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    thread_.join();
}

void SceneWorker::apply(const OutputScene& scene, SurfaceMap sources, std::uint64_t number,
                        bool readsMainThread) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->pending.push_back(Shared::Scene{scene, std::move(sources), number, readsMainThread});
    }
    shared_->wake.notify_all();
}

// Only the latest geometry counts, so several changes before a round end in one repaint, whereas
// scenes queue up.
void SceneWorker::setGeometry(const Geometry& geometry) {
    {
        std::lock_guard guard(shared_->lock);
        shared_->geometry = geometry;
        shared_->repaint = true;
    }
    shared_->wake.notify_all();
}

SceneWorker::Progress SceneWorker::progress() const {
    std::lock_guard guard(shared_->lock);
    return shared_->progress;
}

// `done` is called with the lock held, so it must not call back into the worker: the mutex isn't
// recursive.
bool SceneWorker::waitUntil(const std::function<bool(const Progress&)>& done) const {
    std::unique_lock lock(shared_->lock);
    shared_->round.wait(lock, [&] { return shared_->stopping || !shared_->running || done(shared_->progress); });
    return done(shared_->progress);
}

void SceneWorker::run() {
    pthread_setname_np(pthread_self(), threadName_);
    using Steady = std::chrono::steady_clock;
    Shared& s = *shared_;
    bool moving = false;
    std::uint64_t scene = 0; // the number of the last scene taken over
    bool readsMainThread = false;
    Steady::time_point nextFrame = Steady::now();
    std::unique_lock lock(s.lock);
    for (;;) {
        const auto woken = [&] { return s.stopping || !s.pending.empty() || s.repaint; };
        // While something moves, the wait ends at the next frame's time or earlier for new work; a
        // time already past returns at once. Otherwise the thread sleeps until there is work.
        if (moving)
            s.wake.wait_until(lock, nextFrame, woken);
        else
            s.wake.wait(lock, woken);
        // Checked before the queue is taken, so scenes still pending at a stop are dropped.
        if (s.stopping)
            break;
        std::vector<Shared::Scene> scenes = std::exchange(s.pending, {});
        s.repaint = false;
        const Geometry geometry = s.geometry;
        lock.unlock();

        // Each scene is applied, though only the state after the last is drawn: the renderer makes
        // and fades layers by comparing a scene with the one before.
        for (Shared::Scene& handed : scenes) {
            s.renderer.apply(handed.scene, handed.sources);
            scene = handed.number;
            readsMainThread = handed.readsMainThread;
        }
        scenes.clear(); // the sources go here, never under the lock

        moving = false;
        bool delivered = false;
        // 1280 × 720 at a ratio of 1.5 gives 1920 × 1080; fractions are rounded.
        const QSize pixels = (QSizeF(geometry.size) * geometry.ratio).toSize();
        if (geometry.shown && !pixels.isEmpty()) {
            // Taken before composing, so the work counts towards the interval: a frame that takes
            // 5 ms of 16 leaves a wait of 11.
            const Steady::time_point started = Steady::now();
            const SceneFrame frame = s.renderer.frame();
            moving = frame.dissolving || std::any_of(frame.layers.begin(), frame.layers.end(),
                                                     [](const auto& layer) { return layer.isVideo; });
            // The Frame refers to the local `frame`, so the hook must not keep it after it
            // returns.
            delivered =
                s.hooks.deliver(Frame{frame, s.painter, geometry.size, geometry.ratio, pixels, scene});
            nextFrame = started + geometry.interval;
        }

        bool tell = false;
        bool sample = false;
        lock.lock();
        // Recorded even when nothing was drawn, so that waiting for a scene to be taken over also
        // ends while the output is hidden.
        s.progress.takenScene = scene;
        if (delivered) {
            ++s.progress.frames;
            s.progress.lastScene = scene;
            s.progress.lastPixels = pixels;
            // True only when no call is queued yet; frames delivered meanwhile are covered by that
            // one.
            tell = !std::exchange(s.framesPosted, true);
        }
        if (moving && readsMainThread && !s.samplePosted)
            sample = s.samplePosted = true;
        s.round.notify_all();
        if (tell || sample) {
            lock.unlock();
            if (sample)
                s.hooks.post([this] {
                    if (shared_->hooks.sampleSources)
                        shared_->hooks.sampleSources();
                    std::lock_guard guard(shared_->lock);
                    // Cleared only after the sampling, so a slow owner's thread doesn't gather a
                    // backlog of requests.
                    shared_->samplePosted = false;
                });
            if (tell)
                s.hooks.post([this] {
                    Progress heard;
                    {
                        std::lock_guard guard(shared_->lock);
                        // Cleared under the same lock as the copy of the progress: a frame
                        // recorded earlier is in the copy, and a later one finds the flag clear
                        // and posts again.
                        shared_->framesPosted = false;
                        heard = shared_->progress;
                    }
                    if (shared_->hooks.framesDelivered)
                        shared_->hooks.framesDelivered(heard);
                });
            lock.lock();
        }
    }
    // stop() signals only `wake`, so those in waitUntil() are released here.
    s.round.notify_all();
}

} // namespace QRVNShowStage
