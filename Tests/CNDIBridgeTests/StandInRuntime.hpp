#pragma once

// A stand-in for the NDI runtime, built as a shared library by these tests. It lists fixed
// sources, records what it is sent and hands out the frames a test queues. Tests reach its
// state through the exported `standin_state`, looked up on the already-loaded library.

#include "CNDIBridge/NDIRuntime.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace CNDIBridgeTests {

struct SentVideo {
    CNDIBridge::runtime::VideoFrame record{};
    bool dataIsCallers = false; // the record pointed at the caller's own pixels
    std::vector<uint8_t> rows;  // height rows of width * 4 bytes
};

struct SentAudio {
    CNDIBridge::runtime::AudioFrame record{};
    std::vector<float> samples;
};

struct StandInState {
    // finder
    std::vector<std::string> sourceNames;
    std::vector<std::string> sourceURLs;
    std::vector<CNDIBridge::runtime::Source> sourceArray;
    bool lastShowLocalSources = false;
    bool lastFindHadGroupsOrIPs = true;
    std::vector<uint32_t> waitTimeouts;
    // creation
    bool refuseCreate = false;
    int liveInstances = 0;
    // sender
    std::string lastSendName;
    bool lastClockVideo = true;
    bool lastClockAudio = true;
    std::string publishedURL = "192.0.2.10:5961";
    bool publishNoSource = false;
    const uint8_t* expectedCallerPixels = nullptr;
    bool recordPixels = true;
    std::vector<SentVideo> sentVideo;
    std::vector<SentAudio> sentAudio;
    int connections = 3;
    std::vector<uint32_t> connectionTimeouts;
    // receiver
    CNDIBridge::runtime::RecvCreate lastRecv{};
    std::string lastRecvSourceName;
    std::string lastRecvSourceURL;
    std::string lastRecvName;
    bool lastRecvSourceNameNull = false;
    bool lastRecvSourceURLNull = false;
    int32_t nextCaptureType = 0;
    CNDIBridge::runtime::VideoFrame nextVideo{};
    CNDIBridge::runtime::AudioFrame nextAudio{};
    std::vector<uint32_t> captureTimeouts;
    int freedVideo = 0;
    int freedAudio = 0;
    int freedMetadata = 0;
    int64_t droppedVideo = 0;
    bool performanceTotalAsked = false;
};

using StandInStateFn = StandInState* (*)();

} // namespace CNDIBridgeTests
