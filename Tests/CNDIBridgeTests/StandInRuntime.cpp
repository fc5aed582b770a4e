#include "StandInRuntime.hpp"

#include <cstdlib>

namespace rt = CNDIBridge::runtime;
using CNDIBridgeTests::StandInState;

namespace {

StandInState& state()
{
    static StandInState instance;
    return instance;
}

struct Sender {
    std::string name;
    std::string url;
    rt::Source source;
};

void* makeInstance()
{
    if (state().refuseCreate) {
        return nullptr;
    }
    ++state().liveInstances;
    return std::malloc(1);
}

void destroyInstance(void* instance)
{
    if (instance != nullptr) {
        --state().liveInstances;
        std::free(instance);
    }
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) StandInState* standin_state()
{
    return &state();
}

__attribute__((visibility("default"))) bool NDIlib_initialize()
{
#ifdef STANDIN_INIT_FAILS
    return false;
#else
    return true;
#endif
}

__attribute__((visibility("default"))) const char* NDIlib_version()
{
    return "NDI stand-in 6.0.0";
}

__attribute__((visibility("default"))) void* NDIlib_find_create_v2(const rt::FindCreate* settings)
{
    state().lastShowLocalSources = settings->showLocalSources;
    state().lastFindHadGroupsOrIPs = settings->groups != nullptr || settings->extraIPs != nullptr;
    return makeInstance();
}

__attribute__((visibility("default"))) void NDIlib_find_destroy(void* finder)
{
    destroyInstance(finder);
}

__attribute__((visibility("default"))) bool NDIlib_find_wait_for_sources(void*, uint32_t timeout)
{
    state().waitTimeouts.push_back(timeout);
    return true;
}

__attribute__((visibility("default"))) const rt::Source* NDIlib_find_get_current_sources(void*, uint32_t* count)
{
    StandInState& s = state();
    s.sourceArray.clear();
    for (size_t i = 0; i < s.sourceNames.size(); ++i) {
        const char* url = i < s.sourceURLs.size() ? s.sourceURLs[i].c_str() : nullptr;
        s.sourceArray.push_back(rt::Source{s.sourceNames[i].c_str(), url});
    }
    *count = uint32_t(s.sourceArray.size());
    return s.sourceArray.empty() ? nullptr : s.sourceArray.data();
}

__attribute__((visibility("default"))) void* NDIlib_send_create(const rt::SendCreate* settings)
{
    StandInState& s = state();
    s.lastSendName = settings->name != nullptr ? settings->name : "";
    s.lastClockVideo = settings->clockVideo;
    s.lastClockAudio = settings->clockAudio;
    if (s.refuseCreate) {
        return nullptr;
    }
    ++s.liveInstances;
    auto* sender = new Sender{"STAND-IN (" + s.lastSendName + ")", s.publishedURL, {}};
    sender->source = rt::Source{sender->name.c_str(), sender->url.c_str()};
    return sender;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* sender)
{
    --state().liveInstances;
    delete static_cast<Sender*>(sender);
}

__attribute__((visibility("default"))) const rt::Source* NDIlib_send_get_source_name(void* sender)
{
    return state().publishNoSource ? nullptr : &static_cast<Sender*>(sender)->source;
}

__attribute__((visibility("default"))) int NDIlib_send_get_no_connections(void*, uint32_t timeout)
{
    state().connectionTimeouts.push_back(timeout);
    return state().connections;
}

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void*, const rt::VideoFrame* frame)
{
    CNDIBridgeTests::SentVideo sent;
    sent.record = *frame;
    sent.dataIsCallers = frame->data == state().expectedCallerPixels;
    for (int32_t y = 0; state().recordPixels && y < frame->height; ++y) {
        const uint8_t* row = frame->data + size_t(y) * size_t(frame->lineStride);
        sent.rows.insert(sent.rows.end(), row, row + size_t(frame->width) * 4);
    }
    state().sentVideo.push_back(std::move(sent));
}

__attribute__((visibility("default"))) void NDIlib_send_send_audio_v2(void*, const rt::AudioFrame* frame)
{
    CNDIBridgeTests::SentAudio sent;
    sent.record = *frame;
    sent.samples.assign(frame->data, frame->data + size_t(frame->channels) * size_t(frame->samplesPerChannel));
    state().sentAudio.push_back(std::move(sent));
}

__attribute__((visibility("default"))) void* NDIlib_recv_create_v3(const rt::RecvCreate* settings)
{
    StandInState& s = state();
    s.lastRecv = *settings;
    s.lastRecvSourceNameNull = settings->source.name == nullptr;
    s.lastRecvSourceURLNull = settings->source.url == nullptr;
    s.lastRecvSourceName = settings->source.name != nullptr ? settings->source.name : "";
    s.lastRecvSourceURL = settings->source.url != nullptr ? settings->source.url : "";
    s.lastRecvName = settings->receiverName != nullptr ? settings->receiverName : "";
    return makeInstance();
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(void* receiver)
{
    destroyInstance(receiver);
}

__attribute__((visibility("default"))) int32_t NDIlib_recv_capture_v2(void*, rt::VideoFrame* video,
                                                                      rt::AudioFrame* audio,
                                                                      rt::MetadataFrame*, uint32_t timeout)
{
    StandInState& s = state();
    s.captureTimeouts.push_back(timeout);
    if (s.nextCaptureType == rt::kFrameTypeVideo) {
        *video = s.nextVideo;
    } else if (s.nextCaptureType == rt::kFrameTypeAudio) {
        *audio = s.nextAudio;
    }
    return s.nextCaptureType;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_video_v2(void*, const rt::VideoFrame*)
{
    ++state().freedVideo;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_audio_v2(void*, const rt::AudioFrame*)
{
    ++state().freedAudio;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_metadata(void*, const rt::MetadataFrame*)
{
    ++state().freedMetadata;
}

__attribute__((visibility("default"))) int NDIlib_recv_get_no_connections(void*)
{
    return state().connections;
}

#ifndef STANDIN_OMIT_PERFORMANCE
__attribute__((visibility("default"))) void NDIlib_recv_get_performance(void*, rt::Performance* total,
                                                                        rt::Performance* dropped)
{
    state().performanceTotalAsked = total != nullptr;
    if (dropped != nullptr) {
        dropped->videoFrames = state().droppedVideo;
    }
}
#endif

} // extern "C"
