#pragma once

#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace QRVNShowCore {

enum class MIDIControlMessageType { noteOn, noteOff, controlChange, programChange };

template <> struct EnumCases<MIDIControlMessageType> {
    static constexpr std::string_view typeName = "MIDIControlMessageType";
    static constexpr std::array<std::string_view, 4> names = {"noteOn", "noteOff", "controlChange",
                                                              "programChange"};
};

// A MIDI 1.0 channel message from a named device.
struct MIDIControlDescriptor {
    static constexpr std::uint8_t maximumChannel = 15;
    static constexpr std::uint8_t maximumNumber = 127;

    // Trimmed, letter case kept; never empty once made.
    std::string persistentDeviceIdentity;
    // 0 to 15, as in the low four bits of the status byte.
    std::uint8_t channel = 0;
    MIDIControlMessageType messageType = MIDIControlMessageType::noteOn;
    // 0 to 127: the note, controller or program number.
    std::uint8_t number = 0;

    // Checks in order, the first failure wins: identity, channel, number (ControlModelError).
    static MIDIControlDescriptor make(std::string_view persistentDeviceIdentity, std::uint8_t channel,
                                      MIDIControlMessageType messageType, std::uint8_t number);

    friend bool operator==(const MIDIControlDescriptor& a, const MIDIControlDescriptor& b);

    void encode(Encoder& encoder) const;
    static MIDIControlDescriptor decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
