#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNShowStage/SlideMaker.hpp"

namespace QRVNLive {

SlideDrawing::SlideDrawing(QRVNSupport::Executor& executor)
    : executor_(executor), queue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides")) {}

SlideDrawing::~SlideDrawing() {
    // The worker's last tasks find the mailbox gone and deliver nothing.
    mailbox_.reset();
    queue_.reset();
}

void SlideDrawing::draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done) {
    queue_->post([&executor = executor_, weakMailbox = std::weak_ptr<Mailbox>(mailbox_), item = std::move(item),
                  package = std::move(package), library = std::move(library), done = std::move(done)]() mutable {
        Result result;
        try {
            result = QRVNShowStage::SlideMaker::update(item, package, library);
        } catch (const std::exception& error) {
            result = std::string(error.what());
        } catch (...) {
            result = std::string("The slide could not be drawn.");
        }
        const auto mailbox = weakMailbox.lock();
        if (!mailbox) {
            return;
        }
        {
            const std::lock_guard lock(mailbox->mutex);
            mailbox->landed.emplace_back(std::move(result), std::move(done));
        }
        executor.post([weakMailbox] {
            if (const auto alive = weakMailbox.lock()) {
                deliver(*alive);
            }
        });
    });
}

void SlideDrawing::deliver(Mailbox& mailbox) {
    for (;;) {
        std::pair<Result, std::function<void(Result)>> next;
        {
            const std::lock_guard lock(mailbox.mutex);
            if (mailbox.landed.empty()) {
                return;
            }
            next = std::move(mailbox.landed.front());
            mailbox.landed.pop_front();
        }
        next.second(std::move(next.first));
    }
}

void SlideDrawing::finish() {
    queue_->drain();
    // Held while the answers run: one that asks for another drawing keeps it alive.
    const auto mailbox = mailbox_;
    deliver(*mailbox);
}

void SlideDrawing::drain() { queue_->drain(); }

void SlideDrawing::postOnWorker(std::function<void()> work) { queue_->post(std::move(work)); }

} // namespace QRVNLive
