/*
 * Sets the volume of one program's playback streams on the sound server. setLevel connects when
 * needed, stores the level as the target, lists the streams and sets the matching ones, waiting
 * for the server's answers. After that, the event callbacks give the target to streams that appear
 * later. Callbacks run on the loop's thread and share Server with the caller under the loop's
 * lock, while the callers mutex keeps a second caller out for the whole of setLevel. disconnect
 * must run without the loop's lock, because it stops that thread.
 */
#include "QRVNLiveEngine/Music/PulseStreamVolume.hpp"

#include "QRVNLiveEngine/Audio/PulseLoop.hpp"
#include "QRVNSupport/Limits.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace QRVNLiveEngine {

namespace {

// The last request, kept after setLevel returns so that onNewInput can apply it. It also survives
// a reconnect. The level is in percent, 0 to 100.
struct Target {
    std::optional<pid_t> process;
    std::int64_t level = 0;
};

// A missing property reads as an empty string, which can't equal a process number.
std::string property(const pa_proplist* list, const char* key) {
    const char* value = list ? pa_proplist_gets(list, key) : nullptr;
    return value ? value : "";
}

namespace TSan = QRVNSupport::ThreadSanitizer;

} // namespace

// Everything below runs under the threaded main loop's lock, or on its thread.
struct PulseStreamVolume::Server {
    std::string binary;
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ready = false;
    std::optional<Target> target;
    mutable std::mutex callers; // one caller at a time waits on the loop
    std::optional<std::int64_t> wanted; // under `callers`

    // Lives on setLevel's stack while onListed fills it. The two lists stay apart because the
    // choice between them can only be made once the listing is complete.
    struct Listing {
        Server* server;
        std::vector<std::pair<std::uint32_t, pa_cvolume>> byProcess;
        std::vector<std::pair<std::uint32_t, pa_cvolume>> byBinary;
        bool done = false;
    };

    bool matchesProcess(const pa_sink_input_info& info) const {
        return target && target->process &&
               property(info.proplist, PA_PROP_APPLICATION_PROCESS_ID) == std::to_string(*target->process);
    }
    bool matchesBinary(const pa_sink_input_info& info) const {
        return property(info.proplist, PA_PROP_APPLICATION_PROCESS_BINARY) == binary;
    }
    pa_cvolume volumeFor(const pa_cvolume& current) const {
        pa_cvolume volume = current;
        // Multiplying before dividing keeps the fraction: PA_VOLUME_NORM is 65536, so level 50
        // gives 32768 and level 29 gives 19005, rounded down.
        const auto level = static_cast<pa_volume_t>(
            static_cast<std::uint64_t>(PA_VOLUME_NORM) * static_cast<std::uint64_t>(target ? target->level : 0) / 100);
        // Each channel gets the same level, so a balance set between the channels is not kept. At
        // least one channel is passed because PulseAudio doesn't accept a volume with none.
        pa_cvolume_set(&volume, std::max<std::uint8_t>(current.channels, 1), level);
        return volume;
    }
    // Returns the operation when `keep`, for a caller that waits for it.
    pa_operation* apply(std::uint32_t index, const pa_cvolume& current, bool keep = false) {
        const pa_cvolume volume = volumeFor(current);
        auto* operation = pa_context_set_sink_input_volume(context, index, &volume, keep ? &Server::onDone : nullptr,
                                                           keep ? this : nullptr);
        // Dropping the reference does not cancel the request. Without `keep` nobody waits, so no
        // completion callback is set either.
        if (operation && !keep) {
            pa_operation_unref(operation);
            return nullptr;
        }
        return operation;
    }
    static void onDone(pa_context*, int, void* data) {
        const PulseLoop::Held held(static_cast<Server*>(data)->loop);
        pa_threaded_mainloop_signal(static_cast<Server*>(data)->loop, 0);
    }

    static void onState(pa_context* context, void* data) {
        auto* server = static_cast<Server*>(data);
        const PulseLoop::Held held(server->loop);
        const auto state = pa_context_get_state(context);
        // When the connection fails, ready turns false and the signal wakes setLevel, whose wait
        // loops test ready and would otherwise wait for an answer that can't come.
        server->ready = state == PA_CONTEXT_READY;
        pa_threaded_mainloop_signal(server->loop, 0);
    }

    // A stream that appears later gets the level too.
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
        auto* server = static_cast<Server*>(data);
        const PulseLoop::Held held(server->loop);
        // The type value packs the facility and the kind of event into separate bits, so each is
        // masked out before it is compared.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT ||
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW || !server->target) {
            return;
        }
        // The event carries only an index; the properties needed for matching must be asked for.
        if (auto* operation = pa_context_get_sink_input_info(context, index, &Server::onNewInput, server)) {
            pa_operation_unref(operation);
        }
    }
    static void onNewInput(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* server = static_cast<Server*>(data);
        const PulseLoop::Held held(server->loop);
        if (eol != 0 || !info) {
            return;
        }
        // Until the process has a stream, the program's binary stands for it.
        if (server->matchesProcess(*info) || server->matchesBinary(*info)) {
            server->apply(info->index, info->volume);
        }
    }
    static void onListed(pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        auto* listing = static_cast<Listing*>(data);
        const PulseLoop::Held held(listing->server->loop);
        // A nonzero eol marks the end of the list or an error. Both count as done, so the waiting
        // caller is released either way.
        if (eol != 0 || !info) {
            listing->done = true;
            pa_threaded_mainloop_signal(listing->server->loop, 0);
            return;
        }
        if (listing->server->matchesProcess(*info)) {
            listing->byProcess.emplace_back(info->index, info->volume);
        } else if (listing->server->matchesBinary(*info)) {
            listing->byBinary.emplace_back(info->index, info->volume);
        }
    }
};

