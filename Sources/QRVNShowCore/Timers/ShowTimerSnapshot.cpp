/*
 * Writes a timer's recovery state as a keyed object and reads it back under the same keys.
 */
#include "QRVNShowCore/Timers/ShowTimerSnapshot.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

void ShowTimerRecoveryState::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("timerID", timerID);
    object.encode("phase", phase);
    object.encode("displaySeconds", displaySeconds);
    object.encodeIfPresent("styleID", styleID);
}

// Adds no range check of its own to the decoded seconds; ShowTimerRuntime::restoreRecoveryStates
// is where a state is refused with valueOutOfRange.
ShowTimerRecoveryState ShowTimerRecoveryState::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    return ShowTimerRecoveryState{.timerID = object.decode<QRVNSupport::UUID>("timerID"),
                                  .phase = object.decode<ShowTimerPhase>("phase"),
                                  .displaySeconds = object.decode<double>("displaySeconds"),
                                  .styleID = object.decodeIfPresent<QRVNSupport::UUID>("styleID")};
}

} // namespace QRVNShowCore
