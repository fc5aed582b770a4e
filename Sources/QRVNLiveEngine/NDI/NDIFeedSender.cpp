/*
 * Sends one feed's pictures and sound through a runtime handle that, after construction, is used
 * on a single serial queue. send and sendAudio leave their data with the Worker under its lock and
 * make sure a drain is scheduled. drain takes the waiting items, sends them with the lock released
 * and records counters and errors in the snapshot that status copies. close marks the Worker
 * closed and queues the handle's destruction; queued jobs share ownership of the Worker, so it can
 * outlive the NDIFeedSender.
 */
#include "QRVNLiveEngine/NDI/NDIFeedSender.hpp"

#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace QRVNLiveEngine {

namespace {
// Atomic because Workers of different senders are made and ended on different threads.
std::atomic<int> workerCount{0};
}

using QRVNLiveModel::NDIAlphaMode;
using QRVNLiveModel::NDISenderStatus;

namespace {

int32_t bridgeAlphaMode(NDIAlphaMode mode)
{
    switch (mode) {
    case NDIAlphaMode::off:
        return 0;
    case NDIAlphaMode::straight:
        return 1;
    case NDIAlphaMode::premultiplied:
        return 2;
    }
    // Reached only by a value outside the enumerators, which is then treated like off.
    return 0;
}

} // namespace

// Owns the runtime sender on its own queue. It stays alive until its queued destroy has run and
// lets go of itself there. The main executor is read only while the sender is open, under the
// lock that close takes: once closed, its owner (and at quit the executor) may be gone.
class NDIFeedSender::Worker : public std::enable_shared_from_this<Worker> {
public:
    Worker(qrvn_ndi_sender* handle, QRVNLiveModel::VideoFrameRate rate, NDIAlphaMode mode,
           QRVNSupport::Executor& main)
        : frameRate(rate), alphaMode(mode), main(main), rateSampleTime(main.clock().now()), sender(handle),
          queue(std::make_unique<QRVNSupport::SerialQueue>("com.quorvane.ndi.sender"))
    {
        ++workerCount;
    }

    // Mostly on the queue's own thread, whose queue then ends after this work.
    ~Worker() { --workerCount; }

    const QRVNLiveModel::VideoFrameRate frameRate;
    const NDIAlphaMode alphaMode;
    QRVNSupport::Executor& main;

    mutable std::mutex lock;
    // Start of the current rate measurement: the time, and below it the value of
    // snapshot.videoFrames at that time.
    QRVNSupport::MonotonicTime rateSampleTime;
    std::uint64_t rateSampleFrames = 0;
    std::shared_ptr<const PixelBuffer> pendingVideo;
    std::deque<NDIAudioFrame> pendingAudio;
    double pendingAudioSeconds = 0;
    // True from the posting of a drain until that drain finds nothing left, so at most one is
    // outstanding.
    bool processing = false;
    bool closed = false;
    NDISenderStatus snapshot;

    qrvn_ndi_sender* sender; // queue only
    std::unique_ptr<QRVNSupport::SerialQueue> queue;

    // Under the lock. Posting under it keeps every drain ahead of a destroy queued by close.
    void scheduleDrainLocked()
    {
        // The outstanding drain looks at the pending items again under this lock before it ends,
        // so it will pick up the new one.
        if (processing)
            return;
        processing = true;
        queue->post([self = shared_from_this()] { self->drain(); });
    }

    void queueVideo(std::shared_ptr<const PixelBuffer> picture)
    {
        // Declared before the guard so that it is destroyed after the unlock: releasing the
        // replaced picture may free its memory, which should not hold up the other threads.
        std::shared_ptr<const PixelBuffer> replaced;
        std::lock_guard guard(lock);
        if (closed)
            return;
        if (pendingVideo) {
            replaced = std::move(pendingVideo);
            ++snapshot.droppedVideoFrames;
        }
        pendingVideo = std::move(picture);
        scheduleDrainLocked();
    }

