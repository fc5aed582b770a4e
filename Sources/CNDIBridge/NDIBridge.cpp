/*
 * Loads the NDI runtime with dlopen and wraps its finders, senders and receivers in plain C
 * handles. Loading comes first: it fills the table of function pointers used everywhere else, and
 * no handle can be made without it, so functions that take a handle don't test for it again. Calls
 * take a place in one process-wide gate, which lets shutdown count what is still inside the
 * runtime before closing it. Outgoing pictures and samples go through buffers owned by the sender
 * when they need converting; a captured frame stays with its receiver until it is released.
 * Handles carry no lock of their own.
 */
#include "CNDIBridge/NDIBridge.hpp"

#include "CNDIBridge/NDIRuntime.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace rt = CNDIBridge::runtime;

namespace {

// Filled as a local during loading and assigned to the global in one go, so a library that lacks a
// symbol leaves the global table untouched.
struct EntryPoints {
    rt::InitializeFn initialize = nullptr;
    rt::VersionFn version = nullptr;
    rt::FindCreateFn findCreate = nullptr;
    rt::FindDestroyFn findDestroy = nullptr;
    rt::FindGetCurrentSourcesFn findGetCurrentSources = nullptr;
    rt::FindWaitForSourcesFn findWaitForSources = nullptr;
    rt::SendCreateFn sendCreate = nullptr;
    rt::SendDestroyFn sendDestroy = nullptr;
    rt::SendVideoFn sendVideo = nullptr;
    rt::SendAudioFn sendAudio = nullptr;
    rt::SendGetSourceNameFn sendGetSourceName = nullptr;
    rt::SendGetConnectionsFn sendGetConnections = nullptr;
    rt::RecvCreateFn recvCreate = nullptr;
    rt::RecvDestroyFn recvDestroy = nullptr;
    rt::RecvCaptureFn recvCapture = nullptr;
    rt::RecvFreeVideoFn recvFreeVideo = nullptr;
    rt::RecvFreeAudioFn recvFreeAudio = nullptr;
    rt::RecvFreeMetadataFn recvFreeMetadata = nullptr;
    rt::RecvGetConnectionsFn recvGetConnections = nullptr;
    rt::RecvGetPerformanceFn recvGetPerformance = nullptr;
};

// Written once under the load mutex before `gLibrary` is published, never changed afterwards.
EntryPoints gRuntime;
// Doubles as the loaded flag. Once stored, the library is not closed again, so the pointers in the
// table stay valid for the rest of the process.
std::atomic<void*> gLibrary{nullptr};
std::mutex gLoadMutex;

// The acquire pairs with the release store at the end of qrvn_ndi_load: a thread that sees the
// handle also sees the filled table, without taking the load mutex.
bool isLoaded()
{
    return gLibrary.load(std::memory_order_acquire) != nullptr;
}

// dlsym gives a bare address, so nothing checks that Fn matches the real function: a wrong
// signature in NDIRuntime.hpp still compiles and goes wrong only when called. The slot keeps its
// old value when the symbol is missing.
template <typename Fn>
bool bind(void* library, const char* symbol, Fn& slot)
{
    void* address = dlsym(library, symbol);
    if (address == nullptr) {
        return false;
    }
    slot = reinterpret_cast<Fn>(address);
    return true;
}

// `format` must be a literal with exactly one %s. Text from outside, such as dlerror's, goes in as
// the argument, so a percent sign in it is printed and not interpreted. snprintf cuts long text to
// fit and still terminates it.
void writeError(char* error, size_t capacity, const char* format, const char* text)
{
    if (error != nullptr && capacity > 0) {
        std::snprintf(error, capacity, format, text);
    }
}

// Also keeps the size arithmetic in range: the largest row is 8192 * 4 = 32768 bytes and the
// largest picture 268435456 bytes.
constexpr int32_t kMaxPictureSide = 8192;
constexpr int32_t kMaxRateTerm = 120000;
constexpr double kMaxFrameRate = 120.0;
constexpr int32_t kMaxSampleRate = 384000;

// ceil(2^32 / a): for n below 2^16, (n * m) >> 32 equals n / a exactly, without a division
// per byte (three per pixel made a straight-alpha 1080p picture needlessly slow).
struct Reciprocals {
    // Entry 0 stays 0, as the loop starts at 1 to avoid dividing by zero. Entry 3 is (4294967296 +
    // 2) / 3 = 1431655766, and 10 times that, shifted right by 32, gives 3.
    uint64_t of[256] = {};
    constexpr Reciprocals()
    {
        for (uint64_t a = 1; a < 256; ++a) {
            of[a] = ((uint64_t(1) << 32) + a - 1) / a;
        }
    }
};
constexpr Reciprocals kReciprocals;
constexpr int32_t kMaxChannels = 64;
// Ten times the amplitude is 20 dB: a sample of 0.5 is sent as 5.0. Received audio is handed out
// unscaled.
constexpr float kSendLevelScale = 10.0f;

// Every call into the runtime passes this gate, so that quitting can wait for the last one to
// return and refuse any later: a call still inside the runtime while exit runs its destructors is
// undefined behaviour. A received frame holds a place in it until it is given back, since its
// memory is the runtime's.
class Gate {
public:
    // Any thread: false once shut.
    bool enter()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tests only shut_, not stopping_: while shutDown waits, owners must still get in to
        // destroy their senders and receivers.
        if (shut_) {
            return false;
        }
        ++inside_;
        return true;
    }
    // Gives back one place taken by enter, enterMaking or hold; each of those needs exactly one
    // leave, or shutDown's count would be off.
    void leave()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --inside_;
        changed_.notify_all();
    }
    // A place for a received frame; the caller is inside already.
    void hold()
    {
        // No test of shut_ here: the gate may have shut while the capture was running, and the
        // frame it brought back must be counted all the same.
        std::lock_guard<std::mutex> lock(mutex_);
        ++inside_;
    }
    // False once quitting began: no new finder, sender or receiver.
    bool enterMaking()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (shut_ || stopping_) {
            return false;
        }
        ++inside_;
        return true;
    }
    // Called while the maker still has its own place, so shutDown can't find both counts at zero
    // between the making of a handle and its being counted.
    void handleMade()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++handles_;
    }
    // Due once for each handleMade, even when a shut gate kept the handle from being destroyed in
    // the runtime.
    void handleGone()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        --handles_;
        changed_.notify_all();
    }
    bool isStopping()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }
    // Works in two stages: stopping_ turns away new handles at once while other calls still pass,
    // then shut_ turns away everything, whether the wait succeeded or ran out.
    bool shutDown(uint32_t timeoutMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        // Waiting releases the mutex, so other threads can leave and drop their counts. With
        // nothing open the condition already holds and there is no wait.
        changed_.wait_until(lock, deadline, [this] { return handles_ == 0 && inside_ == 0; });
        shut_ = true;
        // A sender or receiver left undestroyed uses up the whole time-out but doesn't make the
        // result false; only a running call or a held frame does.
        return inside_ == 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0;  // calls in the runtime and frames held
    int handles_ = 0; // senders and receivers not yet destroyed
    bool stopping_ = false;
    bool shut_ = false;
};

