/*
 * Renders backdrop movies that loop without a seam. Qt paints each frame as three soft glows
 * moving over a flat colour, libswscale converts it to YUV, and FFmpeg encodes it as H.264 into a
 * QuickTime file. make drives this: it writes under a temporary name, syncs the file and renames
 * it, so the final name is given only to a finished movie. Failures and cancellation travel as
 * exceptions; on the way out Movie frees the FFmpeg objects and make removes the temporary file.
 */
#include "QRVNShowStage/BackdropLoops.hpp"

#include "QRVNSupport/StandardFolders.hpp"
#include "QRVNSupport/UUID.hpp"

#include <QPainter>
#include <QRadialGradient>

#include <cmath>
#include <fcntl.h>
#include <numbers>
#include <string>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace QRVNShowStage::BackdropLoops {

namespace fs = std::filesystem;

namespace {

// Dividing by 255.0 rather than 255 keeps this out of integer division.
RGB rgb(int red, int green, int blue) {
    return RGB{red / 255.0, green / 255.0, blue / 255.0};
}

// One closed path: centre, reach, turns per loop and starting angle, for each axis. Positions are
// fractions of the picture, with y counted from the bottom.
struct Glow {
    double cx, cy, ax, ay;
    int fx, fy;
    double phase;
};

// The same paths for every backdrop; whole-number frequencies close each path over one turn.
constexpr std::array<Glow, 3> glowPaths{{
    {0.30, 0.40, 0.18, 0.14, 1, 2, 0.0},
    {0.70, 0.55, 0.16, 0.20, 2, 1, 2.1},
    {0.50, 0.30, 0.22, 0.12, 1, 1, 4.2},
}};

std::string caseName(BuiltInBackdrop backdrop) {
    return std::string(QRVNLiveModel::rawValue(backdrop));
}

// Never returns, so callers can go on after a failed check without a return of their own.
[[noreturn]] void fail(const std::string& what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    throw BackdropLoopError("The backdrop loop could not be written: " + what + " (" + text + ").");
}

// The FFmpeg objects of one movie, freed together whatever happens.
struct Movie {
    // All pointers start as null, and the FFmpeg free functions used below accept that, so an
    // exception may strike at any stage of the setup. The stream has no entry because the format
    // context owns it.
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // True only between a successful avio_open and the closing in write, so the destructor neither
    // closes twice nor forgets.
    bool fileOpen = false;

