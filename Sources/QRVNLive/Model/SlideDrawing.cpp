#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace QRVNLive {

namespace {

std::size_t slidesOf(const QRVNLiveModel::MediaItem& item) {
    if (!item.deck || !item.deck->made) {
        return 0;
    }
    return static_cast<std::size_t>(std::ranges::count_if(
        *item.deck->made, [](const QRVNLiveModel::MadeSlide& slide) { return !slide.importedPage; }));
}

} // namespace

// Shared with the workers, which hold it weakly: a worker left to end on its own finds it closed,
// or a later generation's, and delivers nothing. Everything but the part under the mutex is the
// executor thread's.
struct SlideDrawing::Core {
    explicit Core(QRVNSupport::Executor& executor) : executor(executor) {}

    struct Settling {
        std::uint64_t ticket;
        std::function<void(bool)> done;
        std::shared_ptr<void> hold; // tests' virtual time waits for the answer
        std::function<void(Progress)> moved;
        Progress told;
    };

    QRVNSupport::Executor& executor;

    std::mutex mutex;
    bool closed = false;
    // The worker's; a given-up worker's drawings land nowhere.
    std::uint64_t generation = 0;
    std::deque<std::pair<std::uint64_t, Result>> landed;
    std::size_t slidesDrawn = 0;
    // Someone settling hears how far the drawing came; one report at a time waits on the executor.
    bool following = false;
    bool reportPosted = false;

    std::uint64_t lastTicket = 0;
    std::uint64_t answered = 0; // every ticket up to this one was answered
    std::map<std::uint64_t, std::function<void(Result)>> waiting;
    std::size_t slidesAsked = 0;
    std::vector<Settling> settling;
    bool watching = false;
    std::shared_ptr<QRVNSupport::SerialQueue> queue = std::make_shared<QRVNSupport::SerialQueue>("qrvn.live.slides");
    // Waits on the worker while it moves, off the executor's thread.
    std::unique_ptr<QRVNSupport::SerialQueue> watcher = std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides.watch");

    void answerSettled(bool drawn) {
        std::vector<Settling> ready;
        const auto split = std::partition(settling.begin(), settling.end(),
                                          [&](const Settling& settle) { return settle.ticket > answered; });
        std::move(split, settling.end(), std::back_inserter(ready));
        settling.erase(split, settling.end());
        std::ranges::sort(ready, {}, &Settling::ticket);
        for (auto& settle : ready) {
            settle.done(drawn);
        }
    }

    static void deliver(const std::shared_ptr<Core>& core) {
        for (;;) {
            std::pair<std::uint64_t, Result> next;
            {
                const std::lock_guard lock(core->mutex);
                if (core->closed || core->landed.empty()) {
                    break;
                }
                next = std::move(core->landed.front());
                core->landed.pop_front();
            }
            const auto found = core->waiting.find(next.first);
            if (found == core->waiting.end()) {
                continue;
            }
            auto done = std::move(found->second);
            core->waiting.erase(found);
            core->answered = next.first;
            if (core->waiting.empty()) {
                core->slidesAsked = 0;
                const std::lock_guard lock(core->mutex);
                core->slidesDrawn = 0;
            }
            done(std::move(next.second));
        }
        core->answerSettled(true);
    }

    Progress progress() {
        const std::lock_guard lock(mutex);
        return {std::min(slidesDrawn, slidesAsked), slidesAsked};
    }

    // Executor thread: those settling hear the progress, each once per change.
    static void report(const std::shared_ptr<Core>& core) {
        {
            const std::lock_guard lock(core->mutex);
            core->reportPosted = false;
            if (core->closed) {
                return;
            }
        }
        const Progress now = core->progress();
        std::vector<std::function<void(Progress)>> told;
        bool following = false;
        for (auto& settle : core->settling) {
            if (!settle.moved) {
                continue;
            }
            following = true;
            if (settle.told != now) {
                settle.told = now;
                told.push_back(settle.moved);
            }
        }
        if (!following) {
            const std::lock_guard lock(core->mutex);
            core->following = false;
        }
        // Copies: what a report calls may settle again.
        for (const auto& moved : told) {
            moved(now);
        }
    }

    // The worker took no step for the limit: it is let go, with what it had not started, and what
    // was asked answers the failure, later, as drawings do.
    void giveUp() {
        {
            const std::lock_guard lock(mutex);
            ++generation;
            landed.clear();
            slidesDrawn = 0;
        }
        auto asked = std::move(waiting);
        waiting.clear();
        slidesAsked = 0;
        answered = lastTicket;
        auto given = std::move(settling);
        settling.clear();
        queue->finish(QRVNSupport::Duration::zero());
        queue = std::make_shared<QRVNSupport::SerialQueue>("qrvn.live.slides");
        executor.post([asked = std::move(asked), given = std::move(given)]() mutable {
            for (auto& [ticket, done] : asked) {
                done(std::string(drawingStoppedSentence));
            }
            for (auto& settle : given) {
                settle.done(false);
            }
        });
    }

