#pragma once

// What capture mode's routines write besides pictures, as plain functions: the acceptance and
// rehearsal shows they open, the operator matrix's summary and completeness check, and the
// rehearsal's record.

#include "QRVNLiveModel/Editing/HistoryEntry.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/Show.hpp"

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRVNLive::Snapshot {

// The fictitious church of the acceptance show, in full and as the welcome names it.
inline constexpr std::string_view acceptanceChurch = "Lindenbrook Community Church";
inline constexpr std::string_view acceptanceChurchShort = "Lindenbrook";

// The sample show turned into the operator matrix's acceptance show: the church's title, no
// outputs, silent house, the welcome loop added to the library and the section "Operator
// acceptance" (a music bed only when the library holds a sound, on its first one).
QRVNLiveModel::Show acceptanceShow(QRVNLiveModel::Show sample, const std::string& loopFileName);
// The acceptance section's cues, in the order they are fired.
std::vector<QRVNLiveModel::Cue> acceptanceCues(const QRVNLiveModel::Show& show);

// A show to capture as the working copy holds it: no screens, displays or feeds, house level 0.
QRVNLiveModel::Show silencedCopy(QRVNLiveModel::Show show);

struct CaptureRecord {
    QString file; // base name + ".png"
    int width = 0;
    int height = 0;
    friend bool operator==(const CaptureRecord&, const CaptureRecord&) = default;
};

// "operator-matrix.json": its seven members and every record's in key order, pretty-printed, with
// every "/" written "\/".
QByteArray matrixSummary(const std::vector<CaptureRecord>& captures, const QString& fixture);
// "Missing captures: a.png, b.png" for the records whose file is not a regular file in `folder`;
// no value when all are there.
std::optional<QString> missingCaptures(const QString& folder, const std::vector<CaptureRecord>& captures);
// Clears the way for a capture: removes a file or link of the name, never what a link points to;
// a folder of the name stays (and the capture then counts as missing).
void removeEarlierCapture(const QString& folder, const QString& fileName);

// "GO 3: Walk-on → running: Walk-on [0:12], Deck [Slide 2 of 12]"
QString rehearsalStepLine(int step, std::string_view cueName, const std::vector<QRVNLiveModel::RunningCue>& running);
// "Warnings: a | b", or "Warnings: none".
QString rehearsalWarningsLine(const std::vector<QRVNLiveModel::HistoryEntry>& history);
// The lines joined by line feeds, none after the last.
QByteArray rehearsalText(const std::vector<QString>& lines);
// Capture names of rehearsal step n: "go-07" and "go-07-speaker".
QString rehearsalCaptureName(int step);
inline constexpr int rehearsalStepLimit = 60;

} // namespace QRVNLive::Snapshot
