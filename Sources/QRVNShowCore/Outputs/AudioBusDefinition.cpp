/*
 * Codes an audio bus as a keyed object and tests its gain. The gain is kept as found when read, so
 * code that relies on the range has to call hasValidGain itself.
 */
#include "QRVNShowCore/Outputs/AudioBusDefinition.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool AudioBusDefinition::hasValidGain() const {
    // Both ends are allowed: 0 and 1 pass, 1.01 fails, so a valid bus can lower sound but not
    // raise it.
    return std::isfinite(gain) && gain >= 0 && gain <= 1;
}

void AudioBusDefinition::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("role", role);
    object.encode("gain", gain);
    object.encode("isMuted", isMuted);
    object.encodeIfPresent("outputPersistentIdentity", outputPersistentIdentity);
}

AudioBusDefinition AudioBusDefinition::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    AudioBusDefinition bus;
    bus.id = object.decode<QRVNSupport::UUID>("id");
    bus.name = object.decode<std::string>("name");
    bus.role = object.decode<AudioBusRole>("role");
    bus.gain = object.decode<double>("gain");
    bus.isMuted = object.decode<bool>("isMuted");
    bus.outputPersistentIdentity = object.decodeIfPresent<std::string>("outputPersistentIdentity");
    return bus;
}

} // namespace QRVNShowCore
