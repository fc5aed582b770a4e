/*
 * Plays the part of the NDI library for tests by exporting C functions under its entry-point names
 * and answering them from one shared state that the tests script and read. An entry point that
 * touches that state first builds a Change, which holds the state's mutex to the end of the call
 * and then wakes waiting tests. The handles given to callers carry an index into the state's
 * sender or receiver records, so a record stays readable after its handle is destroyed. Frames
 * sent on a sender are recorded and also queued for live receivers whose source name equals the
 * sender's published name, and a capture takes from that queue first. Two environment variables
 * switch on separate logs, one that follows a program through its exit and one, in soak builds,
 * that writes a line per video frame.
 */
#include "StandInRuntime.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt = CNDIBridge::runtime;
using CNDIBridgeTests::ReceiverRecord;
using CNDIBridgeTests::ScriptedCapture;
using CNDIBridgeTests::SenderRecord;
using CNDIBridgeTests::StandInState;
using CNDIBridgeTests::StandInSync;

namespace {

// Built on first use and shared by the entry points and the tests. The reference comes without a
// lock, so whoever uses it must already hold the mutex from stateSync().
StandInState& state()
{
    static StandInState instance;
    return instance;
}

// The mutex in here is not recursive: an entry point may build just one Change, and a helper
// called under it, such as loopBack, must not build another or the thread deadlocks.
StandInSync& stateSync()
{
    static StandInSync instance;
    return instance;
}

// Holds the state's mutex and tells waiting tests about the change when it lets go.
class Change {
public:
    Change() : lock_(stateSync().mutex) {}
    ~Change()
    {
        // Unlocking before the notice lets a woken test take the mutex at once instead of waking
        // only to block on it. This needs the lock to be owned here, which holds even after a wait
        // through lock(), since a condition wait takes the mutex again before it returns.
        lock_.unlock();
        stateSync().changed.notify_all();
    }
    // For condition waits inside an entry point: the wait gives the mutex up, so tests can change
    // the state meanwhile. References to the state itself survive that, but pointers into its
    // vectors may not.
    std::unique_lock<std::mutex>& lock() { return lock_; }

private:
    std::unique_lock<std::mutex> lock_;
};

// What a sender handle points to. `source` holds raw pointers into `name` and `url`, so the object
// must stay where it was allocated: a copy's `source` would still point into the first object's
// strings.
struct Sender {
    std::string name;
    std::string url;
    rt::Source source;
    // A position rather than a pointer, because `senders` moves its records when it grows.
    size_t index;
};

struct Receiver {
    size_t index;
    // Owns the pixels or samples that the caller's frame points to, so they last until this
    // receiver's next scripted capture or its destruction. The free calls do not release them.
    ScriptedCapture held; // the memory of the frame handed out last
};

// Finds the record by the handle's index and gives null when the index is past the end, as when a
// test has emptied `senders` while a handle lives on. The handle itself must not be null. The
// result is good only while the mutex stays held, since a new sender can move the records.
SenderRecord* senderRecord(void* instance)
{
    const size_t index = static_cast<Sender*>(instance)->index;
    return index < state().senders.size() ? &state().senders[index] : nullptr;
}

// Works as senderRecord does, with the same limits. After any wait that releases the mutex the
// record has to be looked up again.
ReceiverRecord* receiverRecord(void* instance)
{
    const size_t index = static_cast<Receiver*>(instance)->index;
    return index < state().receivers.size() ? &state().receivers[index] : nullptr;
}

// What a receiver connected to `sender` captures next, in loopback.
template <typename Make>
void loopBack(const SenderRecord& sender, Make make)
{
    for (ReceiverRecord& receiver : state().receivers) {
        if (receiver.destroyCount == 0 && receiver.sourceName == sender.publishedName)
            receiver.captures.push_back(make());
    }
}

// A program started with $QRVN_NDI_STANDIN_QUIT_LOG is watched through its quit: its first video
// send is held (the log gets "held") until exit has begun ("exit") or the file "<log>.release"
// appears; a runtime call after exit has begun is written as "after exit: <entry point>", and a
// sender's destroy as "destroyed". Lines go out with write(2), which exit cannot take away.
class QuitWatch {
public:
    static QuitWatch& shared()
    {
        static QuitWatch* watch = new QuitWatch; // never destroyed: exit may still be calling in
        return *watch;
    }

