#include "QRVNLiveEngine/Media/VideoDecodeWorker.hpp"

#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"
#include "QRVNLiveEngine/Audio/AudioOutputMixer.hpp"
#include "QRVNLiveEngine/Media/FFmpegDeleters.hpp"
#include "QRVNSupport/OutOfThreads.hpp"
#include "QRVNSupport/Teardown.hpp"

#include <QtGlobal>

#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace QRVNLiveEngine {

namespace {

constexpr std::size_t framesAhead = 3;          // decoded pictures waiting beyond the one due
constexpr double audioAheadSeconds = 0.5;       // decoded sound waiting to be released
// With less decoded sound than this waiting, sound is decoded before pictures: pictures decoded
// just in time (a cold start, a busy machine) left the sound no turn, so it came too late and was
// dropped until the pictures got ahead.
constexpr double audioLowSeconds = 0.3;
std::atomic<std::int64_t> pictureDelayMicroseconds{0};
constexpr double staleAudioSeconds = 0.25;      // sound this far behind the clock is dropped
constexpr std::size_t packetQueueLimit = 512;   // per stream, against badly interleaved files
const char* const failedToLoad = "The video failed to load";

using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;

// What the picture conversion was set up for.
struct ConversionKey {
    int width = 0;
    int height = 0;
    int format = -1;
    int colorspace = 0;
    int fullRange = 0;
    bool operator==(const ConversionKey&) const = default;
};

// 48 kHz stereo float, interleaved: the mixer's format and the sound tap's processing format.
struct AudioChunk {
    double start = 0; // media seconds of the first frame
    std::vector<float> samples;
    bool tapped = false; // the tap has had it; a re-release after a pause goes to the mixer only
    std::size_t frames() const { return samples.size() / 2; }
    double end() const { return start + static_cast<double>(frames()) / AudioMixerSource::sampleRate; }
    void dropBefore(double seconds)
    {
        if (seconds <= start)
            return;
        const auto cut = std::min(frames(),
            static_cast<std::size_t>(std::llround((seconds - start) * AudioMixerSource::sampleRate)));
        samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(cut * 2));
        start += static_cast<double>(cut) / AudioMixerSource::sampleRate;
    }
};

// `outOfThreads` is set when the decoder's threads, and then this thread alone, couldn't be had.
CodecPtr openDecoder(const AVStream* stream, std::string& error, bool& outOfThreads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        error = MediaFile::errorText(AVERROR_DECODER_NOT_FOUND);
        return nullptr;
    }
    // As many threads as the decoder finds useful; when they can't be made, this thread alone.
    for (const int threads : {0, 1}) {
        CodecPtr context(avcodec_alloc_context3(codec));
        if (!context) {
            error = MediaFile::errorText(AVERROR(ENOMEM));
            return nullptr;
        }
        int status = avcodec_parameters_to_context(context.get(), stream->codecpar);
        if (status >= 0) {
            context->pkt_timebase = stream->time_base;
            context->thread_count = threads;
            status = avcodec_open2(context.get(), codec, nullptr);
        }
        if (status >= 0)
            return context;
        if (status != AVERROR(EAGAIN) || threads == 1) {
            outOfThreads = status == AVERROR(EAGAIN);
            error = outOfThreads ? std::string(QRVNSupport::outOfThreadsSentence) : MediaFile::errorText(status);
            return nullptr;
        }
    }
    return nullptr;
}

// Why reading ended short of the file's end, or nothing for a plain end. A file cut off while it
// was copied reads as a plain end, so a reach more than a second short of the container's
// stated length (when the length is not a guess from the bit rate) counts as a failure too.
std::string readFailure(const AVFormatContext* context, int status, double durationSeconds, double reach)
{
    if (status == AVERROR_EXIT)
        return {}; // our own stop
    if (status != AVERROR_EOF)
        return MediaFile::errorText(status);
    if (context->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && std::isfinite(durationSeconds)
        && reach < durationSeconds - 1)
        return "The file ends before its stated length";
    return {};
}

} // namespace

double VideoDecodeWorker::audioLeadSeconds()
{
    return AudioOutputMixer::sourceLeadSeconds;
}

// Everything the decode thread owns; touched by no other thread.
struct VideoDecodeWorker::State {
    std::unique_ptr<MediaFile> file;
    std::string openError;
    bool inspected = false;
    MediaFileInfo info;

