/*
 * Carries decoded pictures from the decode thread to their readers. Frames are built on recycled
 * storage, queued, and handed out by shared pointer as the surface's clock reaches them; when the
 * last holder lets go, the storage returns to the pool. The queue compares only neighbouring
 * times, so frames must be pushed in time order. Pool, queue and output each guard their state
 * with their own mutex.
 */
#include "QRVNLiveEngine/Media/VideoFrame.hpp"

#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"

namespace QRVNLiveEngine {

namespace {
// Media time is a sum of host-clock differences; a frame due at 0.4 s must show at 0.39999….
constexpr double dueTolerance = 1e-6;
} // namespace

QImage VideoFrame::image(std::shared_ptr<const VideoFrame> frame)
{
    if (!frame)
        return {};
    // BGRA bytes are ARGB32 on a little-endian machine; alpha is 255, so premultiplied is the same.
    const VideoFrame& shown = *frame;
    // The image only borrows the pixels, so this heap-held pointer keeps the frame alive until Qt
    // runs the cleanup function.
    auto* holder = new std::shared_ptr<const VideoFrame>(std::move(frame));
    return QImage(shown.pixels.data(), shown.width, shown.height, shown.bytesPerRow, QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<const VideoFrame>*>(info); }, holder);
}

std::shared_ptr<VideoFrame> VideoFramePool::make(int width, int height)
{
    std::unique_ptr<VideoFrame> frame;
    {
        std::lock_guard guard(lock_);
        if (!free_.empty()) {
            frame = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!frame) {
        frame = std::make_unique<VideoFrame>();
        storageMade_.fetch_add(1);
    }
    frame->width = width;
    frame->height = height;
    frame->bytesPerRow = width * 4;
    // Reused storage keeps its capacity and old bytes, so the caller must write every pixel. A
    // 1920 by 1080 picture takes 7680 * 1080 = 8,294,400 bytes.
    frame->pixels.resize(static_cast<std::size_t>(frame->bytesPerRow) * static_cast<std::size_t>(height));
    // Weak, so a frame may outlive the pool; its storage is then simply freed.
    std::weak_ptr<VideoFramePool> pool = weak_from_this();
    return std::shared_ptr<VideoFrame>(frame.release(), [pool](VideoFrame* done) {
        std::unique_ptr<VideoFrame> owned(done);
        if (auto alive = pool.lock()) {
            std::lock_guard guard(alive->lock_);
            if (alive->free_.size() < keptFree)
                alive->free_.push_back(std::move(owned));
        }
    });
}

void VideoFrameQueue::push(std::shared_ptr<const VideoFrame> frame)
{
    std::lock_guard guard(lock_);
    frames_.push_back(std::move(frame));
}

void VideoFrameQueue::clear()
{
    // Declared before the guard, so the old frames are released after the queue is unlocked.
    std::deque<std::shared_ptr<const VideoFrame>> old;
    std::lock_guard guard(lock_);
    old.swap(frames_);
}

std::size_t VideoFrameQueue::pendingCount(double seconds) const
{
    std::lock_guard guard(lock_);
    std::size_t count = 0;
    for (const auto& frame : frames_)
        if (frame->seconds > seconds + dueTolerance)
            ++count;
    return count;
}

std::optional<double> VideoFrameQueue::nextDueAfter(double seconds) const
{
    std::lock_guard guard(lock_);
    for (const auto& frame : frames_)
        if (frame->seconds > seconds + dueTolerance)
            return frame->seconds;
    return std::nullopt;
}

std::shared_ptr<const VideoFrame> VideoFrameQueue::frameAt(double seconds)
{
    std::lock_guard guard(lock_);
    // With frames at 0, 0.04 and 0.08, asking for 0.05 drops the first and returns 0.04. The last
    // frame is never dropped, and a lone frame is returned even before its time.
    while (frames_.size() > 1 && frames_[1]->seconds <= seconds + dueTolerance)
        frames_.pop_front();
    return frames_.empty() ? nullptr : frames_.front();
}

std::shared_ptr<const VideoFrame> VideoFrameQueue::current() const
{
    std::lock_guard guard(lock_);
    return frames_.empty() ? nullptr : frames_.front();
}

std::shared_ptr<const VideoFrame> VideoFrameOutput::copyFrame(bool* isNew)
{
    std::shared_ptr<VideoSurfaceShared> source;
    {
        std::lock_guard guard(lock_);
        source = source_.lock();
    }
    auto frame = source ? source->frameNow() : nullptr;
    std::lock_guard guard(lock_);
    // Without `hasReturned_`, a first frame numbered 0 would match the initial `lastNumber_` and
    // not count as new.
    const bool changed = frame && (!hasReturned_ || frame->number != lastNumber_);
    if (frame) {
        lastNumber_ = frame->number;
        hasReturned_ = true;
    }
    if (isNew != nullptr)
        *isNew = changed;
    return frame;
}

bool VideoFrameOutput::isAttached() const
{
    std::lock_guard guard(lock_);
    return !source_.expired();
}

} // namespace QRVNLiveEngine
