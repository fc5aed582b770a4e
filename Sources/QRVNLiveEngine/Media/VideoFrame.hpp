#pragma once

#include <QImage>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace QRVNLiveEngine {

// One decoded picture: 32-bit BGRA (alpha 255), upright (the display matrix applied), rows
// `bytesPerRow` apart. Shared read-only between the decoder, the renderers and the feeds.
struct VideoFrame {
    int width = 0;
    int height = 0;
    int bytesPerRow = 0;
    double seconds = 0;        // presentation time from the start of the file
    std::uint64_t number = 0;  // increases with every frame the surface decodes
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * bytesPerRow; }

    // Any thread: the picture as a renderer takes it, sharing the frame's pixels (no copy) and
    // keeping the frame alive until its last copy is gone; null for no frame.
    static QImage image(std::shared_ptr<const VideoFrame> frame);
};

// Recycles the pixel storage of frames, so playing a video does not allocate 8 MB per frame.
class VideoFramePool : public std::enable_shared_from_this<VideoFramePool> {
public:
    // A frame whose storage returns to the pool when the last holder lets go. Any thread.
    std::shared_ptr<VideoFrame> make(int width, int height);
    // Any thread: frames made with new storage so far, not taken from the pool (diagnostics, tests).
    std::uint64_t storageMade() const { return storageMade_.load(); }

    // Frames kept for reuse at most: more than a surface holds at once (the one shown, those
    // decoded ahead, one being converted, those the outputs still draw).
    static constexpr std::size_t keptFree = 8;

private:
    std::mutex lock_;
    std::vector<std::unique_ptr<VideoFrame>> free_;
    std::atomic<std::uint64_t> storageMade_{0};
};

// The decoded frames of one surface waiting for their time, shared by the decode thread (which
// adds them) and every reader (which takes the one due). The last frame stays, so a paused or
// ended video keeps its picture.
class VideoFrameQueue {
public:
    // Decode thread.
    void push(std::shared_ptr<const VideoFrame> frame);
    void clear();
    // Frames not yet due at `seconds`, the frame on screen included.
    std::size_t pendingCount(double seconds) const;
    // The time of the first frame not yet due at `seconds`; none when every frame is due.
    std::optional<double> nextDueAfter(double seconds) const;
    // Any thread: the frame due at `seconds` (the last one whose time is not after it), dropping
    // the ones before it. Null before the first frame.
    std::shared_ptr<const VideoFrame> frameAt(double seconds);
    // Any thread: the newest frame handed out or due, without advancing.
    std::shared_ptr<const VideoFrame> current() const;

private:
    mutable std::mutex lock_;
    std::deque<std::shared_ptr<const VideoFrame>> frames_;
};

class VideoSurface;
struct VideoSurfaceShared;

// A reader of a surface's pictures for one consumer (a feed compositor, a preview). Attached
// with VideoSurface::addFrameOutput; it tells whether the picture changed since it last looked.
class VideoFrameOutput {
public:
    // Any thread: the picture due now, and whether it differs from the last one returned.
    std::shared_ptr<const VideoFrame> copyFrame(bool* isNew = nullptr);
    bool isAttached() const;

private:
    friend class VideoSurface;
    mutable std::mutex lock_;
    std::weak_ptr<VideoSurfaceShared> source_; // not the surface: see VideoSurfaceShared
    std::uint64_t lastNumber_ = 0;
    bool hasReturned_ = false;
};

} // namespace QRVNLiveEngine
