#pragma once

// A stand-in for the NDI runtime, built as a shared library by these tests. It lists fixed
// sources, records what each sender is sent and hands each receiver the frames a test scripts
// (or, in loopback, what the sender of its source sends). Tests reach its state through the
// exported `standin_state` and `standin_sync`, looked up on the already-loaded library; the
// runtime's own threads change the state only under the sync's mutex and notify its condition
// after every change.

#include "CNDIBridge/NDIRuntime.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// One frame a receiver's capture hands out. Video: `fourCC`, size, rate and packed `pixels`
// (a stride of 0 leaves the stride to the runtime's "packed" meaning). Audio: planar `samples`
// as they travel on the wire, that is 10 times the level.
struct ScriptedCapture {
    int32_t type = CNDIBridge::runtime::kFrameTypeNone;
    uint32_t fourCC = CNDIBridge::runtime::kFourCC_BGRA;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    int32_t rateNumerator = 30;
    int32_t rateDenominator = 1;
    std::vector<uint8_t> pixels;
    int32_t sampleRate = 48000;
    int32_t channels = 2;
    int32_t samplesPerChannel = 0;
    std::vector<float> samples;
    int64_t timecode = 0;
    bool nullData = false; // hand out a NULL data pointer
};

struct SenderRecord {
    std::string name;          // as created
    std::string publishedName; // "STAND-IN (<name>)"
    std::vector<SentVideo> video;
    std::vector<SentAudio> audio;
    std::optional<int> connections; // the state's `connections` when absent
    int connectionQueries = 0;
    int destroyCount = 0;
    std::thread::id sendThread;    // of the last picture or sound
    std::thread::id destroyThread;
};

struct ReceiverRecord {
    std::string sourceName;
    std::string sourceURL;
    std::string receiverName;
    std::deque<ScriptedCapture> captures; // handed out first
    int captureCount = 0;                 // captures that returned
    int lastScriptedAt = 0;               // the capture that handed out the last scripted frame
    std::optional<int> connections;      // the state's `connections` when absent
    std::optional<int64_t> droppedVideo; // the state's `droppedVideo` when absent
    int destroyCount = 0;
    std::thread::id captureThread;
    std::thread::id destroyThread;
};

struct StandInState {
    // finder
    std::vector<std::string> sourceNames;
    std::vector<std::string> sourceURLs;
    std::vector<CNDIBridge::runtime::Source> sourceArray;
    bool lastShowLocalSources = false;
    bool lastFindHadGroupsOrIPs = true;
    std::vector<uint32_t> waitTimeouts;
    int unchangedWaits = 0;        // waits that see no change before one that does
    bool waitOutUnchanged = false; // such a wait lasts its whole time-out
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
    std::vector<SenderRecord> senders; // in creation order
    bool holdVideo = false;            // send_video waits while this is set
    int videoSendsHeld = 0;            // calls waiting in that gate now
    // receiver
    CNDIBridge::runtime::RecvCreate lastRecv{};
    std::string lastRecvSourceName;
    std::string lastRecvSourceURL;
    std::string lastRecvName;
    bool lastRecvSourceNameNull = false;
    bool lastRecvSourceURLNull = false;
    // Without a scripted capture, a capture returns these at once when the type is not 0.
    int32_t nextCaptureType = 0;
    CNDIBridge::runtime::VideoFrame nextVideo{};
    CNDIBridge::runtime::AudioFrame nextAudio{};
    std::vector<uint32_t> captureTimeouts;
    int freedVideo = 0;
    int freedAudio = 0;
    int freedMetadata = 0;
    int64_t droppedVideo = 0;
    bool performanceTotalAsked = false;
    std::vector<ReceiverRecord> receivers; // in creation order
};

struct StandInSync {
    std::mutex mutex;
    std::condition_variable changed;
};

using StandInStateFn = StandInState* (*)();
using StandInSyncFn = StandInSync* (*)();

} // namespace CNDIBridgeTests
