#include "QRVNLive/Model/ShowReading.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>

namespace QRVNLive {

// What the worker shares with its owner. The landing stays here, made and let go on the
// executor's thread, so the worker never holds what its caller captured.
struct ShowReading::Shared {
    struct Request {
        std::uint64_t ticket = 0;
        std::filesystem::path url;
    };
    // A read a worker has in hand. A later request for the same show takes it over by its ticket.
    struct Read {
        Read(std::filesystem::path url, std::uint64_t ticket) : url(std::move(url)), ticket(ticket) {}
        const std::filesystem::path url;
        std::atomic<std::uint64_t> ticket;
    };

    std::mutex mutex;
    std::condition_variable changed;
    Reader reader;
    QRVNSupport::Executor* executor = nullptr; // none once the owner has gone
    // The newest request; every read of an older ticket is superseded and stops at its next step.
    std::atomic<std::uint64_t> lastTicket{0};
    std::atomic<std::uint64_t> steps{0};
    std::optional<Request> waiting;
    // The read of the worker that takes new work, and those of workers left stuck in their step.
    std::shared_ptr<Read> inHand;
    std::vector<std::shared_ptr<Read>> leftBehind;
    bool hasWorker = false;
    // Renewed when a stuck worker is left behind, which then ends without taking more work.
    std::uint64_t generation = 0;
    // The current worker's: once it is left behind it counts as running until it ends.
    std::shared_ptr<QRVNSupport::WorkerRelease> release;
    std::uint64_t readsStarted = 0;
    bool watching = false;
    std::optional<std::pair<std::uint64_t, std::function<void(Outcome)>>> landing;

    // With the mutex held: posts the outcome when it answers the newest request.
    void handOver(const std::shared_ptr<Shared>& self, std::uint64_t ticket, Outcome& outcome) {
        if (!executor || ticket != lastTicket.load()) {
            return;
        }
        executor->post([self, ticket, outcome = std::move(outcome)]() mutable {
            std::function<void(Outcome)> land;
            {
                std::lock_guard lock(self->mutex);
                if (self->landing && self->landing->first == ticket) {
                    land = std::move(self->landing->second);
                    self->landing.reset();
                }
            }
            if (land) {
                land(std::move(outcome));
            }
        });
    }

    // With the mutex held: the read in hand anywhere for `url`, if any.
    std::shared_ptr<Read> readOf(const std::filesystem::path& url) const {
        // Told by the text alone: the path may lie on a share that stopped answering.
        const auto same = [key = url.lexically_normal()](const std::shared_ptr<Read>& read) {
            return read && read->url.lexically_normal() == key;
        };
        if (same(inHand)) {
            return inHand;
        }
        const auto found = std::find_if(leftBehind.begin(), leftBehind.end(), same);
        return found == leftBehind.end() ? nullptr : *found;
    }

    bool isIdle() const { return !waiting && !inHand; }

