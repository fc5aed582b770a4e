#pragma once

#include "QRVNLiveModel/Package/ShowJSONFwd.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/Clock.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace QRVNLiveModel {

// What a timer counts: a length, to a clock time of the day, or up from zero.
struct TimerMode {
    struct Countdown {
        double seconds; // no initialisers here: the variant must default-construct inside the class
        friend bool operator==(const Countdown&, const Countdown&) = default;
    };
    struct CountTo {
        std::int64_t minuteOfDay; // 1140 is 19:00
        friend bool operator==(const CountTo&, const CountTo&) = default;
    };
    struct CountUp {
        friend bool operator==(const CountUp&, const CountUp&) = default;
    };
    enum class Case { countdown, countTo, countUp };

    std::variant<Countdown, CountTo, CountUp> value;

    // A length that is not finite gives 0.
    static TimerMode countdown(double seconds);
    static TimerMode countTo(std::int64_t minuteOfDay) { return {CountTo{minuteOfDay}}; }
    static TimerMode countUp() { return {CountUp{}}; }

    Case kind() const { return static_cast<Case>(value.index()); }
    const Countdown* asCountdown() const { return std::get_if<Countdown>(&value); }
    const CountTo* asCountTo() const { return std::get_if<CountTo>(&value); }

    // How long a clock target may lie in the past before it means the next day.
    static constexpr double overtimeWindowSeconds = 7200;

    // The moment a count-to timer aims at: the local clock time minuteOfDay on the date that holds
    // `from` (so 19:00 stays 19:00 on a day the clocks change), or on the next day once that lies
    // more than the overtime window behind `from`. Minutes outside one day move the date.
    static QRVNSupport::WallTime target(std::int64_t minuteOfDay, QRVNSupport::WallTime from,
                                        const QRVNSupport::Calendar& calendar);

    static TimerMode readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const TimerMode&, const TimerMode&) = default;
};

// The six built-in moving backdrops.
enum class BuiltInBackdrop { drift, ember, mono, dawn, forest, ocean };
template <> struct RawEnum<BuiltInBackdrop> {
    static constexpr std::string_view typeName = "BuiltInBackdrop";
    static constexpr std::array<std::string_view, 6> rawValues{"drift", "ember",  "mono",
                                                               "dawn",  "forest", "ocean"};
};
std::string_view name(BuiltInBackdrop backdrop);
// The colour a backdrop's still stands on, 0xRRGGBB: what its swatches and base colours show.
std::int64_t stillColor(BuiltInBackdrop backdrop);

// What fills the picture behind a countdown or under a deck's slides.
struct CountdownBackdrop {
    struct None {
        friend bool operator==(const None&, const None&) = default;
    };
    struct Color {
        std::int64_t rgb; // 0xRRGGBB, sRGB, opaque
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Media {
        QRVNSupport::UUID mediaID; // a library image or video
        friend bool operator==(const Media&, const Media&) = default;
    };
    enum class Case { none, color, media, builtIn };

    std::variant<None, Color, Media, BuiltInBackdrop> value;

    static CountdownBackdrop none() { return {None{}}; }
    static CountdownBackdrop color(std::int64_t rgb) { return {Color{rgb}}; }
    static CountdownBackdrop media(QRVNSupport::UUID mediaID) { return {Media{mediaID}}; }
    static CountdownBackdrop builtIn(BuiltInBackdrop backdrop) { return {backdrop}; }

    Case kind() const { return static_cast<Case>(value.index()); }

    static CountdownBackdrop readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const CountdownBackdrop&, const CountdownBackdrop&) = default;
};

enum class CountdownLayout { corner, fullScreen };
template <> struct RawEnum<CountdownLayout> {
    static constexpr std::string_view typeName = "CountdownLook.Layout";
    static constexpr std::array<std::string_view, 2> rawValues{"corner", "fullScreen"};
};

// How a countdown looks on the audience outputs.
struct CountdownLook {
    using Layout = CountdownLayout;
    using Backdrop = CountdownBackdrop;

    Layout layout = Layout::corner;
    Backdrop backdrop;
    std::optional<QRVNSupport::UUID> logoID;

    CountdownLook() = default;
    CountdownLook(Layout layout, Backdrop backdrop, std::optional<QRVNSupport::UUID> logoID)
        : layout(layout), backdrop(std::move(backdrop)), logoID(logoID) {}

    static CountdownLook readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const CountdownLook&, const CountdownLook&) = default;
};

struct TimerCue {
    TimerMode mode;
    std::optional<std::string> title; // shown with the audience countdown
    double warnAt = 0;                // seconds remaining from which a countdown warns
    bool showOnStage = true;
    bool showOnAudience = false;
    std::optional<CountdownLook> look; // absent: the default look

    TimerCue() = default;
    // warnAt below 0 or not finite gives 0; the rest is stored as passed.
    TimerCue(TimerMode mode, double warnAt, bool showOnStage, bool showOnAudience,
             std::optional<CountdownLook> look, std::optional<std::string> title);

    // The look, or the default: corner, no backdrop, no logo.
    CountdownLook effectiveLook() const { return look.value_or(CountdownLook()); }

    static TimerCue readJSON(const ShowJSONReader& in);
    void writeJSON(ShowJSONWriter& out) const;
    friend bool operator==(const TimerCue&, const TimerCue&) = default;
};

} // namespace QRVNLiveModel
