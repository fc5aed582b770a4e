/*
 * Takes one video file from inspection to playback on the main thread while a worker reads and
 * decodes it. A prepare waits in a list; the worker's inspection starts its time-out and the
 * preroll, and a poll answers it once the worker is ready, has failed or is late. Worker events
 * return through the main event loop with a weak reference, so they lapse when the surface is
 * gone. The shared clock carries media time and runs only while the surface is playing, prepared
 * and not seeking. Callers' callbacks run after the state is settled, because they may call back
 * in or drop the surface.
 */
#include "QRVNLiveEngine/Media/VideoSurface.hpp"

#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"
#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>

namespace QRVNLiveEngine {

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Runs `work` on the main thread's event loop. The application object is the context, so the
// call never runs inside an event of an object that `work` may destroy.
void postToMain(std::function<void()> work)
{
    postQueued(QCoreApplication::instance(), std::move(work));
}

constexpr auto readinessPoll = std::chrono::milliseconds(5);
// While the file loads only its silence is watched for.
constexpr auto loadingPoll = std::chrono::milliseconds(100);

std::atomic<double> fileAnswerLimitForTesting{0};

double answerLimit()
{
    // Zero or a negative value means no override, so the class constant applies.
    const double testing = fileAnswerLimitForTesting.load();
    return testing > 0 ? testing : VideoSurface::fileAnswerLimit;
}

} // namespace

void VideoSurface::setFileAnswerLimitForTesting(double seconds)
{
    fileAnswerLimitForTesting.store(seconds);
}

std::shared_ptr<VideoSurface> VideoSurface::make(QRVNSupport::UUID id, std::filesystem::path url, Options options)
{
    return std::make_shared<VideoSurface>(id, std::move(url), std::move(options));
}

VideoSurface::VideoSurface(QRVNSupport::UUID id, std::filesystem::path url, Options options)
    : id_(id)
    , url_(std::move(url))
    , options_(std::move(options))
{
    // Static, so the pointer captured below stays valid for shared state that outlives the
    // surface, such as in a decode thread that is slow to stop.
    static const QRVNSupport::SystemMonotonicClock systemClock;
    const QRVNSupport::MonotonicClock* clock = options_.clock != nullptr ? options_.clock : &systemClock;
    shared_ = std::make_shared<VideoSurfaceShared>([clock] {
        return std::chrono::duration<double>(clock->now().time_since_epoch()).count();
    });
}

VideoSurface::~VideoSurface()
{
    // The worker was handed the sound source in preroll, so it goes before the mixer gives that
    // source up.
    worker_.reset(); // a decode thread that doesn't stop at once ends on its own; nothing is posted after this
    if (sound_ && options_.mixer)
        options_.mixer->removeSource(sound_);
    // Outputs are shared with their readers and may live on after the surface, so each is detached
    // here under its own lock.
    for (const auto& output : frameOutputs_) {
        std::lock_guard guard(output->lock_);
        output->source_.reset();
    }
}

void VideoSurface::ensureWorker()
{
    if (worker_)
        return;
    // The surface owns the worker and the worker owns this callback, so a strong reference here
    // would be a cycle that keeps both alive for good.
    std::weak_ptr<VideoSurface> weak = weak_from_this();
    worker_ = std::make_unique<VideoDecodeWorker>(url_, shared_, [weak](VideoDecodeWorker::Event event) {
        // The event is only queued here; handle() runs later on the main thread, and the lock
        // keeps the surface alive until it returns.
        postToMain([weak, event = std::move(event)] {
            if (auto self = weak.lock())
                self->handle(event);
        });
    });
}

