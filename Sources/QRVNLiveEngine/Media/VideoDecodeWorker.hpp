#pragma once

#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNLiveEngine/Media/PlaybackClock.hpp"
#include "QRVNLiveEngine/Media/VideoAudioTapState.hpp"
#include "QRVNLiveEngine/Media/VideoFrame.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace QRVNLiveEngine {

class AudioMixerSource;

// What a surface shares with its decode thread and its picture readers. Readers on other
// threads hold this, never the surface, so the surface is always destroyed on the main thread.
struct VideoSurfaceShared {
    explicit VideoSurfaceShared(PlaybackClock::HostSeconds hostSeconds) : clock(std::move(hostSeconds)) {}
    // Any thread: the picture due now.
    std::shared_ptr<const VideoFrame> frameNow() { return frames.frameAt(clock.seconds()); }
    PlaybackClock clock;
    VideoFrameQueue frames;
    VideoAudioTapState tap;
    std::atomic<bool> tapInstalled{false};
    // Each time the file answered while it was opened and read: a file that stopped answering
    // leaves it still.
    std::atomic<std::uint64_t> fileAnswers{0};
    std::shared_ptr<VideoFramePool> pool = std::make_shared<VideoFramePool>();
};

// The demux and decode thread of one video surface. It opens the file, decodes pictures ahead
// of the surface's clock into BGRA frames, converts sound to 48 kHz stereo float and releases it
// to the mixer and the sound tap as the clock reaches it, performs exact seeks, and reports back
// through `post` (called on this thread; the surface forwards to the main thread).
class VideoDecodeWorker {
public:
    struct Event {
        enum class Kind { inspected, prerolled, seekDone, reachedEnd, failed };
        Kind kind = Kind::inspected;
        bool ok = true;
        std::string error;
        MediaFileInfo inspection;
        std::uint64_t serial = 0; // seek serial, or clock generation for reachedEnd and failed
        bool outOfThreads = false; // not ok for want of a thread: `error` is the system's sentence for it
    };
    using Post = std::function<void(Event)>;
    enum class Status { loading, ready, failed };

    VideoDecodeWorker(std::filesystem::path path, std::shared_ptr<VideoSurfaceShared> shared, Post post);
    // Tells the thread to stop, which then ends on its own, keeping what it uses alive; only at
    // the quit is it waited for, at most `stopWait`. No post happens after it returns.
    ~VideoDecodeWorker();
    VideoDecodeWorker(const VideoDecodeWorker&) = delete;
    VideoDecodeWorker& operator=(const VideoDecodeWorker&) = delete;

    static constexpr std::chrono::milliseconds stopWait{50};

    // Main thread.
    void inspect();
    void preroll(std::shared_ptr<AudioMixerSource> sound);
    void seek(std::uint64_t serial, double seconds);
    void wake(); // the clock changed
    Status status() const;

    // Seconds of sound released ahead of the clock, matching the mixer's output latency.
    static double audioLeadSeconds();
    // Decode threads not yet ended, those left to end on their own included (diagnostics, tests).
    static int runningThreads();
    // Tests: every decode thread takes this much longer over each picture, as a slow decoder would.
    static void setPictureDelayForTesting(std::chrono::microseconds delay);

private:
    struct State;
    class Thread; // what the thread shares with its worker; the thread holds it too
    std::shared_ptr<Thread> core_;
    // Held by the thread too: counts it as running once it is left to end on its own.
    std::shared_ptr<QRVNSupport::WorkerRelease> release_ = std::make_shared<QRVNSupport::WorkerRelease>();
    std::thread thread_;
};

} // namespace QRVNLiveEngine
