/*
 * Checks how TimerMode::target turns a minute of the local day into an absolute time, and how
 * timer modes, backdrops and cues go to JSON and back. The target tests pass in both the reference
 * time and the calendar, so the results don't depend on when they run. The JSON tests pin the
 * exact keys written and the malformed input that must throw ShowJSONError.
 */
#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNTestSupport/ScopedTimeZone.hpp"

#include <gtest/gtest.h>

using namespace QRVNLiveModel;
using namespace std::chrono;
using QRVNSupport::FixedOffsetCalendar;
using QRVNSupport::SystemCalendar;
using QRVNSupport::WallTime;
using QRVNTestSupport::ScopedTimeZone;

namespace {

// A wall time from a UTC date and time.
WallTime utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
    return WallTime(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
}

} // namespace

TEST(TimerTarget, OvertimeWindow) {
    const FixedOffsetCalendar calendar(hours(2)); // local = UTC + 2
    struct Row {
        WallTime reference;
        // Counted from local midnight, so 1140 is 19:00. Values outside 0 to 1439 roll into a
        // neighbouring day: 1500 is 01:00 tomorrow.
        std::int64_t minuteOfDay;
        // A target up to and including 7200 s past is kept, so the timer can run into overtime;
        // one second more moves it a day on. Only the reference's own day counts: at 00:30, last
        // night's 23:30 is just an hour old, yet tonight's is chosen.
        WallTime expected;
    };
    // Local 19:00 on 14 March is 17:00 UTC.
    const Row rows[] = {
        {utc(2026, 3, 14, 16, 0), 1140, utc(2026, 3, 14, 17, 0)},      // 18:00 local
        {utc(2026, 3, 14, 18, 59, 59), 1140, utc(2026, 3, 14, 17, 0)}, // 20:59:59
        {utc(2026, 3, 14, 19, 0, 0), 1140, utc(2026, 3, 14, 17, 0)},   // 21:00:00, exactly 7200 s
        {utc(2026, 3, 14, 19, 0, 1), 1140, utc(2026, 3, 15, 17, 0)},   // 21:00:01: tomorrow
        {utc(2026, 3, 13, 22, 30), 1410, utc(2026, 3, 14, 21, 30)},    // 00:30 → 23:30 today
        {utc(2026, 3, 14, 16, 0), 1440 + 60, utc(2026, 3, 14, 23, 0)}, // 01:00 the next day
        {utc(2026, 3, 14, 16, 0), -60, utc(2026, 3, 14, 21, 0)},       // 23:00 yesterday, long past
    };
    for (const Row& row : rows)
        EXPECT_EQ(TimerMode::target(row.minuteOfDay, row.reference, calendar), row.expected)
            << row.minuteOfDay << " from " << row.reference.time_since_epoch().count();
}

// Fixed: the target was the start of the day plus a plain interval, one hour off on clock-change days.
TEST(TimerTarget, CountToMissedTheClockTimeOnDaylightSavingDays) {
    // The expected times hold only under Berlin's clock changes, so the zone is set before the
    // calendar is used.
    const ScopedTimeZone zone("Europe/Berlin");
    // On 29 March local midnight is 23:00 UTC the day before; adding a plain 19 hours gives 18:00
    // UTC, which is 20:00 CEST. The target has to come from the wall clock instead.
    const SystemCalendar calendar;
    // 29 March 2026: clocks go from 02:00 to 03:00. 19:00 CEST is 17:00 UTC.
    EXPECT_EQ(TimerMode::target(1140, utc(2026, 3, 29, 9, 0), calendar), utc(2026, 3, 29, 17, 0));
    // 25 October 2026: clocks go back from 03:00 to 02:00. 19:00 CET is 18:00 UTC.
    EXPECT_EQ(TimerMode::target(1140, utc(2026, 10, 25, 9, 0), calendar), utc(2026, 10, 25, 18, 0));
    // Past the window on the day before the change: tomorrow's 19:00 is in summer time.
    EXPECT_EQ(TimerMode::target(1140, utc(2026, 3, 28, 21, 30), calendar), utc(2026, 3, 29, 17, 0));
    // 02:30 happens twice on 25 October: the first one (CEST, 00:30 UTC).
    EXPECT_EQ(TimerMode::target(150, utc(2026, 10, 24, 23, 0), calendar), utc(2026, 10, 25, 0, 30));
}

