#pragma once

#include "QRVNLiveEngine/MIDI/MIDISequencer.hpp"

#include <alsa/asoundlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLiveEngine {

// The ALSA sequencer (libasound2). Our client's input port is subscribed to the System announce
// port, so clients and ports that start, leave or change show up as a setup change. Sources are
// the other programs' ports that can be read and subscribed to and are not marked private.
class ALSASequencer final : public MIDISequencer {
public:
    ALSASequencer() = default;
    ~ALSASequencer() override;
    ALSASequencer(const ALSASequencer&) = delete;
    ALSASequencer& operator=(const ALSASequencer&) = delete;

    int openClient(std::string_view name) override;
    int openPort(std::string_view name) override;
    std::vector<pollfd> pollDescriptors() override;
    std::vector<Port> readablePorts() override;
    int connect(std::int32_t id) override;
    void disconnect(std::int32_t id) override;
    Received read() override;
    void closePort() override;
    void closeClient() override;

    // A port's id: client × 256 + port. Never 0 for a listed port, since System is never listed.
    static std::int32_t sourceID(int client, int port);
    // The port's name, else its client's name, else "MIDI device".
    static std::string sourceName(std::string_view portName, std::string_view clientName);
    // Whether a port is listed and subscribed: readable and subscribable, not private, and
    // neither ours nor System's.
    static bool isSource(int client, int ownClient, unsigned int capabilities);
    // The event as MIDI 1.0 bytes with a status byte: three for note-on, note-off, key pressure,
    // control change and pitch bend, two for program change and channel pressure, none for any
    // other event or for numbers out of MIDI 1.0's range.
    static std::vector<std::uint8_t> bytes(const snd_seq_event_t& event);
    // A client or port started, left or changed (subscriptions do not count).
    static bool isSetupChange(const snd_seq_event_t& event);

private:
    snd_seq_t* sequencer_ = nullptr;
    int port_ = -1;
};

} // namespace QRVNLiveEngine