// Never destroyed: a thread may still pass it while exit runs.
Gate& gate()
{
    static Gate* const instance = new Gate;
    return *instance;
}

// One call's place in the gate.
class Pass {
public:
    // `making` picks the stricter entry, for loading and for creating handles; it is refused as
    // soon as stopping begins.
    explicit Pass(bool making = false) : open_(making ? gate().enterMaking() : gate().enter()) {}
    ~Pass()
    {
        // A refused pass took no place, so it must not give one back.
        if (open_) {
            gate().leave();
        }
    }
    // A copy would leave the gate twice for one entry.
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    explicit operator bool() const { return open_; }

private:
    bool open_;
};

// A finder's wait is asked for in slices, so that quitting cuts it short.
constexpr uint32_t kFindWaitSliceMs = 250;

} // namespace

// `sources` points at the runtime's own array, not a copy; each search replaces both fields
// together, so `count` always bounds the array beside it.
struct qrvn_ndi_finder {
    rt::Instance instance;
    const rt::Source* sources;
    uint32_t count;
};

// The two buffers grow to the largest frame seen and are freed with the sender. Video and audio
// use separate ones, but two threads sending video on one sender would write over each other's
// pixels.
struct qrvn_ndi_sender {
    rt::Instance instance;
    uint8_t* conversion;
    size_t conversionCapacity; // bytes
    float* audio;
    size_t audioCapacity;      // floats
};

