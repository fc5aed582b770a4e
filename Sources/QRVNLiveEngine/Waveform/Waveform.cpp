/*
 * Turns the sound of a media file into a row of peak levels for drawing. A file is opened, its
 * first audio stream is decoded, every frame is mixed to mono 16-bit samples at one fixed rate,
 * and a meter keeps the loudest sample of each equal slice of the file. The slice length comes
 * from the file's stated duration before decoding starts, so one pass is enough. The reader runs
 * this pass on its worker queue and hands levels or error back through the executor, unless the
 * reader has gone by then.
 */
#include "QRVNLiveEngine/Waveform/Waveform.hpp"

#include "QRVNLiveEngine/Media/FFmpegDeleters.hpp"
#include "QRVNLiveEngine/Media/FileLane.hpp"
#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNSupport/SerialQueue.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace QRVNLiveEngine {

namespace fs = std::filesystem;

// Samples that share one level, rounded down and at least 1. With 100,000 expected samples and 300
// levels it gives 333; the 100 left over fall to the last level in the meter.
std::int64_t Waveform::levelSize(double durationSeconds, std::int64_t count) {
    if (count < 1) {
        return 1;
    }
    const double expected = std::trunc(durationSeconds * sampleRate);
    // A duration that is not finite or too large for an integer never reaches a conversion.
    if (!std::isfinite(expected) || expected <= 0) {
        return 1;
    }
    const double perLevel = std::floor(expected / static_cast<double>(count));
    // Checked before the cast, because converting a double beyond the integer's range is
    // undefined.
    if (perLevel >= 9.0e18) {
        return INT64_MAX;
    }
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(perLevel));
}

// The position carries over between calls, so frames of any length can be fed in order. Sound past
// the expected end is held in the last level: with 4 levels of 10 samples, sample 57 would be
// slice 5 and counts in slice 3. The levels must not be empty.
void Waveform::Meter::add(const std::int16_t* samples, std::size_t n) {
    const auto last = static_cast<std::int64_t>(levels.size()) - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const std::int64_t slice = std::min(index / samplesPerLevel, last);
        const float level = static_cast<float>(std::abs(static_cast<int>(samples[i]))) / 32767.0F;
        float& entry = levels[static_cast<std::size_t>(slice)];
        entry = std::max(entry, level);
        if (index < INT64_MAX) {
            ++index;
        }
    }
}

