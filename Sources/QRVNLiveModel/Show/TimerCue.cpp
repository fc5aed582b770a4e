/*
 * Works out the moment a count-to timer aims at, gives the built-in backdrops their names and
 * still colours, and carries timer cues with their mode, look and backdrop through JSON. A cue
 * reads and writes its mode and look as nested values, and the look does the same with its
 * backdrop. Modes and backdrops are variants whose alternative index is cast to Case, so the order
 * of the alternatives, the enumerators and the names given to readCase must stay the same.
 */
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNLiveModel/Show/NumberLimits.hpp"

#include <algorithm>

namespace QRVNLiveModel {

using namespace std::chrono;
using QRVNSupport::UUID;
using QRVNSupport::WallTime;

TimerMode TimerMode::countdown(double seconds) {
    return {Countdown{NumberLimits::finiteOr(seconds, 0)}};
}

// Splits the minutes into a day offset and a minute of that day, asks the calendar for that local
// time, then moves on one day if the result lies too far in the past.
WallTime TimerMode::target(std::int64_t minuteOfDay, WallTime from, const QRVNSupport::Calendar& calendar) {
    // Far-off values stay within a century, where every moment can be told.
    constexpr std::int64_t limitDays = 36'500;
    std::int64_t dayOffset = minuteOfDay / 1440;
    std::int64_t minute = minuteOfDay % 1440;
    // Division rounds toward zero, so negative minutes need a correction: -30 splits into day 0
    // and minute -30, which becomes 1410 on day -1, or 23:30 the day before.
    if (minute < 0) {
        minute += 1440;
        dayOffset -= 1;
    }
    // The limit also lets the offset fit the int cast below.
    dayOffset = std::clamp(dayOffset, -limitDays, limitDays);
    const sys_days today = sys_days(calendar.date(from));
    const auto timeOfDay = seconds(minute * 60);

    // Day arithmetic on sys_days carries over the ends of months and years.
    const sys_days day = today + days(static_cast<int>(dayOffset));
    std::optional<WallTime> candidate = calendar.moment(year_month_day(day), timeOfDay);
    if (!candidate) {
        // No such local time: fall back to the plain interval after the start of the day.
        const auto start = calendar.moment(year_month_day(today), seconds(0));
        // Counts elapsed time from today's local midnight, or from the given moment if midnight
        // does not exist either. Where clocks jump from 02:00 to 03:00, a target of 02:30 becomes
        // 03:30.
        candidate = start.value_or(from) + duration_cast<WallTime::duration>(days(dayOffset) + timeOfDay);
    }
    // For 19:00 asked at 20:30 the target is 5400 seconds past and stays today; at 21:30 it is
    // 9000 seconds past and moves to tomorrow. Exactly 7200 seconds still stays.
    if (from - *candidate > duration_cast<WallTime::duration>(duration<double>(overtimeWindowSeconds))) {
        // If the time does not exist on the next day, the earlier candidate is returned after all.
        if (const auto next = calendar.moment(year_month_day(day + days(1)), timeOfDay))
            return *next;
    }
    return *candidate;
}

TimerMode TimerMode::readJSON(const ShowJSONReader& in) {
    // The position in this list becomes the Case, so a new mode has to take the same place here as
    // in the enum.
    const auto [index, box] = in.readCase("TimerMode", {"countdown", "countTo", "countUp"});
    switch (static_cast<Case>(index)) {
    case Case::countdown:
        return {Countdown{box.required<double>("seconds")}};
    case Case::countTo:
        return {CountTo{box.required<std::int64_t>("minuteOfDay")}};
    case Case::countUp:
        break;
    }
    return {CountUp{}};
}

void TimerMode::writeJSON(ShowJSONWriter& out) const {
    if (const auto* countdown = asCountdown()) {
        out.openCase("countdown").put("seconds", countdown->seconds);
    } else if (const auto* countTo = asCountTo()) {
        out.openCase("countTo").put("minuteOfDay", countTo->minuteOfDay);
    } else {
        // Counting up carries no value, so the case is opened with nothing put in it.
        out.openCase("countUp");
    }
}

std::int64_t stillColor(BuiltInBackdrop backdrop) {
    switch (backdrop) {
    case BuiltInBackdrop::drift: return 0x0E1230;
    case BuiltInBackdrop::ember: return 0x2A0E08;
    case BuiltInBackdrop::mono: return 0x16171A;
    case BuiltInBackdrop::dawn: return 0x281629;
    case BuiltInBackdrop::forest: return 0x061D16;
    case BuiltInBackdrop::ocean: return 0x051B2B;
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return 0;
}

std::string_view name(BuiltInBackdrop backdrop) {
    // Indexed by the enumerator's value, so the names must keep the order of BuiltInBackdrop.
    static constexpr std::array<std::string_view, 6> names{"Drift", "Ember",  "Mono",
                                                           "Dawn",  "Forest", "Ocean"};
    return names[static_cast<std::size_t>(backdrop)];
}

// The three cases that carry a value read it from the key "_0"; none falls out of the switch to
// the last return.
CountdownBackdrop CountdownBackdrop::readJSON(const ShowJSONReader& in) {
    const auto [index, box] = in.readCase("CountdownLook.Backdrop", {"none", "color", "media", "builtIn"});
    switch (static_cast<Case>(index)) {
    case Case::none:
        break;
    case Case::color:
        return color(box.required<std::int64_t>("_0"));
    case Case::media:
        return media(box.required<UUID>("_0"));
    case Case::builtIn:
        return builtIn(box.required<BuiltInBackdrop>("_0"));
    }
    return none();
}

void CountdownBackdrop::writeJSON(ShowJSONWriter& out) const {
    switch (kind()) {
    case Case::none:
        out.openCase("none");
        break;
    case Case::color:
        // std::get throws on the wrong alternative, but kind() comes from the variant's own index,
        // so the two agree here.
        out.putCase("color", std::get<Color>(value).rgb);
        break;
    case Case::media:
        out.putCase("media", std::get<Media>(value).mediaID);
        break;
    case Case::builtIn:
        out.putCase("builtIn", std::get<BuiltInBackdrop>(value));
        break;
    }
}

// Layout and backdrop must be present; only the logo may be missing.
CountdownLook CountdownLook::readJSON(const ShowJSONReader& in) {
    CountdownLook look;
    look.layout = in.required<Layout>("layout");
    look.backdrop = in.required<Backdrop>("backdrop");
    look.logoID = in.optional<UUID>("logoID");
    return look;
}

void CountdownLook::writeJSON(ShowJSONWriter& out) const {
    out.put("layout", layout);
    out.put("backdrop", backdrop);
    out.putOptional("logoID", logoID);
}

// Only warnAt is adjusted, so -10 is stored as 0. The mode comes in as built.
TimerCue::TimerCue(TimerMode mode, double warnAt, bool showOnStage, bool showOnAudience,
                   std::optional<CountdownLook> look, std::optional<std::string> title)
    : mode(std::move(mode)), title(std::move(title)), warnAt(NumberLimits::atLeastZero(warnAt)),
      showOnStage(showOnStage), showOnAudience(showOnAudience), look(std::move(look)) {}

TimerCue TimerCue::readJSON(const ShowJSONReader& in) {
    TimerCue cue;
    cue.mode = in.required<TimerMode>("mode");
    cue.title = in.optional<std::string>("title");
    cue.warnAt = in.required<double>("warnAt");
    cue.showOnStage = in.required<bool>("showOnStage");
    cue.showOnAudience = in.required<bool>("showOnAudience");
    // A missing look stays absent instead of being filled in, and effectiveLook() supplies the
    // default when asked.
    cue.look = in.optional<CountdownLook>("look");
    return cue;
}

void TimerCue::writeJSON(ShowJSONWriter& out) const {
    out.put("mode", mode);
    out.putOptional("title", title);
    out.put("warnAt", warnAt);
    out.put("showOnStage", showOnStage);
    out.put("showOnAudience", showOnAudience);
    out.putOptional("look", look);
}

} // namespace QRVNLiveModel
