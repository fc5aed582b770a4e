/*
 * Runs a capture loop on a serial queue that fills a snapshot, a newest-picture slot and a short
 * sound queue, all shared under the Worker's lock. Callers poll these through status, latestVideo
 * and drainAudio. Each pass captures, copies what it needs out of the runtime's frame, releases
 * that frame and then checks the connection. close only sets a flag and empties the shared data;
 * the loop sees the flag, ends and destroys the handle itself.
 */
#include "QRVNLiveEngine/NDI/NDIReceiver.hpp"

#include "CNDIBridge/NDIBridge.hpp"
#include "QRVNLiveEngine/NDI/NDIError.hpp"
#include "QRVNLiveEngine/NDI/NDILibrary.hpp"
#include "QRVNSupport/Executor.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>

namespace QRVNLiveEngine {

namespace {
// Atomic because Workers are made on the caller's thread and mostly end on their queue's thread.
std::atomic<int> receiverWorkerCount{0};
}

QString rawValue(NDIConnectionPhase phase)
{
    switch (phase) {
    case NDIConnectionPhase::connecting:
        return QStringLiteral("connecting");
    case NDIConnectionPhase::connected:
        return QStringLiteral("connected");
    case NDIConnectionPhase::disconnected:
        return QStringLiteral("disconnected");
    case NDIConnectionPhase::stopped:
        return QStringLiteral("stopped");
    case NDIConnectionPhase::failed:
        return QStringLiteral("failed");
    }
    // An empty string for a value outside the enumerators.
    return {};
}

// Owns the runtime receiver: the capture loop holds the worker, destroys the handle on the
// queue when it ends and lets go of the worker there. The main executor is read only while the
// receiver is open, under the lock that close takes: once closed, its owner may be gone.
class NDIReceiver::Worker : public std::enable_shared_from_this<Worker> {
public:
    Worker(qrvn_ndi_receiver* handle, QRVNSupport::Executor& main)
        : main(main), receiver(handle), started(main.clock().now()),
          queue(std::make_unique<QRVNSupport::SerialQueue>("com.quorvane.ndi.receiver"))
    {
        ++receiverWorkerCount;
    }

    // Mostly on the queue's own thread, whose queue then ends after this work.
    ~Worker() { --receiverWorkerCount; }

    QRVNSupport::Executor& main;

    // Queue only.
    qrvn_ndi_receiver* receiver;
    // Makes buffers of one size, poolWidth by poolHeight; takeBuffer replaces it when the source
    // changes size.
    std::shared_ptr<PixelBufferPool> pool;
    int poolWidth = 0;
    int poolHeight = 0;
    // Empty until the first check, which therefore runs without waiting for the interval.
    std::optional<QRVNSupport::MonotonicTime> lastHealthCheck;
    const QRVNSupport::MonotonicTime started;
    // Once true, a connection count of zero means a lost source at once, without the starting
    // grace period.
    bool receivedAnything = false;

    // Under the lock.
    mutable std::mutex lock;
    bool closed = false;
    NDIReceiverStatus snapshot;
    std::optional<NDIReceivedVideo> latestVideo;
    std::deque<NDIAudioFrame> audioFrames;
    // Sum of the durations in audioFrames; it must change with every push, pop and clear.
    double audioSeconds = 0;

    std::unique_ptr<QRVNSupport::SerialQueue> queue;

    // Separate from the constructor because shared_from_this works only once a shared_ptr owns the
    // Worker.
    void start()
    {
        queue->post([self = shared_from_this()] { self->captureLoop(); });
    }

    // Posts nothing, since the loop occupies the queue until it sees the flag. Code that changes
    // the snapshot tests closed under the lock first, so the stopped phase is final.
    void close()
    {
        // Outlives the guard, so the last picture is released after the unlock.
        std::optional<NDIReceivedVideo> dropped;
        std::lock_guard guard(lock);
        closed = true;
        dropped = std::move(latestVideo);
        latestVideo.reset();
        audioFrames.clear();
        audioSeconds = 0;
        snapshot.phase = NDIConnectionPhase::stopped;
        snapshot.message = QStringLiteral("NDI input stopped.");
    }

