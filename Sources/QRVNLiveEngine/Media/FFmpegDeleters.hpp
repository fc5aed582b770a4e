#pragma once

// Owners for FFmpeg's objects, so every decoder frees them the one way FFmpeg asks.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace QRVNLiveEngine {

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct SwsDeleter {
    void operator()(SwsContext* context) const { sws_freeContext(context); }
};
struct SwrDeleter {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

// A converter from a decoded frame's sound to the mixer's 48 kHz interleaved stereo float; none
// when FFmpeg can't make one. A frame without a channel layout gets the default for its count.
std::unique_ptr<SwrContext, SwrDeleter> makeMixerResampler(const AVFrame& frame);

} // namespace QRVNLiveEngine
