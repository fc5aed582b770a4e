/*
 * Keeps one libpulse context alive on a threaded main loop, mirrors the server's sinks into a list
 * that can be read from other threads, and opens playback streams on that context. The constructor
 * starts the loop, whose first turn calls connect(); a ready context leads to read(), then
 * finishReading(), which publishes the list and wakes the watches. A failed or ended context goes
 * through lose(), which empties the list and sets a timer that calls connect() again. Callbacks
 * run on the loop's thread and callers' threads take the loop's lock, so both work on the same
 * State. Watches and playbacks share ownership of State, so the loop outlives the connection
 * object while one of them remains.
 */
#include "QRVNLiveEngine/Audio/SoundServerConnection.hpp"

#include "QRVNLiveEngine/Audio/PulseLoop.hpp"
#include "QRVNLiveEngine/Threads/QueuedCall.hpp"
#include "QRVNSupport/OutOfThreads.hpp"

#include <QObject>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace QRVNLiveEngine {

namespace {

// Bounds only the constructor's wait: when it runs out, onSettleLimit lets the constructor return
// while the connection attempt itself goes on.
constexpr pa_usec_t firstAttemptLimit = 3 * PA_USEC_PER_SEC;

// Own copies of the strings, because libpulse's sink info is valid only during the callback that
// delivers it.
struct Sink {
    std::string name;
    std::string description;
};

} // namespace

// Everything but the atomics and the published list runs under the loop's lock.
struct SoundServerConnection::State {
    pa_threaded_mainloop* loop = nullptr;
    // Null between a loss and the next attempt. Callbacks compare their context with this one and
    // ignore any other.
    pa_context* context = nullptr;
    // Null when no attempt is pending; lose() checks it, so two timers never run side by side.
    pa_time_event* retry = nullptr;
    pa_time_event* settleLimit = nullptr;
    pa_defer_event* firstTurn = nullptr; // the loop's first sign that its thread runs
    bool settled = false; // the first attempt is over

    // libpulse reads pthread_create's error number as success, so a loop whose thread could not
    // be made says it started: only the loop's first turn shows that its thread runs. Until then
    // the loop is never stopped or freed (that would join a thread that may not exist).
    std::atomic<bool> loopRuns{false};
    std::atomic<bool> noThread{false}; // no turn came: the system has run out of threads
    std::mutex startLock;
    std::condition_variable startSignal;
    bool listed = false;  // the current context has published its list

    // One reading of the server's default and sinks at a time; events meanwhile ask for another.
    struct Reading {
        // One reference for each request under way, kept so that dropReading() can cancel it;
        // finishReading() or dropReading() releases it.
        std::vector<pa_operation*> operations;
        std::string defaultSink;
        std::vector<Sink> sinks;
        // Answers still awaited: the server info and the end of the sink list. It goes 2, 1, 0, in
        // whichever order they arrive.
        int left = 2;
    };
    // Set exactly while a reading is under way, which is how read() knows to put off another.
    std::unique_ptr<Reading> reading;
    bool readAgain = false;

