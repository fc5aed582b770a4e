/*
 * Codes a named transition as a keyed object and tests its duration against its style. decode does
 * not apply that test, so it has to be asked for through hasValidDuration.
 */
#include "QRVNShowCore/Outputs/ShowTransition.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

bool ShowTransition::hasValidDuration() const {
    if (duration.seconds() > maximumDurationSeconds) {
        return false;
    }
    // Only a cut is tied to zero: a cut of 0.5 seconds fails, while a dissolve of 0, 0.5 or
    // exactly 10 seconds passes.
    return style != TransitionStyle::cut || duration.seconds() == 0;
}

void ShowTransition::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("id", id);
    object.encode("name", name);
    object.encode("style", style);
    object.encode("duration", duration);
    object.encode("direction", direction);
}

ShowTransition ShowTransition::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    ShowTransition transition;
    transition.id = object.decode<QRVNSupport::UUID>("id");
    transition.name = object.decode<std::string>("name");
    transition.style = object.decode<TransitionStyle>("style");
    transition.duration = object.decode<DurationValue>("duration");
    transition.direction = object.decode<TransitionDirection>("direction");
    return transition;
}

} // namespace QRVNShowCore
