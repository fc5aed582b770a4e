/*
 * Turns seconds and minutes of the day into display text and reads typed times back. Both readers
 * work on code points: they trim the text, split it at colons and parse each piece, and one bad
 * piece rejects the whole input. The writers need no such checks, apart from durations that do not
 * fit whole seconds. All functions depend only on their arguments.
 */
#include "QRVNShowStage/TimeText.hpp"

#include "QRVNSupport/NumberText.hpp"
#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace QRVNShowStage::TimeText {

namespace {

const QString minusSign = QString(QChar(0x2212));
// A double holds this power of two exactly, while the largest 64-bit integer, one less, would be
// rounded. Comparing with >= therefore lets through only values that the cast in duration() can
// hold.
constexpr double twoToThe63 = 9223372036854775808.0;

QString twoDigits(std::int64_t value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

// Spaces (any Unicode space separator) and tabs; line breaks stay.
std::u32string trimmed(std::u32string text) {
    // Text of nothing but white space ends with begin at the size; the second loop then stops at
    // once and the result is empty.
    std::size_t begin = 0;
    while (begin < text.size() && QRVNSupport::Unicode::isWhitespace(text[begin]))
        ++begin;
    std::size_t end = text.size();
    while (end > begin && QRVNSupport::Unicode::isWhitespace(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// Empty pieces are dropped and do not count: ":30" gives the single piece "30", and "1::30" gives
// the same two pieces as "1:30".
std::vector<std::string> nonEmptyPieces(const std::u32string& text) {
    std::vector<std::string> pieces;
    std::u32string piece;
    const auto flush = [&] {
        if (!piece.empty())
            pieces.push_back(QRVNSupport::Unicode::fromUTF32(piece));
        piece.clear();
    };
    for (char32_t c : text) {
        if (c == U':')
            flush();
        else
            piece.push_back(c);
    }
    // The last piece has no colon after it, so it has to be flushed here.
    flush();
    return pieces;
}

bool endsWith(const std::u32string& text, std::u32string_view suffix) {
    // The length is tested first, because the unsigned subtraction would wrap around for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

QString duration(double seconds) {
    if (!std::isfinite(seconds) || std::abs(seconds) >= twoToThe63)
        return QStringLiteral("--:--");
    // The fraction is cut from the absolute value, so both signs round toward zero: -90.7 reads as
    // 1:30 behind the minus sign.
    const auto n = static_cast<std::int64_t>(std::floor(std::abs(seconds)));
    const QString sign = seconds < 0 ? minusSign : QString();
    // 3725 seconds take the longer form: 1 hour, 125 / 60 = 2 minutes and 5 seconds, "1:02:05".
    if (n < 3600)
        return sign + QString::number(n / 60) + QLatin1Char(':') + twoDigits(n % 60);
    return sign + QString::number(n / 3600) + QLatin1Char(':') + twoDigits((n % 3600) / 60) + QLatin1Char(':') +
           twoDigits(n % 60);
}

QString timer(double seconds, bool isCountUp) {
    return duration(static_cast<double>(timerSeconds(seconds, isCountUp)));
}

QString clock(std::int64_t minuteOfDay) {
    // The remainder of a negative number is negative in C++, hence the added day: -5 becomes 1435,
    // which reads "11:55 PM".
    const std::int64_t minute = ((minuteOfDay % 1440) + 1440) % 1440;
    const std::int64_t hour = minute / 60;
    // Hours 0 and 12 both read as 12; only the hour itself decides between AM and PM.
    const std::int64_t hour12 = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(hour12) + QLatin1Char(':') + twoDigits(minute % 60) +
           (hour < 12 ? QStringLiteral(" AM") : QStringLiteral(" PM"));
}

std::optional<double> seconds(const QString& typed) {
    const std::vector<std::string> pieces = nonEmptyPieces(trimmed(typed.toStdU32String()));
    if (pieces.empty() || pieces.size() > 3)
        return std::nullopt;
    std::vector<double> values;
    for (const std::string& piece : pieces) {
        const std::optional<double> value = QRVNSupport::NumberText::parseDecimal(piece);
        if (!value)
            return std::nullopt;
        values.push_back(*value);
    }
    // The last piece is always seconds, so "90" is 90 and "1:00:05" is 3605. Pieces have no upper
    // limit: "1:90" gives 150.
    double total = values[0];
    if (values.size() == 2)
        total = values[0] * 60 + values[1];
    else if (values.size() == 3)
        total = values[0] * 3600 + values[1] * 60 + values[2];
    // Finite pieces can still overflow to infinity when multiplied.
    if (!std::isfinite(total))
        return std::nullopt;
    return total;
}

std::optional<int> minuteOfDay(const QString& typed) {
    // Capitals first, so that "pm" and "PM" match the same marker.
    std::u32string text = QRVNSupport::Unicode::toUTF32(
        QRVNSupport::Unicode::uppercased(QRVNSupport::Unicode::fromUTF32(trimmed(typed.toStdU32String()))));
    std::optional<bool> isPM;
    for (const auto& [marker, pm] : {std::pair<std::u32string_view, bool>{U"AM", false}, {U"PM", true}}) {
        if (endsWith(text, marker)) {
            // Removing the marker from "7:30 PM" leaves a space at the end, so the text is trimmed
            // again before it is split.
            text = trimmed(text.substr(0, text.size() - marker.size()));
            isPM = pm;
        }
    }
    const std::vector<std::string> pieces = nonEmptyPieces(text);
    if (pieces.empty() || pieces.size() > 2)
        return std::nullopt;
    const std::optional<std::int64_t> hour = QRVNSupport::NumberText::parseInteger(pieces[0]);
    if (!hour)
        return std::nullopt;
    // The minutes may be left out: "7 pm" is 19 * 60 = 1140.
    std::int64_t minute = 0;
    if (pieces.size() == 2) {
        const std::optional<std::int64_t> parsed = QRVNSupport::NumberText::parseInteger(pieces[1]);
        if (!parsed)
            return std::nullopt;
        minute = *parsed;
    }
    if (minute < 0 || minute > 59)
        return std::nullopt;
    std::int64_t hour24 = *hour;
    // With a marker the hour must be 1 to 12, and 12 is the special case: "12 AM" gives 0, "12:15
    // PM" gives 735 and "7:30 PM" gives 1170. Without one it is read as a 24-hour time.
    if (isPM) {
        if (hour24 < 1 || hour24 > 12)
            return std::nullopt;
        if (*isPM)
            hour24 = hour24 == 12 ? 12 : hour24 + 12;
        else
            hour24 = hour24 == 12 ? 0 : hour24;
    } else if (hour24 < 0 || hour24 > 23) {
        return std::nullopt;
    }
    return static_cast<int>(hour24 * 60 + minute);
}

} // namespace QRVNShowStage::TimeText
