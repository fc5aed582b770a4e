#pragma once

// Draws made slides' pages (SlideMaker::update) on the "qrvn.live.slides" worker from copies of
// the item, the package and the library, and answers on the executor, so the main thread stays
// free however many slides a song has. One worker: answers come in the order they were asked for.
//
// A drawing ends only when it lands or fails with the system's error (a file it needs that can't be
// read or written): however long a slow disk or a busy machine holds it, it is waited for.

#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/MediaItem.hpp"
#include "QRVNLiveModel/Songs/SlidesUnwritten.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace QRVNLive {

class SlideDrawing {
public:
    // The drawn item; the item named by its pages with the system's reason, when the disk refused
    // a page (a share that errs, a full disk); or the sentence of any other failure.
    using Result = std::variant<QRVNLiveModel::MediaItem, std::string, QRVNLiveModel::SlidesUnwritten>;
    // Slides of the drawings not yet answered: how many were drawn (or found drawn), of how many.
    struct Progress {
        std::size_t drawn = 0;
        std::size_t asked = 0;
        bool operator==(const Progress&) const = default;
    };

    // The executor must outlive the drawing.
    explicit SlideDrawing(QRVNSupport::Executor& executor);
    // Waits at most the teardown limit for what was posted, then leaves the worker to end on its
    // own, touching nothing of ours; answers not yet delivered are dropped.
    ~SlideDrawing();
    SlideDrawing(const SlideDrawing&) = delete;
    SlideDrawing& operator=(const SlideDrawing&) = delete;

    // Executor thread. `done` runs once, later, on the executor. `drawn`, if given, counts this
    // drawing's slides as the worker draws them (or finds them drawn).
    void draw(QRVNLiveModel::MediaItem item, QRVNLiveModel::ShowPackage package,
              std::vector<QRVNLiveModel::MediaItem> library, std::function<void(Result)> done,
              std::shared_ptr<std::atomic<std::size_t>> drawn = {});
    // The slides of the item a drawing draws (imported pages are never drawn).
    static std::size_t slidesOf(const QRVNLiveModel::MediaItem& item);
    // Executor thread. `done` runs later on the executor, once everything asked so far was drawn
    // and its answer delivered. Until then `moved`, if given, hears on the executor each new
    // progress as slides get drawn.
    void settle(std::function<void()> done, std::function<void(Progress)> moved = {});
    // Executor thread: something asked is not answered yet.
    bool busy() const;
    Progress progress() const;
    // The worker's steps: each file-system call it made and each slide drawn, for whoever counts
    // the drawing's silence.
    std::uint64_t steps() const;

    // Any thread but the worker's: waits until everything posted before it was drawn; the answers
    // then wait on the executor.
    void drain();
    // For tests: work that runs on the worker in turn with the drawing.
    void postOnWorker(std::function<void()> work);

private:
    struct Core;
    std::shared_ptr<Core> core_;
};

} // namespace QRVNLive
