/*
 * Receives MIDI through the ALSA sequencer: it opens a client, gives it one input port, subscribes
 * that port to sources and turns the events that arrive back into raw MIDI bytes. The order is
 * openClient, openPort, then connect for each source; a step whose predecessor is missing answers
 * -ENODEV. A source travels as one number, packed by sourceID and taken apart again by connect and
 * disconnect. The port also listens to the system's announcements, which read reports as a changed
 * setup, apart from the messages.
 */
#include "QRVNLiveEngine/MIDI/ALSASequencer.hpp"

#include <cerrno>
#include <memory>
#include <mutex>

namespace QRVNLiveEngine {

namespace {

constexpr std::string_view fallbackName = "MIDI device";

// `kind` has its low four bits clear and the callers have checked that the channel is at most 15,
// so the two never overlap: 0x90 on channel 2 gives 0x92.
std::uint8_t status(std::uint8_t kind, unsigned int channel) {
    return static_cast<std::uint8_t>(kind | channel);
}

// MIDI keeps the top bit for status bytes, so a larger value would be taken for the start of
// another message.
bool isDataByte(long value) {
    return value >= 0 && value <= 0x7F;
}

// ALSA prints its errors to standard error, one line for every failed open; the MIDI status
// says why MIDI is missing instead.
void quietALSA(const char*, int, const char*, int, const char*, ...) {}

} // namespace

ALSASequencer::~ALSASequencer() {
    closeClient();
}

// Returns 0 or ALSA's negative error. A client already open is kept, under the name it has.
int ALSASequencer::openClient(std::string_view name) {
    if (sequencer_)
        return 0;
    // The handler is set for the whole process, so once is enough however many sequencers are
    // opened.
    static std::once_flag quieted;
    std::call_once(quieted, [] { snd_lib_error_set_handler(&quietALSA); });
    snd_seq_t* sequencer = nullptr;
    // Non-blocking mode is what lets the loop in read end: with nothing left, the input call
    // returns an error instead of waiting.
    int result = snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (result < 0)
        return result;
    result = snd_seq_set_client_name(sequencer, std::string(name).c_str());
    if (result < 0) {
        // The handle isn't in sequencer_ yet, so closeClient would not find it.
        snd_seq_close(sequencer);
        return result;
    }
    sequencer_ = sequencer;
    return 0;
}

int ALSASequencer::openPort(std::string_view name) {
    if (!sequencer_)
        return -ENODEV;
    if (port_ >= 0)
        return 0;
    // The capabilities are seen from the other side: other clients write to this port and may
    // subscribe it to their output.
    const int port = snd_seq_create_simple_port(sequencer_, std::string(name).c_str(),
                                                SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return port;
    // The announce port tells of clients and ports that come and go; without this subscription
    // read would never set setupChanged.
    const int result = snd_seq_connect_from(sequencer_, port, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    if (result < 0) {
        // Leaves no half-made port behind, so a later openPort starts afresh.
        snd_seq_delete_simple_port(sequencer_, port);
        return result;
    }
    port_ = port;
    return 0;
}

// For waiting only: the descriptors belong to the handle and mean nothing after closeClient.
std::vector<pollfd> ALSASequencer::pollDescriptors() {
    if (!sequencer_)
        return {};
    const int count = snd_seq_poll_descriptors_count(sequencer_, POLLIN);
    if (count <= 0)
        return {};
    std::vector<pollfd> descriptors(static_cast<std::size_t>(count));
    const int filled = snd_seq_poll_descriptors(sequencer_, descriptors.data(), static_cast<unsigned int>(count), POLLIN);
    // ALSA may fill in fewer than it counted; unfilled entries must not be polled.
    descriptors.resize(static_cast<std::size_t>(filled > 0 ? filled : 0));
    return descriptors;
}

std::vector<MIDISequencer::Port> ALSASequencer::readablePorts() {
    if (!sequencer_)
        return {};
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    if (snd_seq_client_info_malloc(&clientInfo) < 0)
        return {};
    std::unique_ptr<snd_seq_client_info_t, void (*)(snd_seq_client_info_t*)> clientOwner(clientInfo, snd_seq_client_info_free);
    if (snd_seq_port_info_malloc(&portInfo) < 0)
        return {};
    std::unique_ptr<snd_seq_port_info_t, void (*)(snd_seq_port_info_t*)> portOwner(portInfo, snd_seq_port_info_free);

    const int ownClient = snd_seq_client_id(sequencer_);
    std::vector<Port> ports;
    // The queries look for the next number above the one set, so -1 starts before the first
    // client. The port is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(sequencer_, clientInfo) >= 0) {
        const int client = snd_seq_client_info_get_client(clientInfo);
        if (client == SND_SEQ_CLIENT_SYSTEM || client == ownClient)
            continue;
        const char* clientName = snd_seq_client_info_get_name(clientInfo);
        snd_seq_port_info_set_client(portInfo, client);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(sequencer_, portInfo) >= 0) {
            const int port = snd_seq_port_info_get_port(portInfo);
            // A port above 255 would run into the client's part of the id: client 20, port 256
            // would give 5376, the same as client 21, port 0.
            if (port < 0 || port > 255 || !isSource(client, ownClient, snd_seq_port_info_get_capability(portInfo)))
                continue;
            const char* portName = snd_seq_port_info_get_name(portInfo);
            ports.push_back({sourceID(client, port), sourceName(portName ? portName : "", clientName ? clientName : "")});
        }
    }
    return ports;
}

int ALSASequencer::connect(std::int32_t id) {
    if (port_ < 0)
        return -ENODEV;
    const int result = snd_seq_connect_from(sequencer_, port_, id / 256, id % 256);
    // Already subscribed to our port (a patchbay made the connection): its messages come in.
    return result == -EBUSY ? 0 : result;
}

// The result is ignored, so a source that has already gone is no error here.
void ALSASequencer::disconnect(std::int32_t id) {
    if (port_ >= 0)
        snd_seq_disconnect_from(sequencer_, port_, id / 256, id % 256);
}

// The reader thread's only call. Reading uses the handle's input buffer alone; listing and
// subscribing, which the main thread may do meanwhile, are plain requests to the kernel.
MIDISequencer::Received ALSASequencer::read() {
    Received received;
    if (!sequencer_)
        return received;
    // Drain until the kernel has nothing: events already in the library's buffer wake no poll.
    for (;;) {
        // The event lies in the library's input buffer and is good only until the next input call,
        // so its bytes are copied out at once.
        snd_seq_event_t* event = nullptr;
        const int result = snd_seq_event_input(sequencer_, &event);
        if (result == -ENOSPC)
            continue; // the kernel dropped events on overrun; what is left still counts
        // The usual way out is an empty queue, but other errors end the drain too; what was
        // gathered so far is still returned.
        if (result < 0 || !event)
            break;
        // Several announcements in one drain set the same flag, so the caller sees one change.
        if (isSetupChange(*event)) {
            received.setupChanged = true;
            continue;
        }
        std::vector<std::uint8_t> eventBytes = bytes(*event);
        if (!eventBytes.empty())
            received.events.push_back({sourceID(event->source.client, event->source.port), std::move(eventBytes)});
    }
    return received;
}

// Keeps the client open, and the -1 lets openPort make a new port. Calling it again does nothing.
void ALSASequencer::closePort() {
    if (sequencer_ && port_ >= 0)
        snd_seq_delete_simple_port(sequencer_, port_);
    port_ = -1;
}

// The port goes first, since deleting it needs the open handle.
void ALSASequencer::closeClient() {
    closePort();
    if (sequencer_)
        snd_seq_close(sequencer_);
    sequencer_ = nullptr;
}

// Client 20, port 1 gives 20 · 256 + 1 = 5121; connect gets them back as 5121 / 256 = 20 and 5121
// % 256 = 1.
std::int32_t ALSASequencer::sourceID(int client, int port) {
    return static_cast<std::int32_t>(client) * 256 + static_cast<std::int32_t>(port);
}

std::string ALSASequencer::sourceName(std::string_view portName, std::string_view clientName) {
    if (!portName.empty())
        return std::string(portName);
    if (!clientName.empty())
        return std::string(clientName);
    return std::string(fallbackName);
}

// A source must be both readable and open to subscription, hence the comparison with the whole
// mask, not with zero. Ports marked as not for export are left out.
bool ALSASequencer::isSource(int client, int ownClient, unsigned int capabilities) {
    constexpr unsigned int readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    return client != SND_SEQ_CLIENT_SYSTEM && client != ownClient && (capabilities & readable) == readable &&
           (capabilities & SND_SEQ_PORT_CAP_NO_EXPORT) == 0;
}

// The message as it would run on a MIDI cable: a status byte, then one or two data bytes. Values
// out of range are refused, not clamped, and the empty result makes read skip the event.
std::vector<std::uint8_t> ALSASequencer::bytes(const snd_seq_event_t& event) {
    switch (event.type) {
    case SND_SEQ_EVENT_NOTEON:
    case SND_SEQ_EVENT_NOTEOFF:
    case SND_SEQ_EVENT_KEYPRESS: {
        const snd_seq_ev_note_t& note = event.data.note;
        if (note.channel > 15 || !isDataByte(note.note) || !isDataByte(note.velocity))
            return {};
        const std::uint8_t kind = event.type == SND_SEQ_EVENT_NOTEON ? 0x90 : event.type == SND_SEQ_EVENT_NOTEOFF ? 0x80 : 0xA0;
        return {status(kind, note.channel), note.note, note.velocity};
    }
    case SND_SEQ_EVENT_CONTROLLER: {
        const snd_seq_ev_ctrl_t& control = event.data.control;
        // `param` is unsigned and needs only the upper limit; `value` is signed and is checked on
        // both sides.
        if (control.channel > 15 || control.param > 0x7F || !isDataByte(control.value))
            return {};
        return {status(0xB0, control.channel), static_cast<std::uint8_t>(control.param),
                static_cast<std::uint8_t>(control.value)};
    }
    case SND_SEQ_EVENT_PGMCHANGE:
    case SND_SEQ_EVENT_CHANPRESS: {
        const snd_seq_ev_ctrl_t& control = event.data.control;
        if (control.channel > 15 || !isDataByte(control.value))
            return {};
        return {status(event.type == SND_SEQ_EVENT_PGMCHANGE ? 0xC0 : 0xD0, control.channel),
                static_cast<std::uint8_t>(control.value)};
    }
    case SND_SEQ_EVENT_PITCHBEND: {
        const snd_seq_ev_ctrl_t& control = event.data.control;
        const long centred = static_cast<long>(control.value) + 8192; // ALSA centres the bend on 0
        if (control.channel > 15 || centred < 0 || centred > 0x3FFF)
            return {};
        // The 14-bit bend is sent low seven bits first: a bend of 100 is 8292 once centred, giving
        // the data bytes 100 and 64; no bend gives 0 and 64.
        return {status(0xE0, control.channel), static_cast<std::uint8_t>(centred & 0x7F),
                static_cast<std::uint8_t>(centred >> 7)};
    }
    // Everything else, such as system exclusive and clock events, yields no bytes.
    default:
        return {};
    }
}

// Subscription events don't count, so a connection being made or cut is not taken for a change of
// devices.
bool ALSASequencer::isSetupChange(const snd_seq_event_t& event) {
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return true;
    default:
        return false;
    }
}

} // namespace QRVNLiveEngine