    void queueAudio(const NDIAudioFrame& frame)
    {
        // A frame longer than the whole allowance could never fit: the loop below would empty the
        // queue and still exceed the limit.
        if (!frame.isValid() || frame.duration() > audioQueueSeconds) {
            std::lock_guard guard(lock);
            snapshot.lastError = "NDI audio has an invalid format or an oversized packet.";
            return;
        }
        std::lock_guard guard(lock);
        if (closed)
            return;
        // Makes room by count and by length. With 12 frames of 0.02 s waiting (0.24 s), a 13th
        // would make 0.26 s, so the oldest goes and the total ends at 0.24 s again.
        while (!pendingAudio.empty() &&
               (pendingAudio.size() >= std::size_t(audioQueueFrames) ||
                pendingAudioSeconds + frame.duration() > audioQueueSeconds)) {
            pendingAudioSeconds -= pendingAudio.front().duration();
            pendingAudio.pop_front();
            ++snapshot.droppedAudioFrames;
        }
        pendingAudio.push_back(frame);
        pendingAudioSeconds += frame.duration();
        scheduleDrainLocked();
    }

    // May be called again, as the destructor does after an explicit close: the later job finds
    // sender null, skips the destroy and still runs its completion.
    void close(std::function<void()> completion)
    {
        std::shared_ptr<const PixelBuffer> dropped;
        std::lock_guard guard(lock);
        closed = true;
        dropped = std::move(pendingVideo);
        pendingAudio.clear();
        pendingAudioSeconds = 0;
        snapshot.isSending = false;
        snapshot.connections = 0;
        snapshot.framesPerSecond = 0;
        // The job runs behind a drain already posted, so the handle is not destroyed while a send
        // uses it. The captured self keeps the Worker alive until then.
        queue->post([self = shared_from_this(), completion = std::move(completion)]() mutable {
            if (self->sender != nullptr) {
                qrvn_ndi_send_destroy(self->sender);
                self->sender = nullptr;
            }
            if (completion)
                completion();
        });
    }

    // Queue only: at most one picture and one sound frame a pass.
    void drain()
    {
        // Work is taken under the lock but sent without it, so a slow runtime call does not block
        // threads that queue data or read the status.
        for (;;) {
            std::shared_ptr<const PixelBuffer> picture;
            std::optional<NDIAudioFrame> sound;
            {
                std::lock_guard guard(lock);
                // processing must be cleared under the same lock that found nothing to do.
                // Otherwise an item queued in between would see it still true, post no drain and
                // wait for the next item.
                if (closed || (!pendingVideo && pendingAudio.empty())) {
                    processing = false;
                    return;
                }
                picture = std::move(pendingVideo);
                pendingVideo.reset();
                if (!pendingAudio.empty()) {
                    sound = std::move(pendingAudio.front());
                    pendingAudio.pop_front();
                    // Repeated adding and subtracting of doubles can end slightly below zero,
                    // hence the floor.
                    pendingAudioSeconds = std::max(0.0, pendingAudioSeconds - sound->duration());
                }
            }
            if (sender == nullptr)
                return;
            if (picture)
                sendPicture(*picture);
            if (sound) {
                qrvn_ndi_send_audio(sender, sound->samples.data(), int32_t(sound->sampleRate), int32_t(sound->channels),
                                    int32_t(sound->samplesPerChannel), sound->timecode);
                std::lock_guard guard(lock);
                ++snapshot.audioFrames;
            }
            const int32_t connections = qrvn_ndi_send_connections(sender);
            std::lock_guard guard(lock);
            // close may have come during the sends; its zero must not be overwritten by an older
            // count.
            snapshot.connections = closed ? 0 : connections;
        }
    }