// Several prepares may wait at once. They share one inspection and one preroll, but each has its
// own deadline and its own measure of the file's silence.
void VideoSurface::prepare(double timeoutSeconds, std::function<void(const PrepareResult&)> done)
{
    // The answer count is noted now, so only answers that come after this call restart the silence
    // counted from this moment.
    prepares_.push_back({timeoutSeconds, std::nullopt, std::move(done), steadySeconds(), shared_->fileAnswers.load()});
    if (loadFinished_) {
        // Answered from the event loop, never inside this call: `done` may drop the surface.
        std::weak_ptr<VideoSurface> weak = weak_from_this();
        postToMain([weak] {
            if (auto self = weak.lock())
                self->fileLoaded();
        });
        return;
    }
    ensureWorker();
    // The file is inspected once per surface. After a failed inspection loadFinished_ stays true,
    // so a later prepare gets the stored error and no new attempt is made.
    if (!inspectRequested_) {
        inspectRequested_ = true;
        worker_->inspect();
    }
    scheduleReadinessPoll();
}

void VideoSurface::handle(const Event& event)
{
    using Kind = VideoDecodeWorker::Event::Kind;
    switch (event.kind) {
    case Kind::inspected:
        // Set on failure too: it means that the inspection is over, not that it succeeded.
        // inspection_ tells the two apart.
        loadFinished_ = true;
        if (event.ok) {
            inspection_ = event.inspection;
        } else {
            loadError_ = event.error;
            loadOutOfThreads_ = event.outOfThreads;
        }
        fileLoaded();
        break;
    case Kind::prerolled:
        // Success stores nothing here, because checkReadiness asks the worker for its status.
        if (!event.ok) {
            itemError_ = event.error;
            itemOutOfThreads_ = event.outOfThreads;
        }
        checkReadiness();
        break;
    case Kind::seekDone: {
        // Serials only grow, so an event finishes its own seek and those before it. With 3, 4 and
        // 5 waiting, an event for 4 finishes 3 and 4 and leaves 5; as seekSerial_ is 5, the
        // surface goes on seeking and the clock stays stopped.
        std::vector<std::function<void()>> finished;
        for (auto it = seeks_.begin(); it != seeks_.end();) {
            if (it->first <= event.serial) {
                if (it->second)
                    finished.push_back(std::move(it->second));
                it = seeks_.erase(it);
            } else {
                ++it;
            }
        }
        if (event.serial == seekSerial_) {
            seeking_ = false;
            updateClock();
        }
        // Run after the loop, since a callback may start another seek and so change seeks_.
        for (auto& callback : finished)
            callback();
        break;
    }
    case Kind::reachedEnd:
        reachedEnd(event.serial);
        break;
    case Kind::failed:
        playbackFailed(event.serial, event.error);
        break;
    }
}

// The file's properties are known (or failed): check them in order for every waiting prepare.
void VideoSurface::fileLoaded()
{
    // The list is emptied first and only prepares that pass every check are put back, now with a
    // deadline. The first failed check decides the error a caller gets.
    auto waiting = std::move(prepares_);
    prepares_.clear();
    std::vector<std::pair<std::function<void(const PrepareResult&)>, PrepareResult>> results;
    for (auto& pending : waiting) {
        if (!inspection_) {
            results.emplace_back(std::move(pending.done), loadOutOfThreads_ ? VideoSurfaceError::outOfThreads()
                                                                            : VideoSurfaceError::loadFailed(loadError_));
            continue;
        }
        const auto& info = *inspection_;
        if (const auto tooLarge = MediaFile::pictureSizeProblem(info)) {
            results.emplace_back(std::move(pending.done), VideoSurfaceError::loadFailed(*tooLarge));
            continue;
        }
        // NaN and infinity are refused here, so later code can clamp a seek to the duration.
        if (!std::isfinite(info.durationSeconds) || info.durationSeconds <= 0) {
            results.emplace_back(std::move(pending.done), VideoSurfaceError::noPlayableDuration());
            continue;
        }
        if (info.videoStream < 0) {
            results.emplace_back(std::move(pending.done), VideoSurfaceError::noVideoTrack());
            continue;
        }
        audioTrack_ = info.audioStream >= 0;
        // This method runs again when another prepare arrives after loading, and a deadline once
        // set must not move. With a time-out of 5 and the file loaded at 100 the deadline is 105,
        // and a second pass at 103 leaves it there. A negative or NaN time-out counts as 0.
        if (!pending.deadline)
            pending.deadline = steadySeconds() + std::max(0.0, std::isnan(pending.timeoutSeconds) ? 0.0 : pending.timeoutSeconds);
        prepares_.push_back(std::move(pending));
    }
    // Readiness is judged before the item is asked to load its first picture, so a time-out of
    // 0 on an item that was not ready yet fails without a race.
    checkReadiness();
    // The checks are made again because the loop's verdicts exist only in `results`. A file that
    // failed one of them is not prerolled, and a good one is prerolled once however many prepares
    // come.
    if (!prerollRequested_ && inspection_ && inspection_->videoStream >= 0 && !MediaFile::pictureSizeProblem(*inspection_)
        && std::isfinite(inspection_->durationSeconds) && inspection_->durationSeconds > 0) {
        prerollRequested_ = true;
        if (audioTrack_) {
            if (!options_.mixer)
                options_.mixer = AudioOutputMixer::shared();
            // Device, volume and mute may have been set before there was a source; their stored
            // values take effect here.
            sound_ = options_.mixer->addSource(audioOutputDeviceUID_);
            sound_->setGain(muted_ ? 0.0f : static_cast<float>(volume_));
        }
        // The source is null for a file without an audio track.
        worker_->preroll(sound_);
    }
    for (auto& [done, result] : results)
        if (done)
            done(result);
}

