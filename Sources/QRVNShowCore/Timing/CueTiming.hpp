#pragma once

#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace QRVNShowCore {

// The clock on which a timing's times are measured; codes as its case name.
enum class CueTimebase { monotonic, wallClock };

template <> struct EnumCases<CueTimebase> {
    static constexpr std::string_view typeName = "CueTimebase";
    static constexpr std::array<std::string_view, 2> names = {"monotonic", "wallClock"};
};

// What follows a cue once it is fired: nothing until GO, or the next cue together with this one, or
// after it, each after a delay.
class CueProgression {
public:
    enum class Case { manual, startWithNext, startAfterThis };

    CueProgression() = default; // manual
    static CueProgression manual() { return CueProgression(); }
    static CueProgression startWithNext(DurationValue delay) { return CueProgression(Case::startWithNext, delay); }
    static CueProgression startAfterThis(DurationValue delay) { return CueProgression(Case::startAfterThis, delay); }

    Case progressionCase() const { return case_; }
    // The delay of startWithNext and startAfterThis; none for manual.
    std::optional<DurationValue> delay() const {
        return case_ == Case::manual ? std::nullopt : std::optional<DurationValue>(delay_);
    }

    friend bool operator==(const CueProgression&, const CueProgression&) = default;

    void encode(Encoder& encoder) const;
    static CueProgression decode(const Decoder& decoder);

private:
    CueProgression(Case progressionCase, DurationValue delay) : case_(progressionCase), delay_(delay) {}

    Case case_ = Case::manual;
    DurationValue delay_; // zero for manual, so equality needs no special case
};

// The timing of a cue or an action.
struct CueTiming {
    DurationValue preWait;
    std::optional<DurationValue> playDuration;
    DurationValue postWait;
    CueProgression progression;
    CueTimebase timebase = CueTimebase::monotonic;

    // Zero waits, no play duration, manual progression, the monotonic clock.
    static CueTiming standard() { return CueTiming(); }

    friend bool operator==(const CueTiming&, const CueTiming&) = default;

    void encode(Encoder& encoder) const;
    // Every key but "playDuration" is required: only a whole missing timing gets defaults.
    static CueTiming decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
