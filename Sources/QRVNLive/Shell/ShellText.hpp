#pragma once

// The shell's words, worked out from the model's values without any widget.

#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Live/ReadyItem.hpp"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLive {

struct SaveLineInputs {
    bool isScratch = false;
    bool isDirty = false;
    std::optional<QDateTime> lastSaved;
    std::optional<std::filesystem::path> package;
    // The last save failed (the status line said why).
    bool saveFailed = false;
};
// Under the show title: whether and when the show was saved.
QString saveLine(const SaveLineInputs& inputs, const QLocale& locale);

// What the status bar shows, left to right.
struct StatusItems {
    bool showMode = false;
    QString modeText;
    bool agentConnected = false;
    bool houseMuted = false;
    std::optional<QString> schedule; // "5 min ahead", "3 min behind"
    bool scheduleBehind = false;
    int disconnectedOutputs = 0;
    QString outputsText;
    QString outputsHelp;

    bool operator==(const StatusItems&) const = default;
};
StatusItems statusItems(bool showMode, int agentConnections, const QRVNLiveModel::EngineState& state);

// The ready chip: how many items need attention, and its caption.
struct TopBarReadyChip {
    int toFix = 0;
    QString caption;

    bool operator==(const TopBarReadyChip&) const = default;
};
TopBarReadyChip readyChipFace(const std::vector<QRVNLiveModel::ReadyItem>& items);
inline const QString readyChipHelp = QStringLiteral("Ready check — everything worth knowing before doors");

// The question asked before quitting while cues run.
struct QuitQuestion {
    QString message;
    QString informative;
    QString keepRunning;
    QString quit;
};
QuitQuestion quitQuestion(std::size_t runningCues);

// What "Quit without saving?" says beneath it, as the save it is about stands now.
struct WithoutSavingInputs {
    // The quit waits for work to land (quitWaits), and what that is (unlandedWork).
    bool waits = false;
    std::optional<std::string> unlanded;
    // The system refused the save, and it is tried again: the save's own sentence (saveFailure).
    bool retrying = false;
    // Why the save failed where nothing tries it again (the status line).
    std::string failure;
};
QString withoutSavingDetail(const WithoutSavingInputs& inputs);

// The clock's time: the locale's time with seconds, no date.
QString clockText(const QTime& time, const QLocale& locale);

} // namespace QRVNLive
