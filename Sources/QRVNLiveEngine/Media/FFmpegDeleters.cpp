/*
 * Builds a resampler from a frame's channel layout, sample format and rate to interleaved stereo
 * float at the mixer's rate, or returns null when FFmpeg refuses the setup.
 */
#include "QRVNLiveEngine/Media/FFmpegDeleters.hpp"

#include "QRVNLiveEngine/Audio/AudioMixerSource.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>

namespace QRVNLiveEngine {

std::unique_ptr<SwrContext, SwrDeleter> makeMixerResampler(const AVFrame& frame)
{
    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout input{};
    // Without a known layout, FFmpeg's default for the channel count stands in; a count of 0 is
    // taken as 1, mono.
    if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame.ch_layout.nb_channels == 0)
        av_channel_layout_default(&input, std::max(1, frame.ch_layout.nb_channels));
    else
        av_channel_layout_copy(&input, &frame.ch_layout);
    int status = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, AudioMixerSource::sampleRate, &input,
        static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr);
    if (status >= 0)
        status = swr_init(swr);
    av_channel_layout_uninit(&input);
    if (status < 0) {
        // The context may exist although swr_init failed; swr_free also accepts a null one.
        swr_free(&swr);
        return nullptr;
    }
    return std::unique_ptr<SwrContext, SwrDeleter>(swr);
}

} // namespace QRVNLiveEngine