    bool isOn() const { return log_ >= 0; }

    void entered(const char* entryPoint)
    {
        // exitBegins writes "exit" before it sets this flag, so an "after exit" line cannot come
        // ahead of the "exit" line in the log.
        if (exiting_.load()) {
            line(std::string("after exit: ") + entryPoint);
        }
    }

    void line(const std::string& text)
    {
        if (log_ >= 0) {
            // Text and newline go out in a single write on a descriptor opened for appending, so
            // lines from different threads are not pieced together.
            const std::string whole = text + "\n";
            [[maybe_unused]] const auto written = ::write(log_, whole.data(), whole.size());
        }
    }

    // The first video send waits here.
    void holdFirstSend()
    {
        // The exchange lets just one caller through to the wait; later sends, even ones that
        // arrive during the hold, pass straight on. With no log open the first test ends the call
        // and `held_` stays false, so exitBegins does not wait either.
        if (log_ < 0 || held_.exchange(true)) {
            return;
        }
        line("held");
        std::unique_lock lock(mutex_);
        // Caps the hold at a minute, so a program that neither exits nor gets its release file
        // still goes on.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!exiting_.load() && std::chrono::steady_clock::now() < limit) {
            struct stat ignored {};
            if (::stat(release_.c_str(), &ignored) == 0) {
                break;
            }
            // Exit wakes this wait through `changed_`, but a file's appearance notifies nobody, so
            // the loop looks for it again about every 10 ms.
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
        line("released");
        // Set under `mutex_`, which exitBegins holds when it tests the value, so the notice cannot
        // slip in between its test and its wait.
        returned_ = true;
        changed_.notify_all();
    }

private:
    QuitWatch()
    {
        const char* path = std::getenv("QRVN_NDI_STANDIN_QUIT_LOG");
        if (path == nullptr || path[0] == '\0') {
            return;
        }
        // If the open fails, `log_` is -1, the same as with no variable set: nothing is logged and
        // no send is held.
        log_ = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        release_ = std::string(path) + ".release";
        // Registered once the program runs, so it runs first of exit's work.
        std::atexit([] { shared().exitBegins(); });
    }

    // Lets a held send go and gives the thread that sent it a moment to call again, as it would
    // while exit runs the destructors.
    void exitBegins()
    {
        line("exit");
        std::unique_lock lock(mutex_);
        exiting_ = true;
        changed_.notify_all();
        // True once a first send has come, even if it was released long ago; then `returned_` is
        // already set and only the half-second pause remains. Both waits are bounded, so exit is
        // delayed by about 5.5 seconds at the most. They also release `mutex_`, which the held
        // send needs in order to wake and finish.
        if (held_.load()) {
            changed_.wait_for(lock, std::chrono::seconds(5), [this] { return returned_; });
            changed_.wait_for(lock, std::chrono::milliseconds(500));
        }
    }

    int log_ = -1;
    std::string release_;
    std::atomic<bool> exiting_{false};
    std::atomic<bool> held_{false};
    bool returned_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
};

// Every entry point says who it is first, before it touches anything exit may have taken.
#define STANDIN_ENTRY() QuitWatch::shared().entered(__func__)

// Loaded with the program's runtime, before any call.
__attribute__((constructor)) void startQuitWatch()
{
    // Building the watch at load time opens the log and registers the exit handler even if the
    // program never calls an entry point.
    QuitWatch::shared();
}

} // namespace