    // With the mutex held: the worker's read goes on without it taking more work; a fresh worker
    // is to be started for what waits. Returns the release the caller leaves, unlocked.
    std::shared_ptr<QRVNSupport::WorkerRelease> leaveReadInHand() {
        ++generation;
        leftBehind.push_back(std::move(inHand));
        inHand.reset();
        return std::move(release);
    }
};

std::optional<ShowReading::Place> ShowReading::placeOf(const std::filesystem::path& path) {
    struct stat status {};
    if (QRVNSupport::stepped([&] { return ::stat(path.c_str(), &status); }) != 0) {
        return std::nullopt;
    }
    return Place{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

ShowReading::ShowReading(QRVNSupport::Executor& executor, Reader reader)
    : shared_(std::make_shared<Shared>()) {
    shared_->executor = &executor;
    shared_->reader =
        reader ? std::move(reader) : [](const std::filesystem::path& url, const std::function<bool()>& stop) {
            const auto place = placeOf(url);
            const QRVNLiveModel::ShowPackage package(url);
            return Opened{package.open(stop), place, package};
        };
}

ShowReading::~ShowReading() {
    std::optional<std::pair<std::uint64_t, std::function<void(Outcome)>>> landing;
    std::shared_ptr<QRVNSupport::WorkerRelease> left;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->executor = nullptr;
        ++shared_->lastTicket;
        shared_->waiting.reset();
        landing.swap(shared_->landing);
        if (shared_->inHand) {
            // A read in its step (perhaps stuck on a share) ends on its own after its owner.
            left = std::move(shared_->release);
        }
    }
    shared_->changed.notify_all();
    if (left) {
        left->leave("qrvn.live.open");
    }
}

void ShowReading::read(const std::filesystem::path& url, std::function<void(Outcome)> land) {
    std::optional<std::pair<std::uint64_t, std::function<void(Outcome)>>> superseded;
    std::shared_ptr<QRVNSupport::WorkerRelease> left;
    bool start = false;
    bool watch = false;
    {
        std::lock_guard lock(shared_->mutex);
        const std::uint64_t ticket = ++shared_->lastTicket;
        superseded.swap(shared_->landing);
        shared_->landing.emplace(ticket, std::move(land));
        if (const auto joined = shared_->readOf(url)) {
            // The same show is still being read (or stuck): its outcome answers this request.
            joined->ticket = ticket;
            shared_->waiting.reset();
        } else {
            shared_->waiting = Shared::Request{ticket, url};
            if (shared_->inHand && shared_->leftBehind.size() < leftBehindCap) {
                // The read in hand is superseded: moving, it ends at its next step; stuck on its
                // share, it may never end. Either way the newest request doesn't wait for it.
                left = shared_->leaveReadInHand();
                start = true;
            } else {
                start = !shared_->hasWorker;
                watch = shared_->inHand && !shared_->watching;
                shared_->watching = shared_->watching || watch;
            }
            shared_->hasWorker = true;
        }
    }
    shared_->changed.notify_all();
    if (left) {
        left->leave("qrvn.live.open");
    }
    if (start) {
        startWorker(shared_);
    }
    if (watch) {
        watchForStuckRead(shared_);
    }
}

void ShowReading::cancel() {
    std::optional<std::pair<std::uint64_t, std::function<void(Outcome)>>> superseded;
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->lastTicket;
        shared_->waiting.reset();
        superseded.swap(shared_->landing);
    }
    shared_->changed.notify_all();
}

void ShowReading::drain() {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait(lock, [this] { return shared_->isIdle(); });
}

std::uint64_t ShowReading::steps() const {
    return shared_->steps.load();
}

void ShowReading::startWorker(const std::shared_ptr<Shared>& shared) {
    std::uint64_t generation = 0;
    auto release = std::make_shared<QRVNSupport::WorkerRelease>();
    {
        std::lock_guard lock(shared->mutex);
        generation = shared->generation;
        shared->release = release;
    }
    try {
        std::thread([shared, generation, release] {
            pthread_setname_np(pthread_self(), "qrvn.live.open");
            work(shared, generation);
        }).detach();
    } catch (...) {
        // No thread to be had: the open waiting fails with the reason, said as every other
        // failure for want of a thread says it (the system's own words name no cause).
        Outcome failure = std::current_exception();
        try {
            throw;
        } catch (const std::system_error& error) {
            if (QRVNSupport::isOutOfThreads(error.code())) {
                failure = std::make_exception_ptr(std::runtime_error(QRVNSupport::outOfThreadsSentence));
            }
        } catch (...) {
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->hasWorker = false;
            if (shared->waiting) {
                shared->handOver(shared, shared->waiting->ticket, failure);
                shared->waiting.reset();
            }
        }
        shared->changed.notify_all();
    }
}

void ShowReading::work(const std::shared_ptr<Shared>& shared, std::uint64_t generation) {
    for (;;) {
        std::shared_ptr<Shared::Read> read;
        {
            std::unique_lock lock(shared->mutex);
            shared->changed.wait(lock, [&] {
                return shared->waiting || !shared->executor || shared->generation != generation;
            });
            if (shared->generation != generation || !shared->waiting) {
                return;
            }
            read = std::make_shared<Shared::Read>(std::move(shared->waiting->url), shared->waiting->ticket);
            shared->waiting.reset();
            shared->inHand = read;
            ++shared->readsStarted;
        }
        const auto stop = [&shared, &read] {
            ++shared->steps;
            return shared->lastTicket.load() != read->ticket.load();
        };
        Outcome outcome = std::exception_ptr();
        bool stopped = false;
        try {
            // Each call on the file system that returns is a step too: a slow share makes several
            // between two asks of `stop`.
            const QRVNSupport::FileStepWatch watch([&shared] { ++shared->steps; });
            outcome = shared->reader(read->url, stop);
        } catch (const QRVNSupport::CancellationError&) {
            stopped = true;
        } catch (...) {
            outcome = std::current_exception();
        }
        bool leftBehind = false;
        {
            std::lock_guard lock(shared->mutex);
            const std::uint64_t ticket = read->ticket.load();
            leftBehind = shared->generation != generation;
            if (!stopped) {
                shared->handOver(shared, ticket, outcome);
            } else if (ticket == shared->lastTicket.load() && shared->executor && !shared->waiting) {
                // Asked for again just after it stopped: read once more.
                shared->waiting = Shared::Request{ticket, read->url};
            }
            if (leftBehind) {
                // The worker that took over answers for everything else.
                std::erase(shared->leftBehind, read);
            } else {
                shared->inHand.reset();
            }
        }
        shared->changed.notify_all();
        if (leftBehind) {
            return;
        }
        // A superseded show is let go here, off the executor's thread.
        outcome = std::exception_ptr();
    }
}

void ShowReading::watchForStuckRead(const std::shared_ptr<Shared>& shared) {
    QRVNSupport::Executor* executor = nullptr;
    std::uint64_t started = 0;
    {
        std::lock_guard lock(shared->mutex);
        executor = shared->executor;
        started = shared->readsStarted;
    }
    if (!executor) {
        return;
    }
    executor->schedule(stuckLimit, [weak = std::weak_ptr(shared), started] {
        const auto shared = weak.lock();
        if (!shared) {
            return;
        }
        std::shared_ptr<QRVNSupport::WorkerRelease> leftBehind;
        bool watchAgain = false;
        {
            std::lock_guard lock(shared->mutex);
            shared->watching = false;
            if (!shared->executor || !shared->inHand ||
                shared->inHand->ticket.load() == shared->lastTicket.load()) {
                return;
            }
            if (shared->readsStarted == started && shared->waiting) {
                // Told to stop long ago and still in its step: a new worker reads what waits.
                leftBehind = shared->leaveReadInHand();
            } else if (shared->waiting) {
                shared->watching = watchAgain = true;
            }
        }
        shared->changed.notify_all();
        if (leftBehind) {
            leftBehind->leave("qrvn.live.open");
            startWorker(shared);
        }
        if (watchAgain) {
            watchForStuckRead(shared);
        }
    });
}

} // namespace QRVNLive