    std::atomic<bool> connected{false};
    // Goes up when a context publishes its first list, not when it connects, so it is 0 until
    // outputs have been listed once.
    std::atomic<std::uint64_t> generation{0};
    mutable std::mutex listLock;
    QList<AudioDevice> list; // under listLock
    std::mutex watchLock;
    std::vector<Watch*> watches; // under watchLock

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Takes everything off the loop under its lock, then stops the thread with the lock released.
    // Without a loop there is nothing to undo.
    ~State()
    {
        if (!loop)
            return;
        bool runs = false;
        {
            const PulseLoop::Locked locked(loop);
            runs = loopRuns.load();
            if (!runs) {
                // A thread that starts after all finds nothing to do; the loop is left as it is.
                if (firstTurn)
                    api()->defer_free(firstTurn);
                firstTurn = nullptr;
                return;
            }
            dropReading();
            for (pa_time_event** event : {&retry, &settleLimit}) {
                if (*event) {
                    api()->time_free(*event);
                    *event = nullptr;
                }
            }
            if (context) {
                // The callbacks go first: disconnecting changes the context's state and would
                // otherwise call back into a State that is being torn down.
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
        }
        // Stopping joins the loop's thread, which may need the lock to finish its turn, so this
        // has to stand outside the locked block above.
        pa_threaded_mainloop_stop(loop);
        QRVNSupport::ThreadSanitizer::acquire(loop); // the loop's thread has ended: all it did is ours to see
        pa_threaded_mainloop_free(loop);
    }

    pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop); }

    // An unchanged list ends here without waking anyone, so server events that leave names,
    // descriptions and the default alone cost the watches nothing.
    void publish(QList<AudioDevice> devices)
    {
        {
            std::lock_guard guard(listLock);
            if (list == devices)
                return;
            list = std::move(devices);
        }
        // Held across the posts so that a Watch can't be destroyed while it is being called; its
        // destructor takes the same lock.
        std::lock_guard guard(watchLock);
        for (Watch* watch : watches)
            watch->post();
    }

    // Ends the constructor's wait, whatever the outcome of the first attempt. Later calls find
    // `settled` already true and change nothing but wake waiters.
    void settle()
    {
        settled = true;
        if (settleLimit) {
            api()->time_free(settleLimit);
            settleLimit = nullptr;
        }
        pa_threaded_mainloop_signal(loop, 0);
    }

    void dropReading()
    {
        if (!reading)
            return;
        // A cancelled operation never calls back, so the reading can go.
        for (pa_operation* operation : reading->operations) {
            // An operation that is done or already cancelled needs no cancelling, only its
            // reference released.
            if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
                pa_operation_cancel(operation);
            pa_operation_unref(operation);
        }
        reading.reset();
        readAgain = false;
    }

    // Lets the context go and tries again after a moment.
    void lose()
    {
        // Cleared before the list is emptied, so play() turns callers away from here on. A second
        // call for the same loss finds `context` null and leaves the timer already set.
        connected.store(false);
        publish({});
        dropReading();
        listed = false;
        if (context) {
            // Needs the context to reach its loop, so it comes before the unref below; the timer
            // belongs to the loop and outlives the context. With retrySeconds at 0.25 it fires
            // 250,000 microseconds from now.
            if (!retry)
                retry = pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(retrySeconds * PA_USEC_PER_SEC),
                                              &State::onRetry, this);
            // Detached before the disconnect, whose change of state would otherwise enter
            // onContextState and lose() again.
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_set_subscribe_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        // A first attempt that fails must free the constructor too, or it would wait on through
        // the retries.
        settle();
    }

    void connect()
    {
        context = pa_context_new(api(), "Quorvane");
        if (!context) {
            settle();
            return;
        }
        pa_context_set_state_callback(context, &State::onContextState, this);
        pa_context_set_subscribe_callback(context, &State::onEvent, this);
        // Only the first attempt has somebody waiting for it. Once `settled` is true,
        // reconnections run without this limit.
        if (!settled && !settleLimit)
            settleLimit = pa_context_rttime_new(context, pa_rtclock_now() + firstAttemptLimit, &State::onSettleLimit, this);
        // Never spawns a server of its own: the desktop's comes back by itself.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lose();
    }

    // Asks for the default sink and the sink list together. Calls during a reading fold into one:
    // three events while it runs set readAgain three times and cause a single further reading.
    void read()
    {
        if (reading) {
            readAgain = true;
            return;
        }
        reading = std::make_unique<Reading>();
        // A request that couldn't be sent will never call back, so it is counted as answered at
        // once; otherwise the reading would stay open and block all later ones.
        if (auto* operation = pa_context_get_server_info(context, &State::onServerInfo, this))
            reading->operations.push_back(operation);
        else
            --reading->left;
        if (auto* operation = pa_context_get_sink_info_list(context, &State::onSinkInfo, this))
            reading->operations.push_back(operation);
        else
            --reading->left;
        // With both requests refused no callback is left to finish the reading, so it is finished
        // here.
        if (reading->left == 0)
            finishReading();
    }

    // Runs when both answers are in, as the default's name is needed to mark its sink. It destroys
    // `reading`, so callers must not touch it afterwards.
    void finishReading()
    {
        QList<AudioDevice> devices;
        for (const Sink& sink : reading->sinks) {
            AudioDevice device;
            device.id = QString::fromStdString(sink.name);
            // A sink without a description is shown under its name.
            device.name = sink.description.empty() ? device.id : QString::fromStdString(sink.description);
            device.isDefault = sink.name == reading->defaultSink;
            devices.push_back(device);
        }
        for (pa_operation* operation : reading->operations)
            pa_operation_unref(operation);
        // Has to be empty before the read() below, which would otherwise take the finished reading
        // for one under way and only set readAgain.
        reading.reset();
        publish(std::move(devices));
        // First list of this context. The list is published and the generation raised before
        // `connected` turns true, so whoever sees the connection up also finds its outputs and its
        // number.
        if (!listed) {
            listed = true;
            generation.fetch_add(1);
            connected.store(true);
        }
        settle();
        // Something changed while the answers were on their way, so they may be stale. The flag is
        // cleared first, as events during the new reading must be able to set it again.
        if (readAgain) {
            readAgain = false;
            read();
        }
    }

    void readingStepDone()
    {
        if (reading && --reading->left == 0)
            finishReading();
    }

    static void onContextState(pa_context* context, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        if (context != state->context)
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            // Subscribed before the first reading, so a sink that appears between the two still
            // brings an event. Nobody waits for the reply, hence the reference is released at
            // once.
            if (auto* operation = pa_context_subscribe(context,
                    pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER), nullptr, nullptr))
                pa_operation_unref(operation);
            state->read();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            state->lose();
            break;
        default:
            break;
        }
        // Wakes threads waiting on the loop so that they look at their own condition again.
        pa_threaded_mainloop_signal(state->loop, 0);
    }

    // The kind of event and the index don't matter, since each one leads to a fresh reading of
    // everything.
    static void onEvent(pa_context* context, pa_subscription_event_type_t, std::uint32_t, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        if (context == state->context)
            state->read();
    }

    static void onServerInfo(pa_context*, const pa_server_info* info, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        if (!state->reading)
            return;
        // A failed request gives a null info: the default's name stays empty, yet the step still
        // counts as done below.
        if (info && info->default_sink_name)
            state->reading->defaultSink = info->default_sink_name;
        state->readingStepDone();
    }

    static void onSinkInfo(pa_context*, const pa_sink_info* info, int last, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        if (!state->reading)
            return;
        // Called once per sink with `last` 0, then once more with a nonzero value for the end or
        // an error. Three sinks make four calls, and only the fourth counts as the step. After an
        // error the sinks gathered so far are still published.
        if (last != 0 || !info) {
            state->readingStepDone();
            return;
        }
        if (info->name)
            state->reading->sinks.push_back({info->name, info->description ? info->description : ""});
    }

    static void onRetry(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        // The event is freed and its pointer cleared before connect(), so that a failure there can
        // set a new timer.
        api->time_free(event);
        state->retry = nullptr;
        if (!state->context)
            state->connect();
    }

    static void onSettleLimit(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        api->time_free(event);
        // Cleared before settle(), which would free the same event a second time.
        state->settleLimit = nullptr;
        state->settle();
    }

    // Runs on the loop's own thread, which proves that the thread exists, and starts the first
    // connection from there. The event is freed because a defer event would otherwise run again on
    // each turn.
    static void onFirstTurn(pa_mainloop_api* api, pa_defer_event* event, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        api->defer_free(event);
        state->firstTurn = nullptr;
        {
            // The flag changes under the lock the constructor waits with, so its wait can't miss
            // the signal between checking and sleeping.
            std::lock_guard guard(state->startLock);
            state->loopRuns.store(true);
            // True only when the constructor had already given up waiting; clearing it also stops
            // shared() from replacing this connection.
            if (state->noThread.exchange(false))
                std::fprintf(stderr, "quorvane: the sound server connection started after all\n");
        }
        state->startSignal.notify_all();
        state->connect();
    }

    // Wakes play(), which waits for its new stream to become ready or fail.
    static void onStreamState(pa_stream*, void* data)
    {
        auto* state = static_cast<State*>(data);
        const PulseLoop::Held held(state->loop);
        pa_threaded_mainloop_signal(state->loop, 0);
    }
};