TEST(TimerTarget, FarOffMinutesStayInRange) {
    const FixedOffsetCalendar calendar(hours(0));
    const WallTime from = utc(2026, 3, 14, 12, 0);
    // This many minutes overflows 64 bits once multiplied into seconds. Just the side of the
    // reference is checked, since a wrapped result could land on the wrong one.
    const WallTime far = TimerMode::target(std::numeric_limits<std::int64_t>::max(), from, calendar);
    EXPECT_GT(far, from);
    // Moving a past target on by one day must not lift this one beyond the reference.
    const WallTime early = TimerMode::target(std::numeric_limits<std::int64_t>::min(), from, calendar);
    EXPECT_LT(early, from);
}

TEST(TimerCueJSON, ModesLooksAndBackdrops) {
    // A mode is an object whose single key names the case, with its values inside. Comparing
    // parsed JSON keeps spacing out of the check.
    EXPECT_EQ(ShowJSON::toJSON(TimerMode::countdown(300)),
              ShowJSON::parse(R"({"countdown":{"seconds":300.0}})"));
    EXPECT_EQ(ShowJSON::toJSON(TimerMode::countTo(1140)),
              ShowJSON::parse(R"({"countTo":{"minuteOfDay":1140}})"));
    EXPECT_EQ(ShowJSON::toJSON(TimerMode::countUp()), ShowJSON::parse(R"({"countUp":{}})"));
    // A missing value or a fractional minute is refused, not defaulted or rounded.
    EXPECT_THROW(ShowJSON::decode<TimerMode>(R"({"countdown":{}})"), ShowJSONError);
    EXPECT_THROW(ShowJSON::decode<TimerMode>(R"({"countTo":{"minuteOfDay":90.5}})"), ShowJSONError);

    // An unlabelled value is stored under "_0", and zero is a valid colour.
    EXPECT_EQ(ShowJSON::decode<CountdownBackdrop>(R"({"color":{"_0":0}})"), CountdownBackdrop::color(0));
    EXPECT_THROW(ShowJSON::decode<CountdownBackdrop>(R"({"builtIn":{"_0":"lava"}})"), ShowJSONError);
    // Even a case without values needs an object after its key, so true is refused.
    EXPECT_THROW(ShowJSON::decode<CountdownBackdrop>(R"({"none":true})"), ShowJSONError);
    for (const auto& backdrop :
         {CountdownBackdrop::none(), CountdownBackdrop::color(0xFF8800),
          CountdownBackdrop::media(*QRVNSupport::UUID::parse("11111111-1111-4111-8111-111111111111")),
          CountdownBackdrop::builtIn(BuiltInBackdrop::ocean)})
        EXPECT_EQ(ShowJSON::decode<CountdownBackdrop>(ShowJSON::encode(backdrop)), backdrop);
    EXPECT_EQ(ShowJSON::toJSON(CountdownBackdrop::builtIn(BuiltInBackdrop::drift)),
              ShowJSON::parse(R"({"builtIn":{"_0":"drift"}})"));

    // With no look of its own the cue falls back to the corner layout without a backdrop. That
    // fallback is worked out on reading and never written, so the "look" key stays absent.
    const TimerCue bare(TimerMode::countdown(300), 30, true, false, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.effectiveLook(),
              CountdownLook(CountdownLayout::corner, CountdownBackdrop::none(), std::nullopt));
    EXPECT_FALSE(ShowJSON::toJSON(bare).contains("look"));
    // showOnStage is required: leaving it out throws, while the same object with it decodes below.
    EXPECT_THROW(ShowJSON::decode<TimerCue>(R"({"mode":{"countUp":{}},"warnAt":0,"showOnAudience":false})"),
                 ShowJSONError);
    // A missing title is allowed and stays empty.
    EXPECT_FALSE(ShowJSON::decode<TimerCue>(R"({"mode":{"countUp":{}},"warnAt":0,"showOnStage":true,
        "showOnAudience":false})")
                     .title);
}
