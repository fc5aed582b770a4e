#include "QRVNLiveEngine/Media/MediaFile.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
}

#include "QRVNSupport/FileWork.hpp"
#include "QRVNSupport/RegularFile.hpp"

#include <cerrno>
#include <climits>
#include <cmath>

#include <unistd.h>

namespace QRVNLiveEngine {

const char* const MediaFile::formatWhitelist =
    "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mpegts,mpeg,mpegvideo,mxf,asf,flv,ogg,"
    "mp3,wav,w64,aiff,flac,aac,caf,h264,hevc,m4v,ac3,eac3,wv,amr";

std::string MediaFile::errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

bool MediaFile::isPictureTooLarge(long long width, long long height)
{
    if (width <= 0 || height <= 0)
        return false; // not known from the container; the decoder finds out
    return width * height > picturePixelLimit || !decoderTakes(width, height);
}

bool MediaFile::decoderTakes(long long width, long long height)
{
    return width <= INT_MAX && height <= INT_MAX && av_image_check_size(int(width), int(height), 0, nullptr) == 0;
}

std::optional<std::string> MediaFile::pictureSizeProblem(const MediaFileInfo& info)
{
    if (info.videoStream < 0 || !isPictureTooLarge(info.codedWidth, info.codedHeight))
        return std::nullopt;
    const bool turned = info.quarterTurns % 2 != 0;
    const int width = turned ? info.codedHeight : info.codedWidth;
    const int height = turned ? info.codedWidth : info.codedHeight;
    const std::string size = "The video's pictures are " + std::to_string(width) + " \u00d7 " + std::to_string(height) + " pixels, ";
    if (!decoderTakes(info.codedWidth, info.codedHeight))
        return size + "longer on one side than the video decoder takes.";
    return size + "larger than Quorvane can play (at most as many pixels as 8192 \u00d7 4320, in any shape).";
}

// Every ask after the first means the read before it returned.
int MediaFile::interrupted(void* opaque)
{
    const auto& watch = *static_cast<const Watch*>(opaque);
    if (watch.answers != nullptr)
        watch.answers->fetch_add(1, std::memory_order_relaxed);
    // Opened on a file thread (a sound for GO), the read that answered is a step of its work.
    QRVNSupport::FileWork::advanced();
    return watch.abort != nullptr && watch.abort->load(std::memory_order_relaxed) ? 1 : 0;
}

std::unique_ptr<MediaFile> MediaFile::open(const std::filesystem::path& path, std::string& error,
    const std::atomic<bool>* abort, std::atomic<std::uint64_t>* answers)
{
    // Only a regular file: opening a FIFO waits for a writer where no interrupt reaches it, and
    // a device never ends. FFmpeg then opens the very file we looked at, through our descriptor.
    const int fd = QRVNSupport::openRegularFile(path);
    if (fd < 0) {
        error = fd == -EINVAL ? std::string("Not an ordinary file") : errorText(AVERROR(-fd));
        return nullptr;
    }
    struct Descriptor {
        int fd;
        ~Descriptor() { ::close(fd); }
    } descriptor{fd};
    if (answers != nullptr)
        answers->fetch_add(1, std::memory_order_relaxed); // the open answered
    std::unique_ptr<MediaFile> file(new MediaFile);
    file->watch_ = {abort, answers};
    AVFormatContext* context = avformat_alloc_context();
    if (context == nullptr) {
        error = errorText(AVERROR(ENOMEM));
        return nullptr;
    }
    context->interrupt_callback.callback = interrupted;
    context->interrupt_callback.opaque = &file->watch_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", formatWhitelist, 0);
    const std::string url = "file:/proc/self/fd/" + std::to_string(fd);
    int status = avformat_open_input(&context, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (status < 0) {
        error = errorText(status);
        return nullptr; // avformat_open_input frees the context on failure
    }
    file->context_ = context;
    // Finding the streams' details decodes a first picture where the container leaves some out
    // (MJPEG); one that is too large is refused from what the container says, undecoded.
    bool tooLarge = false;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        tooLarge = tooLarge
            || (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0
                && isPictureTooLarge(stream->codecpar->width, stream->codecpar->height));
    }
    if (!tooLarge) {
        status = avformat_find_stream_info(context, nullptr);
        if (status < 0) {
            error = errorText(status);
            return nullptr;
        }
    }
    file->inspect();
    return file;
}

MediaFile::~MediaFile()
{
    if (context_ != nullptr)
        avformat_close_input(&context_);
}

namespace {
double seconds(int64_t value, AVRational base)
{
    if (value == AV_NOPTS_VALUE)
        return std::nan("");
    return static_cast<double>(value) * av_q2d(base);
}
} // namespace

void MediaFile::inspect()
{
    auto& info = inspection_;
    info.videoStream = av_find_best_stream(context_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (info.videoStream >= 0
        && (context_->streams[info.videoStream]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
        info.videoStream = -1; // cover art is not a video
    info.audioStream = av_find_best_stream(context_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (info.videoStream < 0)
        info.videoStream = -1;
    if (info.audioStream < 0)
        info.audioStream = -1;

    info.startSeconds = context_->start_time == AV_NOPTS_VALUE
        ? 0 : static_cast<double>(context_->start_time) / AV_TIME_BASE;
    info.durationSeconds = context_->duration == AV_NOPTS_VALUE
        ? std::nan("") : static_cast<double>(context_->duration) / AV_TIME_BASE;
    if (!std::isfinite(info.durationSeconds) || info.durationSeconds <= 0) {
        // Some containers only know the duration per stream.
        for (int index : {info.videoStream, info.audioStream}) {
            if (index < 0)
                continue;
            const AVStream* stream = context_->streams[index];
            const double d = seconds(stream->duration, stream->time_base);
            if (std::isfinite(d) && d > 0)
                info.durationSeconds = d;
        }
    }

    if (info.videoStream >= 0) {
        const AVStream* stream = context_->streams[info.videoStream];
        info.codedWidth = stream->codecpar->width;
        info.codedHeight = stream->codecpar->height;
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        info.nominalFrameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        const auto* matrix = reinterpret_cast<const int32_t*>(
            av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
        if (matrix != nullptr) {
            // 16.16 fixed point; (a, b) is the first row and (c, d) the second.
            info.transform[0] = matrix[0] / 65536.0;
            info.transform[1] = matrix[1] / 65536.0;
            info.transform[2] = matrix[3] / 65536.0;
            info.transform[3] = matrix[4] / 65536.0;
            const double angle = av_display_rotation_get(matrix);
            if (std::isfinite(angle)) {
                const long turns = std::lround(angle / 90.0);
                info.quarterTurns = static_cast<int>(((turns % 4) + 4) % 4);
            }
        }
    }
}

} // namespace QRVNLiveEngine