void VideoSurface::checkReadiness()
{
    if (prepares_.empty())
        return;
    const auto status = worker_ ? worker_->status() : VideoDecodeWorker::Status::failed;
    const double now = steadySeconds();
    std::vector<std::pair<std::function<void(const PrepareResult&)>, PrepareResult>> results;
    for (auto it = prepares_.begin(); it != prepares_.end();) {
        // Still loading: its checks, and its time-out, start in fileLoaded. Only a file that has
        // stopped answering fails it meanwhile; a slow one goes on as long as it takes.
        if (!it->deadline) {
            // Any change in the count restarts the silence. If the count was last seen to change
            // at 10.0, the prepare fails at the first poll at or after 10.0 plus the limit. Each
            // prepare is judged by itself, so one that came later may go on waiting.
            const std::uint64_t answers = shared_->fileAnswers.load();
            if (answers != it->answersSeen) {
                it->answersSeen = answers;
                it->quietSince = now;
            } else if (now - it->quietSince >= answerLimit()) {
                results.emplace_back(std::move(it->done), VideoSurfaceError::fileDidNotAnswer());
                it = prepares_.erase(it);
                continue;
            }
            ++it;
            continue;
        }
        // Ready is tested before the deadline, so a picture that is there at this check counts
        // even if the deadline has just passed.
        if (status == VideoDecodeWorker::Status::ready) {
            const auto& inspection = *inspection_;
            // The matrix turns the coded size upright, and the absolute value drops the sign a
            // turn or a mirroring leaves. For 1920 × 1080 with t = 0, 1, -1, 0 the width is |-1 ·
            // 1080| = 1080 and the height |1 · 1920| = 1920.
            const double* t = inspection.transform;
            const double w = inspection.codedWidth;
            const double h = inspection.codedHeight;
            const double width = QRVNSupport::NumberText::roundHalfAwayFromZero(std::abs(t[0] * w + t[2] * h));
            const double height = QRVNSupport::NumberText::roundHalfAwayFromZero(std::abs(t[1] * w + t[3] * h));
            // Tested while still a double, because converting a value outside int's range is
            // undefined.
            if (!std::isfinite(width) || !std::isfinite(height) || width > INT_MAX || height > INT_MAX) {
                results.emplace_back(std::move(it->done),
                    VideoSurfaceError::loadFailed("The video's picture size is not valid"));
            } else {
                VideoSurfaceInfo info;
                // A side that rounds to 0 is reported as 1, so the size is never empty.
                info.pixelWidth = std::max(1, static_cast<int>(width));
                info.pixelHeight = std::max(1, static_cast<int>(height));
                info.nominalFrameRate = inspection.nominalFrameRate;
                info.durationSeconds = inspection.durationSeconds;
                info.hasAudio = audioTrack_;
                info_ = info;
                results.emplace_back(std::move(it->done), info);
            }
        } else if (status == VideoDecodeWorker::Status::failed) {
            results.emplace_back(std::move(it->done), itemOutOfThreads_ ? VideoSurfaceError::outOfThreads()
                : VideoSurfaceError::loadFailed(itemError_.empty() ? "The video failed to load" : itemError_));
        } else if (now >= *it->deadline) {
            results.emplace_back(std::move(it->done), VideoSurfaceError::notReadyInTime());
        } else {
            ++it;
            continue;
        }
        it = prepares_.erase(it);
    }
    // play() and setAudioSink() may have come before the video was ready. What they asked for
    // takes effect here, ahead of the callbacks.
    if (info_) {
        installAudioTapIfNeeded();
        updateClock();
    }
    if (!prepares_.empty())
        scheduleReadinessPoll();
    for (auto& [done, result] : results)
        if (done)
            done(result);
}

