#pragma once

// Draws made slides' pages (SlideMaker::update) on the "qrvn.live.slides" worker from copies of
// the item, the package and the library, and answers on the executor, so the main thread stays
// free however many slides a song has. One worker: answers come in the order they were asked for.

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
    // Waits at most the teardown limit for what was posted; answers not yet delivered are dropped.
    ~SlideDrawing();
    SlideDrawing(const SlideDrawing&) = delete;
    SlideDrawing& operator=(const SlideDrawing&) = delete;

    // Executor thread. `done` runs once, later, on the executor.
    void draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
              std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done);
    // Executor thread: waits for everything asked so far while the drawing moves (each page drawn,
    // file read or drawing ended), and delivers its answers now, in order. For the few moments
    // that must not leave a drawing behind (Show Mode going on, a save, a close). False when the
    // drawing took no step for the whole teardown limit (a package file that never answers), or
    // still had not ended after overallLimit() (a share that gives a little at a time): its
    // worker is left to end on its own, what was asked and not drawn answers
    // drawingUnfinishedSentence later on the executor, and a new worker takes what comes.
    bool finish();
    // Executor thread: `done` runs later on the executor once everything asked so far was drawn
    // and delivered (true), or once the drawing took no step for the silence limit (false: given
    // up as finish() gives it up). Nothing waits meanwhile.
    void settle(std::function<void(bool drawn)> done);
    // The longest finish() waits for a drawing that keeps moving: five times the teardown limit.
    static QRVNSupport::Duration overallLimit();
    static constexpr const char* drawingUnfinishedSentence =
        "Drawing the slides didn't finish in time; the disk or share may have stopped answering.";
    // Any thread but the worker's: waits until everything posted before it was drawn; the answers
    // then wait on the executor.
    void drain();
    // For tests: work that runs on the worker in turn with the drawing.
    void postOnWorker(std::function<void()> work);

private:
    // What a worker shares with its owner: drawings land here and are posted on while the owner
    // keeps it open. The answers asked for (`waiting`) are touched on the executor's thread only
    // and let go there, so a worker left to end on its own never holds what a caller captured.
    struct Mailbox {
        std::mutex mutex;
        QRVNSupport::Executor* executor = nullptr; // none once closed
        std::deque<std::pair<std::uint64_t, Result>> landed;
        std::map<std::uint64_t, std::function<void(Result)>> waiting;
    };
    static void deliver(Mailbox& mailbox);
    // Lets the worker go with its mailbox closed; what it had not drawn is answered
    // drawingUnfinishedSentence later, and a new worker takes what comes.
    void giveUp();
    // The settle's look at the worker, a silence limit after the last.
    void watchSettle(std::shared_ptr<struct SettleWait> wait);
    // Executor thread: the mailbox posts nothing more; returns the answers still waiting.
    static std::map<std::uint64_t, std::function<void(Result)>> close(Mailbox& mailbox);

    QRVNSupport::Executor& executor_;
    std::uint64_t lastTicket_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    std::unique_ptr<QRVNSupport::SerialQueue> queue_;
};

} // namespace QRVNLive
