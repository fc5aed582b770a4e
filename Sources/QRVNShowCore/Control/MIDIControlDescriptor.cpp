/*
 * Builds, compares and codes a MIDI source tied to one device. make() holds the range checks, and
 * decode passes its raw fields through it, so stored values meet the same limits as new ones.
 * Equality and encode take the fields as they stand.
 */
#include "QRVNShowCore/Control/MIDIControlDescriptor.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "QRVNShowCore/Control/ControlModelError.hpp"
#include "QRVNSupport/Unicode.hpp"
#include "QRVNSupport/UnicodeText.hpp"

namespace QRVNShowCore {

MIDIControlDescriptor MIDIControlDescriptor::make(std::string_view persistentDeviceIdentity,
                                                  std::uint8_t channel, MIDIControlMessageType messageType,
                                                  std::uint8_t number) {
    // Trimming comes before the empty test, so an identity of spaces alone is refused.
    std::string identity = QRVNSupport::Unicode::trimmingWhitespaceAndNewlines(persistentDeviceIdentity);
    if (identity.empty()) {
        throw ControlModelError::emptyPersistentDeviceIdentity();
    }
    // The type is unsigned, so only the upper bound needs a test: 15 passes and 16 is refused.
    // Channel 16 with number 200 reports the channel.
    if (channel > maximumChannel) {
        throw ControlModelError::invalidMIDIChannel(channel);
    }
    // MIDI data bytes carry seven bits, so 127 passes and 128 is refused, whatever the message
    // type.
    if (number > maximumNumber) {
        throw ControlModelError::invalidMIDIData(number);
    }
    return MIDIControlDescriptor{std::move(identity), channel, messageType, number};
}

bool operator==(const MIDIControlDescriptor& a, const MIDIControlDescriptor& b) {
    // Canonical equivalence does not fold letter case: "Pad" and "pad" are different devices.
    return QRVNSupport::Unicode::canonicallyEquivalent(a.persistentDeviceIdentity,
                                                       b.persistentDeviceIdentity) &&
           a.channel == b.channel && a.messageType == b.messageType && a.number == b.number;
}

void MIDIControlDescriptor::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("persistentDeviceIdentity", persistentDeviceIdentity);
    object.encode("channel", channel);
    object.encode("messageType", messageType);
    object.encode("number", number);
}

MIDIControlDescriptor MIDIControlDescriptor::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    const auto identity = object.decode<std::string>("persistentDeviceIdentity");
    const auto channel = object.decode<std::uint8_t>("channel");
    const auto messageType = object.decode<MIDIControlMessageType>("messageType");
    const auto number = object.decode<std::uint8_t>("number");
    return make(identity, channel, messageType, number);
}

} // namespace QRVNShowCore
