#pragma once

// Draws made slides' pages (SlideMaker::update) on the "qrvn.live.slides" worker from copies of
// the item, the package and the library, and answers on the executor, so the main thread stays
// free however many slides a song has. One worker: answers come in the order they were asked for.

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLive {

class SlideDrawing {
public:
    // The drawn item, or the sentence of the failure.
    using Result = std::variant<QRVNLiveModel::MediaItem, std::string>;

    // The executor must outlive the drawing.
    explicit SlideDrawing(QRVNSupport::Executor& executor);
    // Finishes what was posted; answers not yet delivered are dropped.
    ~SlideDrawing();
    SlideDrawing(const SlideDrawing&) = delete;
    SlideDrawing& operator=(const SlideDrawing&) = delete;

    // Executor thread. `done` runs once, later, on the executor.
    void draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
              std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done);
    // Executor thread: waits for everything asked so far and delivers its answers now, in order.
    // For the few moments that must not leave a drawing behind (Show Mode going on, a save).
    void finish();
    // Any thread but the worker's: waits until everything posted before it was drawn; the answers
    // then wait on the executor.
    void drain();
    // For tests: work that runs on the worker in turn with the drawing.
    void postOnWorker(std::function<void()> work);

private:
    // Answers drawn and not yet delivered, in the order they were drawn.
    struct Mailbox {
        std::mutex mutex;
        std::deque<std::pair<Result, std::function<void(Result)>>> landed;
    };
    static void deliver(Mailbox& mailbox);

    QRVNSupport::Executor& executor_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    std::unique_ptr<QRVNSupport::SerialQueue> queue_;
};

} // namespace QRVNLive
