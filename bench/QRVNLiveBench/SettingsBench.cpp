// The history page's filter over the engine's 400 newest entries, once per keystroke, against a
// plain case-sensitive QString::contains loop over the same texts in the same run.

#include "QRVNLive/Settings/SettingsLogic.hpp"

#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>

#include <vector>

namespace {

// Times the history filter in two halves, building it from 400 entries and asking it for matches,
// beside a loop that searches the same texts directly. Both matching benchmarks walk one keystroke
// table in the same order, so their times per iteration can be compared. The filter and the
// reference's texts are made before their timed loops; in the build benchmark the construction
// itself is timed.
std::vector<QRVNLiveModel::HistoryEntry> history() {
    const char* texts[] = {"GO: Walk-in music", "Stopped Keynote deck", "Panic: everything faded",
                           "Agent: added cue Überraschung", "Couldn't open the House output",
                           "Renamed cue to Opening video", "Safe slide up", "Message to the audience: Welcome"};
    std::vector<QRVNLiveModel::HistoryEntry> entries;
    for (int index = 0; index < 400; ++index) {
        // Eight texts come round 50 times each, and the number keeps the entries distinct: index 9
        // gives "Stopped Keynote deck #9".
        entries.emplace_back(QRVNLiveModel::HistoryEntry::Kind::fired,
                             std::string(texts[index % 8]) + " #" + std::to_string(index), QRVNSupport::WallTime{});
    }
    return entries;
}

// For the case-sensitive loop "cue" is in two of the eight texts, so 100 rows, while "go", "ÜBER"
// and "zzz" find none.
const QString keystrokes[] = {"g", "go", "go:", "cue", "ÜBER", "zzz"};

void HistoryFilterPerKeystroke(benchmark::State& state) {
    const QRVNLive::SettingsLogic::HistoryFilter filter(history());
    std::size_t at = 0;
    for (auto _ : state) {
        // Cycling through the table makes the reported time a mean over short, long and empty
        // results.
        auto rows = filter.matching(keystrokes[at++ % 6]);
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(HistoryFilterPerKeystroke);

// A new history (each published state with new entries) folds its 400 texts once.
void HistoryFilterBuild(benchmark::State& state) {
    const auto entries = history();
    for (auto _ : state) {
        QRVNLive::SettingsLogic::HistoryFilter filter(entries);
        benchmark::DoNotOptimize(filter);
    }
}
BENCHMARK(HistoryFilterBuild);

void ReferencePlainContains(benchmark::State& state) {
    QStringList texts;
    for (const auto& entry : history()) {
        texts << QString::fromStdString(entry.text);
    }
    std::size_t at = 0;
    for (auto _ : state) {
        const QString& search = keystrokes[at++ % 6];
        // The rows point into texts, which outlives them and isn't changed while they exist.
        std::vector<const QString*> rows;
        rows.reserve(texts.size());
        for (const QString& text : texts) {
            if (text.contains(search)) {
                rows.push_back(&text);
            }
        }
        benchmark::DoNotOptimize(rows);
    }
}
BENCHMARK(ReferencePlainContains);

} // namespace

BENCHMARK_MAIN();