    CodecPtr video;
    CodecPtr audio;
    bool decodersOpen = false;
    std::deque<PacketPtr> videoPackets;
    std::deque<PacketPtr> audioPackets;
    bool demuxEnded = false;
    bool videoEnded = false;
    bool audioEnded = false;
    bool videoDrainSent = false;
    bool audioDrainSent = false;

    std::unique_ptr<SwsContext, SwsDeleter> sws;
    ConversionKey swsKey;
    std::vector<std::uint8_t> rotateScratch;
    std::unique_ptr<SwrContext, SwrDeleter> swr;
    AVChannelLayout swrInLayout{};
    int swrInFormat = -1;
    int swrInRate = 0;
    double nextAudioStart = 0;

    std::uint64_t frameNumber = 0;
    bool prerollPending = false;
    bool havePicture = false;

    // Exact seek in progress.
    bool seekPending = false;
    std::uint64_t seekSerial = 0;
    double seekTarget = 0;
    FramePtr seekCandidate;
    double audioTrimBefore = -1;

    std::deque<AudioChunk> pendingAudio;   // decoded, not yet released
    std::deque<AudioChunk> releasedAudio;  // released, kept to re-release after a pause
    std::shared_ptr<AudioMixerSource> sound;
    bool tapPrepared = false;

    std::uint64_t seenGeneration = 0;
    std::uint64_t endPostedGeneration = ~std::uint64_t{0};

    // How far the packets read since the last seek reach, in media seconds, and why reading
    // stopped short when it did: a read error, or a file cut off before its stated length.
    double readReach = -std::numeric_limits<double>::infinity();
    std::string readFailure;
    std::uint64_t failurePostedGeneration = ~std::uint64_t{0};

    ~State() { av_channel_layout_uninit(&swrInLayout); }

    double pendingAudioSeconds() const
    {
        double total = 0;
        for (const auto& chunk : pendingAudio)
            total += chunk.end() - chunk.start;
        return total;
    }
};

// Everything the decode thread reads besides its State: the worker's commands come in here, and
// the thread holds it too, so a thread left to end on its own finds it still there.
class VideoDecodeWorker::Thread {
public:
    Thread(std::filesystem::path path, std::shared_ptr<VideoSurfaceShared> shared, Post post)
        : path_(std::move(path)), shared_(std::move(shared)), post_(std::move(post)) {}

    void run();

    std::filesystem::path path_;
    std::shared_ptr<VideoSurfaceShared> shared_;
    Post post_;
    std::atomic<Status> status_{Status::loading};
    std::atomic<bool> abort_{false};

    std::mutex lock_;
    std::condition_variable wakeup_;
    bool stop_ = false;
    bool finished_ = false; // run() has returned
    bool inspectRequested_ = false;
    bool prerollRequested_ = false;
    bool woken_ = false;
    std::shared_ptr<AudioMixerSource> sound_;
    std::optional<std::pair<std::uint64_t, double>> seekRequest_;

    // Held while posting, so that the worker's end is after the last post.
    std::mutex postLock_;
    bool posting_ = true;
};

namespace {
std::atomic<int> liveDecodeThreads{0};
} // namespace

int VideoDecodeWorker::runningThreads()
{
    return liveDecodeThreads.load();
}

void VideoDecodeWorker::setPictureDelayForTesting(std::chrono::microseconds delay)
{
    pictureDelayMicroseconds.store(delay.count());
}

VideoDecodeWorker::VideoDecodeWorker(std::filesystem::path path, std::shared_ptr<VideoSurfaceShared> shared, Post post)
    : core_(std::make_shared<Thread>(std::move(path), std::move(shared), std::move(post)))
{
    liveDecodeThreads.fetch_add(1);
    try {
        thread_ = std::thread([thread = core_, release = release_] {
            thread->run();
            {
                std::lock_guard guard(thread->lock_);
                thread->finished_ = true;
            }
            thread->wakeup_.notify_all();
            liveDecodeThreads.fetch_sub(1);
        });
    } catch (const std::system_error& error) {
        // No thread to be had (the process is out of them): the video fails to load with the reason.
        liveDecodeThreads.fetch_sub(1);
        {
            std::lock_guard guard(core_->lock_);
            core_->finished_ = true;
        }
        core_->status_ = Status::failed;
        const bool outOfThreads = QRVNSupport::isOutOfThreads(error.code());
        core_->post_({Event::Kind::inspected, false,
                      outOfThreads ? std::string(QRVNSupport::outOfThreadsSentence)
                                   : "The video couldn't be opened: its decoder couldn't start (" + error.code().message() + ").",
                      {}, 0, outOfThreads});
    }
}

