/*
 * Codes a ducking rule as a keyed object and tests its reduction. A rule that names one bus twice
 * or asks for 80 decibels is not refused by decode; hasDistinctBuses and hasValidReduction have to
 * be called for that.
 */
#include "QRVNShowCore/Outputs/AudioDuckingRule.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include <cmath>

namespace QRVNShowCore {

bool AudioDuckingRule::hasValidReduction() const {
    // The amount is stored without a minus sign, so 6 passes and -6 fails; 0 and 60 are both
    // allowed.
    return std::isfinite(reductionDecibels) && reductionDecibels >= 0 &&
           reductionDecibels <= maximumReductionDecibels;
}

void AudioDuckingRule::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("triggerBusID", triggerBusID);
    object.encode("affectedBusID", affectedBusID);
    object.encode("reductionDecibels", reductionDecibels);
    // Neither check of this type looks at attack or release.
    object.encode("attack", attack);
    object.encode("release", release);
    object.encode("isEnabled", isEnabled);
}

AudioDuckingRule AudioDuckingRule::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    AudioDuckingRule rule;
    rule.id = object.decode<QRVNSupport::UUID>("id");
    rule.triggerBusID = object.decode<QRVNSupport::UUID>("triggerBusID");
    rule.affectedBusID = object.decode<QRVNSupport::UUID>("affectedBusID");
    rule.reductionDecibels = object.decode<double>("reductionDecibels");
    rule.attack = object.decode<DurationValue>("attack");
    rule.release = object.decode<DurationValue>("release");
    rule.isEnabled = object.decode<bool>("isEnabled");
    return rule;
}

} // namespace QRVNShowCore
