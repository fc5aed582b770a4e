/*
 * Describes the runtime's binary interface by hand: constants, records passed by pointer, and
 * function types to which the bridge casts the addresses it looks up. Field order, field types and
 * signatures must match the library exactly, because neither compiler nor linker can check them.
 */
#pragma once

// Our own declarations of the records and entry points of the NDI runtime (libndi.so.6) that
// the bridge binds. Only the bridge and the tests' stand-in runtime use them.

#include <stdint.h>

namespace CNDIBridge::runtime {

// Puts the first character in the lowest byte, so 'B', 'G', 'R', 'A' gives 0x41524742. The uint8_t
// casts stop a negative char from spreading its sign into the higher bytes.
constexpr uint32_t fourCC(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
        (uint32_t(uint8_t(d)) << 24);
}

constexpr uint32_t kFourCC_BGRA = fourCC('B', 'G', 'R', 'A');
constexpr uint32_t kFourCC_BGRX = fourCC('B', 'G', 'R', 'X');
// The bridge reports a received frame in this layout as unsupported.
constexpr uint32_t kFourCC_UYVY = fourCC('U', 'Y', 'V', 'Y');

constexpr int32_t kFrameFormatProgressive = 1;
constexpr int32_t kColorFormatBGRX_BGRA = 0;
constexpr int32_t kBandwidthHighest = 100;
// Sent in place of a real time, it asks the runtime to make up the timecode itself.
constexpr int64_t kTimecodeSynthesize = INT64_MAX;

// The bridge returns these values unchanged, so they must agree with the QRVN_NDI_FRAME_ values in
// NDIBridge.hpp. None must stay 0, as a zeroed receiver relies on it.
constexpr int32_t kFrameTypeNone = 0;
constexpr int32_t kFrameTypeVideo = 1;
constexpr int32_t kFrameTypeAudio = 2;
constexpr int32_t kFrameTypeMetadata = 3;
constexpr int32_t kFrameTypeError = 4;

struct Source {
    const char* name;
    const char* url;
};

struct FindCreate {
    bool showLocalSources;
    const char* groups;
    const char* extraIPs;
};

struct SendCreate {
    const char* name;
    const char* groups;
    bool clockVideo;
    bool clockAudio;
};

struct RecvCreate {
    Source source;
    int32_t colorFormat;
    int32_t bandwidth;
    bool allowVideoFields;
    const char* receiverName;
};

// Used in both directions: filled by the bridge to send, and by the runtime on capture, when
// `data` must go back through the matching free call. `lineStride` is in bytes.
struct VideoFrame {
    int32_t width;
    int32_t height;
    uint32_t fourCC;
    int32_t rateNumerator;
    int32_t rateDenominator;
    float pictureAspectRatio;
    int32_t frameFormat;
    int64_t timecode;
    uint8_t* data;
    int32_t lineStride;
    const char* metadata;
    int64_t timestamp;
};

// `channelStride` is the distance in bytes from the start of one channel to the next.
struct AudioFrame {
    int32_t sampleRate;
    int32_t channels;
    int32_t samplesPerChannel;
    int64_t timecode;
    float* data;
    int32_t channelStride;
    const char* metadata;
    int64_t timestamp;
};

// Captured only to be given back; the bridge passes none of its content on.
struct MetadataFrame {
    int32_t length;
    int64_t timecode;
    char* data;
};

struct Performance {
    int64_t videoFrames;
    int64_t audioFrames;
    int64_t metadataFrames;
};

using Instance = void*;

extern "C" {
using InitializeFn = bool (*)();
using VersionFn = const char* (*)();
using FindCreateFn = Instance (*)(const FindCreate*);
using FindDestroyFn = void (*)(Instance);
using FindGetCurrentSourcesFn = const Source* (*)(Instance, uint32_t*);
using FindWaitForSourcesFn = bool (*)(Instance, uint32_t);
using SendCreateFn = Instance (*)(const SendCreate*);
using SendDestroyFn = void (*)(Instance);
using SendVideoFn = void (*)(Instance, const VideoFrame*);
using SendAudioFn = void (*)(Instance, const AudioFrame*);
using SendGetSourceNameFn = const Source* (*)(Instance);
using SendGetConnectionsFn = int (*)(Instance, uint32_t);
using RecvCreateFn = Instance (*)(const RecvCreate*);
using RecvDestroyFn = void (*)(Instance);
using RecvCaptureFn = int32_t (*)(Instance, VideoFrame*, AudioFrame*, MetadataFrame*, uint32_t);
using RecvFreeVideoFn = void (*)(Instance, const VideoFrame*);
using RecvFreeAudioFn = void (*)(Instance, const AudioFrame*);
using RecvFreeMetadataFn = void (*)(Instance, const MetadataFrame*);
using RecvGetConnectionsFn = int (*)(Instance);
using RecvGetPerformanceFn = void (*)(Instance, Performance*, Performance*);
}

} // namespace CNDIBridge::runtime
