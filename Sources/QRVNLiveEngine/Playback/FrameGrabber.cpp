/*
 * Decodes one still picture of a video file at a given time. grab() queues the work on a worker
 * and posts the answer to the executor, while frame() does the blocking part: it opens the file,
 * seeks back to a keyframe and decodes forward until the wanted frame is known. toImage() then
 * shrinks and turns that frame.
 */
#include "QRVNLiveEngine/Playback/FrameGrabber.hpp"

#include "QRVNLiveEngine/Media/FFmpegDeleters.hpp"
#include "QRVNLiveEngine/Media/FileLane.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"

#include <QTransform>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>

namespace QRVNLiveEngine {

namespace {

std::optional<QImage> toImage(const AVFrame& frame, QSize bounds, int quarterTurns) {
    // An odd number of quarter turns swaps width and height, and the bounds apply to the upright
    // picture. A 1920 by 1080 frame turned once is 1080 by 1920 upright; bounds of 1000 by 960
    // make that 540 by 960, so it is scaled to 960 by 540 before turning.
    const bool turned = quarterTurns % 2 != 0;
    const QSize upright = turned ? QSize(frame.height, frame.width) : QSize(frame.width, frame.height);
    QSize target = upright;
    if (target.width() > bounds.width() || target.height() > bounds.height()) {
        target = upright.scaled(bounds, Qt::KeepAspectRatio);
    }
    const QSize decoded = turned ? QSize(target.height(), target.width()) : target;
    // Shrinking a very thin picture can round a side down to zero: 4000 by 1 within 100 by 100
    // becomes 100 by 0.
    if (decoded.isEmpty()) {
        return std::nullopt;
    }
    std::unique_ptr<SwsContext, SwsDeleter> scale(sws_getContext(
        frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), decoded.width(), decoded.height(),
        AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!scale) {
        return std::nullopt;
    }
    QImage image(decoded, QImage::Format_ARGB32);
    if (image.isNull()) {
        return std::nullopt;
    }
    // The scaler writes straight into the image's memory as one packed plane; BGRA bytes are what
    // Format_ARGB32 holds on a little-endian machine.
    std::uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    if (sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides) <= 0) {
        return std::nullopt;
    }
    if (quarterTurns % 4 != 0) {
        // Counter-clockwise as seen; QTransform turns clockwise in y-down pixels.
        image = image.transformed(QTransform().rotate(-90.0 * (quarterTurns % 4)));
    }
    return image;
}

} // namespace

FrameGrabber::FrameGrabber(QRVNSupport::Executor& executor)
    : executor_(executor), worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.frames",
                                                       QRVNSupport::SerialQueue::StuckWork::givenUp)) {}

// The flag is cleared before the worker is torn down, so work that finishes meanwhile posts no
// answer.
FrameGrabber::~FrameGrabber() {
    *alive_ = false;
    worker_.reset();
}

void FrameGrabber::grab(const std::filesystem::path& file, double seconds, QSize bounds,
                        std::function<void(std::optional<QImage>)> done) {
    // The work captures the executor and a weak flag rather than the grabber, so it touches no
    // member.
    worker_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), file, seconds, bounds,
                   done = std::move(done)]() mutable {
        std::optional<QImage> image = frame(file, seconds, bounds);
        const auto owner = alive.lock();
        if (!owner || !*owner) {
            return;
        }
        executor.post([alive, image = std::move(image), done = std::move(done)] {
            // Checked again because the grabber may go between the post and this call.
            if (const auto owner = alive.lock(); owner && *owner) {
                done(image);
            }
        });
    }, fileLane(file));
}

std::optional<QImage> FrameGrabber::frame(const std::filesystem::path& file, double seconds, QSize bounds,
                                          Pick pick) {
    // A time that is not finite could not be converted to a timestamp below.
    if (!std::isfinite(seconds) || seconds < 0 || bounds.isEmpty()) {
        return std::nullopt;
    }
    std::string error;
    const std::unique_ptr<MediaFile> media = MediaFile::open(file, error);
    if (!media || media->inspection().videoStream < 0 || MediaFile::pictureSizeProblem(media->inspection())) {
        return std::nullopt; // too large a picture is not decoded, even to be made small
    }
    AVFormatContext* format = media->context();
    const MediaFileInfo& info = media->inspection();
    AVStream* stream = format->streams[info.videoStream];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        return std::nullopt;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) {
        return std::nullopt;
    }
    decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        return std::nullopt;
    }
    // Times count from the file's own start: with a start of 1.5, second 2 is looked for at 3.5,
    // which is tick 315,000 in a time base of 1/90000.
    const double target = info.startSeconds + seconds;
    const double base = av_q2d(stream->time_base);
    if (base <= 0) {
        return std::nullopt;
    }
    // Frames can be decoded only from a keyframe on, so the seek lands at or before the time and
    // the loop works forward from there.
    av_seek_frame(format, info.videoStream, static_cast<std::int64_t>(target / base), AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> decoded(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> shown(av_frame_alloc());
    bool haveShown = false;
    bool draining = false;
    // The frame shown at the time: the last one whose presentation time is not after it.
    for (;;) {
        // Finished frames are taken out first, and a packet is read only when the decoder asks for
        // more with EAGAIN.
        int status = avcodec_receive_frame(decoder.get(), decoded.get());
        if (status == 0) {
            const std::int64_t pts = decoded->best_effort_timestamp;
            // A frame without a timestamp counts as lying exactly at the time.
            const double time = pts == AV_NOPTS_VALUE ? target : static_cast<double>(pts) * base;
            // The microsecond of tolerance absorbs rounding in the conversion from ticks to
            // seconds.
            if (pick == Pick::firstAtOrAfter && time >= target - 1e-6) {
                av_frame_unref(shown.get());
                av_frame_move_ref(shown.get(), decoded.get());
                haveShown = true;
                break;
            }
            // With frames at 0.00, 0.04 and 0.08 and a time of 0.05, the frame at 0.08 ends the
            // loop and 0.04 is the answer; firstAtOrAfter would take 0.08.
            if (time > target + 1e-6 && haveShown) {
                break;
            }
            // Moving a reference does not release what the target held, so the earlier candidate
            // is let go first. Under either pick, a file that ends before the time thus gives its
            // last frame.
            av_frame_unref(shown.get());
            av_frame_move_ref(shown.get(), decoded.get());
            haveShown = true;
            if (time > target + 1e-6) {
                break; // the first frame lies after the time: it is the one shown
            }
            continue;
        }
        if (status == AVERROR_EOF) {
            break;
        }
        if (status != AVERROR(EAGAIN)) {
            return std::nullopt;
        }
        if (draining) {
            break;
        }
        status = av_read_frame(format, packet.get());
        QRVNSupport::SerialQueue::advanced(); // decoding up to the time is slow work, not stuck work
        if (status < 0) {
            // The empty packet tells the decoder that no more input comes, so it gives out the
            // frames it still holds back.
            avcodec_send_packet(decoder.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == info.videoStream) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        // Packets of other streams hold a reference too, so the release stands outside the
        // condition.
        av_packet_unref(packet.get());
    }
    if (!haveShown) {
        return std::nullopt;
    }
    return toImage(*shown, bounds, info.quarterTurns);
}

} // namespace QRVNLiveEngine
