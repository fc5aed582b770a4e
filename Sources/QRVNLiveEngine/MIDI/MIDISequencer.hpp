#pragma once

#include <poll.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveEngine {

// The system's MIDI sequencer as MIDIInput needs it: one client with one input port that is
// subscribed to other programs' ports. Results are 0 or the system's negative error code.
// Main thread only, except read(), which the input's reader thread calls while the main thread
// may list, connect and disconnect ports.
class MIDISequencer {
public:
    // A port of another program that can be read and subscribed to.
    struct Port {
        std::int32_t id = 0;
        std::string name; // UTF-8; empty when the system has none
        friend bool operator==(const Port&, const Port&) = default;
    };
    // One received event as MIDI 1.0 bytes, with the id of the port that sent it (0: unknown).
    struct Event {
        std::int32_t sourceID = 0;
        std::vector<std::uint8_t> bytes;
        friend bool operator==(const Event&, const Event&) = default;
    };
    struct Received {
        std::vector<Event> events; // in arrival order; events that carry no MIDI 1.0 bytes are left out
        bool setupChanged = false; // a client or port started, left or changed
    };

    virtual ~MIDISequencer() = default;

    virtual int openClient(std::string_view name) = 0;
    // Opens our input port on the client and starts following the setup's changes.
    virtual int openPort(std::string_view name) = 0;
    // What to poll for input; valid while the client is open.
    virtual std::vector<pollfd> pollDescriptors() = 0;
    // In the system's order.
    virtual std::vector<Port> readablePorts() = 0;
    virtual int connect(std::int32_t id) = 0;
    virtual void disconnect(std::int32_t id) = 0;
    // Reader thread: everything received so far; never blocks.
    virtual Received read() = 0;
    virtual void closePort() = 0;
    virtual void closeClient() = 0;
};

} // namespace QRVNLiveEngine