// Throws when the file can't be opened or no decoder can be set up, even for a count below 1,
// since opening comes first. A failure later, while decoding, ends the pass and returns the levels
// reached, the rest staying 0.
std::vector<float> Waveform::peaks(const fs::path& file, std::int64_t count) {
    std::string error;
    const auto media = MediaFile::open(file, error);
    if (!media) {
        throw WaveformError(error);
    }
    if (count < 1) {
        return {};
    }
    AVFormatContext* format = media->context();
    int audio = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (audio < 0 && format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audio = static_cast<int>(i);
        } else {
            // Discarded streams let the demuxer skip their packets, which spares reading video
            // only to drop it.
            format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    Meter meter;
    meter.levels.assign(static_cast<std::size_t>(count), 0.0F);
    // A file without sound gives a flat row of the requested length, not an error.
    if (audio < 0) {
        return meter.levels;
    }
    meter.samplesPerLevel = levelSize(media->inspection().durationSeconds, count);

    AVStream* stream = format->streams[audio];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (codec == nullptr) {
        throw WaveformError(MediaFile::errorText(AVERROR_DECODER_NOT_FOUND));
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder) {
        throw WaveformError(MediaFile::errorText(AVERROR(ENOMEM)));
    }
    int status = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
    if (status >= 0) {
        decoder->pkt_timebase = stream->time_base;
        status = avcodec_open2(decoder.get(), codec, nullptr);
    }
    if (status < 0) {
        throw WaveformError(MediaFile::errorText(status));
    }

    // Made from the first decoded frame, whose format, rate and channels are what the decoder
    // really delivers.
    std::unique_ptr<SwrContext, SwrDeleter> resampler;
    std::vector<std::int16_t> converted;
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    const auto measure = [&](const AVFrame* decoded) -> bool {
        if (!resampler) {
            SwrContext* swr = nullptr;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            AVChannelLayout input{};
            // Mixing down needs a named layout, so a frame that states only a channel count gets
            // the default layout for it, and a count of 0 is taken as one channel.
            if (decoded->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoded->ch_layout.nb_channels == 0) {
                av_channel_layout_default(&input, std::max(1, decoded->ch_layout.nb_channels));
            } else {
                av_channel_layout_copy(&input, &decoded->ch_layout);
            }
            int made = swr_alloc_set_opts2(&swr, &mono, AV_SAMPLE_FMT_S16, sampleRate, &input,
                                           static_cast<AVSampleFormat>(decoded->format), decoded->sample_rate, 0,
                                           nullptr);
            if (made >= 0) {
                made = swr_init(swr);
            }
            av_channel_layout_uninit(&input);
            if (made < 0) {
                swr_free(&swr);
                return false;
            }
            resampler.reset(swr);
        }
        // An upper bound that includes samples held back from earlier frames; only the number
        // actually converted is measured.
        const int room = swr_get_out_samples(resampler.get(), decoded != nullptr ? decoded->nb_samples : 0);
        if (room <= 0) {
            return true;
        }
        converted.resize(static_cast<std::size_t>(room));
        auto* out = reinterpret_cast<std::uint8_t*>(converted.data());
        const int got = swr_convert(resampler.get(), &out, room,
                                    decoded != nullptr ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
                                    decoded != nullptr ? decoded->nb_samples : 0);
        if (got < 0) {
            return false;
        }
        meter.add(converted.data(), static_cast<std::size_t>(got));
        return true;
    };

    bool draining = false;
    for (;;) {
        // Frames are taken until the decoder asks for more input, and only then is a packet read.
        status = avcodec_receive_frame(decoder.get(), frame.get());
        if (status == 0) {
            const bool measured = measure(frame.get());
            av_frame_unref(frame.get());
            if (!measured) {
                break;
            }
            continue;
        }
        if (status != AVERROR(EAGAIN) || draining) {
            break; // the end, or a decoding problem: the levels so far stand
        }
        status = av_read_frame(format, packet.get());
        // A long file read packet by packet is slow work, not stuck work.
        QRVNSupport::SerialQueue::advanced();
        // The end of the file and a read error are treated alike: the empty packet makes the
        // decoder give up the frames it still holds.
        if (status < 0) {
            avcodec_send_packet(decoder.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == audio) {
            avcodec_send_packet(decoder.get(), packet.get());
        }
        av_packet_unref(packet.get());
    }
    // Without a resampler no frame was ever converted, and the null call would have no frame to
    // build one from.
    if (resampler) {
        measure(nullptr); // what the resampler still holds
    }
    return meter.levels;
}

WaveformReader::WaveformReader(QRVNSupport::Executor& executor)
    : executor_(executor), worker_(std::make_unique<QRVNSupport::SerialQueue>("qrvn.live.waveform",
                                                         QRVNSupport::SerialQueue::StuckWork::givenUp)) {}

// The flag drops before the worker goes, so a result still on its way is not delivered.
WaveformReader::~WaveformReader() {
    *alive_ = false;
    worker_.reset();
}

// The job holds no pointer to the reader, only a weak hold on its flag.
void WaveformReader::read(const fs::path& file, std::int64_t count, Done done) {
    worker_->post([&executor = executor_, alive = std::weak_ptr<bool>(alive_), file, count,
                   done = std::move(done)]() mutable {
        std::vector<float> levels;
        std::exception_ptr error;
        try {
            levels = Waveform::peaks(file, count);
        } catch (...) {
            // An exception is carried to the callback as a value; it stays null on success.
            error = std::current_exception();
        }
        if (const auto owner = alive.lock(); !owner || !*owner) {
            return;
        }
        executor.post([alive, levels = std::move(levels), error, done = std::move(done)]() mutable {
            // Asked again here, because the reader may be destroyed between the posting and the
            // running of this task.
            if (const auto owner = alive.lock(); owner && *owner) {
                done(std::move(levels), error);
            }
        });
    }, fileLane(file));
}

} // namespace QRVNLiveEngine
