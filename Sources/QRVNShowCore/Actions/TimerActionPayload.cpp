/*
 * Codes a timer action as a timer id plus an operation. The operation is an object keyed by its
 * case name, and two of the cases add a number under "seconds", each in its own shape.
 */
#include "QRVNShowCore/Actions/TimerActionPayload.hpp"
#include "QRVNShowCore/Coding/ShowCoding.hpp"

namespace QRVNShowCore {

namespace {
// Positions equal the values of ShowTimerOperation::Case, adjust being 4, because encode indexes
// this table and decode casts the found index back.
constexpr std::array<std::string_view, 7> operationNames = {"start",  "pause", "resume",  "reset",
                                                            "adjust", "set",   "complete"};
}

void ShowTimerOperation::encode(Encoder& encoder) const {
    KeyedEncoder payload = encoder.encodeCase(operationNames[static_cast<std::size_t>(case_)]);
    // Adjust writes a bare number, for example {"adjust":{"seconds":-5}}.
    if (case_ == Case::adjust) {
        payload.encode("seconds", seconds_);
    } else if (case_ == Case::set) {
        // The number sits one level deeper, inside a duration object.
        payload.encode("seconds", DurationValue(seconds_));
    }
}

ShowTimerOperation ShowTimerOperation::decode(const Decoder& decoder) {
    const EnumCase found = decoder.decodeCase(operationNames, "ShowTimerOperation");
    const auto operationCase = static_cast<Case>(found.index);
    switch (operationCase) {
    case Case::adjust:
        return adjust(found.payload.decode<double>("seconds"));
    case Case::set:
        return set(found.payload.decode<DurationValue>("seconds"));
    default:
        // Reached by the five cases without a number. The constructor leaves their seconds at
        // zero, so a decoded pause equals one from the factory.
        return ShowTimerOperation(operationCase);
    }
}

void TimerActionPayload::encode(Encoder& encoder) const {
    KeyedEncoder object = encoder.object();
    object.encode("timerID", timerID);
    object.encode("operation", operation);
}

TimerActionPayload TimerActionPayload::decode(const Decoder& decoder) {
    const KeyedDecoder object = decoder.object();
    TimerActionPayload payload;
    payload.timerID = object.decode<QRVNSupport::UUID>("timerID");
    payload.operation = object.decode<ShowTimerOperation>("operation");
    return payload;
}

} // namespace QRVNShowCore