// The lock is held while the constructor waits, so threads arriving during the first use wait too
// and get the same instance.
std::shared_ptr<SoundServerConnection> SoundServerConnection::shared()
{
    static std::mutex lock;
    static std::shared_ptr<SoundServerConnection> instance;
    static std::chrono::steady_clock::time_point lastTry;
    std::lock_guard guard(lock);
    // One that got no thread is tried again now and then, as threads may be had by then.
    const auto now = std::chrono::steady_clock::now();
    // Four times 0.25 seconds makes one second between tries. Holders of the replaced instance
    // keep it through their own pointers.
    if (!instance || (instance->isOutOfThreads() && now - lastTry >= std::chrono::duration<double>(4 * retrySeconds))) {
        lastTry = now;
        instance = std::make_shared<SoundServerConnection>();
    }
    return instance;
}

// Returns in one of three conditions: no loop at all, a loop whose thread gave no sign, or a
// running loop whose first attempt is settled. None of them throws; play() returns null in the
// first two.
SoundServerConnection::SoundServerConnection() : state_(std::make_shared<State>())
{
    // Shared by all instances, so repeated tries by shared() report the shortage once, until a
    // loop has started and the flag is cleared again.
    static std::atomic<bool> saidNoThread{false};
    const auto noThread = [this] {
        state_->noThread.store(true);
        if (!saidNoThread.exchange(true))
            std::fprintf(stderr, "quorvane: couldn't start the sound server connection (%s); nothing is heard until "
                                 "it can be started\n",
                         QRVNSupport::outOfThreads);
    };
    State& state = *state_;
    state.loop = pa_threaded_mainloop_new();
    if (!state.loop)
        return;
    pa_threaded_mainloop_set_name(state.loop, "Quorvane sound server");
    // Out of threads the loop's start would say it started all the same.
    if (!QRVNSupport::threadCanBeMade()) {
        pa_threaded_mainloop_free(state.loop);
        state.loop = nullptr;
        noThread();
        return;
    }
    if (pa_threaded_mainloop_start(state.loop) < 0) {
        pa_threaded_mainloop_free(state.loop);
        state.loop = nullptr;
        return;
    }
    {
        const PulseLoop::Locked locked(state.loop);
        state.firstTurn = state.api()->defer_new(state.api(), &State::onFirstTurn, &state);
    }
    {
        // A thread that runs turns its loop at once; only one that was never made stays silent.
        std::unique_lock guard(state.startLock);
        if (!state.startSignal.wait_for(guard, std::chrono::duration<double>(loopStartLimit),
                                        [&] { return state.loopRuns.load(); })) {
            noThread();
            return;
        }
    }
    saidNoThread.store(false);
    const PulseLoop::Locked locked(state.loop);
    // Ends once settle() has run: after the first list, a failed attempt or the three-second
    // limit. Looping on the flag matters because other changes signal the loop too.
    while (!state.settled)
        PulseLoop::wait(state.loop);
}

