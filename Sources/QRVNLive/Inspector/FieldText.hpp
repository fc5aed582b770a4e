#pragma once

// What the number and time fields show and how typed text reads back, apart from widgets. A text
// that does not read commits nothing and answers the sentence the status line shows.

#include <QString>

#include <cstdint>
#include <optional>

namespace QRVNSupport {
class Calendar;
class WallClock;
}

namespace QRVNLive {

// A typed entry: empty, a value, or refused with the operator's sentence.
template <class T> struct FieldReading {
    enum class Kind { empty, value, refused };
    Kind kind = Kind::empty;
    T value{};
    QString refusal;

    static FieldReading empty() { return {}; }
    static FieldReading of(T value) { return {Kind::value, value, {}}; }
    static FieldReading refused(QString sentence) { return {Kind::refused, T{}, std::move(sentence)}; }
};

namespace SecondsText {
inline const QString notATime =
    QStringLiteral("That isn't a time. Type seconds, like 10, or minutes and seconds, like 1:12.");
inline const QString help = QStringLiteral("Seconds, like 10 \u2014 or minutes and seconds, like 1:12");
// "10" for a whole value under a minute, else "m:ss" or "h:mm:ss" with a tenths digit over 0.05;
// a fraction of 0.95 or more shows as the next whole second (12.97 shows 0:13).
QString format(std::optional<double> seconds);
// "min:sec" while the draft holds a colon, else "sec"; nothing for an empty draft.
QString unit(const QString& draft);
// Trimmed of spaces and tabs; empty is no value; seconds, m:ss or h:mm:ss with decimal parts.
FieldReading<double> read(const QString& typed);
} // namespace SecondsText

struct WholeRange {
    std::int64_t low;
    std::int64_t high;
    std::int64_t clamp(std::int64_t value) const { return value < low ? low : (value > high ? high : value); }
};

namespace WholeNumberText {
// Zero-padded to at least `pad` digits when pad is 1 or more.
QString format(std::int64_t value, int pad);
// "Type a whole number from <low> to <high>."
QString refusal(WholeRange range);
// Digits with an optional sign, clamped into the range (digits beyond 64 bits too); empty is no
// value; anything else, a decimal point included, is refused.
FieldReading<std::int64_t> read(const QString& typed, WholeRange range);
// One step from the stored value, held in the range.
std::int64_t step(std::int64_t value, int direction, WholeRange range);
} // namespace WholeNumberText

// The two boxes of a length.
struct DurationParts {
    std::int64_t minutes = 0;
    std::int64_t seconds = 0; // 0...59

    // Rounded to whole seconds (halves away from zero), 0 or more.
    static DurationParts of(double seconds);
    double withMinutes(std::int64_t m) const { return static_cast<double>(m * 60 + seconds); }
    double withSeconds(std::int64_t s) const { return static_cast<double>(minutes * 60 + s); }
};

// A clock time's boxes; the minute of the day is taken modulo one day.
struct ClockParts {
    std::int64_t hour24 = 0;
    std::int64_t hour12 = 12;
    std::int64_t minute = 0;
    bool afternoon = false;

    static ClockParts of(std::int64_t minuteOfDay);
    std::int64_t withHour12(std::int64_t hour) const;
    std::int64_t withMinute(std::int64_t m) const { return hour24 * 60 + m; }
    std::int64_t withAfternoon(bool pm) const;
};

// "today" or "tomorrow": where a count-to timer set to this minute would aim from `now`.
QString dayHint(std::int64_t minuteOfDay, const QRVNSupport::WallClock& clock, const QRVNSupport::Calendar& calendar);

} // namespace QRVNLive
