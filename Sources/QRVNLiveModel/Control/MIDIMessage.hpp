#pragma once

// MIDI 1.0 channel messages as the remote control reads them from raw input bytes.

#include <cstdint>
#include <vector>

namespace QRVNLiveModel {

// One channel message. Channels count from 1 to 16; note, controller and program numbers are the
// raw data-byte values.
struct MIDIMessage {
    enum class Case { noteOn, noteOff, controlChange, programChange };

    Case kind = Case::noteOn;
    std::int64_t channel = 1;
    std::int64_t number = 0; // note, controller or program
    std::int64_t value = 0;  // velocity of a note-on, value of a control change; 0 otherwise

    static MIDIMessage noteOn(std::int64_t channel, std::int64_t note, std::int64_t velocity) {
        return {Case::noteOn, channel, note, velocity};
    }
    static MIDIMessage noteOff(std::int64_t channel, std::int64_t note) { return {Case::noteOff, channel, note, 0}; }
    static MIDIMessage controlChange(std::int64_t channel, std::int64_t controller, std::int64_t value) {
        return {Case::controlChange, channel, controller, value};
    }
    static MIDIMessage programChange(std::int64_t channel, std::int64_t program) {
        return {Case::programChange, channel, program, 0};
    }

    // Reads the messages in byte order. Never fails: bytes that cannot be used are skipped and an
    // incomplete message at the end is dropped. Real-time bytes may fall anywhere, also between
    // the data bytes of a message; any other status byte abandons an incomplete message.
    static std::vector<MIDIMessage> parse(const std::vector<std::uint8_t>& bytes);
    static std::vector<MIDIMessage> parse(const std::uint8_t* bytes, std::size_t count);

    friend bool operator==(const MIDIMessage&, const MIDIMessage&) = default;
};

} // namespace QRVNLiveModel
