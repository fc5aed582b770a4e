#include "QRVNLive/Model/SlideDrawing.hpp"

#include "QRVNShowStage/SlideMaker.hpp"

namespace QRVNLive {

SlideDrawing::SlideDrawing(QRVNSupport::Executor& executor)
    : executor_(executor), queue_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.slides")) {}

SlideDrawing::~SlideDrawing() {
    alive_.reset();
    queue_.reset();
}

void SlideDrawing::draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
                        std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done) {
    queue_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), item = std::move(item),
                  package = std::move(package), library = std::move(library), done = std::move(done)]() mutable {
        Result result;
        try {
            result = QRVNShowStage::SlideMaker::update(item, package, library);
        } catch (const std::exception& error) {
            result = std::string(error.what());
        } catch (...) {
            result = std::string("The slide could not be drawn.");
        }
        if (alive.expired()) {
            return;
        }
        executor.post([alive, done = std::move(done), result = std::move(result)]() mutable {
            if (!alive.expired()) {
                done(std::move(result));
            }
        });
    });
}

void SlideDrawing::drain() { queue_->drain(); }

void SlideDrawing::postOnWorker(std::function<void()> work) { queue_->post(std::move(work)); }

} // namespace QRVNLive