// `heldType` says which of the three records currently refers to runtime memory that has to be
// given back, and with it whether this receiver holds a place in the gate.
struct qrvn_ndi_receiver {
    rt::Instance instance;
    rt::VideoFrame video;
    rt::AudioFrame audio;
    rt::MetadataFrame metadata;
    int32_t heldType;
};

extern "C" {

bool qrvn_ndi_load(const char* path, char* error, size_t errorCapacity)
{
    std::lock_guard<std::mutex> lock(gLoadMutex);
    // Comes before the gate, so an already loaded runtime is reported as loaded even after
    // shutdown.
    if (isLoaded()) {
        return true;
    }
    const Pass pass(true);
    if (!pass) {
        writeError(error, errorCapacity, "%s", "NDI has been shut down for this run of the program.");
        return false;
    }
    // A name without a leading slash would make the loader search LD_LIBRARY_PATH and the
    // working folder; the runtime is only ever taken from a folder we chose.
    if (path == nullptr || path[0] != '/') {
        writeError(error, errorCapacity, "%s", "The NDI runtime path must be an absolute path.");
        return false;
    }
    // RTLD_NOW makes unresolved dependencies fail here with a reason instead of at some later
    // call; RTLD_LOCAL keeps the library's symbols from being used to resolve those of others.
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        writeError(error, errorCapacity, "%s", reason != nullptr ? reason : "The NDI runtime could not be opened.");
        return false;
    }

    EntryPoints bound;
    const char* missing = nullptr;
    // After the first failure the remaining lookups are skipped, so the message names the first
    // missing symbol. A single gap rejects the library, which is why callers needn't test pointers
    // one by one.
    auto need = [&](const char* symbol, auto& slot) {
        if (missing == nullptr && !bind(library, symbol, slot)) {
            missing = symbol;
        }
    };
    need("NDIlib_initialize", bound.initialize);
    need("NDIlib_version", bound.version);
    need("NDIlib_find_create_v2", bound.findCreate);
    need("NDIlib_find_destroy", bound.findDestroy);
    need("NDIlib_find_get_current_sources", bound.findGetCurrentSources);
    need("NDIlib_find_wait_for_sources", bound.findWaitForSources);
    need("NDIlib_send_create", bound.sendCreate);
    need("NDIlib_send_destroy", bound.sendDestroy);
    need("NDIlib_send_send_video_v2", bound.sendVideo);
    need("NDIlib_send_send_audio_v2", bound.sendAudio);
    need("NDIlib_send_get_source_name", bound.sendGetSourceName);
    need("NDIlib_send_get_no_connections", bound.sendGetConnections);
    need("NDIlib_recv_create_v3", bound.recvCreate);
    need("NDIlib_recv_destroy", bound.recvDestroy);
    need("NDIlib_recv_capture_v2", bound.recvCapture);
    need("NDIlib_recv_free_video_v2", bound.recvFreeVideo);
    need("NDIlib_recv_free_audio_v2", bound.recvFreeAudio);
    need("NDIlib_recv_free_metadata", bound.recvFreeMetadata);
    need("NDIlib_recv_get_no_connections", bound.recvGetConnections);
    need("NDIlib_recv_get_performance", bound.recvGetPerformance);
    if (missing != nullptr) {
        writeError(error, errorCapacity, "The NDI runtime is missing %s.", missing);
        dlclose(library);
        return false;
    }
    if (!bound.initialize()) {
        writeError(error, errorCapacity, "%s", "NDI could not initialize on this computer.");
        dlclose(library);
        return false;
    }
    gRuntime = bound;
    // Must follow the table assignment: the store is what tells other threads that gRuntime may be
    // read.
    gLibrary.store(library, std::memory_order_release);
    return true;
}