void VideoSurface::scheduleReadinessPoll()
{
    // At most one timer is pending, however many prepares and checks ask for one.
    if (pollScheduled_)
        return;
    pollScheduled_ = true;
    std::weak_ptr<VideoSurface> weak = weak_from_this();
    // The slow interval holds only while no prepare has a deadline; a single one with a deadline
    // needs the fast poll.
    const bool loading = std::none_of(prepares_.begin(), prepares_.end(), [](const PendingPrepare& pending) {
        return pending.deadline.has_value();
    });
    QTimer::singleShot(loading ? loadingPoll : readinessPoll, QCoreApplication::instance(), [weak] {
        if (auto self = weak.lock()) {
            // Cleared before the check, so that checkReadiness can schedule the next poll.
            self->pollScheduled_ = false;
            self->checkReadiness();
        }
    });
}

void VideoSurface::play()
{
    // Only records the wish. Before the video is ready, or during a seek, the clock starts later,
    // from checkReadiness or from the seek's end.
    playing_ = true;
    updateClock();
}

void VideoSurface::pause()
{
    playing_ = false;
    updateClock();
}

void VideoSurface::updateClock()
{
    // The one rule for when media time runs; each change to playing_, info_ or the end of a seek
    // is followed by a call to this method.
    const bool running = playing_ && info_.has_value() && !seeking_;
    if (running == shared_->clock.isRunning())
        return;
    // The time stays as it is and only the running state changes. The worker is woken because it
    // decodes ahead of this clock.
    shared_->clock.set(shared_->clock.seconds(), running);
    if (worker_)
        worker_->wake();
}

void VideoSurface::setVolume(double level, bool muted)
{
    muted_ = muted;
    // NaN is tested first because clamp would let it through. A level of 1.5 becomes 1, and
    // volume_ keeps the level while muted, so unmuting brings it back.
    volume_ = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0);
    const float gain = muted_ ? 0.0f : static_cast<float>(volume_);
    shared_->tap.setGain(gain);
    if (sound_)
        sound_->setGain(gain);
}

void VideoSurface::seek(double seconds, std::function<void()> done)
{
    seekInternal(seconds, std::move(done));
}

void VideoSurface::seekInternal(double seconds, std::function<void()> done)
{
    // Negative or non-finite times go to 0. The upper bound applies only once the duration is
    // known: with a duration of 10, a seek to 12 goes to 10.
    double target = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    if (info_)
        target = std::min(target, info_->durationSeconds);
    const auto serial = ++seekSerial_;
    seeks_.emplace_back(serial, std::move(done));
    seeking_ = true;
    // The clock stops at the target at once, so currentSeconds() gives the new position while the
    // picture is still on its way. playing_ is left alone, so playback resumes when the seek is
    // done.
    shared_->clock.set(target, false);
    if (!worker_ || !prerollRequested_) {
        // Nothing is open to move in: the seek is over at once.
        std::weak_ptr<VideoSurface> weak = weak_from_this();
        // Finished through handle() like a worker's event, so `done` doesn't run inside the seek
        // call and earlier waiting seeks finish too.
        postToMain([weak, serial] {
            if (auto self = weak.lock()) {
                Event event;
                event.kind = VideoDecodeWorker::Event::Kind::seekDone;
                event.serial = serial;
                self->handle(event);
            }
        });
        return;
    }
    worker_->seek(serial, target);
}