// Never waited for during the show: a decode of a large picture takes seconds and can't be
// interrupted, the file's read or close may be on a share that stopped answering, and the surface
// goes on the main thread. Told to stop, the thread ends on its own. At the quit it is waited for a
// moment, within the one teardown limit, so that exit's destructors don't run beside it.
VideoDecodeWorker::~VideoDecodeWorker()
{
    {
        std::lock_guard guard(core_->postLock_);
        core_->posting_ = false;
    }
    const bool quitting = QRVNSupport::tearingDown();
    bool finished = false;
    {
        std::unique_lock guard(core_->lock_);
        core_->stop_ = true;
        core_->abort_ = true;
        core_->wakeup_.notify_all();
        if (quitting)
            finished = core_->wakeup_.wait_for(guard,
                std::min<QRVNSupport::Duration>(stopWait, QRVNSupport::teardownWait()),
                [&] { return core_->finished_; });
        else
            finished = core_->finished_;
    }
    if (finished) {
        if (thread_.joinable())
            thread_.join();
    } else if (quitting) {
        qWarning("A video's decode thread did not stop at once; it is left to end on its own.");
        thread_.detach();
        release_->leave("qrvn.video.decode");
    } else {
        thread_.detach();
        release_->letGo();
    }
}

VideoDecodeWorker::Status VideoDecodeWorker::status() const
{
    return core_->status_.load();
}

void VideoDecodeWorker::inspect()
{
    {
        std::lock_guard guard(core_->lock_);
        core_->inspectRequested_ = true;
    }
    core_->wakeup_.notify_all();
}

void VideoDecodeWorker::preroll(std::shared_ptr<AudioMixerSource> sound)
{
    {
        std::lock_guard guard(core_->lock_);
        core_->prerollRequested_ = true;
        core_->sound_ = std::move(sound);
    }
    core_->wakeup_.notify_all();
}

void VideoDecodeWorker::seek(std::uint64_t serial, double seconds)
{
    {
        std::lock_guard guard(core_->lock_);
        core_->seekRequest_ = std::make_pair(serial, seconds);
    }
    core_->wakeup_.notify_all();
}

void VideoDecodeWorker::wake()
{
    {
        std::lock_guard guard(core_->lock_);
        core_->woken_ = true;
    }
    core_->wakeup_.notify_all();
}

