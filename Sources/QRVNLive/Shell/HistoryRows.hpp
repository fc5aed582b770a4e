#pragma once

#include "QRVNLive/Theme/Mood.hpp"
#include "QRVNLiveModel/Editing/HistoryEntry.hpp"

#include <QLocale>
#include <QString>
#include <QTime>

#include <vector>

namespace QRVNLive {

inline const QString historyTitle = QStringLiteral("What just happened");
inline const QString historyEmptyNote =
    QStringLiteral("Nothing yet — everything you fire, stop, and change appears here.");

struct HistoryRowStyle {
    QColor color;
    bool semibold = false;

    bool operator==(const HistoryRowStyle&) const = default;
};
// Warnings and panics stand out; fired cues read as primary text; the rest as labels.
HistoryRowStyle historyRowStyle(QRVNLiveModel::HistoryEntry::Kind kind, const Palette& palette);
// The rows in the order shown: newest first.
std::vector<const QRVNLiveModel::HistoryEntry*> historyRows(const std::vector<QRVNLiveModel::HistoryEntry>& history);
// The locale's short time with seconds added ("9:05:07 PM" in en_US, "21:05:07" in de_DE).
QString historyTime(const QTime& time, const QLocale& locale);

} // namespace QRVNLive