    bool isClosed() const
    {
        std::lock_guard guard(lock);
        return closed;
    }

    // Under the lock, unless closed.
    void setPhaseLocked(NDIConnectionPhase phase, const QString& message)
    {
        snapshot.phase = phase;
        snapshot.message = message;
    }

    void captureLoop()
    {
        if (receiver == nullptr)
            return;
        while (!isClosed()) {
            qrvn_ndi_video_frame video{};
            qrvn_ndi_audio_frame audio{};
            // Waits outside the lock. The 50 ms timeout lets the loop look at closed regularly
            // even when the source sends nothing.
            const int32_t type = qrvn_ndi_recv_capture(receiver, &video, &audio, captureTimeoutMs);
            switch (type) {
            case QRVN_NDI_FRAME_AUDIO:
                acceptAudio(audio);
                break;
            case QRVN_NDI_FRAME_ERROR: {
                std::lock_guard guard(lock);
                if (!closed) {
                    setPhaseLocked(NDIConnectionPhase::disconnected,
                                   QStringLiteral("The NDI source disconnected. Waiting for it to return…"));
                    // Sound from before the break would be stale when the source returns. The
                    // newest picture is kept.
                    audioFrames.clear();
                    audioSeconds = 0;
                }
                break;
            }
            case QRVN_NDI_FRAME_UNSUPPORTED_VIDEO: {
                std::lock_guard guard(lock);
                if (!closed)
                    setPhaseLocked(NDIConnectionPhase::failed,
                                   QStringLiteral("The NDI source returned an unsupported video format."));
                break;
            }
            case QRVN_NDI_FRAME_VIDEO:
                acceptVideo(video);
                break;
            default:
                break;
            }
            // Gives the captured frame back on every pass, whatever its type. The accept methods
            // must therefore copy their data and keep no pointer into it.
            qrvn_ndi_recv_release(receiver);
            // Runs after timeouts too, so a source that simply falls silent is still noticed.
            healthCheck();
        }
        // Destroyed here, after the last capture and release, because this queue is the only user
        // of the handle once the loop has started.
        qrvn_ndi_recv_destroy(receiver);
        receiver = nullptr;
        pool.reset();
    }

    std::shared_ptr<PixelBuffer> takeBuffer(int width, int height)
    {
        // If make returned null last time, the empty pool causes another attempt with the next
        // picture, even at the same size.
        if (!pool || poolWidth != width || poolHeight != height) {
            pool = PixelBufferPool::make(width, height);
            poolWidth = width;
            poolHeight = height;
        }
        return pool ? pool->take() : nullptr;
    }

    void acceptVideo(const qrvn_ndi_video_frame& video)
    {
        std::shared_ptr<PixelBuffer> buffer;
        // A row must hold at least four bytes per pixel: 7680 for a width of 1920. A larger stride
        // is allowed as padding. The 64-bit arithmetic keeps a huge width from overflowing.
        const bool sizeOK = video.data != nullptr && video.width >= 1 && video.width <= PixelBufferPool::largestSide &&
            video.height >= 1 && video.height <= PixelBufferPool::largestSide &&
            int64_t(video.stride) >= int64_t(video.width) * 4;
        if (sizeOK)
            buffer = takeBuffer(video.width, video.height);
        // Covers both a refused size and a pool that gave no buffer. An earlier picture stays
        // available.
        if (!buffer) {
            std::lock_guard guard(lock);
            if (!closed)
                setPhaseLocked(NDIConnectionPhase::failed,
                               QStringLiteral("The NDI source returned an unsupported picture size."));
            return;
        }
        // NDI sends alpha straight; pictures here are premultiplied. Opaque ones get alpha 255.
        qrvn_ndi_copy_premultiplied(buffer->data(), buffer->bytesPerRow(), video.data, video.stride, video.width,
                                    video.height, video.hasAlpha);
        receivedAnything = true;

        // Taken only after the pixels are copied, so readers do not wait for the copy. The closed
        // test then keeps a picture that finished late from reappearing after close.
        std::lock_guard guard(lock);
        if (closed)
            return;
        ++snapshot.videoFrames;
        snapshot.width = video.width;
        snapshot.height = video.height;
        // A rate of 30000/1001 gives about 29.97; a denominator below 1 gives 0 rather than a
        // division by zero.
        snapshot.framesPerSecond =
            video.rateDenominator < 1 ? 0.0 : double(video.rateNumerator) / double(video.rateDenominator);
        setPhaseLocked(NDIConnectionPhase::connected, QStringLiteral("Receiving NDI video."));
        // The counter was raised just above, so the first picture has sequence 1.
        latestVideo = NDIReceivedVideo{std::move(buffer), snapshot.videoFrames, video.timecode};
    }