const char* qrvn_ndi_version(void)
{
    const Pass pass;
    return pass && isLoaded() ? gRuntime.version() : nullptr;
}

// The finder is not counted as a handle in the gate, unlike senders and receivers, so shutDown
// doesn't wait for it to be destroyed.
qrvn_ndi_finder* qrvn_ndi_find_create(void)
{
    const Pass pass(true);
    if (!pass || !isLoaded()) {
        return nullptr;
    }
    // Zeroed memory gives a count of 0, so asking for a name before the first search returns null.
    auto* finder = static_cast<qrvn_ndi_finder*>(std::calloc(1, sizeof(qrvn_ndi_finder)));
    if (finder == nullptr) {
        return nullptr;
    }
    const rt::FindCreate settings{true, nullptr, nullptr};
    finder->instance = gRuntime.findCreate(&settings);
    if (finder->instance == nullptr) {
        std::free(finder);
        return nullptr;
    }
    return finder;
}

// Once the gate is shut the finder is left as it is, memory included, since the runtime may no
// longer be called.
void qrvn_ndi_find_destroy(qrvn_ndi_finder* finder)
{
    const Pass pass;
    if (finder == nullptr || !pass) {
        return;
    }
    gRuntime.findDestroy(finder->instance);
    std::free(finder);
}

// Waits until the runtime reports a change, the time runs out or quitting begins, then takes the
// current list in each case. A time-out of 0 skips the wait.
uint32_t qrvn_ndi_find_sources(qrvn_ndi_finder* finder, uint32_t timeoutMs)
{
    const Pass pass;
    if (finder == nullptr || !pass) {
        return 0;
    }
    for (uint32_t left = timeoutMs; left > 0 && !gate().isStopping();) {
        // With 600 ms the slices are 250, 250 and 100; taking the smaller value keeps the unsigned
        // `left` from wrapping below zero.
        const uint32_t slice = std::min(left, kFindWaitSliceMs);
        if (gRuntime.findWaitForSources(finder->instance, slice)) {
            break;
        }
        left -= slice;
    }
    uint32_t count = 0;
    const rt::Source* sources = gRuntime.findGetCurrentSources(finder->instance, &count);
    finder->sources = sources;
    // No array means no sources, whatever count the runtime left behind.
    finder->count = sources != nullptr ? count : 0;
    return finder->count;
}

// The index refers to the latest qrvn_ndi_find_sources call. The string belongs to the runtime, so
// copy it before searching again or destroying the finder.
const char* qrvn_ndi_find_name(qrvn_ndi_finder* finder, uint32_t index)
{
    const Pass pass;
    if (finder == nullptr || !pass || index >= finder->count) {
        return nullptr;
    }
    return finder->sources[index].name;
}

const char* qrvn_ndi_find_url(qrvn_ndi_finder* finder, uint32_t index)
{
    const Pass pass;
    if (finder == nullptr || !pass || index >= finder->count) {
        return nullptr;
    }
    return finder->sources[index].url;
}

qrvn_ndi_sender* qrvn_ndi_send_create(const char* name)
{
    const Pass pass(true);
    if (name == nullptr || !pass || !isLoaded() || name[0] == '\0') {
        return nullptr;
    }
    // Zeroed so that both buffers start as null with capacity 0: the first realloc then acts as
    // malloc, and freeing an unused buffer does nothing.
    auto* sender = static_cast<qrvn_ndi_sender*>(std::calloc(1, sizeof(qrvn_ndi_sender)));
    if (sender == nullptr) {
        return nullptr;
    }
    // Unclocked: frames leave as they are handed in; the feed's own timer paces them.
    const rt::SendCreate settings{name, nullptr, false, false};
    sender->instance = gRuntime.sendCreate(&settings);
    if (sender->instance == nullptr) {
        std::free(sender);
        return nullptr;
    }
    // `pass` is still open here, which keeps shutDown waiting until the sender is counted.
    gate().handleMade();
    return sender;
}

