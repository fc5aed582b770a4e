/*
 * Turns history entries into what a list shows: a colour and weight by kind, an order, and a time
 * text. historyRows() returns pointers into the caller's vector, so they hold only while that
 * vector is neither changed nor destroyed.
 */
#include "QRVNLive/Shell/HistoryRows.hpp"

namespace QRVNLive {

HistoryRowStyle historyRowStyle(QRVNLiveModel::HistoryEntry::Kind kind, const Palette& palette) {
    using Kind = QRVNLiveModel::HistoryEntry::Kind;
    switch (kind) {
    case Kind::fired: return {palette.text, false};
    case Kind::warning: return {palette.warn, true};
    case Kind::panic: return {palette.live, true};
    default: return {palette.bright, false};
    }
}

std::vector<const QRVNLiveModel::HistoryEntry*> historyRows(const std::vector<QRVNLiveModel::HistoryEntry>& history) {
    std::vector<const QRVNLiveModel::HistoryEntry*> rows;
    rows.reserve(history.size());
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        rows.push_back(&*it);
    }
    return rows;
}

QString historyTime(const QTime& time, const QLocale& locale) {
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // "HH:mm" becomes "HH:mm:ss"; a format that already has seconds is left alone.
    if (!format.contains(QLatin1Char('s'))) {
        format.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    }
    return locale.toString(time, format);
}

} // namespace QRVNLive