namespace {

double frameSeconds(const AVFrame* frame, const AVStream* stream, double startSeconds, double fallback)
{
    const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return fallback;
    return static_cast<double>(pts) * av_q2d(stream->time_base) - startSeconds;
}

int swsColorspace(const AVFrame* frame)
{
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    default: return frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// Turns a BGRA picture counter-clockwise by quarter turns into `out`.
void rotateBGRA(const std::uint8_t* src, int width, int height, int srcStride, int turns, VideoFrame& out)
{
    for (int y = 0; y < out.height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(out.row(y));
        for (int x = 0; x < out.width; ++x) {
            int sx = x;
            int sy = y;
            switch (turns) {
            case 1: sx = width - 1 - y; sy = x; break;
            case 2: sx = width - 1 - x; sy = height - 1 - y; break;
            case 3: sx = y; sy = height - 1 - x; break;
            default: break;
            }
            std::memcpy(&row[x], src + static_cast<std::size_t>(sy) * srcStride + static_cast<std::size_t>(sx) * 4, 4);
        }
    }
}

} // namespace

void VideoDecodeWorker::Thread::run()
{
    State s;

    auto stream = [&](int index) { return s.file->context()->streams[index]; };

    auto postEvent = [&](Event event) {
        std::lock_guard guard(postLock_);
        if (posting_)
            post_(std::move(event));
    };

    auto convert = [&](const AVFrame* frame, double seconds) -> std::shared_ptr<const VideoFrame> {
        const int width = frame->width;
        const int height = frame->height;
        if (width <= 0 || height <= 0)
            return nullptr;
        const int turns = s.info.quarterTurns;
        const bool sideways = turns % 2 == 1;
        auto out = shared_->pool->make(sideways ? height : width, sideways ? width : height);
        // The context and its colour tables are kept while size, format and colour stay: setting
        // the colour details rebuilds the conversion tables. No accurate rounding: it takes
        // swscale off its vectorised same-size YUV-to-RGB path and more than doubles the cost of
        // converting, for differences of a step or two in a channel.
        const ConversionKey key{width, height, frame->format, swsColorspace(frame),
            frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0};
        if (!s.sws || key != s.swsKey) {
            s.sws.reset(sws_getCachedContext(s.sws.release(), width, height, static_cast<AVPixelFormat>(frame->format),
                width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr));
            if (!s.sws)
                return nullptr;
            sws_setColorspaceDetails(s.sws.get(), sws_getCoefficients(key.colorspace), key.fullRange,
                sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
            s.swsKey = key;
        }
        std::uint8_t* target = out->pixels.data();
        int targetStride = out->bytesPerRow;
        if (turns != 0) {
            s.rotateScratch.resize(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height));
            target = s.rotateScratch.data();
            targetStride = width * 4;
        }
        std::uint8_t* planes[4] = {target, nullptr, nullptr, nullptr};
        int strides[4] = {targetStride, 0, 0, 0};
        sws_scale(s.sws.get(), frame->data, frame->linesize, 0, height, planes, strides);
        if (turns != 0)
            rotateBGRA(target, width, height, targetStride, turns, *out);
        out->seconds = seconds;
        out->number = ++s.frameNumber;
        return out;
    };

    auto finishSeek = [&] {
        s.seekPending = false;
        s.seekCandidate.reset();
        postEvent({Event::Kind::seekDone, true, {}, {}, s.seekSerial});
    };

    auto finishPreroll = [&](bool ok, const std::string& error, bool outOfThreads = false) {
        s.prerollPending = false;
        status_ = ok ? Status::ready : Status::failed;
        postEvent({Event::Kind::prerolled, ok, error, {}, 0, outOfThreads});
    };

    auto showPicture = [&](const AVFrame* frame, double seconds, bool replace) {
        auto picture = convert(frame, seconds);
        if (!picture)
            return;
        if (replace)
            shared_->frames.clear();
        shared_->frames.push(std::move(picture));
        s.havePicture = true;
        if (s.prerollPending)
            finishPreroll(true, {});
    };

    auto handleVideoFrame = [&](AVFrame* frame) {
        const AVStream* st = stream(s.info.videoStream);
        const double seconds = frameSeconds(frame, st, s.info.startSeconds, 0);
        if (s.seekPending) {
            // Keep the last picture at or before the target; the first one after it ends the search.
            constexpr double epsilon = 1e-4;
            if (seconds <= s.seekTarget + epsilon) {
                s.seekCandidate.reset(av_frame_clone(frame));
                return;
            }
            if (s.seekCandidate) {
                const double candidateSeconds = frameSeconds(s.seekCandidate.get(), st, s.info.startSeconds, 0);
                showPicture(s.seekCandidate.get(), candidateSeconds, true);
                showPicture(frame, seconds, false);
            } else {
                showPicture(frame, seconds, true);
            }
            finishSeek();
            return;
        }
        showPicture(frame, seconds, false);
    };

    auto handleAudioFrame = [&](AVFrame* frame) {
        const AVStream* st = stream(s.info.audioStream);
        const double start = frameSeconds(frame, st, s.info.startSeconds, s.nextAudioStart);
        if (!s.swr || s.swrInFormat != frame->format || s.swrInRate != frame->sample_rate
            || av_channel_layout_compare(&s.swrInLayout, &frame->ch_layout) != 0) {
            s.swr = makeMixerResampler(*frame);
            if (!s.swr)
                return;
            s.swrInFormat = frame->format;
            s.swrInRate = frame->sample_rate;
            av_channel_layout_uninit(&s.swrInLayout);
            av_channel_layout_copy(&s.swrInLayout, &frame->ch_layout);
        }
        AudioChunk chunk;
        chunk.start = start;
        const int capacity = swr_get_out_samples(s.swr.get(), frame->nb_samples);
        if (capacity <= 0)
            return;
        chunk.samples.resize(static_cast<std::size_t>(capacity) * 2);
        auto* out = reinterpret_cast<std::uint8_t*>(chunk.samples.data());
        const int converted = swr_convert(s.swr.get(), &out, capacity,
            const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
        if (converted <= 0)
            return;
        chunk.samples.resize(static_cast<std::size_t>(converted) * 2);
        s.nextAudioStart = chunk.end();
        if (s.audioTrimBefore >= 0) {
            if (chunk.end() <= s.audioTrimBefore)
                return;
            chunk.dropBefore(s.audioTrimBefore);
            s.audioTrimBefore = -1;
        }
        if (chunk.frames() > 0)
            s.pendingAudio.push_back(std::move(chunk));
    };

    // Hands on the next frame the decoder has ready; false when it has none (it wants the next
    // packet, or it is drained) or the worker is gone.
    auto receive = [&](AVCodecContext* codec, bool isVideo) -> bool {
        FramePtr frame(av_frame_alloc());
        if (!frame || avcodec_receive_frame(codec, frame.get()) < 0)
            return false;
        if (abort_)
            return false; // nothing decoded is wanted
        if (const auto delay = pictureDelayMicroseconds.load(); isVideo && delay > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delay));
        if (isVideo)
            handleVideoFrame(frame.get());
        else
            handleAudioFrame(frame.get());
        return true;
    };

    // Feeds one packet (or the drain) to a decoder and handles every frame it gives back.
    auto decode = [&](AVCodecContext* codec, AVPacket* packet, bool isVideo) {
        const int status = avcodec_send_packet(codec, packet);
        if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_EOF)
            return; // a damaged packet: skip it
        while (receive(codec, isVideo)) {
        }
    };

