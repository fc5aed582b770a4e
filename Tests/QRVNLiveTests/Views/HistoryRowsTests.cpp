/*
 * Checks how history entries become rows: their style by kind, their order and their time text.
 * Entries are appended oldest first and must come back newest first, with none dropped at 400.
 */
#include "QRVNLive/Shell/HistoryRows.hpp"

#include <gtest/gtest.h>

namespace QRVNLive {
namespace {

using Kind = QRVNLiveModel::HistoryEntry::Kind;

TEST(HistoryRowsTest, KindsHaveTheirColourAndWeight) {
    for (Mood mood : allMoods) {
        const Palette p = palette(mood);
        // The flag beside the colour is true for warning and panic and false for the other kinds
        // listed here.
        EXPECT_EQ(historyRowStyle(Kind::warning, p), (HistoryRowStyle{p.warn, true}));
        EXPECT_EQ(historyRowStyle(Kind::panic, p), (HistoryRowStyle{p.live, true}));
        EXPECT_EQ(historyRowStyle(Kind::fired, p), (HistoryRowStyle{p.text, false}));
        for (Kind kind : {Kind::stopped, Kind::mode, Kind::clear, Kind::holding, Kind::message, Kind::edit, Kind::agent}) {
            EXPECT_EQ(historyRowStyle(kind, p), (HistoryRowStyle{p.bright, false})) << static_cast<int>(kind);
        }
    }
}

TEST(HistoryRowsTest, FourHundredEntriesNewestFirst) {
    std::vector<QRVNLiveModel::HistoryEntry> history;
    for (int i = 0; i < 400; ++i) {
        history.emplace_back(Kind::fired, "Cue " + std::to_string(i), QRVNSupport::WallTime{});
    }
    auto rows = historyRows(history);
    ASSERT_EQ(rows.size(), 400u);
    EXPECT_EQ(rows.front()->text, "Cue 399");
    EXPECT_EQ(rows.back()->text, "Cue 0");
    history.emplace_back(Kind::warning, "Late", QRVNSupport::WallTime{});
    // The rows are built afresh after the append; `rows` from before may not be used for the grown
    // vector.
    EXPECT_EQ(historyRows(history).front()->text, "Late");
    EXPECT_TRUE(historyRows({}).empty());
}

TEST(HistoryRowsTest, TimesShowSecondsInTheLocalesStyle) {
    const QTime time(21, 5, 7);
    const QString american = historyTime(time, QLocale(QLocale::English, QLocale::UnitedStates));
    // Start and end are checked apart because the kind of space before "PM" varies between
    // versions of the locale data.
    EXPECT_TRUE(american.startsWith("9:05:07") && american.endsWith("PM")) << american.toStdString();
    EXPECT_EQ(historyTime(time, QLocale(QLocale::German, QLocale::Germany)), "21:05:07");
}

} // namespace
} // namespace QRVNLive
