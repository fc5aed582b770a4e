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
    EXPECT_EQ(tokyo.date(utc(2026, 3, 14, 16, 0)), year(2026) / month(3) / day(15));
    EXPECT_EQ(tokyo.moment(year(2026) / month(3) / day(15), hours(1)), utc(2026, 3, 14, 16, 0));
    EXPECT_FALSE(tokyo.moment(year(2026) / month(2) / day(30), hours(1)));
}

TEST(Calendar, SystemCalendarFollowsTheTimeZoneAcrossClockChanges) {
    const ScopedTimeZone zone("America/New_York");
    const SystemCalendar calendar;
    // 8 March 2026: 02:00 EST becomes 03:00 EDT.
    EXPECT_EQ(calendar.date(utc(2026, 3, 8, 4, 59)), year(2026) / month(3) / day(7));
    EXPECT_EQ(calendar.moment(year(2026) / month(3) / day(8), hours(1)), utc(2026, 3, 8, 6, 0));
    EXPECT_EQ(calendar.moment(year(2026) / month(3) / day(8), hours(19)), utc(2026, 3, 8, 23, 0));
    // 02:30 does not exist that day; it is placed past the change.
    const auto skipped = calendar.moment(year(2026) / month(3) / day(8), hours(2) + minutes(30));
    ASSERT_TRUE(skipped);
    EXPECT_GE(*skipped, utc(2026, 3, 8, 7, 0));
    EXPECT_LE(*skipped, utc(2026, 3, 8, 7, 30));
    // 1 November 2026: 01:30 happens twice; the earlier (EDT) one.
    EXPECT_EQ(calendar.moment(year(2026) / month(11) / day(1), hours(1) + minutes(30)),
              utc(2026, 11, 1, 5, 30));
    EXPECT_FALSE(calendar.moment(year(2026) / month(11) / day(1), hours(24)));
}