void qrvn_ndi_send_destroy(qrvn_ndi_sender* sender)
{
    if (sender == nullptr) {
        return;
    }
    {
        // With the gate shut, the instance and its buffers stay allocated; a call that outlived
        // the time-out could still be reading them.
        const Pass pass;
        if (pass) {
            gRuntime.sendDestroy(sender->instance);
            std::free(sender->conversion);
            std::free(sender->audio);
            std::free(sender);
        }
    }
    // Outside the block, so the place in the gate is given back first, and reached on both paths,
    // so the handle count drops even when the runtime call was refused.
    gate().handleGone();
}

const char* qrvn_ndi_send_name(qrvn_ndi_sender* sender)
{
    const Pass pass;
    if (sender == nullptr || !pass) {
        return nullptr;
    }
    const rt::Source* source = gRuntime.sendGetSourceName(sender->instance);
    return source != nullptr ? source->name : nullptr;
}

const char* qrvn_ndi_send_url(qrvn_ndi_sender* sender)
{
    const Pass pass;
    if (sender == nullptr || !pass) {
        return nullptr;
    }
    const rt::Source* source = gRuntime.sendGetSourceName(sender->instance);
    return source != nullptr ? source->url : nullptr;
}

int32_t qrvn_ndi_send_connections(qrvn_ndi_sender* sender)
{
    const Pass pass;
    // The 0 is the time to wait for a connection, so this returns the present count at once.
    return sender != nullptr && pass ? gRuntime.sendGetConnections(sender->instance, 0) : 0;
}