    // Queue only, with a live sender. The lock is taken just for the bookkeeping, after the
    // runtime call returns.
    void sendPicture(const PixelBuffer& picture)
    {
        if (picture.format() != PixelBuffer::Format::bgraPremultiplied) {
            std::lock_guard guard(lock);
            snapshot.lastError = "NDI requires a BGRA picture.";
            return;
        }
        const bool accepted = qrvn_ndi_send_video(sender, picture.data(), picture.width(), picture.height(),
                                                  picture.bytesPerRow(), int32_t(frameRate.numerator),
                                                  int32_t(frameRate.denominator), bridgeAlphaMode(alphaMode));
        std::lock_guard guard(lock);
        if (!accepted) {
            snapshot.lastError = "NDI could not send this picture size or format.";
            return;
        }
        // A picture the runtime took counts even when close came meanwhile; only the rate waits
        // for the clock, which may be gone once closed.
        ++snapshot.videoFrames;
        // An accepted picture clears whatever error was recorded before, including one from
        // queueAudio.
        snapshot.lastError.reset();
        if (closed)
            return;
        const QRVNSupport::MonotonicTime now = main.clock().now();
        const double elapsed = QRVNSupport::seconds(now - rateSampleTime);
        // Averages over at least one second. If the count went from 300 to 360 in 1.2 s, the
        // result is 60 / 1.2 = 50 fps, and 360 becomes the next starting point.
        if (elapsed >= 1.0) {
            snapshot.framesPerSecond = double(snapshot.videoFrames - rateSampleFrames) / elapsed;
            rateSampleFrames = snapshot.videoFrames;
            rateSampleTime = now;
        }
    }
};

// The checks run from format to runtime to name, and all come before the handle is created, so a
// refused feed leaves nothing to destroy.
NDIFeedSender::NDIFeedSender(const QRVNLiveModel::NetworkFeed& feed, QRVNSupport::Executor& main)
{
    if (!feed.hasValidFormat()) {
        throw NDIError::creationFailed(
            QStringLiteral("Choose a picture size from 16 to 8192 pixels with an even width, and 1 to 120 fps."));
    }
    NDILibrary::requireAvailable();
    const QString name = QString::fromStdString(feed.name).trimmed();
    if (name.isEmpty())
        throw NDIError::creationFailed(QStringLiteral("Give this NDI feed a name before sending it."));
    qrvn_ndi_sender* handle = qrvn_ndi_send_create(name.toUtf8().constData());
    if (handle == nullptr) {
        throw NDIError::creationFailed(
            QStringLiteral("NDI could not create this output. Another sender may already be using its name."));
    }
    // The runtime's own name for the feed is preferred; the trimmed name stands in when it gives
    // none. fromUtf8 copies the text, so source_ does not depend on these pointers.
    const char* published = qrvn_ndi_send_name(handle);
    const char* url = qrvn_ndi_send_url(handle);
    source_ = NDISource(published != nullptr ? QString::fromUtf8(published) : name,
                        url != nullptr ? std::optional<QString>(QString::fromUtf8(url)) : std::nullopt);
    // From here the Worker owns the handle and its queue destroys it.
    worker_ = std::make_shared<Worker>(handle, feed.frameRate, feed.alphaMode, main);
}

NDIFeedSender::~NDIFeedSender()
{
    // Returns without waiting: the queued destroy holds its own reference to the Worker.
    close();
}

NDISenderStatus NDIFeedSender::status() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->snapshot;
}

void NDIFeedSender::send(std::shared_ptr<const PixelBuffer> picture)
{
    if (picture)
        worker_->queueVideo(std::move(picture));
}

void NDIFeedSender::sendAudio(const NDIAudioFrame& frame)
{
    worker_->queueAudio(frame);
}

void NDIFeedSender::close()
{
    // A null function becomes an empty std::function, which the queued job tests before calling.
    worker_->close(nullptr);
}

void NDIFeedSender::close(std::function<void()> completion)
{
    worker_->close(std::move(completion));
}

int NDIFeedSender::liveWorkers()
{
    return workerCount.load();
}

} // namespace QRVNLiveEngine
