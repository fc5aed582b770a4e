#include "QRVNLive/Model/ShowReading.hpp"

#include "QRVNLiveModel/Package/ShowPackage.hpp"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace QRVNLive {

// What the reads share with their owner. The landings stay here, made and let go on the
// executor's thread, so a worker never holds what its caller captured.
struct ShowReading::Shared {
    std::mutex mutex;
    std::condition_variable handedOver;
    QRVNSupport::Executor* executor = nullptr; // none once the owner has gone
    std::uint64_t lastTicket = 0;
    std::size_t inHand = 0;
    std::map<std::uint64_t, std::function<void(Outcome)>> landings;
};

ShowReading::ShowReading(QRVNSupport::Executor& executor) : shared_(std::make_shared<Shared>()) {
    shared_->executor = &executor;
}

ShowReading::~ShowReading() {
    std::map<std::uint64_t, std::function<void(Outcome)>> landings;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->executor = nullptr;
        landings.swap(shared_->landings);
    }
}

void ShowReading::read(const std::filesystem::path& url, std::function<void(Outcome)> land) {
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(shared_->mutex);
        ticket = ++shared_->lastTicket;
        shared_->landings.emplace(ticket, std::move(land));
        ++shared_->inHand;
    }
    auto work = [shared = shared_, ticket, url] {
        Outcome outcome = std::exception_ptr();
        try {
            outcome = QRVNLiveModel::ShowPackage(url).open();
        } catch (...) {
            outcome = std::current_exception();
        }
        handOver(shared, ticket, std::move(outcome));
    };
    try {
        std::thread([work = std::move(work)] {
            pthread_setname_np(pthread_self(), "qrvn.live.open");
            work();
        }).detach();
    } catch (...) {
        // No thread to be had: the open fails with the reason.
        handOver(shared_, ticket, std::current_exception());
    }
}

void ShowReading::handOver(const std::shared_ptr<Shared>& shared, std::uint64_t ticket, Outcome outcome) {
    std::lock_guard lock(shared->mutex);
    if (shared->executor) {
        shared->executor->post([shared, ticket, outcome = std::move(outcome)]() mutable {
            std::function<void(Outcome)> land;
            {
                std::lock_guard lock(shared->mutex);
                if (const auto found = shared->landings.find(ticket); found != shared->landings.end()) {
                    land = std::move(found->second);
                    shared->landings.erase(found);
                }
            }
            if (land) {
                land(std::move(outcome));
            }
        });
    }
    --shared->inHand;
    shared->handedOver.notify_all();
}

void ShowReading::drain() {
    std::unique_lock lock(shared_->mutex);
    shared_->handedOver.wait(lock, [this] { return shared_->inHand == 0; });
}

} // namespace QRVNLive
