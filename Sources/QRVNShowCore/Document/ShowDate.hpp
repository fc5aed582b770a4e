#pragma once

#include <compare>

namespace QRVNShowCore {

// A moment in time as the show core stores it: seconds with fraction since 2001-01-01 00:00:00 UTC.
// JSON holds exactly this number, so a date read back equals the date written.
struct ShowDate {
    // Seconds between 1970-01-01 and 2001-01-01 (UTC).
    static constexpr double referenceDateUnixSeconds = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static constexpr ShowDate fromUnixSeconds(double seconds) {
        return ShowDate{seconds - referenceDateUnixSeconds};
    }
    constexpr double unixSeconds() const { return secondsSinceReferenceDate + referenceDateUnixSeconds; }

    friend constexpr bool operator==(const ShowDate&, const ShowDate&) = default;
    friend constexpr auto operator<=>(const ShowDate&, const ShowDate&) = default;
};

} // namespace QRVNShowCore