    ~Movie() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        // The output must be closed while the context still holds it; avformat_free_context does
        // not do that.
        if (format) {
            if (fileOpen)
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Moves all packets that are ready from the encoder to the file. One frame may yield none or
    // several, as encoders hold frames back. EAGAIN means more input is wanted; EOF comes after
    // the flush.
    void drain(AVStream* stream) {
        for (;;) {
            const int received = avcodec_receive_packet(codec, packet);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return;
            if (received < 0)
                fail("encoding failed", received);
            // Every frame lasts one frame time; without it the muxer cuts the last frame short.
            if (packet->duration <= 0)
                packet->duration = 1;
            // Converts from frame ticks to the stream's own unit: at 30 fps and a stream unit of
            // 1/15360, one frame becomes 512. The duration is converted too, so it has to be set
            // before this.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // The muxer takes over the packet's data and leaves the packet blank, so it can be
            // reused without an unref.
            const int written = av_interleaved_write_frame(format, packet);
            if (written < 0)
                fail("the file could not be written", written);
        }
    }
};

// fsync works through a read-only descriptor. The descriptor is closed before the result is
// examined, so the throw does not leak it.
void syncToDisk(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw BackdropLoopError("The backdrop loop could not be written: the finished file could not be opened.");
    const int synced = ::fsync(descriptor);
    ::close(descriptor);
    if (synced != 0)
        throw BackdropLoopError("The backdrop loop could not be written: the finished file could not be saved to disk.");
}

} // namespace

// The three glow colours pair up by index with the three paths in glowPaths.
Palette::Palette(BuiltInBackdrop backdrop) {
    switch (backdrop) {
    case BuiltInBackdrop::drift:
        base = rgb(8, 10, 28);
        glows = {rgb(43, 47, 143), rgb(15, 76, 110), rgb(74, 31, 107)};
        break;
    case BuiltInBackdrop::ember:
        base = rgb(20, 6, 4);
        glows = {rgb(122, 42, 16), rgb(90, 20, 5), rgb(138, 74, 18)};
        break;
    case BuiltInBackdrop::mono:
        base = rgb(12, 12, 14);
        glows = {rgb(46, 48, 54), rgb(31, 33, 38), rgb(58, 60, 66)};
        break;
    case BuiltInBackdrop::dawn:
        base = rgb(20, 11, 32);
        glows = {rgb(155, 64, 95), rgb(107, 57, 125), rgb(179, 103, 63)};
        break;
    case BuiltInBackdrop::forest:
        base = rgb(4, 18, 15);
        glows = {rgb(40, 105, 75), rgb(27, 77, 83), rgb(100, 117, 65)};
        break;
    case BuiltInBackdrop::ocean:
        base = rgb(4, 16, 31);
        glows = {rgb(23, 94, 137), rgb(32, 124, 131), rgb(40, 61, 121)};
        break;
    }
}

fs::path folder() {
    return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "Looks";
}

// make returns an existing file as it is, so a changed look reaches users who already have the
// loop only under a changed name.
fs::path url(BuiltInBackdrop backdrop, const fs::path& folder) {
    return folder / (caseName(backdrop) + "-v1.mov");
}

// With the error code, an unreadable folder counts as not ready instead of throwing.
bool isReady(BuiltInBackdrop backdrop, const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(url(backdrop, folder), error);
}

std::array<QPointF, 3> glowCentres(double phase) {
    std::array<QPointF, 3> centres;
    for (std::size_t k = 0; k < glowPaths.size(); ++k) {
        const Glow& glow = glowPaths[k];
        // At phase 0 the first glow sits at x = 0.30 + 0.18 = 0.48 and y = 0.40. At 2π it is there
        // again, because the frequencies are whole numbers.
        centres[k] = QPointF(glow.cx + glow.ax * std::cos(phase * glow.fx + glow.phase),
                             glow.cy + glow.ay * std::sin(phase * glow.fy + glow.phase));
    }
    return centres;
}

void draw(QImage& into, const Palette& palette, double phase) {
    const double width = into.width();
    const double height = into.height();
    QPainter painter(&into);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Replaces whatever the image held. write reuses one image for all frames, and the previous
    // glows must not shine through.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, width, height),
                     QColor::fromRgbF(static_cast<float>(palette.base.red), static_cast<float>(palette.base.green),
                                      static_cast<float>(palette.base.blue)));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const std::array<QPointF, 3> centres = glowCentres(phase);
    // Taken from the width alone, so the glows stay round in any picture shape.
    const double radius = 0.55 * width;
    for (std::size_t k = 0; k < centres.size(); ++k) {
        const RGB& colour = palette.glows[k % palette.glows.size()];
        // Qt counts y from the top, so the height is flipped: 0.40 in a 1080-pixel picture lands
        // at 648.
        const QPointF centre(centres[k].x() * width, height - centres[k].y() * height);
        QRadialGradient gradient(centre, radius);
        const auto at = [&](double alpha) {
            return QColor::fromRgbF(static_cast<float>(colour.red), static_cast<float>(colour.green),
                                    static_cast<float>(colour.blue), static_cast<float>(alpha));
        };
        gradient.setColorAt(0, at(0.55));
        // Fades to the same colour with no opacity, so the circle's edge shows no rim.
        gradient.setColorAt(1, at(0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(gradient);
        painter.drawEllipse(centre, radius, radius);
    }
}

// Sets up muxer, encoder and converter, then paints and encodes frame by frame. A failure can
// leave an incomplete file behind, which the caller has to remove.
void write(const fs::path& file, const Palette& palette, int width, int height, int frames, int fps,
           const QRVNSupport::CancellationToken& cancel) {
    // YUV 4:2:0 stores colour at half the width and half the height, so both must be even.
    if (width <= 0 || height <= 0 || width % 2 != 0 || height % 2 != 0)
        throw BackdropLoopError("The backdrop loop could not be written: its width and height must be even and above zero.");
    if (frames < 0 || fps <= 0)
        throw BackdropLoopError("The backdrop loop could not be written: its length and frame rate must be above zero.");

    Movie movie;
    int result = avformat_alloc_output_context2(&movie.format, nullptr, "mov", file.c_str());
    if (result < 0 || !movie.format)
        fail("the QuickTime writer is not available", result);
    // libx264 is preferred; otherwise FFmpeg's default H.264 encoder is taken.
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!encoder)
        fail("no H.264 encoder is installed", AVERROR_ENCODER_NOT_FOUND);
    AVStream* stream = avformat_new_stream(movie.format, nullptr);
    movie.codec = avcodec_alloc_context3(encoder);
    if (!stream || !movie.codec)
        fail("out of memory", AVERROR(ENOMEM));
    movie.codec->width = width;
    movie.codec->height = height;
    movie.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which lets the frame number serve as the timestamp below.
    movie.codec->time_base = AVRational{1, fps};
    movie.codec->framerate = AVRational{fps, 1};
    movie.codec->bit_rate = 3'000'000;
    // Must be set before the encoder opens. Such formats keep the H.264 parameter sets in the file
    // header instead of the stream.
    if (movie.format->oformat->flags & AVFMT_GLOBALHEADER)
        movie.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoder's banner and statistics are information, not news: one level quieter.
    movie.codec->log_level_offset = AV_LOG_VERBOSE - AV_LOG_INFO;
    result = avcodec_open2(movie.codec, encoder, nullptr);
    if (result < 0)
        fail("the H.264 encoder did not start", result);
    // Only after opening does the encoder have its header data to copy.
    result = avcodec_parameters_from_context(stream->codecpar, movie.codec);
    if (result < 0)
        fail("the H.264 encoder did not start", result);
    // Only a wish: writing the header may replace it, which is why drain reads the stream's value
    // for each packet.
    stream->time_base = movie.codec->time_base;
    result = avio_open(&movie.format->pb, file.c_str(), AVIO_FLAG_WRITE);
    if (result < 0)
        fail("the file could not be created", result);
    movie.fileOpen = true;
    result = avformat_write_header(movie.format, nullptr);
    if (result < 0)
        fail("the file could not be written", result);

    movie.frame = av_frame_alloc();
    movie.packet = av_packet_alloc();
    if (!movie.frame || !movie.packet)
        fail("out of memory", AVERROR(ENOMEM));
    // av_frame_get_buffer works out the buffer size from these three fields, so they come first.
    movie.frame->format = AV_PIX_FMT_YUV420P;
    movie.frame->width = width;
    movie.frame->height = height;
    result = av_frame_get_buffer(movie.frame, 0);
    if (result < 0)
        fail("out of memory", result);
    movie.scaler = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
    if (!movie.scaler)
        fail("the picture converter did not start", AVERROR(EINVAL));

    // ARGB32 premultiplied is B, G, R, A in memory; every pixel is opaque over the base colour.
    QImage picture(width, height, QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull())
        fail("out of memory", AVERROR(ENOMEM));
    for (int f = 0; f < frames; ++f) {
        cancel.throwIfCancelled();
        // Dividing by frames, not frames - 1, stops one step short of a full turn. With 240 frames
        // the last is at 239/240, and the loop's restart supplies the next step without showing a
        // picture twice.
        draw(picture, palette, 2 * std::numbers::pi * f / frames);
        // The encoder may still hold the previous frame's buffer; this provides a fresh one if so.
        result = av_frame_make_writable(movie.frame);
        if (result < 0)
            fail("out of memory", result);
        const uint8_t* source[1] = {picture.constBits()};
        const int sourceStride[1] = {static_cast<int>(picture.bytesPerLine())};
        sws_scale(movie.scaler, source, sourceStride, 0, height, movie.frame->data, movie.frame->linesize);
        movie.frame->pts = f;
        result = avcodec_send_frame(movie.codec, movie.frame);
        if (result < 0)
            fail("encoding failed", result);
        movie.drain(stream);
    }
    // A null frame tells the encoder that no more input comes, and the drain after it collects the
    // frames still held back.
    result = avcodec_send_frame(movie.codec, nullptr);
    if (result < 0)
        fail("encoding failed", result);
    movie.drain(stream);
    // Writes the movie's index, so it must follow the last packet and precede the closing.
    result = av_write_trailer(movie.format);
    if (result < 0)
        fail("the file could not be finished", result);
    // Closed here rather than in the destructor, because the final flush can fail and the
    // destructor could not report it.
    result = avio_closep(&movie.format->pb);
    movie.fileOpen = false;
    if (result < 0)
        fail("the file could not be finished", result);
}

fs::path make(BuiltInBackdrop backdrop, const fs::path& folder, int width, int height, int seconds, int fps,
              const QRVNSupport::CancellationToken& cancel) {
    const fs::path final = url(backdrop, folder);
    std::error_code error;
    // An existing file wins whatever size, length or rate was asked for.
    if (fs::exists(final, error))
        return final;
    // Multiplied as long long, so the test itself cannot overflow, and the limit keeps seconds *
    // fps within an int further down.
    if (seconds < 0 || fps <= 0 || static_cast<long long>(seconds) * fps > 100'000)
        throw BackdropLoopError("The backdrop loop could not be written: its length and frame rate are out of range.");
    fs::create_directories(folder, error);
    if (error)
        throw BackdropLoopError("The backdrop loop could not be written: the folder " + folder.string() +
                                " could not be created.");
    // Placed in the same folder so the rename stays on one file system. The random part keeps
    // simultaneous requests from writing to the same file.
    const fs::path partial = folder / (caseName(backdrop) + "-" + QRVNSupport::UUID::random().string() + ".partial.mov");
    try {
        write(partial, Palette(backdrop), width, height, seconds * fps, fps, cancel);
        cancel.throwIfCancelled();
        // Synced before the rename, so the final name is not given to data that has yet to reach
        // the disk.
        syncToDisk(partial);
    } catch (...) {
        fs::remove(partial, error); // a failed render leaves nothing behind
        // Rethrows the original exception, so cancellation reaches the caller as cancellation.
        throw;
    }
    if (fs::exists(final, error)) {
        // Another request finished first; its loop is as good as this one.
        fs::remove(partial, error);
        return final;
    }
    // If another request finishes right after the test above, POSIX rename replaces its file in
    // one step.
    fs::rename(partial, final, error);
    if (error) {
        // A second error code, so that removing the file does not overwrite the reason reported
        // below.
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw BackdropLoopError("The backdrop loop could not be moved into place: " + error.message() + ".");
    }
    return final;
}

} // namespace QRVNShowStage::BackdropLoops
