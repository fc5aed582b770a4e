/*
 * Codes a cue's timing as a keyed object and its progression as a named case with an optional
 * delay. CueTiming hands the nested durations, progression and timebase to their own coders, so a
 * negative wait or delay is refused by DurationValue while the timing is read.
 */
#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

namespace {
// In the order of CueProgression::Case, since encode indexes it by the case and decode casts the
// found index back.
constexpr std::array<std::string_view, 3> progressionNames = {"manual", "startWithNext", "startAfterThis"};
}

void CueProgression::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(progressionNames[static_cast<std::size_t>(case_)]);
    if (case_ != Case::manual) {
        payload.encode("delay", delay_);
    }
}

CueProgression CueProgression::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(progressionNames, "CueProgression");
    const auto progressionCase = static_cast<Case>(found.index);
    // Manual reads no delay from the payload, so delay_ stays zero and equality holds after a
    // round trip.
    if (progressionCase == Case::manual) {
        return manual();
    }
    return CueProgression(progressionCase, found.payload.decode<DurationValue>("delay"));
}

void CueTiming::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("preWait", preWait);
    object.encodeIfPresent("playDuration", playDuration);
    object.encode("postWait", postWait);
    object.encode("progression", progression);
    object.encode("timebase", timebase);
}

CueTiming CueTiming::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    CueTiming timing;
    timing.preWait = object.decode<DurationValue>("preWait");
    timing.playDuration = object.decodeIfPresent<DurationValue>("playDuration");
    timing.postWait = object.decode<DurationValue>("postWait");
    timing.progression = object.decode<CueProgression>("progression");
    timing.timebase = object.decode<CueTimebase>("timebase");
    return timing;
}

} // namespace QRVNShowCore
