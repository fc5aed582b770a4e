#pragma once

#include "QRVNSupport/Clock.hpp"

#include <chrono>
#include <optional>

namespace QRVNSupport {

// The local calendar that clock targets are built in; injected so that tests pick the time zone.
class Calendar {
public:
    virtual ~Calendar() = default;
    // The local date that holds the moment.
    virtual std::chrono::year_month_day date(WallTime moment) const = 0;
    // The moment at which local clocks show this date and time of day. When the clocks show it
    // twice (they went back) the earlier moment; when they skip it, a moment just after the
    // change. Nothing when the calendar cannot form the date or the time of day is not in 0..<24 h.
    virtual std::optional<WallTime> moment(std::chrono::year_month_day date,
                                           std::chrono::seconds timeOfDay) const = 0;
    // The time of day local clocks show at the moment, within 0 ..< 24 h. On a day the clocks
    // change it differs from the time since midnight by the change.
    virtual std::chrono::seconds timeOfDay(WallTime moment) const = 0;
};

// The process's local time zone (the TZ environment variable, else /etc/localtime).
class SystemCalendar final : public Calendar {
public:
    std::chrono::year_month_day date(WallTime moment) const override;
    std::optional<WallTime> moment(std::chrono::year_month_day date,
                                   std::chrono::seconds timeOfDay) const override;
    std::chrono::seconds timeOfDay(WallTime moment) const override;
};

// A zone at a fixed offset from UTC, without daylight saving.
class FixedOffsetCalendar final : public Calendar {
public:
    explicit FixedOffsetCalendar(std::chrono::seconds offsetFromUTC) : offset_(offsetFromUTC) {}
    std::chrono::year_month_day date(WallTime moment) const override;
    std::optional<WallTime> moment(std::chrono::year_month_day date,
                                   std::chrono::seconds timeOfDay) const override;
    std::chrono::seconds timeOfDay(WallTime moment) const override;

private:
    std::chrono::seconds offset_;
};

} // namespace QRVNSupport