PulseStreamVolume::PulseStreamVolume(std::string binary) : server_(std::make_unique<Server>()) {
    server_->binary = std::move(binary);
}

// Connects on first use, on the caller's thread, and again after the server went away.
bool PulseStreamVolume::connect() {
    auto& server = *server_;
    if (server.loop) {
        // The context is shared with the loop's thread, so even reading its state takes the lock.
        PulseLoop::lock(server.loop);
        const bool good = PA_CONTEXT_IS_GOOD(pa_context_get_state(server.context));
        PulseLoop::unlock(server.loop);
        if (good) {
            return true;
        }
        // A context that has failed can't be connected again, so the loop and context are torn
        // down and built anew.
        disconnect();
    }
    server.loop = pa_threaded_mainloop_new();
    if (!server.loop) {
        return false;
    }
    server.context = pa_context_new(pa_threaded_mainloop_get_api(server.loop), "Quorvane");
    if (!server.context) {
        disconnect();
        return false;
    }
    // The callbacks are set before the thread starts, so no state change is missed and no lock is
    // needed yet.
    pa_context_set_state_callback(server.context, &Server::onState, &server);
    pa_context_set_subscribe_callback(server.context, &Server::onEvent, &server);
    if (pa_threaded_mainloop_start(server.loop) < 0) {
        disconnect();
        return false;
    }
    PulseLoop::lock(server.loop);
    // NOAUTOSPAWN: a sound server that isn't running is not started from here.
    if (pa_context_connect(server.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        const auto deadline = std::chrono::steady_clock::now() + QRVNSupport::Limits::soundServerConnect;
        for (;;) {
            // The state is read again after each wake, since a signal only says that something
            // changed, not that the context is ready.
            const auto state = pa_context_get_state(server.context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state) || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
            PulseLoop::wait(server.loop);
        }
        server.ready = pa_context_get_state(server.context) == PA_CONTEXT_READY;
        if (server.ready) {
            // Without this subscription onEvent would not hear of new streams, and only those
            // listed in setLevel would get the level.
            if (auto* operation = pa_context_subscribe(server.context, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
                pa_operation_unref(operation);
            }
        }
    }
    const bool ready = server.ready;
    // The lock is released first, because disconnect stops the loop's thread and that must not be
    // done while holding it.
    PulseLoop::unlock(server.loop);
    if (!ready) {
        disconnect();
    }
    return ready;
}

// The order matters: once the thread has stopped, the context can be released without the lock,
// and it must go before the loop whose API it uses. Pointers are cleared, so a half-built
// connection or a second call is handled too.
void PulseStreamVolume::disconnect() {
    auto& server = *server_;
    if (server.loop) {
        pa_threaded_mainloop_stop(server.loop);
        TSan::acquire(server.loop); // the loop's thread has ended: all it did is ours to see
    }
    if (server.context) {
        pa_context_disconnect(server.context);
        pa_context_unref(server.context);
        server.context = nullptr;
    }
    if (server.loop) {
        pa_threaded_mainloop_free(server.loop);
        server.loop = nullptr;
    }
    server.ready = false;
}

PulseStreamVolume::~PulseStreamVolume() {
    disconnect();
}

bool PulseStreamVolume::setLevel(std::optional<pid_t> process, std::int64_t level) {
    std::lock_guard caller(server_->callers);
    // On failure the earlier target and wanted level stay as they were.
    if (!connect()) {
        return false;
    }
    PulseLoop::lock(server_->loop);
    if (!server_->ready) {
        PulseLoop::unlock(server_->loop);
        return false;
    }
    server_->target = Target{process, std::clamp<std::int64_t>(level, 0, 100)};
    server_->wanted = server_->target->level;
    Server::Listing listing{server_.get(), {}, {}, false};
    if (auto* operation = pa_context_get_sink_input_info_list(server_->context, &Server::onListed, &listing)) {
        // The loop also ends when the connection drops, in which case the streams found so far are
        // used.
        while (!listing.done && server_->ready) {
            PulseLoop::wait(server_->loop);
        }
        pa_operation_unref(operation);
    }
    // Streams of the exact process win; those matched only by binary name are used when the
    // process has none, for example when a helper process plays the sound.
    const auto& streams = listing.byProcess.empty() ? listing.byBinary : listing.byProcess;
    std::vector<pa_operation*> operations;
    for (const auto& [index, volume] : streams) {
        if (auto* operation = server_->apply(index, volume, true)) {
            operations.push_back(operation);
        }
    }
    // The level is on the stream when this returns, as with the player's own volume.
    for (auto* operation : operations) {
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && server_->ready) {
            PulseLoop::wait(server_->loop);
        }
        pa_operation_unref(operation);
    }
    PulseLoop::unlock(server_->loop);
    // True even when no stream matched: the target is stored, and a matching stream gets the level
    // when it appears.
    return true;
}

// Gives the last level requested, after clamping, not one read back from the server; nothing until
// a setLevel call has reached a ready server.
std::optional<std::int64_t> PulseStreamVolume::level() const {
    std::lock_guard caller(server_->callers);
    return server_->wanted;
}

} // namespace QRVNLiveEngine