    auto readPacket = [&]() {
        PacketPtr packet(av_packet_alloc());
        const int status = av_read_frame(s.file->context(), packet.get());
        if (status < 0) {
            s.demuxEnded = true;
            s.readFailure = readFailure(s.file->context(), status, s.info.durationSeconds, s.readReach);
            return;
        }
        const AVStream* st = stream(packet->stream_index);
        const int64_t stamp = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (stamp != AV_NOPTS_VALUE) {
            const double end = static_cast<double>(stamp + std::max<int64_t>(packet->duration, 0)) * av_q2d(st->time_base)
                - s.info.startSeconds;
            if (std::isfinite(end))
                s.readReach = std::max(s.readReach, end);
        }
        if (packet->stream_index == s.info.videoStream && s.video)
            s.videoPackets.push_back(std::move(packet));
        else if (packet->stream_index == s.info.audioStream && s.audio)
            s.audioPackets.push_back(std::move(packet));
    };

    auto videoEnded = [&] {
        s.videoEnded = true;
        if (s.seekPending) {
            if (s.seekCandidate) {
                const AVStream* st = stream(s.info.videoStream);
                showPicture(s.seekCandidate.get(), frameSeconds(s.seekCandidate.get(), st, s.info.startSeconds, 0), true);
            }
            finishSeek();
        }
        if (s.prerollPending)
            finishPreroll(false, failedToLoad);
    };

    auto stepVideo = [&]() -> bool {
        if (!s.videoPackets.empty()) {
            auto packet = std::move(s.videoPackets.front());
            s.videoPackets.pop_front();
            decode(s.video.get(), packet.get(), true);
            return true;
        }
        if (!s.demuxEnded) {
            readPacket();
            return true;
        }
        if (!s.videoDrainSent) {
            s.videoDrainSent = true;
            avcodec_send_packet(s.video.get(), nullptr);
            return true;
        }
        // The pictures the decoder held back come one a step, as the queue makes room. Taken all
        // at once (a picture for each decoding thread and each reordered one) they outnumbered
        // what the pool keeps, so every end of the file, each turn of a loop, made frames anew.
        if (!s.videoEnded) {
            if (!receive(s.video.get(), true))
                videoEnded();
            return true;
        }
        return false;
    };

    auto stepAudio = [&]() -> bool {
        if (!s.audioPackets.empty()) {
            auto packet = std::move(s.audioPackets.front());
            s.audioPackets.pop_front();
            decode(s.audio.get(), packet.get(), false);
            return true;
        }
        if (!s.demuxEnded) {
            readPacket();
            return true;
        }
        if (!s.audioDrainSent) {
            s.audioDrainSent = true;
            decode(s.audio.get(), nullptr, false);
            s.audioEnded = true;
            return true;
        }
        return false;
    };

    auto resetStreams = [&] {
        s.videoPackets.clear();
        s.audioPackets.clear();
        if (s.video)
            avcodec_flush_buffers(s.video.get());
        if (s.audio)
            avcodec_flush_buffers(s.audio.get());
        s.swr.reset();
        s.demuxEnded = false;
        s.readReach = -std::numeric_limits<double>::infinity();
        s.readFailure.clear();
        s.videoEnded = !s.video;
        s.audioEnded = !s.audio;
        s.videoDrainSent = !s.video;
        s.audioDrainSent = !s.audio;
        s.pendingAudio.clear();
        s.releasedAudio.clear();
        if (s.sound)
            s.sound->flush();
    };