extern "C" {

// C linkage keeps the name unmangled, so dlsym finds it as "standin_state". The pointer is handed
// out without locking; the caller takes the mutex from standin_sync before using it.
__attribute__((visibility("default"))) StandInState* standin_state()
{
    return &state();
}

__attribute__((visibility("default"))) StandInSync* standin_sync()
{
    return &stateSync();
}

__attribute__((visibility("default"))) bool NDIlib_initialize()
{
    STANDIN_ENTRY();
#ifdef STANDIN_INIT_FAILS
    // A build with STANDIN_INIT_FAILS lets tests see how the caller copes with a runtime that
    // refuses to start.
    return false;
#else
    return true;
#endif
}

__attribute__((visibility("default"))) const char* NDIlib_version()
{
    STANDIN_ENTRY();
    return "NDI stand-in 6.0.0";
}

__attribute__((visibility("default"))) void* NDIlib_find_create_v2(const rt::FindCreate* settings)
{
    STANDIN_ENTRY();
    Change change;
    // The settings are noted before the refusal test, so a test can check what was asked for even
    // when creation fails. The refused call leaves `liveInstances` alone.
    state().lastShowLocalSources = settings->showLocalSources;
    state().lastFindHadGroupsOrIPs = settings->groups != nullptr || settings->extraIPs != nullptr;
    if (state().refuseCreate) {
        return nullptr;
    }
    ++state().liveInstances;
    // The finder has no data of its own; the one byte just gives a distinct non-null handle that
    // NDIlib_find_destroy can free.
    return std::malloc(1);
}

__attribute__((visibility("default"))) void NDIlib_find_destroy(void* finder)
{
    STANDIN_ENTRY();
    Change change;
    // A null finder was never counted, so it must not lower `liveInstances`.
    if (finder != nullptr) {
        --state().liveInstances;
        std::free(finder);
    }
}

__attribute__((visibility("default"))) bool NDIlib_find_wait_for_sources(void*, uint32_t timeout)
{
    STANDIN_ENTRY();
    Change change;
    StandInState& s = state();
    s.waitTimeouts.push_back(timeout);
    // Counts down scripted waits without a change: with `unchangedWaits` at 2, the first two calls
    // return false and the third returns true at once.
    if (s.unchangedWaits <= 0) {
        return true;
    }
    --s.unchangedWaits;
    if (s.waitOutUnchanged) {
        // The predicate is always false, so notices from other calls cannot cut the wait short and
        // it lasts the whole time-out. Waiting on the condition rather than sleeping frees the
        // mutex for tests and other threads.
        stateSync().changed.wait_for(change.lock(), std::chrono::milliseconds(timeout), [] { return false; });
    }
    return false;
}

__attribute__((visibility("default"))) const rt::Source* NDIlib_find_get_current_sources(void*, uint32_t* count)
{
    STANDIN_ENTRY();
    Change change;
    StandInState& s = state();
    // The array is rebuilt on each call and its entries point into `sourceNames` and `sourceURLs`.
    // The returned pointer is therefore good only until the next call or until a test alters those
    // lists.
    s.sourceArray.clear();
    for (size_t i = 0; i < s.sourceNames.size(); ++i) {
        // There may be fewer URLs than names: with three names and one URL, the second and third
        // sources get a null URL.
        const char* url = i < s.sourceURLs.size() ? s.sourceURLs[i].c_str() : nullptr;
        s.sourceArray.push_back(rt::Source{s.sourceNames[i].c_str(), url});
    }
    *count = uint32_t(s.sourceArray.size());
    return s.sourceArray.empty() ? nullptr : s.sourceArray.data();
}

__attribute__((visibility("default"))) void* NDIlib_send_create(const rt::SendCreate* settings)
{
    STANDIN_ENTRY();
    Change change;
    StandInState& s = state();
    s.lastSendName = settings->name != nullptr ? settings->name : "";
    s.lastClockVideo = settings->clockVideo;
    s.lastClockAudio = settings->clockAudio;
    if (s.refuseCreate) {
        return nullptr;
    }
    ++s.liveInstances;
    SenderRecord record;
    record.name = s.lastSendName;
    record.publishedName = "STAND-IN (" + s.lastSendName + ")";
    s.senders.push_back(record);
    // The record was just appended, so its index is the size less one: 0 for the first sender. The
    // handle copies the published name and URL, so later changes to the state do not alter what
    // this sender reports.
    auto* sender = new Sender{record.publishedName, s.publishedURL, {}, s.senders.size() - 1};
    // Filled in only now because it needs the addresses of the strings in their final place on the
    // heap.
    sender->source = rt::Source{sender->name.c_str(), sender->url.c_str()};
    return sender;
}

__attribute__((visibility("default"))) void NDIlib_send_destroy(void* sender)
{
    STANDIN_ENTRY();
    // Written before the state is touched, so the log shows the destroy even if the call gets no
    // further.
    QuitWatch::shared().line("destroyed");
    Change change;
    --state().liveInstances;
    if (SenderRecord* record = senderRecord(sender)) {
        // The record stays in `senders` after the handle is deleted, so a test can still check
        // that it was destroyed once and on which thread.
        ++record->destroyCount;
        record->destroyThread = std::this_thread::get_id();
    }
    delete static_cast<Sender*>(sender);
}

__attribute__((visibility("default"))) const rt::Source* NDIlib_send_get_source_name(void* sender)
{
    STANDIN_ENTRY();
    Change change;
    // The result points into the handle and ends with NDIlib_send_destroy.
    return state().publishNoSource ? nullptr : &static_cast<Sender*>(sender)->source;
}

__attribute__((visibility("default"))) int NDIlib_send_get_no_connections(void* sender, uint32_t timeout)
{
    STANDIN_ENTRY();
    Change change;
    // The time-out is only noted; the call answers at once whatever its length.
    state().connectionTimeouts.push_back(timeout);
    if (SenderRecord* record = senderRecord(sender)) {
        ++record->connectionQueries;
        // A count set on this sender wins over the state's shared one, even when it is 0.
        return record->connections.value_or(state().connections);
    }
    return state().connections;
}

#ifdef STANDIN_SOAK
// The soak's runtime keeps nothing: each video frame is one line of $QRVN_NDI_SOAK_LOG (monotonic
// nanoseconds, frame rate, sender), so that hours of frames cost the sending process no memory.
// A thread of its own writes the lines once a second: a sender that waited on the disk (dirty
// pages throttled while something else writes a lot) would show as a late frame of its own making.
class SoakFrameLog {
public:
    static SoakFrameLog& shared()
    {
        // Never destroyed: its thread runs until the process ends.
        static SoakFrameLog* log = new SoakFrameLog;
        return *log;
    }

    void add(long long nanoseconds, int numerator, int denominator, const std::string& sender)
    {
        if (file_ == nullptr) {
            return;
        }
        // The sending thread only appends to memory here. The lock is shared with write(), which
        // holds it just for a swap, so a slow disk does not hold up a send.
        std::lock_guard lock(mutex_);
        lines_.push_back({nanoseconds, numerator, denominator, sender});
    }

private:
    struct Line {
        long long nanoseconds;
        int numerator;
        int denominator;
        std::string sender;
    };

    SoakFrameLog()
    {
        const char* path = std::getenv("QRVN_NDI_SOAK_LOG");
        file_ = path != nullptr ? std::fopen(path, "a") : nullptr;
        if (file_ != nullptr) {
            // The thread can be detached and keep `this` because the log object is never
            // destroyed.
            std::thread([this] {
                for (;;) {
                    std::this_thread::sleep_for(std::chrono::seconds(1));
                    write();
                }
            }).detach();
            // Writes out what has gathered since the thread's last round, up to about a second of
            // frames that would otherwise be lost at exit.
            std::atexit([] { shared().write(); });
        }
    }

    void write()
    {
        std::vector<Line> taken;
        {
            std::lock_guard lock(mutex_);
            // Swapping takes the whole batch in one short step and leaves an empty list for the
            // senders, so no formatting or disk work happens under `mutex_`.
            taken.swap(lines_);
        }
        // The writer thread and the exit handler can both get here; this second lock keeps their
        // batches from mixing.
        std::lock_guard lock(fileMutex_);
        for (const Line& line : taken) {
            std::fprintf(file_, "%lld %d %d %s\n", line.nanoseconds, line.numerator, line.denominator,
                         line.sender.c_str());
        }
        std::fflush(file_);
    }

    std::FILE* file_ = nullptr;
    std::mutex mutex_;
    std::mutex fileMutex_;
    std::vector<Line> lines_;
};

// Reads the handle's name without the state's mutex, which is fine because the name does not
// change after creation.
void logSoakFrame(const void* sender, const rt::VideoFrame* frame)
{
    if (sender == nullptr) {
        return;
    }
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Joins seconds and nanoseconds into one number: 2 s and 5 ns give 2000000005, so a 30/1 frame
    // is logged as "2000000005 30 1" and the sender's published name.
    SoakFrameLog::shared().add(static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec, frame->rateNumerator,
                               frame->rateDenominator, static_cast<const Sender*>(sender)->name);
}
#endif

__attribute__((visibility("default"))) void NDIlib_send_send_video_v2(void* sender, const rt::VideoFrame* frame)
{
    STANDIN_ENTRY();
    // Comes before the Change, because the hold can last a minute and would otherwise block every
    // test and call that needs the state.
    QuitWatch::shared().holdFirstSend();
#ifdef STANDIN_SOAK
    logSoakFrame(sender, frame);
    // Soak builds stop here, so frames are neither stored nor looped back.
    return;
#endif
    Change change;
    StandInState& s = state();
    if (s.holdVideo) {
        ++s.videoSendsHeld;
        // Change gives notice only at the end of the call, so the raised count has to be announced
        // here for a test that waits for a send to reach the gate.
        stateSync().changed.notify_all();
        // Releases the mutex while it waits. A test must clear `holdVideo` and notify, as
        // StandInAccess::change does, for the send to go on.
        stateSync().changed.wait(change.lock(), [&s] { return !s.holdVideo; });
        --s.videoSendsHeld;
    }
    CNDIBridgeTests::SentVideo sent;
    // Copies the frame's fields, including its data pointer but not the pixels behind it. That
    // pointer may be stale once the send returns; `rows` is what tests can read later.
    sent.record = *frame;
    sent.dataIsCallers = frame->data == s.expectedCallerPixels;
    for (int32_t y = 0; s.recordPixels && y < frame->height; ++y) {
        // Steps by the stride but copies only width * 4 bytes, so padding is dropped: a 2-pixel
        // row with a stride of 12 gives 8 bytes. With `recordPixels` off, `rows` stays empty, and
        // so do the looped-back pixels.
        const uint8_t* row = frame->data + size_t(y) * size_t(frame->lineStride);
        sent.rows.insert(sent.rows.end(), row, row + size_t(frame->width) * 4);
    }
    // Looked up after the gate, since senders created while the mutex was free may have moved the
    // records.
    if (SenderRecord* record = senderRecord(sender)) {
        record->sendThread = std::this_thread::get_id();
        loopBack(*record, [&] {
            ScriptedCapture capture;
            capture.type = rt::kFrameTypeVideo;
            capture.fourCC = frame->fourCC;
            capture.width = frame->width;
            capture.height = frame->height;
            // The rows were packed above, so the sender's own stride no longer fits them.
            capture.stride = frame->width * 4;
            capture.rateNumerator = frame->rateNumerator;
            capture.rateDenominator = frame->rateDenominator;
            capture.pixels = sent.rows;
            capture.timecode = frame->timecode;
            return capture;
        });
        // This copy has to come before the move below, which empties `sent`.
        record->video.push_back(sent);
    }
    s.sentVideo.push_back(std::move(sent));
}

__attribute__((visibility("default"))) void NDIlib_send_send_audio_v2(void* sender, const rt::AudioFrame* frame)
{
    STANDIN_ENTRY();
    Change change;
    CNDIBridgeTests::SentAudio sent;
    sent.record = *frame;
    // Takes channels * samplesPerChannel floats in one run, 960 for 2 channels of 480, so the
    // channels must lie back to back in the caller's memory.
    sent.samples.assign(frame->data, frame->data + size_t(frame->channels) * size_t(frame->samplesPerChannel));
    if (SenderRecord* record = senderRecord(sender)) {
        record->sendThread = std::this_thread::get_id();
        loopBack(*record, [&] {
            ScriptedCapture capture;
            capture.type = rt::kFrameTypeAudio;
            capture.sampleRate = frame->sampleRate;
            capture.channels = frame->channels;
            capture.samplesPerChannel = frame->samplesPerChannel;
            capture.samples = sent.samples;
            capture.timecode = frame->timecode;
            return capture;
        });
        record->audio.push_back(sent);
    }
    state().sentAudio.push_back(std::move(sent));
}

__attribute__((visibility("default"))) void* NDIlib_recv_create_v3(const rt::RecvCreate* settings)
{
    STANDIN_ENTRY();
    Change change;
    StandInState& s = state();
    // Only the pointers to the strings are copied here, and those belong to the caller. The lines
    // below copy the text itself, with separate flags for pointers that were null.
    s.lastRecv = *settings;
    s.lastRecvSourceNameNull = settings->source.name == nullptr;
    s.lastRecvSourceURLNull = settings->source.url == nullptr;
    s.lastRecvSourceName = settings->source.name != nullptr ? settings->source.name : "";
    s.lastRecvSourceURL = settings->source.url != nullptr ? settings->source.url : "";
    s.lastRecvName = settings->receiverName != nullptr ? settings->receiverName : "";
    if (s.refuseCreate) {
        return nullptr;
    }
    ++s.liveInstances;
    ReceiverRecord record;
    record.sourceName = s.lastRecvSourceName;
    record.sourceURL = s.lastRecvSourceURL;
    record.receiverName = s.lastRecvName;
    s.receivers.push_back(record);
    return new Receiver{s.receivers.size() - 1, {}};
}

__attribute__((visibility("default"))) void NDIlib_recv_destroy(void* receiver)
{
    STANDIN_ENTRY();
    Change change;
    // A null receiver changes neither the count nor a record.
    if (receiver == nullptr) {
        return;
    }
    --state().liveInstances;
    if (ReceiverRecord* record = receiverRecord(receiver)) {
        ++record->destroyCount;
        record->destroyThread = std::this_thread::get_id();
    }
    delete static_cast<Receiver*>(receiver);
}

__attribute__((visibility("default"))) int32_t NDIlib_recv_capture_v2(void* instance, rt::VideoFrame* video,
                                                                      rt::AudioFrame* audio,
                                                                      rt::MetadataFrame*, uint32_t timeout)
{
    STANDIN_ENTRY();
    Change change;
    StandInState& s = state();
    s.captureTimeouts.push_back(timeout);
    auto* receiver = static_cast<Receiver*>(instance);
    const auto scripted = [&] {
        // Looked up afresh on each call, because the wait below frees the mutex and `receivers`
        // may grow in the meantime.
        ReceiverRecord* record = receiverRecord(instance);
        return record != nullptr && !record->captures.empty();
    };
    // Like the runtime, wait out the time-out when nothing arrives.
    if (!scripted() && s.nextCaptureType == rt::kFrameTypeNone) {
        // Ends early when a test or a loopback send queues a frame for this receiver, or when a
        // test sets `nextCaptureType`; other notices only cause the condition to be tested again.
        stateSync().changed.wait_for(change.lock(), std::chrono::milliseconds(timeout),
                                [&] { return scripted() || s.nextCaptureType != rt::kFrameTypeNone; });
    }
    ReceiverRecord* record = receiverRecord(instance);
    if (record != nullptr) {
        ++record->captureCount;
        record->captureThread = std::this_thread::get_id();
    }
    // With nothing queued, the state's standing frame is handed out again on each call. After a
    // time-out the type is still "none" and neither frame is written.
    if (record == nullptr || record->captures.empty()) {
        if (s.nextCaptureType == rt::kFrameTypeVideo) {
            *video = s.nextVideo;
        } else if (s.nextCaptureType == rt::kFrameTypeAudio) {
            *audio = s.nextAudio;
        }
        return s.nextCaptureType;
    }
    // `captureCount` already includes this call, so a frame handed out by the third capture stores
    // 3.
    record->lastScriptedAt = record->captureCount;
    // Moving the frame into the handle drops the one held before, so data pointers from this
    // receiver's previous scripted capture end here.
    receiver->held = std::move(record->captures.front());
    record->captures.pop_front();
    ScriptedCapture& held = receiver->held;
    // The frame points into `held` and copies no pixels or samples. The aspect ratio is width over
    // height, about 1.78 for 1920 by 1080, and 0 for a height of 0 to avoid the division. For
    // audio the last size is the bytes between channels: 480 samples give 1920.
    if (held.type == rt::kFrameTypeVideo) {
        *video = rt::VideoFrame{held.width, held.height, held.fourCC, held.rateNumerator, held.rateDenominator,
                                held.height > 0 ? float(held.width) / float(held.height) : 0.0f,
                                rt::kFrameFormatProgressive, held.timecode,
                                held.nullData ? nullptr : held.pixels.data(), held.stride, nullptr, 0};
    } else if (held.type == rt::kFrameTypeAudio) {
        *audio = rt::AudioFrame{held.sampleRate, held.channels, held.samplesPerChannel, held.timecode,
                                held.nullData ? nullptr : held.samples.data(), held.samplesPerChannel * 4, nullptr, 0};
    }
    return held.type;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_video_v2(void*, const rt::VideoFrame*)
{
    STANDIN_ENTRY();
    Change change;
    // Only counts, so tests can match frees against captures; the memory stays with the receiver
    // handle.
    ++state().freedVideo;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_audio_v2(void*, const rt::AudioFrame*)
{
    STANDIN_ENTRY();
    Change change;
    ++state().freedAudio;
}

__attribute__((visibility("default"))) void NDIlib_recv_free_metadata(void*, const rt::MetadataFrame*)
{
    STANDIN_ENTRY();
    Change change;
    ++state().freedMetadata;
}

__attribute__((visibility("default"))) int NDIlib_recv_get_no_connections(void* receiver)
{
    STANDIN_ENTRY();
    Change change;
    if (ReceiverRecord* record = receiverRecord(receiver)) {
        return record->connections.value_or(state().connections);
    }
    return state().connections;
}

#ifndef STANDIN_OMIT_PERFORMANCE
// Left out of builds with STANDIN_OMIT_PERFORMANCE, so that a lookup of this name in the library
// finds nothing.
__attribute__((visibility("default"))) void NDIlib_recv_get_performance(void* receiver, rt::Performance* total,
                                                                        rt::Performance* dropped)
{
    STANDIN_ENTRY();
    Change change;
    state().performanceTotalAsked = total != nullptr;
    if (dropped != nullptr) {
        const ReceiverRecord* record = receiverRecord(receiver);
        // Only `videoFrames` of `dropped` is written; its other fields and the whole of `total`
        // stay as the caller left them. A receiver's own count wins over the state's, even when it
        // is 0.
        dropped->videoFrames = record != nullptr ? record->droppedVideo.value_or(state().droppedVideo) : state().droppedVideo;
    }
}
#endif

} // extern "C"