    void acceptAudio(const qrvn_ndi_audio_frame& audio)
    {
        // Refuses odd formats silently, leaving the phase as it is. The sampleRate / 4 limit
        // allows 12000 samples at 48000 Hz, a quarter of a second, so an accepted packet fits the
        // empty queue.
        if (audio.data == nullptr || audio.sampleRate < 1 || audio.sampleRate > 384000 || audio.channels < 1 ||
            audio.channels > 64 || audio.samplesPerChannel < 1 || audio.samplesPerChannel > audio.sampleRate / 4 ||
            int64_t(audio.channelStride) < int64_t(audio.samplesPerChannel) * 4)
            return;
        NDIAudioFrame frame;
        frame.sampleRate = audio.sampleRate;
        frame.channels = audio.channels;
        frame.samplesPerChannel = audio.samplesPerChannel;
        frame.timecode = audio.timecode;
        frame.samples.resize(std::size_t(audio.channels) * std::size_t(audio.samplesPerChannel));
        const auto* bytes = reinterpret_cast<const uint8_t*>(audio.data);
        for (int channel = 0; channel < audio.channels; ++channel) {
            // channelStride counts bytes, while the output is packed by samples. With 480 samples
            // and a stride of 2048, channel 1 is read from byte 2048 and written from index 480.
            const uint8_t* start = bytes + std::size_t(channel) * std::size_t(audio.channelStride);
            float* out = frame.samples.data() + std::size_t(channel) * std::size_t(audio.samplesPerChannel);
            for (int i = 0; i < audio.samplesPerChannel; ++i) {
                float sample;
                // memcpy reads the float without requiring the address to be aligned.
                std::memcpy(&sample, start + std::size_t(i) * sizeof(float), sizeof sample);
                // Undoes the sender's level of 10.
                const float scaled = sample * 0.1f;
                // NaN and infinity become silence, so they cannot spread through later mixing.
                out[i] = std::isfinite(scaled) ? scaled : 0.0f;
            }
        }
        receivedAnything = true;

        // Measured now because the frame is moved into the queue before the total is updated.
        const double duration = frame.duration();
        std::lock_guard guard(lock);
        if (closed)
            return;
        ++snapshot.audioFrames;
        snapshot.audioChannels = frame.channels;
        snapshot.audioSampleRate = frame.sampleRate;
        setPhaseLocked(NDIConnectionPhase::connected, snapshot.videoFrames > 0
                                                         ? QStringLiteral("Receiving NDI video and audio.")
                                                         : QStringLiteral("Receiving NDI audio."));
        // Drops the oldest until both limits hold. With 16 frames waiting, one goes whatever their
        // length; the newest sound is always queued.
        while (!audioFrames.empty() &&
               (audioFrames.size() >= std::size_t(audioQueueFrames) || audioSeconds + duration > audioQueueSeconds)) {
            audioSeconds -= audioFrames.front().duration();
            audioFrames.pop_front();
            ++snapshot.droppedAudioFrames;
        }
        audioFrames.push_back(std::move(frame));
        audioSeconds += duration;
    }