    auto startSeek = [&](std::uint64_t serial, double target) {
        if (s.seekPending)
            postEvent({Event::Kind::seekDone, false, {}, {}, s.seekSerial}); // interrupted
        s.seekSerial = serial;
        if (!s.decodersOpen) {
            postEvent({Event::Kind::seekDone, true, {}, {}, serial});
            return;
        }
        const int index = s.info.videoStream >= 0 ? s.info.videoStream : s.info.audioStream;
        const AVStream* st = stream(index);
        const auto timestamp = static_cast<int64_t>(std::floor((target + s.info.startSeconds) / av_q2d(st->time_base)));
        av_seek_frame(s.file->context(), index, timestamp, AVSEEK_FLAG_BACKWARD);
        resetStreams();
        s.seekTarget = target;
        s.seekCandidate.reset();
        s.audioTrimBefore = target;
        s.nextAudioStart = target;
        s.seekPending = s.video != nullptr;
        s.endPostedGeneration = ~std::uint64_t{0};
        s.failurePostedGeneration = ~std::uint64_t{0};
        if (!s.seekPending)
            postEvent({Event::Kind::seekDone, true, {}, {}, serial});
    };

    auto openDecoders = [&]() -> bool {
        std::string error;
        bool outOfThreads = false;
        if (s.info.videoStream >= 0) {
            s.video = openDecoder(stream(s.info.videoStream), error, outOfThreads);
            if (!s.video) {
                finishPreroll(false, error, outOfThreads);
                return false;
            }
        }
        if (s.info.audioStream >= 0) // a sound that won't open stays silent
            s.audio = openDecoder(stream(s.info.audioStream), error, outOfThreads);
        s.decodersOpen = true;
        resetStreams();
        shared_->clock.setLimit(s.info.durationSeconds);
        return true;
    };

    auto deliverAudio = [&](const AudioChunk& chunk) {
        if (shared_->tapInstalled.load() && !chunk.tapped) {
            if (!s.tapPrepared) {
                shared_->tap.prepare({AudioTapFormat::Encoding::float32, AudioMixerSource::sampleRate,
                    AudioMixerSource::channels, true});
                s.tapPrepared = true;
            }
            const AudioTapBuffer buffer{chunk.samples.data(), chunk.samples.size() * sizeof(float)};
            shared_->tap.deliver(std::span<const AudioTapBuffer>(&buffer, 1), static_cast<long>(chunk.frames()));
        }
        if (s.sound)
            s.sound->write(chunk.samples.data(), chunk.frames());
    };

    // A pause, start or jump: sound already handed to the mixer is taken back, and what the clock
    // has not reached yet goes out again from the new position.
    auto clockChanged = [&](double now) {
        if (s.sound)
            s.sound->flush();
        while (!s.releasedAudio.empty()) {
            s.pendingAudio.push_front(std::move(s.releasedAudio.back()));
            s.releasedAudio.pop_back();
        }
        while (!s.pendingAudio.empty() && s.pendingAudio.front().end() <= now)
            s.pendingAudio.pop_front();
        if (!s.pendingAudio.empty())
            s.pendingAudio.front().dropBefore(now);
    };

    auto releaseAudio = [&](double now) {
        while (!s.releasedAudio.empty() && s.releasedAudio.front().end() < now - staleAudioSeconds)
            s.releasedAudio.pop_front();
        while (!s.pendingAudio.empty() && s.pendingAudio.front().start <= now + audioLeadSeconds()) {
            AudioChunk chunk = std::move(s.pendingAudio.front());
            s.pendingAudio.pop_front();
            if (chunk.end() < now - staleAudioSeconds)
                continue; // too late to be heard in time with the picture
            deliverAudio(chunk);
            chunk.tapped = true;
            s.releasedAudio.push_back(std::move(chunk));
        }
    };

