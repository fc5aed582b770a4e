#pragma once

// The only code that calls the NDI runtime. The runtime is opened by path at run time; its
// own records never cross this interface: only NUL-terminated byte strings, numbers, raw
// pixel or sample memory and opaque handles do.

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct qrvn_ndi_finder qrvn_ndi_finder;
typedef struct qrvn_ndi_sender qrvn_ndi_sender;
typedef struct qrvn_ndi_receiver qrvn_ndi_receiver;

typedef struct qrvn_ndi_video_frame {
    const uint8_t* data; // top row first, 4 bytes per pixel: B, G, R, A/X
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t rateNumerator;
    int32_t rateDenominator;
    bool hasAlpha;       // BGRA when true, BGRX otherwise
    int64_t timecode;
} qrvn_ndi_video_frame;

typedef struct qrvn_ndi_audio_frame {
    const float* data;   // planar: channel after channel
    int32_t sampleRate;
    int32_t channels;
    int32_t samplesPerChannel;
    int32_t channelStride; // bytes
    int64_t timecode;
} qrvn_ndi_audio_frame;

// Frame types returned by qrvn_ndi_recv_capture.
enum {
    QRVN_NDI_FRAME_UNSUPPORTED_VIDEO = -1,
    QRVN_NDI_FRAME_NONE = 0,
    QRVN_NDI_FRAME_VIDEO = 1,
    QRVN_NDI_FRAME_AUDIO = 2,
    QRVN_NDI_FRAME_METADATA = 3,
    QRVN_NDI_FRAME_ERROR = 4,
    QRVN_NDI_FRAME_STATUS_CHANGE = 100,
};

// Binds the runtime at `path` once per process. On failure the reason goes into `error`
// (always NUL-terminated when capacity > 0) and a later call may try again.
bool qrvn_ndi_load(const char* path, char* error, size_t errorCapacity);
const char* qrvn_ndi_version(void);

qrvn_ndi_finder* qrvn_ndi_find_create(void);
void qrvn_ndi_find_destroy(qrvn_ndi_finder* finder);
uint32_t qrvn_ndi_find_sources(qrvn_ndi_finder* finder, uint32_t timeoutMs);
const char* qrvn_ndi_find_name(qrvn_ndi_finder* finder, uint32_t index);
const char* qrvn_ndi_find_url(qrvn_ndi_finder* finder, uint32_t index);

qrvn_ndi_sender* qrvn_ndi_send_create(const char* name);
void qrvn_ndi_send_destroy(qrvn_ndi_sender* sender);
const char* qrvn_ndi_send_name(qrvn_ndi_sender* sender);
const char* qrvn_ndi_send_url(qrvn_ndi_sender* sender);
int32_t qrvn_ndi_send_connections(qrvn_ndi_sender* sender);
// alphaMode: 0 opaque (BGRX), 1 premultiplied (sent straight BGRA), 2 straight BGRA.
bool qrvn_ndi_send_video(qrvn_ndi_sender* sender, const uint8_t* pixels, int32_t width, int32_t height,
                         int32_t stride, int32_t rateNumerator, int32_t rateDenominator, int32_t alphaMode);
void qrvn_ndi_send_audio(qrvn_ndi_sender* sender, const float* samples, int32_t sampleRate, int32_t channels,
                         int32_t samplesPerChannel, int64_t timecode);

qrvn_ndi_receiver* qrvn_ndi_recv_create(const char* sourceName, const char* sourceURL, const char* receiverName);
void qrvn_ndi_recv_release(qrvn_ndi_receiver* receiver);
void qrvn_ndi_recv_destroy(qrvn_ndi_receiver* receiver);
int32_t qrvn_ndi_recv_capture(qrvn_ndi_receiver* receiver, qrvn_ndi_video_frame* video, qrvn_ndi_audio_frame* audio,
                              uint32_t timeoutMs);
int32_t qrvn_ndi_recv_connections(qrvn_ndi_receiver* receiver);
int64_t qrvn_ndi_recv_dropped_video(qrvn_ndi_receiver* receiver);

// Ends the program's use of the runtime, for quitting: no finder, sender or receiver is made
// after it and a finder's wait is cut short; waits up to `timeoutMs` for every sender and
// receiver to be destroyed and every call (and received frame) to come back out of the runtime,
// then refuses every later call. True when nothing was left inside the runtime.
bool qrvn_ndi_shutdown(uint32_t timeoutMs);

void qrvn_ndi_copy_premultiplied(uint8_t* destination, int32_t destinationStride, const uint8_t* source,
                                 int32_t sourceStride, int32_t width, int32_t height, bool premultiply);

#ifdef __cplusplus
}
#endif