// Checks everything before entering the gate, then sends either the caller's pixels directly or,
// for premultiplied input, a converted copy. True means the frame was handed to the runtime, not
// that anyone received it.
bool qrvn_ndi_send_video(qrvn_ndi_sender* sender, const uint8_t* pixels, int32_t width, int32_t height,
                         int32_t stride, int32_t rateNumerator, int32_t rateDenominator, int32_t alphaMode)
{
    if (width % 2 != 0 || sender == nullptr || pixels == nullptr) {
        return false;
    }
    if (width < 1 || width > kMaxPictureSide || height < 1 || height > kMaxPictureSide) {
        return false;
    }
    // Padding at the end of rows is allowed. The width was bounded above, so the product can't
    // overflow, and the size_t casts further down rely on the stride being positive.
    if (stride < width * 4) {
        return false;
    }
    if (rateNumerator < 1 || rateNumerator > kMaxRateTerm || rateDenominator < 1 || rateDenominator > kMaxRateTerm) {
        return false;
    }
    const double rate = double(rateNumerator) / double(rateDenominator);
    // The terms are bounded separately from their quotient: 30000/1001 passes as about 29.97,
    // while 120000/1 fails. The unsigned cast turns a negative alphaMode into a large number, so
    // one comparison covers both ends.
    if (rate > kMaxFrameRate || uint32_t(alphaMode) > 2 || rate < 1.0) {
        return false;
    }
    const Pass pass;
    if (!pass) {
        return false;
    }

    rt::VideoFrame frame{};
    frame.width = width;
    frame.height = height;
    frame.rateNumerator = rateNumerator;
    frame.rateDenominator = rateDenominator;
    frame.pictureAspectRatio = float(width) / float(height);
    frame.frameFormat = rt::kFrameFormatProgressive;
    frame.timecode = rt::kTimecodeSynthesize;
    frame.metadata = nullptr;
    frame.timestamp = 0;

    if (alphaMode == 1) {
        const size_t rowBytes = size_t(width) * 4;
        const size_t needed = rowBytes * size_t(height);
        if (sender->conversionCapacity < needed) {
            // Kept in a separate pointer because a failed realloc leaves the old buffer valid, and
            // the sender still owns it.
            auto* grown = static_cast<uint8_t*>(std::realloc(sender->conversion, needed));
            if (grown == nullptr) {
                return false;
            }
            sender->conversion = grown;
            sender->conversionCapacity = needed;
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* in = pixels + size_t(y) * size_t(stride);
            uint8_t* out = sender->conversion + size_t(y) * rowBytes;
            for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
                const uint32_t b = in[0], g = in[1], r = in[2], a = in[3];
                if (a == 255) { // opaque pixels stay as they are
                    out[0] = uint8_t(b);
                    out[1] = uint8_t(g);
                    out[2] = uint8_t(r);
                    out[3] = 255;
                    continue;
                }
                const uint64_t reciprocal = kReciprocals.of[a]; // 0 for a == 0 gives 0
                const auto straight = [&](uint32_t c) {
                    // Computes c * 255 / a, rounded by adding a / 2. For c = 64 and a = 128:
                    // (16320 + 64) / 128 = 128. The numerator is at most 65025 + 127 = 65152,
                    // within the table's exact range. A colour above its alpha would exceed 255,
                    // such as 200 over 100 giving 510, and is capped.
                    return uint8_t(std::min<uint64_t>(255, (uint64_t(c * 255u + a / 2) * reciprocal) >> 32));
                };
                out[0] = straight(b);
                out[1] = straight(g);
                out[2] = straight(r);
                out[3] = uint8_t(a);
            }
        }
        frame.fourCC = rt::kFourCC_BGRA;
        frame.data = sender->conversion;
        // Converted rows are packed without padding, so the caller's stride no longer applies.
        frame.lineStride = width * 4;
    } else {
        frame.fourCC = alphaMode == 0 ? rt::kFourCC_BGRX : rt::kFourCC_BGRA;
        frame.data = const_cast<uint8_t*>(pixels); // the runtime only reads a frame it is sent
        frame.lineStride = stride;
    }
    gRuntime.sendVideo(sender->instance, &frame);
    return true;
}

// Expects planar samples, one whole channel after another. Bad arguments, a shut gate or lack of
// memory drop the block without telling the caller.
void qrvn_ndi_send_audio(qrvn_ndi_sender* sender, const float* samples, int32_t sampleRate, int32_t channels,
                         int32_t samplesPerChannel, int64_t timecode)
{
    // Limits a block to one second. With the bounds below, that is at most 384000 * 64 = 24576000
    // floats.
    if (samplesPerChannel > sampleRate || samplesPerChannel < 1 || sender == nullptr || samples == nullptr) {
        return;
    }
    if (sampleRate < 1 || sampleRate > kMaxSampleRate || channels < 1 || channels > kMaxChannels) {
        return;
    }
    const Pass pass;
    if (!pass) {
        return;
    }
    const size_t count = size_t(samplesPerChannel) * size_t(channels);
    if (sender->audioCapacity < count) {
        auto* grown = static_cast<float*>(std::realloc(sender->audio, count * sizeof(float)));
        if (grown == nullptr) {
            return;
        }
        sender->audio = grown;
        sender->audioCapacity = count;
    }
    // Scales into the sender's buffer because the caller's samples are const.
    for (size_t i = 0; i < count; ++i) {
        sender->audio[i] = samples[i] * kSendLevelScale;
    }
    rt::AudioFrame frame{};
    frame.sampleRate = sampleRate;
    frame.channels = channels;
    frame.samplesPerChannel = samplesPerChannel;
    frame.timecode = timecode;
    frame.data = sender->audio;
    // In bytes, not samples: 1024 samples per channel give 4096.
    frame.channelStride = samplesPerChannel * int32_t(sizeof(float));
    frame.metadata = nullptr;
    frame.timestamp = 0;
    gRuntime.sendAudio(sender->instance, &frame);
}

