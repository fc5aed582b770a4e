/*
 * Turns stored numbers into field text and typed text back into numbers, touching neither widgets
 * nor the model. Both read functions follow one path: trim, answer empty when nothing is left,
 * then give a value or a refusal sentence. Lengths and clock times are split into boxes, and
 * changing one box yields the whole length or minute of the day again for the caller to store. No
 * state is kept; dayHint alone depends on the current time, through the clock it is handed.
 */
#include "QRVNLive/Inspector/FieldText.hpp"

#include "QRVNLiveModel/Show/TimerCue.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/Calendar.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <cmath>
#include <limits>

namespace QRVNLive {

namespace {

// Spaces and tabs only: a line break is no white space a field trims.
QString trimmedSpaces(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) {
        ++start;
    }
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) {
        --end;
    }
    return text.mid(start, end - start);
}

} // namespace

namespace SecondsText {

QString format(std::optional<double> value) {
    if (!value) {
        return {};
    }
    const double seconds = *value;
    if (!std::isfinite(seconds)) {
        return QRVNShowStage::TimeText::duration(seconds);
    }
    const double rounded = QRVNSupport::NumberText::roundHalfAwayFromZero(seconds);
    // Any negative value is below 60 too, so the 1e15 bound keeps a huge negative one out of the
    // integer conversion.
    if (seconds < 60 && seconds == rounded && std::abs(seconds) < 1e15) {
        return QString::number(static_cast<std::int64_t>(rounded));
    }
    // Split by magnitude, since floor goes down: floor(-72.5) is -73, while the text needs 72 and
    // a fraction of 0.5 with the sign put back.
    const double magnitude = std::abs(seconds);
    const double whole = std::floor(magnitude);
    const double fraction = magnitude - whole;
    const double signedWhole = seconds < 0 ? -whole : whole;
    if (fraction >= 0.95) {
        return QRVNShowStage::TimeText::duration(seconds < 0 ? -(whole + 1) : whole + 1);
    }
    QString text = QRVNShowStage::TimeText::duration(signedWhole);
    // Between 0.05 and 0.95 the rounded tenths run from 1 to 9, so one digit is always enough:
    // 72.5 adds ".5" to the text for 72.
    if (fraction > 0.05) {
        const auto tenths = static_cast<int>(QRVNSupport::NumberText::roundHalfAwayFromZero(fraction * 10));
        text += QStringLiteral(".%1").arg(tenths);
    }
    return text;
}

QString unit(const QString& draft) {
    if (draft.isEmpty()) {
        return {};
    }
    return draft.contains(u':') ? QStringLiteral("min:sec") : QStringLiteral("sec");
}

FieldReading<double> read(const QString& typed) {
    const QString text = trimmedSpaces(typed);
    if (text.isEmpty()) {
        return FieldReading<double>::empty();
    }
    if (const auto seconds = QRVNShowStage::TimeText::seconds(text)) {
        return FieldReading<double>::of(*seconds);
    }
    return FieldReading<double>::refused(notATime);
}

} // namespace SecondsText

namespace WholeNumberText {

QString format(std::int64_t value, int pad) {
    if (pad < 1) {
        return QString::number(value);
    }
    // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in the
    // signed type.
    QString digits = QString::number(value < 0 ? -static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
    // The minus sign takes one of the pad places: -5 with pad 3 becomes "-05", and 5 becomes
    // "005".
    if (digits.size() < pad - (value < 0 ? 1 : 0)) {
        digits = QString(pad - (value < 0 ? 1 : 0) - digits.size(), u'0') + digits;
    }
    return value < 0 ? QStringLiteral("-") + digits : digits;
}

QString refusal(WholeRange range) {
    return QStringLiteral("Type a whole number from %1 to %2.").arg(range.low).arg(range.high);
}

FieldReading<std::int64_t> read(const QString& typed, WholeRange range) {
    const QString text = trimmedSpaces(typed);
    if (text.isEmpty()) {
        return FieldReading<std::int64_t>::empty();
    }
    qsizetype index = 0;
    bool negative = false;
    if (text[0] == u'+' || text[0] == u'-') {
        negative = text[0] == u'-';
        index = 1;
    }
    // A lone sign is refused like any other text without digits.
    if (index == text.size()) {
        return FieldReading<std::int64_t>::refused(refusal(range));
    }
    for (qsizetype i = index; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') {
            return FieldReading<std::int64_t>::refused(refusal(range));
        }
    }
    // A number outside the range is moved to the nearer end, not refused: 75 in 0 to 59 reads as
    // 59.
    if (const auto value = QRVNSupport::NumberText::parseInteger(text.toStdString())) {
        return FieldReading<std::int64_t>::of(range.clamp(*value));
    }
    // Only digits, too many for 64 bits: past either end of any range.
    return FieldReading<std::int64_t>::of(negative ? range.low : range.high);
}

std::int64_t step(std::int64_t value, int direction, WholeRange range) {
    // A stored value outside the range is pulled in before the step: with 5 to 400, 500 steps down
    // to 399 and up to 400. Testing the end before adding also keeps the sum from overflowing.
    const std::int64_t clamped = range.clamp(value);
    if (direction > 0) {
        return clamped >= range.high ? range.high : clamped + 1;
    }
    return clamped <= range.low ? range.low : clamped - 1;
}

} // namespace WholeNumberText

DurationParts DurationParts::of(double seconds) {
    double whole = QRVNSupport::NumberText::roundHalfAwayFromZero(seconds);
    // Written as a negation so that NaN, which fails every comparison, becomes 0 along with
    // negative lengths.
    if (!(whole > 0)) {
        whole = 0;
    }
    // Far beyond any box's range; held so the conversion stays defined.
    whole = std::min(whole, 9.0e15);
    const auto total = static_cast<std::int64_t>(whole);
    return {total / 60, total % 60};
}

ClockParts ClockParts::of(std::int64_t minuteOfDay) {
    // The remainder of a negative number is negative, so a day is added and the remainder taken
    // again: -30 gives 1410, which is 23:30.
    const std::int64_t minute = ((minuteOfDay % 1440) + 1440) % 1440;
    ClockParts parts;
    parts.hour24 = minute / 60;
    parts.minute = minute % 60;
    parts.hour12 = parts.hour24 % 12 == 0 ? 12 : parts.hour24 % 12;
    parts.afternoon = minute >= 720;
    return parts;
}

// The remainder turns 12 into 0, so 12 in the morning is hour 0 and 12 in the afternoon is hour
// 12.
std::int64_t ClockParts::withHour12(std::int64_t hour) const { return ((afternoon ? 12 : 0) + hour % 12) * 60 + minute; }

// Keeps the place within the half day: 9:15 switched to afternoon gives 21 * 60 + 15 = 1275.
std::int64_t ClockParts::withAfternoon(bool pm) const { return ((pm ? 12 : 0) + hour24 % 12) * 60 + minute; }

QString dayHint(std::int64_t minuteOfDay, const QRVNSupport::WallClock& clock, const QRVNSupport::Calendar& calendar) {
    // Read once, so the target and the comparison below share the same moment even around
    // midnight.
    const QRVNSupport::WallTime now = clock.now();
    const QRVNSupport::WallTime target = QRVNLiveModel::TimerMode::target(minuteOfDay, now, calendar);
    return calendar.date(target) == calendar.date(now) ? QStringLiteral("today") : QStringLiteral("tomorrow");
}

} // namespace QRVNLive
