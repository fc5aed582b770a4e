#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace QRVNLive::Capture {

// Whether a run is a capture is the app model's call (AppModel::isCaptureMode).

// What a capture run does, read once from the arguments.
struct CapturePlan {
    enum class Routine { icon, operatorMatrix, show, standard };
    Routine routine = Routine::standard;
    QString iconPath;  // for icon
    QString folder;    // for the others: the capture folder, absolute
    QString showPath;  // for show
};
// `currentFolder` resolves relative paths; `temporaryFolder` holds the default capture folder.
CapturePlan capturePlan(const QStringList& arguments, const QString& currentFolder, const QString& temporaryFolder);

// The routines a run dispatches to. A routine that is absent is not built yet: the run names it
// and fails. A routine that fails throws; its message is reported.
struct CaptureRoutines {
    std::function<bool(const QString& iconPath)> makeIcon;
    std::function<void(const QString& folder)> captureOperatorMatrix;
    std::function<void(const QString& showPath, const QString& folder)> captureShow;
    std::function<void(const QString& folder)> capture;
};

// Runs the plan and returns the process's exit code: 0 after a routine that finished, 1 with a
// sentence on standard error when the folder can't be made or the icon can't be written, 1 with
// "snapshot-error.txt" in the folder and the message on standard output when a routine fails.
// An error file of an earlier run is removed first.
int runCapture(const CapturePlan& plan, const CaptureRoutines& routines);

} // namespace QRVNLive::Capture