bool SoundServerConnection::isOutOfThreads() const
{
    return state_->noThread.load();
}

// Streams still open keep the state, and with it the connection, until they close.
SoundServerConnection::~SoundServerConnection() = default;

std::unique_ptr<SoundServerConnection::Watch> SoundServerConnection::watchOutputs(std::function<void()> changed)
{
    // The watch gets the shared State rather than this object, so it may outlive the connection.
    return std::make_unique<Watch>(state_, std::move(changed));
}

SoundServerConnection::Watch::Watch(std::shared_ptr<State> state, std::function<void()> changed)
    : state_(std::move(state)), changed_(std::move(changed)), receiver_(std::make_unique<QObject>())
{
    std::lock_guard guard(state_->watchLock);
    // Registered last, once the receiver exists, since the loop's thread may call post() as soon
    // as the lock is released.
    state_->watches.push_back(this);
}

SoundServerConnection::Watch::~Watch()
{
    {
        // Waits for a publish() in progress; after the erase no new call can be queued, so the
        // reset below clears the last ones.
        std::lock_guard guard(state_->watchLock);
        std::erase(state_->watches, this);
    }
    receiver_.reset(); // and with it every call still queued
}

void SoundServerConnection::Watch::post()
{
    // Only queues the call, so `changed` runs without the watch lock and may itself create or drop
    // watches.
    postQueued(receiver_.get(), [this] { changed_(); });
}

bool SoundServerConnection::isConnected() const
{
    return state_->connected.load();
}

std::uint64_t SoundServerConnection::generation() const
{
    return state_->generation.load();
}

QList<AudioDevice> SoundServerConnection::outputs() const
{
    // The copy is made under the list's own lock, so a reader never has to wait for the loop's.
    std::lock_guard guard(state_->listLock);
    return state_->list;
}