    // While anything is asked, one wait on the watcher at a time.
    static void watch(const std::shared_ptr<Core>& core) {
        if (core->watching || core->waiting.empty() || core->closed) {
            return;
        }
        core->watching = true;
        std::uint64_t generation = 0;
        {
            const std::lock_guard lock(core->mutex);
            generation = core->generation;
        }
        core->watcher->post([weak = std::weak_ptr<Core>(core), queue = core->queue, generation] {
            const bool moved = queue->drainWhileAdvancing(QRVNSupport::SerialQueue::teardownLimit());
            const auto alive = weak.lock();
            if (!alive) {
                return;
            }
            const std::lock_guard lock(alive->mutex);
            if (alive->closed) {
                return;
            }
            alive->executor.post([weak, generation, moved] {
                if (const auto core = weak.lock()) {
                    core->watched(core, generation, moved);
                }
            });
        });
    }

    void watched(const std::shared_ptr<Core>& self, std::uint64_t watchedGeneration, bool moved) {
        watching = false;
        if (closed) {
            return;
        }
        if (moved) {
            deliver(self);
        } else if (watchedGeneration == generation) {
            giveUp();
        }
        watch(self);
    }
};

SlideDrawing::SlideDrawing(QRVNSupport::Executor& executor) : core_(std::make_shared<Core>(executor)) {}

SlideDrawing::~SlideDrawing() {
    // The workers' last tasks find the drawing closed and deliver nothing; the answers asked for
    // go here, on this thread.
    std::map<std::uint64_t, std::function<void(Result)>> waiting;
    std::vector<Core::Settling> settling;
    {
        const std::lock_guard lock(core_->mutex);
        core_->closed = true;
        core_->landed.clear();
    }
    waiting.swap(core_->waiting);
    settling.swap(core_->settling);
    // The watcher holds the worker's queue while it waits: the worker is waited for once, by
    // whichever lets it go last, and neither is left holding what is ours.
    core_->queue.reset();
    core_->watcher.reset();
}

void SlideDrawing::draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done) {
    auto& core = *core_;
    const auto ticket = ++core.lastTicket;
    core.waiting.emplace(ticket, std::move(done));
    core.slidesAsked += slidesOf(item);
    std::uint64_t generation = 0;
    {
        const std::lock_guard lock(core.mutex);
        generation = core.generation;
    }
    // Copies and a weak core only: a worker left to end on its own touches nothing of ours.
    core.queue->post([weak = std::weak_ptr<Core>(core_), ticket, generation, item = std::move(item),
                      package = std::move(package), library = std::move(library)] {
        const auto slideDrawn = [&weak, generation] {
            if (const auto core = weak.lock()) {
                const std::lock_guard lock(core->mutex);
                if (core->generation != generation || core->closed) {
                    return;
                }
                ++core->slidesDrawn;
                if (core->following && !core->reportPosted) {
                    core->reportPosted = true;
                    core->executor.post([weak] {
                        if (const auto alive = weak.lock()) {
                            Core::report(alive);
                        }
                    });
                }
            }
        };
        Result result;
        try {
            result = QRVNShowStage::SlideMaker::update(item, package, library, slideDrawn);
        } catch (const std::exception& error) {
            result = std::string(error.what());
        } catch (...) {
            result = std::string("The slide could not be drawn.");
        }
        const auto core = weak.lock();
        if (!core) {
            return;
        }
        const std::lock_guard lock(core->mutex);
        if (core->closed || core->generation != generation) {
            return;
        }
        core->landed.emplace_back(ticket, std::move(result));
        core->executor.post([weak] {
            if (const auto alive = weak.lock()) {
                Core::deliver(alive);
            }
        });
    });
    Core::watch(core_);
}

void SlideDrawing::settle(std::function<void(bool drawn)> done, std::function<void(Progress)> moved) {
    auto& core = *core_;
    if (core.waiting.empty()) {
        core.executor.post([done = std::move(done)] { done(true); });
        return;
    }
    if (moved) {
        const std::lock_guard lock(core.mutex);
        core.following = true;
    }
    core.settling.push_back(
        {core.lastTicket, std::move(done), QRVNSupport::expectPost(core.executor), std::move(moved), core.progress()});
    Core::watch(core_);
}

bool SlideDrawing::busy() const { return !core_->waiting.empty(); }

SlideDrawing::Progress SlideDrawing::progress() const { return core_->progress(); }

void SlideDrawing::drain() { core_->queue->drain(); }

void SlideDrawing::postOnWorker(std::function<void()> work) { core_->queue->post(std::move(work)); }

} // namespace QRVNLive