qrvn_ndi_receiver* qrvn_ndi_recv_create(const char* sourceName, const char* sourceURL, const char* receiverName)
{
    const Pass pass(true);
    if (!pass || !isLoaded()) {
        return nullptr;
    }
    // Zeroing also sets heldType to kFrameTypeNone, which is 0, so the first release finds nothing
    // to free.
    auto* receiver = static_cast<qrvn_ndi_receiver*>(std::calloc(1, sizeof(qrvn_ndi_receiver)));
    if (receiver == nullptr) {
        return nullptr;
    }
    rt::RecvCreate settings{};
    settings.source.name = sourceName;
    settings.source.url = sourceURL;
    // Asks for the two pixel layouts that qrvn_ndi_recv_capture accepts; changing it means
    // changing the check there too.
    settings.colorFormat = rt::kColorFormatBGRX_BGRA;
    settings.bandwidth = rt::kBandwidthHighest;
    settings.allowVideoFields = false;
    settings.receiverName = receiverName;
    receiver->instance = gRuntime.recvCreate(&settings);
    if (receiver->instance == nullptr) {
        std::free(receiver);
        return nullptr;
    }
    gate().handleMade();
    return receiver;
}

void qrvn_ndi_recv_release(qrvn_ndi_receiver* receiver)
{
    // The frame's own place in the gate lets it be given back even once the gate is shut.
    if (receiver == nullptr || receiver->heldType == rt::kFrameTypeNone) {
        return;
    }
    switch (receiver->heldType) {
    case rt::kFrameTypeVideo:
        gRuntime.recvFreeVideo(receiver->instance, &receiver->video);
        break;
    case rt::kFrameTypeAudio:
        gRuntime.recvFreeAudio(receiver->instance, &receiver->audio);
        break;
    case rt::kFrameTypeMetadata:
        gRuntime.recvFreeMetadata(receiver->instance, &receiver->metadata);
        break;
    default:
        break;
    }
    // Clearing the type makes a second release harmless: the frame isn't freed twice and its place
    // isn't given back twice.
    receiver->heldType = rt::kFrameTypeNone;
    gate().leave();
}

void qrvn_ndi_recv_destroy(qrvn_ndi_receiver* receiver)
{
    if (receiver == nullptr) {
        return;
    }
    // Comes first because the frame must be given back to an instance that still exists, and
    // because its place in the gate would otherwise keep shutDown waiting.
    qrvn_ndi_recv_release(receiver);
    {
        const Pass pass;
        if (pass) {
            gRuntime.recvDestroy(receiver->instance);
            std::free(receiver);
        }
    }
    gate().handleGone();
}

