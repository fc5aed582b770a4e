/*
 * Turns system-clock moments into the date and time of day that local clocks show, and back,
 * either by the C library's zone rules or by one constant offset. Readings are rounded down, not
 * towards zero, so moments before 1970 land on the right side of a second or a day. The way back
 * builds a count of seconds since the epoch and ends in a shared range check, which gives nothing
 * for a count the clock cannot hold.
 */
#include "QRVNSupport/Calendar.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

namespace QRVNSupport {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::sys_days;
using std::chrono::sys_seconds;
using std::chrono::year_month_day;
using Seconds = std::chrono::seconds;

namespace {

// Seconds since the epoch as a wall time, when the clock's nanosecond count can hold them.
std::optional<WallTime> wallTime(std::int64_t secondsSinceEpoch) {
    // With 64-bit nanoseconds this is 9,223,372,036 s, about 292 years either side of 1970; past
    // it the conversion below would overflow.
    constexpr std::int64_t limit = std::numeric_limits<WallTime::rep>::max() / 1'000'000'000;
    if (secondsSinceEpoch > limit || secondsSinceEpoch < -limit)
        return std::nullopt;
    return WallTime(duration_cast<WallTime::duration>(Seconds(secondsSinceEpoch)));
}

} // namespace

std::chrono::year_month_day SystemCalendar::date(WallTime moment) const {
    // A plain cast would round towards zero: half a second before the epoch has to give -1, still
    // in 1969 UTC, not 0.
    const auto secondsSinceEpoch = floor<Seconds>(moment).time_since_epoch().count();
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    // When the C library cannot break the time down, the UTC date stands in.
    if (localtime_r(&time, &local) == nullptr)
        return year_month_day(floor<days>(moment));
    return year_month_day(std::chrono::year(local.tm_year + 1900),
                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                          std::chrono::day(static_cast<unsigned>(local.tm_mday)));
}

std::optional<WallTime> SystemCalendar::moment(year_month_day date, Seconds timeOfDay) const {
    if (!date.ok())
        return std::nullopt;
    const auto total = timeOfDay.count();
    // A full 86400 would match neither reading below, and the fallback would then answer the next
    // midnight instead of nothing.
    if (total < 0 || total >= 86400)
        return std::nullopt;
    std::tm wanted{};
    wanted.tm_year = static_cast<int>(date.year()) - 1900;
    wanted.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    wanted.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    wanted.tm_hour = static_cast<int>(total / 3600);
    wanted.tm_min = static_cast<int>(total / 60 % 60);
    wanted.tm_sec = static_cast<int>(total % 60);

    // Try the date as standard and as daylight-saving time; keep the readings that the local clock
    // really shows, the earlier when both do.
    std::optional<std::time_t> best;
    for (const int isDST : {0, 1}) {
        std::tm attempt = wanted;
        attempt.tm_isdst = isDST;
        // A wrong flag makes mktime shift the time rather than fail: where summer time adds an
        // hour, a summer noon tried as standard time comes back showing 13:00, so the fields are
        // compared with those wanted.
        const std::time_t time = std::mktime(&attempt);
        if (time == static_cast<std::time_t>(-1))
            continue;
        std::tm shown{};
        if (localtime_r(&time, &shown) == nullptr)
            continue;
        if (shown.tm_year == wanted.tm_year && shown.tm_mon == wanted.tm_mon &&
            shown.tm_mday == wanted.tm_mday && shown.tm_hour == wanted.tm_hour &&
            shown.tm_min == wanted.tm_min && shown.tm_sec == wanted.tm_sec && (!best || time < *best))
            best = time;
    }
    if (!best) {
        // The clocks skip this time: let the C library place it past the change.
        std::tm attempt = wanted;
        attempt.tm_isdst = -1;
        const std::time_t time = std::mktime(&attempt);
        if (time == static_cast<std::time_t>(-1))
            return std::nullopt;
        best = time;
    }
    return wallTime(static_cast<std::int64_t>(*best));
}

Seconds SystemCalendar::timeOfDay(WallTime moment) const {
    const auto secondsSinceEpoch = floor<Seconds>(moment).time_since_epoch().count();
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr)
        return floor<Seconds>(moment - floor<days>(moment));
    // A leap second reads as the second before it.
    return Seconds(local.tm_hour * 3600 + local.tm_min * 60 + std::min(local.tm_sec, 59));
}

std::chrono::year_month_day FixedOffsetCalendar::date(WallTime moment) const {
    return year_month_day(floor<days>(moment + offset_));
}

std::optional<WallTime> FixedOffsetCalendar::moment(year_month_day date, Seconds timeOfDay) const {
    if (!date.ok())
        return std::nullopt;
    const sys_seconds local = sys_days(date) + timeOfDay;
    // At an offset of +2 h, 01:00 local becomes 23:00 UTC of the day before.
    return wallTime((local - offset_).time_since_epoch().count());
}

Seconds FixedOffsetCalendar::timeOfDay(WallTime moment) const {
    // Shifted first and split into days after, so one second before a local midnight gives 86399,
    // before 1970 too.
    const auto local = moment + offset_;
    return floor<Seconds>(local - floor<days>(local));
}

} // namespace QRVNSupport