    void healthCheck()
    {
        QRVNSupport::MonotonicTime now;
        {
            // The clock belongs to main, so it is read under the lock while the receiver is known
            // to be open.
            std::lock_guard guard(lock);
            if (closed)
                return;
            now = main.clock().now();
        }
        // Limits the two runtime queries to about four a second, however fast frames arrive.
        if (lastHealthCheck && QRVNSupport::seconds(now - *lastHealthCheck) < 0.25)
            return;
        lastHealthCheck = now;
        const int32_t connections = qrvn_ndi_recv_connections(receiver);
        const int64_t dropped = qrvn_ndi_recv_dropped_video(receiver);
        // The lock was released during the queries, so closed must be tested again before the
        // snapshot changes.
        std::lock_guard guard(lock);
        if (closed)
            return;
        snapshot.droppedVideoFrames = dropped;
        // A source that has sent nothing gets 3 s to appear: at 2.9 s the phase stays as it was,
        // at 3.1 s it becomes disconnected. Only an arriving frame sets it back to connected.
        if (connections == 0 && (receivedAnything || QRVNSupport::seconds(now - started) > 3.0)) {
            setPhaseLocked(NDIConnectionPhase::disconnected,
                           QStringLiteral("The NDI source is unavailable. Waiting for it to return…"));
            audioFrames.clear();
            audioSeconds = 0;
        }
    }
};

NDIReceiver::NDIReceiver(const NDISource& source, const QString& name, QRVNSupport::Executor& main)
    : source_(source)
{
    // Either a name or an address is enough; only a source with neither is refused.
    if (source.name.trimmed().isEmpty() && (!source.url || source.url->isEmpty()))
        throw NDIError::invalidSource();
    NDILibrary::requireAvailable();
    // These named arrays must live until the create call returns, since constData points into
    // them. A missing address is passed as null, not as an empty string.
    const QByteArray sourceName = source.name.toUtf8();
    const QByteArray sourceURL = source.url ? source.url->toUtf8() : QByteArray();
    const QByteArray receiverName = name.toUtf8();
    qrvn_ndi_receiver* handle = qrvn_ndi_recv_create(sourceName.constData(),
                                                     source.url ? sourceURL.constData() : nullptr,
                                                     receiverName.constData());
    if (handle == nullptr) {
        throw NDIError::creationFailed(
            QStringLiteral("This NDI input could not start. Check the source and Local Network access."));
    }
    worker_ = std::make_shared<Worker>(handle, main);
    // Started only now that worker_ owns the object, as start requires.
    worker_->start();
}

NDIReceiver::~NDIReceiver()
{
    // Does not wait for the loop, which holds its own reference to the Worker and finishes without
    // this object.
    close();
}

NDIReceiverStatus NDIReceiver::status() const
{
    std::lock_guard guard(worker_->lock);
    return worker_->snapshot;
}

std::optional<NDIReceivedVideo> NDIReceiver::latestVideo() const
{
    std::lock_guard guard(worker_->lock);
    // Copies the record, not the pixels: the caller shares the buffer and keeps it alive after a
    // newer picture replaces it here.
    return worker_->latestVideo;
}

std::vector<NDIAudioFrame> NDIReceiver::drainAudio(int maxFrames)
{
    std::vector<NDIAudioFrame> drained;
    std::lock_guard guard(worker_->lock);
    // A negative maxFrames is raised to 0 before the conversion; as a size_t, -1 would become huge
    // and drain everything.
    const std::size_t count = std::min(worker_->audioFrames.size(), std::size_t(std::max(maxFrames, 0)));
    drained.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Subtracted before the move, while the frame still holds its data.
        worker_->audioSeconds -= worker_->audioFrames.front().duration();
        drained.push_back(std::move(worker_->audioFrames.front()));
        worker_->audioFrames.pop_front();
    }
    // Removes a tiny negative remainder left by rounding.
    worker_->audioSeconds = std::max(0.0, worker_->audioSeconds);
    return drained;
}

void NDIReceiver::close()
{
    worker_->close();
}

int NDIReceiver::liveWorkers()
{
    return receiverWorkerCount.load();
}

} // namespace QRVNLiveEngine