// Opens a stream and blocks until the server accepts or refuses it. A null result leaves nothing
// behind on the loop.
std::unique_ptr<SoundServerConnection::Playback> SoundServerConnection::play(const QByteArray& sink, double latencySeconds,
                                                                            Format format)
{
    State& state = *state_;
    // Checked before the lock is taken: there may be no loop, or one whose thread never ran.
    if (!state.loop || !state.loopRuns.load())
        return nullptr;
    const PulseLoop::Locked locked(state.loop);
    // Looked at under the lock, as the loop's thread may have lost the server in the meantime.
    if (!state.context || !state.connected.load())
        return nullptr;
    const pa_sample_spec spec{format.sample == Format::Sample::int16 ? PA_SAMPLE_S16LE : PA_SAMPLE_FLOAT32LE,
                              std::uint32_t(format.sampleRate), std::uint8_t(format.channels)};
    if (!pa_sample_spec_valid(&spec))
        return nullptr;
    pa_stream* stream = pa_stream_new(state.context, "Quorvane", &spec, nullptr);
    if (!stream)
        return nullptr;
    pa_stream_set_state_callback(stream, &State::onStreamState, &state);
    // A latency that is zero, negative or not finite gives 0 frames, and the server then chooses
    // the buffer.
    const double frames = std::isfinite(latencySeconds) && latencySeconds > 0 ? latencySeconds * spec.rate : 0;
    pa_buffer_attr buffer;
    buffer.maxlength = std::uint32_t(-1);
    // Rounded to whole frames before the change to bytes, so the length never splits a frame. At
    // 48 kHz stereo float, 0.02 seconds is 960 frames of 8 bytes, or 7680 bytes.
    buffer.tlength = frames > 0 ? std::uint32_t(std::lround(frames)) * std::uint32_t(pa_frame_size(&spec)) : std::uint32_t(-1);
    buffer.prebuf = std::uint32_t(-1);
    buffer.minreq = std::uint32_t(-1);
    buffer.fragsize = std::uint32_t(-1);
    // The first flag asks the server to fit the sink's own latency to the requested buffer; the
    // second pins the stream to its sink.
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    bool ready = false;
    if (pa_stream_connect_playback(stream, sink.isEmpty() ? nullptr : sink.constData(), &buffer, flags, nullptr, nullptr) >= 0) {
        // Every change of the stream's state signals, and a lost server fails the stream.
        for (;;) {
            const pa_stream_state_t now = pa_stream_get_state(stream);
            if (now == PA_STREAM_READY) {
                ready = true;
                break;
            }
            if (!PA_STREAM_IS_GOOD(now))
                break;
            PulseLoop::wait(state.loop);
        }
    }
    if (!ready) {
        // The callback is detached first, so the disconnect doesn't signal through it, and then
        // the only reference is released.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        return nullptr;
    }
    // The stream's reference passes to the Playback, whose destructor releases it.
    return std::make_unique<Playback>(state_, stream);
}

SoundServerConnection::Playback::Playback(std::shared_ptr<State> state, pa_stream* stream)
    : state_(std::move(state)), stream_(stream)
{
}

// The lock guard ends with this body, before the members go. That order matters when this is the
// last owner of State, whose destructor stops the loop and must not be called with the lock held.
SoundServerConnection::Playback::~Playback()
{
    const PulseLoop::Locked locked(state_->loop);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        // Without a flush the sink plays out what it had already mixed of the stream, so a sound
        // stopped and started again at once (a second press of a test tone) would overlap itself.
        if (pa_operation* flushing = pa_stream_flush(stream_, nullptr, nullptr))
            pa_operation_unref(flushing);
        pa_stream_disconnect(stream_);
    }
    pa_stream_unref(stream_);
}

std::size_t SoundServerConnection::Playback::writableBytes() const
{
    const PulseLoop::Locked locked(state_->loop);
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return 0;
    const std::size_t bytes = pa_stream_writable_size(stream_);
    // libpulse reports an error as the largest size_t; taken literally, it would ask the caller
    // for an enormous write.
    return bytes == std::size_t(-1) ? 0 : bytes;
}

void SoundServerConnection::Playback::write(const char* data, std::size_t bytes)
{
    const PulseLoop::Locked locked(state_->loop);
    // Data for a stream that is no longer ready is dropped without a report; hasFailed() tells.
    // With no free callback given, libpulse copies the samples, so the caller may reuse its buffer
    // on return.
    if (pa_stream_get_state(stream_) == PA_STREAM_READY)
        pa_stream_write(stream_, data, bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

bool SoundServerConnection::Playback::hasFailed() const
{
    const PulseLoop::Locked locked(state_->loop);
    // play() hands out only streams that were ready, so any other state means that this one has
    // ended.
    return pa_stream_get_state(stream_) != PA_STREAM_READY;
}

} // namespace QRVNLiveEngine