// The pointers handed out refer to runtime memory and last until the next capture, release or
// destroy on this receiver, so the caller must finish with one frame before asking for another.
int32_t qrvn_ndi_recv_capture(qrvn_ndi_receiver* receiver, qrvn_ndi_video_frame* video, qrvn_ndi_audio_frame* audio,
                              uint32_t timeoutMs)
{
    if (receiver == nullptr) {
        return rt::kFrameTypeError;
    }
    qrvn_ndi_recv_release(receiver);
    // Cleared after the release, so a capture that brings nothing can't leave the caller with
    // pointers into the frame just given back.
    if (video != nullptr) {
        std::memset(video, 0, sizeof(*video));
    }
    if (audio != nullptr) {
        std::memset(audio, 0, sizeof(*audio));
    }
    const Pass pass;
    if (!pass) {
        // Waits out the time-out as a capture that found nothing, so no loop spins on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return rt::kFrameTypeError;
    }
    const int32_t type =
        gRuntime.recvCapture(receiver->instance, &receiver->video, &receiver->audio, &receiver->metadata, timeoutMs);
    // Other results, such as a time-out or a status change, carry no memory to free and so take no
    // place in the gate.
    const bool holds = type == rt::kFrameTypeVideo || type == rt::kFrameTypeAudio || type == rt::kFrameTypeMetadata;
    receiver->heldType = holds ? type : rt::kFrameTypeNone;
    if (holds) {
        gate().hold();
    }
    if (type == rt::kFrameTypeVideo) {
        const rt::VideoFrame& frame = receiver->video;
        // The frame is already marked as held, so an unsupported one is still given back by the
        // next release; the caller's record stays zeroed.
        if (frame.fourCC != rt::kFourCC_BGRX && frame.fourCC != rt::kFourCC_BGRA) {
            return QRVN_NDI_FRAME_UNSUPPORTED_VIDEO;
        }
        if (video != nullptr) {
            video->data = frame.data;
            video->width = frame.width;
            video->height = frame.height;
            // A stride of 0 is taken as packed rows: a width of 1920 gives 7680 bytes.
            video->stride = frame.lineStride != 0 ? frame.lineStride : frame.width * 4;
            video->rateNumerator = frame.rateNumerator;
            video->rateDenominator = frame.rateDenominator;
            video->hasAlpha = frame.fourCC == rt::kFourCC_BGRA;
            video->timecode = frame.timecode;
        }
    } else if (type == rt::kFrameTypeAudio && audio != nullptr) {
        const rt::AudioFrame& frame = receiver->audio;
        audio->data = frame.data;
        audio->sampleRate = frame.sampleRate;
        audio->channels = frame.channels;
        audio->samplesPerChannel = frame.samplesPerChannel;
        audio->channelStride = frame.channelStride;
        audio->timecode = frame.timecode;
    }
    return type;
}

int32_t qrvn_ndi_recv_connections(qrvn_ndi_receiver* receiver)
{
    const Pass pass;
    return receiver != nullptr && pass ? gRuntime.recvGetConnections(receiver->instance) : 0;
}

// The total counts aren't wanted, so null is passed for them and only the dropped ones are filled
// in. The zeroed record makes the answer 0 if the runtime writes nothing.
int64_t qrvn_ndi_recv_dropped_video(qrvn_ndi_receiver* receiver)
{
    const Pass pass;
    if (receiver == nullptr || !pass) {
        return 0;
    }
    rt::Performance dropped{};
    gRuntime.recvGetPerformance(receiver->instance, nullptr, &dropped);
    return dropped.videoFrames;
}

bool qrvn_ndi_shutdown(uint32_t timeoutMs)
{
    return gate().shutDown(timeoutMs);
}

// Copies 4-byte pixels row by row, either multiplying colour by alpha or, without `premultiply`,
// keeping the colours and forcing alpha to 255. It doesn't touch the runtime and needs no gate.
void qrvn_ndi_copy_premultiplied(uint8_t* destination, int32_t destinationStride, const uint8_t* source,
                                 int32_t sourceStride, int32_t width, int32_t height, bool premultiply)
{
    // A width below 1 would turn into a huge unsigned row length.
    if (destination == nullptr || source == nullptr || width < 1 || height < 1) {
        return;
    }
    const size_t rowBytes = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y) {
        // The signed offset lets a negative stride walk a picture from its last row upwards.
        const uint8_t* in = source + ptrdiff_t(y) * sourceStride;
        uint8_t* out = destination + ptrdiff_t(y) * destinationStride;
        if (!premultiply) {
            std::memcpy(out, in, rowBytes);
            for (size_t i = 3; i < rowBytes; i += 4) {
                out[i] = 255;
            }
            continue;
        }
        for (int32_t x = 0; x < width; ++x, in += 4, out += 4) {
            const uint32_t a = in[3];
            for (int c = 0; c < 3; ++c) {
                // Divides by 255 with rounding, using a multiply and a shift. For a = 128 and a
                // colour of 200: 25600 + 127 = 25727, which gives 100. The largest product, 65152
                // * 32897 = 2143305344, fits in 32 bits.
                out[c] = uint8_t(((a * in[c] + 127u) * 32897u) >> 23);
            }
            out[3] = uint8_t(a);
        }
    }
}

} // extern "C"
