#pragma once

#include "QRVNShowCore/Control/ControlTarget.hpp"
#include "QRVNShowCore/Timing/DurationValue.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Document/ShowDate.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace QRVNShowCore {

// What a timer counts. Only countdown and targetTime complete by themselves.
class ShowTimerKind {
public:
    enum class Case { countdown, countUp, stopwatch, timeOfDay, targetTime };

    static ShowTimerKind countdown(DurationValue duration) { return ShowTimerKind(Countdown{duration}); }
    static ShowTimerKind countUp() { return ShowTimerKind(Case::countUp); }
    static ShowTimerKind stopwatch() { return ShowTimerKind(Case::stopwatch); }
    static ShowTimerKind timeOfDay() { return ShowTimerKind(Case::timeOfDay); }
    static ShowTimerKind targetTime(ShowDate target) { return ShowTimerKind(TargetTime{target}); }

    Case kindCase() const { return case_; }
    // The countdown's duration; none for the other kinds.
    std::optional<DurationValue> duration() const;
    // The targetTime's moment; none for the other kinds.
    std::optional<ShowDate> target() const;

    friend bool operator==(const ShowTimerKind&, const ShowTimerKind&) = default;

    void encode(Encoder& encoder) const;
    static ShowTimerKind decode(const Decoder& decoder);

private:
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Countdown {
        DurationValue duration;
        friend bool operator==(const Countdown&, const Countdown&) = default;
    };
    struct TargetTime {
        ShowDate target;
        friend bool operator==(const TargetTime&, const TargetTime&) = default;
    };

    explicit ShowTimerKind(Case kindCase) : case_(kindCase) {}
    explicit ShowTimerKind(Countdown value) : case_(Case::countdown), value_(value) {}
    explicit ShowTimerKind(TargetTime value) : case_(Case::targetTime), value_(value) {}

    Case case_;
    std::variant<None, Countdown, TargetTime> value_;
};

// What happens when a countdown or targetTime timer reaches zero.
class ShowTimerCompletionPolicy {
public:
    enum class Case { holdAtZero, continueNegative, changeStyle, fireCue, sendControl };

    ShowTimerCompletionPolicy() = default; // holdAtZero
    static ShowTimerCompletionPolicy holdAtZero() { return ShowTimerCompletionPolicy(); }
    static ShowTimerCompletionPolicy continueNegative() { return ShowTimerCompletionPolicy(Case::continueNegative, None{}); }
    static ShowTimerCompletionPolicy changeStyle(const QRVNSupport::UUID& styleID) {
        return ShowTimerCompletionPolicy(Case::changeStyle, styleID);
    }
    static ShowTimerCompletionPolicy fireCue(const QRVNSupport::UUID& cueID) {
        return ShowTimerCompletionPolicy(Case::fireCue, cueID);
    }
    static ShowTimerCompletionPolicy sendControl(ControlTarget target) {
        return ShowTimerCompletionPolicy(Case::sendControl, std::move(target));
    }

    Case policyCase() const { return case_; }
    // The style of changeStyle; none otherwise.
    std::optional<QRVNSupport::UUID> styleID() const;
    // The cue of fireCue; none otherwise.
    std::optional<QRVNSupport::UUID> cueID() const;
    // The target of sendControl; null otherwise.
    const ControlTarget* controlTarget() const { return std::get_if<ControlTarget>(&value_); }

    friend bool operator==(const ShowTimerCompletionPolicy&, const ShowTimerCompletionPolicy&) = default;

    void encode(Encoder& encoder) const;
    static ShowTimerCompletionPolicy decode(const Decoder& decoder);

private:
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    using Value = std::variant<None, QRVNSupport::UUID, ControlTarget>;

    ShowTimerCompletionPolicy(Case policyCase, Value value) : case_(policyCase), value_(std::move(value)) {}

    Case case_ = Case::holdAtZero;
    Value value_;
};

// How a timer looks. The colours are "#RRGGBB" texts that nothing in the show core checks.
struct ShowTimerStyle {
    QRVNSupport::UUID id;
    std::string name;
    std::string foregroundHex;
    std::string backgroundHex;
    std::string completionForegroundHex;

    friend bool operator==(const ShowTimerStyle&, const ShowTimerStyle&) = default;

    void encode(Encoder& encoder) const;
    static ShowTimerStyle decode(const Decoder& decoder);
};

// One timer of the document.
struct ShowTimer {
    QRVNSupport::UUID id;
    std::string title;
    ShowTimerKind kind = ShowTimerKind::countUp();
    ShowTimerCompletionPolicy completionPolicy;
    std::optional<QRVNSupport::UUID> styleID;  // the style each run starts with; none: no style
    std::vector<QRVNSupport::UUID> destinationIDs;
    bool isOperatorOnly = false;               // stored and compared; no show-core operation reads it

    friend bool operator==(const ShowTimer&, const ShowTimer&) = default;

    void encode(Encoder& encoder) const;
    // Every key but "styleID" is required.
    static ShowTimer decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