void VideoSurface::reachedEnd(std::uint64_t generation)
{
    if (generation != shared_->clock.generation() || seeking_)
        return; // the clock moved since: a pause, a seek or a new start
    if (loops_) {
        // playing_ stays true, so the clock starts again once the picture at 0 is there. onEnd_ is
        // not called for a loop.
        seekInternal(0, {});
        return;
    }
    playing_ = false;
    updateClock();
    // A copy is called, because the callback may replace onEnd_ through setOnEnd while it runs.
    if (auto onEnd = onEnd_)
        onEnd();
}

void VideoSurface::playbackFailed(std::uint64_t generation, const std::string& error)
{
    if (!onFailure_ || loops_ || generation != shared_->clock.generation() || seeking_)
        return;
    playing_ = false;
    updateClock();
    if (auto onFailure = onFailure_)
        onFailure(error);
}

double VideoSurface::currentSeconds() const
{
    const double seconds = shared_->clock.seconds();
    return std::isfinite(seconds) ? seconds : 0.0;
}

void VideoSurface::setAudioOutputDeviceUID(std::optional<QString> uid)
{
    if (uid == audioOutputDeviceUID_)
        return;
    // Kept even without a source; fileLoaded hands it to the mixer when it adds one.
    audioOutputDeviceUID_ = std::move(uid);
    if (sound_ && options_.mixer)
        options_.mixer->setDevice(sound_, audioOutputDeviceUID_);
}

bool VideoSurface::isAudioOutputAvailable() const
{
    // Without a source, as for a silent or not yet loaded video, there is no output that could be
    // missing, so the answer is true.
    return !sound_ || sound_->isOutputAvailable();
}

std::shared_ptr<const VideoFrame> VideoSurface::currentVideoFrame() const
{
    return shared_->frameNow();
}

QImage VideoSurface::currentFrame() const
{
    auto frame = currentVideoFrame();
    if (!frame)
        return {};
    // The image keeps the frame alive until the last copy of it is gone. BGRA bytes are
    // ARGB32 on a little-endian machine; alpha is 255, so premultiplied is the same.
    auto* holder = new std::shared_ptr<const VideoFrame>(frame);
    return QImage(frame->pixels.data(), frame->width, frame->height, frame->bytesPerRow,
        QImage::Format_ARGB32_Premultiplied,
        [](void* info) { delete static_cast<std::shared_ptr<const VideoFrame>*>(info); }, holder);
}

void VideoSurface::addFrameOutput(const std::shared_ptr<VideoFrameOutput>& output)
{
    // An output is listed once, so a single removal detaches it.
    if (!output || std::find(frameOutputs_.begin(), frameOutputs_.end(), output) != frameOutputs_.end())
        return;
    {
        std::lock_guard guard(output->lock_);
        output->source_ = shared_;
    }
    frameOutputs_.push_back(output);
}

void VideoSurface::removeFrameOutput(const std::shared_ptr<VideoFrameOutput>& output)
{
    const auto it = std::find(frameOutputs_.begin(), frameOutputs_.end(), output);
    if (it == frameOutputs_.end())
        return;
    {
        std::lock_guard guard(output->lock_);
        output->source_.reset();
    }
    frameOutputs_.erase(it);
}

void VideoSurface::setAudioSink(VideoAudioSink sink)
{
    shared_->tap.setSink(std::move(sink));
    installAudioTapIfNeeded();
}

void VideoSurface::installAudioTapIfNeeded()
{
    // The sink and the audio track may become known in either order. Both setAudioSink and
    // checkReadiness call this, and whichever completes the pair installs the tap. This class
    // doesn't clear the flag afterwards, even for an empty sink.
    if (!shared_->tap.hasSink() || tapInstalled_ || !audioTrack_)
        return;
    tapInstalled_ = true;
    shared_->tapInstalled = true;
}

VideoAudioTapState& VideoSurface::tapState()
{
    return shared_->tap;
}

} // namespace QRVNLiveEngine
