#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// What a cue action does to a timer. The timer runtime decides which states accept which operation.
class ShowTimerOperation {
public:
    enum class Case { start, pause, resume, reset, adjust, set, complete };

    static ShowTimerOperation start() { return ShowTimerOperation(Case::start); }
    static ShowTimerOperation pause() { return ShowTimerOperation(Case::pause); }
    static ShowTimerOperation resume() { return ShowTimerOperation(Case::resume); }
    static ShowTimerOperation reset() { return ShowTimerOperation(Case::reset); }
    // Adds seconds to the current value; may be negative.
    static ShowTimerOperation adjust(double seconds) { return ShowTimerOperation(Case::adjust, seconds); }
    // Replaces the current value.
    static ShowTimerOperation set(DurationValue seconds) { return ShowTimerOperation(Case::set, seconds.seconds()); }
    static ShowTimerOperation complete() { return ShowTimerOperation(Case::complete); }

    Case operationCase() const { return case_; }
    // The seconds of adjust; none otherwise.
    std::optional<double> adjustSeconds() const {
        return case_ == Case::adjust ? std::optional<double>(seconds_) : std::nullopt;
    }
    // The value of set; none otherwise.
    std::optional<DurationValue> setSeconds() const {
        return case_ == Case::set ? std::optional<DurationValue>(DurationValue(seconds_)) : std::nullopt;
    }

    // Same case and equal numbers, as doubles.
    friend bool operator==(const ShowTimerOperation&, const ShowTimerOperation&) = default;

    void encode(Encoder& encoder) const;
    static ShowTimerOperation decode(const Decoder& decoder);

private:
    explicit ShowTimerOperation(Case operationCase, double seconds = 0) : case_(operationCase), seconds_(seconds) {}

    Case case_;
    double seconds_; // zero for the cases without a number
};

// The payload of a timer action.
struct TimerActionPayload {
    QRVNSupport::UUID timerID;
    ShowTimerOperation operation = ShowTimerOperation::start();

    friend bool operator==(const TimerActionPayload&, const TimerActionPayload&) = default;

    void encode(Encoder& encoder) const;
    static TimerActionPayload decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