    for (;;) {
        bool inspect = false;
        bool preroll = false;
        std::optional<std::pair<std::uint64_t, double>> seekRequest;
        {
            std::unique_lock guard(lock_);
            if (stop_)
                break;
            inspect = std::exchange(inspectRequested_, false);
            if (std::exchange(prerollRequested_, false)) {
                preroll = true;
                s.sound = sound_;
            }
            seekRequest = std::exchange(seekRequest_, std::nullopt);
            woken_ = false;
        }

        if (inspect) {
            if (!s.inspected) {
                s.file = MediaFile::open(path_, s.openError, &abort_, &shared_->fileAnswers);
                if (s.file)
                    s.info = s.file->inspection();
                s.inspected = true;
            }
            Event event{Event::Kind::inspected, s.file != nullptr, s.openError, s.info, 0};
            postEvent(std::move(event));
        }
        if (preroll && s.file && !s.decodersOpen && status_ != Status::failed) {
            if (openDecoders()) {
                s.prerollPending = s.video != nullptr;
                if (!s.prerollPending)
                    finishPreroll(true, {});
            }
        }
        if (seekRequest)
            startSeek(seekRequest->first, seekRequest->second);

        // Told to stop during a long open: the clock may be gone with the surface.
        if (abort_)
            break;
        bool progressed = false;
        const bool running = shared_->clock.isRunning();
        if (s.decodersOpen) {
            const auto generation = shared_->clock.generation();
            const double now = shared_->clock.seconds();
            if (generation != s.seenGeneration) {
                s.seenGeneration = generation;
                clockChanged(now);
            }
            shared_->frames.frameAt(now); // drop pictures already passed
            if (running && !s.seekPending)
                releaseAudio(now);

            const bool wantVideo = s.video && !s.videoEnded
                && (s.seekPending || s.prerollPending || shared_->frames.pendingCount(now) < framesAhead);
            const bool wantAudio = s.audio && !s.audioEnded && s.pendingAudioSeconds() < audioAheadSeconds;
            // Sound already read goes first while little of it is decoded (reading stays with
            // the pictures, so a sound stream without packets never makes the file read ahead).
            const bool soundLow = wantAudio && !s.audioPackets.empty() && s.pendingAudioSeconds() < audioLowSeconds;
            if ((s.audio && s.audioPackets.size() > packetQueueLimit) || soundLow)
                progressed = stepAudio(); // sound running low, or a badly interleaved file's backlog
            if (!progressed && wantVideo)
                progressed = stepVideo();
            if (!progressed && wantAudio)
                progressed = stepAudio();

            // The end is reached when the clock is there and every picture has been decoded.
            const bool drained = !s.video || (s.videoEnded && shared_->frames.pendingCount(now) == 0);
            if (running && drained && !s.seekPending && now >= shared_->clock.limit()
                && s.endPostedGeneration != generation) {
                s.endPostedGeneration = generation;
                postEvent({Event::Kind::reachedEnd, true, {}, {}, generation});
            }
            // A failure is told once every picture before it has been shown; the clock runs on.
            if (running && drained && !s.seekPending && !s.readFailure.empty()
                && s.failurePostedGeneration != generation) {
                s.failurePostedGeneration = generation;
                postEvent({Event::Kind::failed, false, s.readFailure, {}, generation});
            }
        }
        if (progressed)
            continue;
        // Nothing to do until a command comes or the clock reaches the next thing due: a frame
        // that frees a place in the queue, sound to release, or the end.
        std::optional<double> nextDue;
        if (running && s.decodersOpen) {
            const double now = shared_->clock.seconds();
            const auto sooner = [&](double seconds) { nextDue = nextDue ? std::min(*nextDue, seconds) : seconds; };
            if (const auto frame = shared_->frames.nextDueAfter(now))
                sooner(*frame);
            if (!s.pendingAudio.empty())
                sooner(s.pendingAudio.front().start - audioLeadSeconds());
            if (shared_->clock.limit() > now)
                sooner(shared_->clock.limit());
            if (nextDue)
                nextDue = std::max(*nextDue - now, 0.0);
            else
                nextDue = 1.0;
        }
        std::unique_lock guard(lock_);
        const auto pending = [&] {
            return stop_ || inspectRequested_ || prerollRequested_ || seekRequest_ || woken_;
        };
        if (nextDue)
            // A millisecond late rather than early, so the wake finds the frame due; never more
            // than a second, should the clock be moved without a wake.
            wakeup_.wait_for(guard, std::chrono::duration<double>(std::min(*nextDue + 0.001, 1.0)), pending);
        else
            wakeup_.wait(guard, pending);
    }
}

} // namespace QRVNLiveEngine
