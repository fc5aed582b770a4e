/*
 * Checks the conversion between moments in UTC and local dates and times of day, for a fixed
 * offset and for the system's time zone. The difficult inputs are the days when clocks change,
 * where a local time may be missing or occur twice. Expected moments are written in UTC, so they
 * don't depend on the zone under test.
 */
#include "QRVNSupport/Calendar.hpp"

#include "QRVNTestSupport/ScopedTimeZone.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::chrono;
using QRVNSupport::FixedOffsetCalendar;
using QRVNSupport::SystemCalendar;
using QRVNSupport::WallTime;
using QRVNTestSupport::ScopedTimeZone;

namespace {

WallTime utc(int y, unsigned m, unsigned d, int hh, int mm) {
    return WallTime(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm));
}

} // namespace

TEST(Calendar, FixedOffsetDatesAndMoments) {
    const FixedOffsetCalendar tokyo(hours(9));
    // 16:00 UTC plus 9 hours is 01:00 on the next day.
    EXPECT_EQ(tokyo.date(utc(2026, 3, 14, 16, 0)), year(2026) / month(3) / day(15));
    EXPECT_EQ(tokyo.moment(year(2026) / month(3) / day(15), hours(1)), utc(2026, 3, 14, 16, 0));
    // February has no day 30, so there is no moment to return.
    EXPECT_FALSE(tokyo.moment(year(2026) / month(2) / day(30), hours(1)));
}

TEST(Calendar, SystemCalendarFollowsTheTimeZoneAcrossClockChanges) {
    const ScopedTimeZone zone("America/New_York");
    const SystemCalendar calendar;
    // 8 March 2026: 02:00 EST becomes 03:00 EDT.
    EXPECT_EQ(calendar.date(utc(2026, 3, 8, 4, 59)), year(2026) / month(3) / day(7));
    // 01:00 is still five hours behind UTC, giving 06:00.
    EXPECT_EQ(calendar.moment(year(2026) / month(3) / day(8), hours(1)), utc(2026, 3, 8, 6, 0));
    // 19:00 is four hours behind, giving 23:00. Adding 19 hours to local midnight, 05:00 UTC,
    // would be an hour late.
    EXPECT_EQ(calendar.moment(year(2026) / month(3) / day(8), hours(19)), utc(2026, 3, 8, 23, 0));
    // 02:30 does not exist that day; it is placed past the change.
    const auto skipped = calendar.moment(year(2026) / month(3) / day(8), hours(2) + minutes(30));
    ASSERT_TRUE(skipped);
    // The change falls at 07:00 UTC; any result up to half an hour after it is accepted.
    EXPECT_GE(*skipped, utc(2026, 3, 8, 7, 0));
    EXPECT_LE(*skipped, utc(2026, 3, 8, 7, 30));
    // 1 November 2026: 01:30 happens twice; the earlier (EDT) one.
    EXPECT_EQ(calendar.moment(year(2026) / month(11) / day(1), hours(1) + minutes(30)),
              utc(2026, 11, 1, 5, 30));
    // A time of day must stay below 24 hours, even on this 25-hour day.
    EXPECT_FALSE(calendar.moment(year(2026) / month(11) / day(1), hours(24)));
}

TEST(Calendar, TheTimeOfDayIsWhatTheClocksShowAlsoOnTheDaysTheyChange) {
    const ScopedTimeZone zone("Europe/Berlin");
    const SystemCalendar calendar;
    struct Case {
        WallTime moment;
        seconds shown;
    };
    // 29 March 2026: 02:00 CET becomes 03:00 CEST; 25 October 2026: 03:00 CEST becomes 02:00 CET.
    for (const Case c : {Case{utc(2026, 3, 29, 0, 59), hours(1) + minutes(59)},
                         Case{utc(2026, 3, 29, 1, 0), hours(3)},
                         Case{utc(2026, 3, 29, 8, 15), hours(10) + minutes(15)},
                         Case{utc(2026, 10, 25, 0, 30), hours(2) + minutes(30)},
                         Case{utc(2026, 10, 25, 1, 30), hours(2) + minutes(30)},
                         Case{utc(2026, 10, 25, 18, 0), hours(19)},
                         Case{utc(2026, 10, 25, 22, 59) + seconds(59), hours(23) + minutes(59) + seconds(59)}}) {
        // In October, 00:30 and 01:30 UTC both show 02:30, as the offset drops from two hours to
        // one.
        EXPECT_EQ(calendar.timeOfDay(c.moment), c.shown) << c.moment.time_since_epoch().count();
    }
    const FixedOffsetCalendar tokyo(hours(9));
    EXPECT_EQ(tokyo.timeOfDay(utc(2026, 3, 14, 16, 30)), hours(1) + minutes(30));
    EXPECT_EQ(tokyo.timeOfDay(utc(2026, 3, 14, 14, 59)), hours(23) + minutes(59));
}
