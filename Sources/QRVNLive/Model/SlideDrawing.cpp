#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNShowStage/SlideMaker.hpp"
#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/OutsideWork.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <system_error>
#include <mutex>
#include <utility>

namespace QRVNLive {

std::size_t SlideDrawing::slidesOf(const QRVNLiveModel::MediaItem& item) {
    if (!item.deck || !item.deck->made) {
        return 0;
    }
    return static_cast<std::size_t>(std::ranges::count_if(
        *item.deck->made, [](const QRVNLiveModel::MadeSlide& slide) { return !slide.importedPage; }));
}

// Shared with the worker, which holds it weakly: a worker left to end on its own at teardown finds
// it closed and delivers nothing. Everything but the part under the mutex is the executor thread's.
struct SlideDrawing::Core {
    explicit Core(QRVNSupport::Executor& executor) : executor(executor) {}

    struct Settling {
        std::uint64_t ticket;
        std::function<void()> done;
        std::shared_ptr<void> hold; // tests' virtual time waits for the answer
        std::function<void(Progress)> moved;
        Progress told;
    };

    QRVNSupport::Executor& executor;

    std::mutex mutex;
    bool closed = false;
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
    std::unique_ptr<QRVNSupport::SerialQueue> queue =
        std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides");

    void answerSettled() {
        std::vector<Settling> ready;
        const auto split = std::partition(settling.begin(), settling.end(),
                                          [&](const Settling& settle) { return settle.ticket > answered; });
        std::move(split, settling.end(), std::back_inserter(ready));
        settling.erase(split, settling.end());
        std::ranges::sort(ready, {}, &Settling::ticket);
        for (auto& settle : ready) {
            settle.done();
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
        core->answerSettled();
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
};

SlideDrawing::SlideDrawing(QRVNSupport::Executor& executor) : core_(std::make_shared<Core>(executor)) {}

SlideDrawing::~SlideDrawing() {
    // The worker's last tasks find the drawing closed and deliver nothing; the answers asked for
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
    core_->queue.reset();
}

void SlideDrawing::draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done,
                        std::shared_ptr<std::atomic<std::size_t>> drawn) {
    auto& core = *core_;
    const auto ticket = ++core.lastTicket;
    core.waiting.emplace(ticket, std::move(done));
    core.slidesAsked += slidesOf(item);
    // Copies and a weak core only: a worker left to end on its own touches nothing of ours.
    core.queue->post([weak = std::weak_ptr<Core>(core_), ticket, item = std::move(item),
                      package = std::move(package), library = std::move(library), drawn = std::move(drawn)] {
        const auto slideDrawn = [&weak, &drawn] {
            if (drawn) {
                drawn->fetch_add(1);
            }
            if (const auto core = weak.lock()) {
                const std::lock_guard lock(core->mutex);
                if (core->closed) {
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
        } catch (const std::filesystem::filesystem_error& error) {
            // The library's own words name its call and a folder nobody chose; the reason is what
            // helps. The pages are drawn again from the item, which its caller keeps.
            result = QRVNLiveModel::SlidesUnwritten{QRVNShowStage::SlideMaker::withPageNames(item),
                                                    error.code().message(), error.code().value()};
        } catch (const QRVNSupport::AtomicFileError& error) {
            // Its words name a page by its hash, which tells nobody anything.
            result = QRVNLiveModel::SlidesUnwritten{QRVNShowStage::SlideMaker::withPageNames(item),
                                                    error.errorNumber() != 0
                                                        ? std::generic_category().message(error.errorNumber())
                                                        : std::string("the disk refused them"),
                                                    error.errorNumber()};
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
        if (core->closed) {
            return;
        }
        core->landed.emplace_back(ticket, std::move(result));
        core->executor.post([weak] {
            if (const auto alive = weak.lock()) {
                Core::deliver(alive);
            }
        });
    });
}

void SlideDrawing::settle(std::function<void()> done, std::function<void(Progress)> moved) {
    auto& core = *core_;
    if (core.waiting.empty()) {
        core.executor.post(std::move(done));
        return;
    }
    if (moved) {
        const std::lock_guard lock(core.mutex);
        core.following = true;
    }
    core.settling.push_back({core.lastTicket, std::move(done), QRVNSupport::expectPost(core.executor),
                             std::move(moved), core.progress()});
}

bool SlideDrawing::busy() const { return !core_->waiting.empty(); }

SlideDrawing::Progress SlideDrawing::progress() const { return core_->progress(); }

std::uint64_t SlideDrawing::steps() const { return core_->queue->steps(); }

void SlideDrawing::drain() { core_->queue->drain(); }

void SlideDrawing::postOnWorker(std::function<void()> work) { core_->queue->post(std::move(work)); }

} // namespace QRVNLive
