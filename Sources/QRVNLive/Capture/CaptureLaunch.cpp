/*
 * Turns command-line arguments into a capture plan and carries it out, ending in the process's
 * exit code. capturePlan picks the routine and resolves its paths; runCapture checks that the
 * matching callback is set, calls it and maps the outcome to 0 or 1. The icon routine finishes
 * before any capture folder is made, while the others share the folder's preparation and the
 * handler that records a thrown message.
 */
#include "QRVNLive/Capture/CaptureLaunch.hpp"

#include "QRVNLive/Capture/Snapshot.hpp"
#include "QRVNSupport/AtomicFile.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>
#include <iostream>

namespace QRVNLive::Capture {

namespace {

const QString errorFileName = QStringLiteral("snapshot-error.txt");

// An absolute path ignores the current folder; a relative one is joined to it and its dots
// resolved, so "../out" from "/home/show" becomes "/home/out".
QString absolute(const QString& path, const QString& currentFolder) {
    return QDir::cleanPath(QDir(currentFolder).absoluteFilePath(path));
}

// Returns the exit code so that a handler can report and leave in one statement. A failed write of
// the error file is swallowed, because it must not hide the message being reported.
int failRoutine(const CapturePlan& plan, const QString& message) {
    const QByteArray text = message.toUtf8();
    try {
        QRVNSupport::writeFileAtomically(QDir(plan.folder).filePath(errorFileName).toStdString(),
                                         std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    } catch (const QRVNSupport::AtomicFileError&) {
        // The message still reaches standard output and the exit code.
    }
    std::cout << text.toStdString() << std::endl;
    return 1;
}

} // namespace

CapturePlan capturePlan(const QStringList& arguments, const QString& currentFolder, const QString& temporaryFolder) {
    CapturePlan plan;
    // The icon request wins over every other argument, and its plan leaves the folder empty.
    if (const auto icon = Snapshot::argument(arguments, QStringLiteral("--make-icon"))) {
        plan.routine = CapturePlan::Routine::icon;
        plan.iconPath = absolute(*icon, currentFolder);
        return plan;
    }
    const auto folder = Snapshot::argument(arguments, QStringLiteral("--snapshot"));
    // The default is built from temporaryFolder as given, so that has to be absolute already for
    // the plan's folder to be absolute.
    plan.folder = folder ? absolute(*folder, currentFolder) : QDir(temporaryFolder).filePath("qrvn-snapshots");
    const auto show = Snapshot::argument(arguments, QStringLiteral("--show"));
    // The matrix takes precedence over a show: with both arguments given, showPath stays empty.
    if (arguments.contains(QStringLiteral("--operator-matrix"))) {
        plan.routine = CapturePlan::Routine::operatorMatrix;
    } else if (show) {
        plan.routine = CapturePlan::Routine::show;
        plan.showPath = absolute(*show, currentFolder);
    }
    return plan;
}

int runCapture(const CapturePlan& plan, const CaptureRoutines& routines) {
    using Routine = CapturePlan::Routine;
    if (plan.routine == Routine::icon) {
        if (!routines.makeIcon) {
            std::cerr << "The application icon can't be made yet.\n";
            return 1;
        }
        if (!routines.makeIcon(plan.iconPath)) {
            std::cerr << "The icon couldn't be written to " << plan.iconPath.toStdString() << ".\n";
            return 1;
        }
        return 0;
    }
    // mkpath also succeeds for a folder that already exists, so runs can reuse one.
    if (!QDir().mkpath(plan.folder) || !QFileInfo(plan.folder).isDir()) {
        std::cerr << "The capture folder " << plan.folder.toStdString() << " couldn't be made.\n";
        return 1;
    }
    // An error file left by an earlier run would read as this run's failure.
    QFile::remove(QDir(plan.folder).filePath(errorFileName));

    try {
        switch (plan.routine) {
        case Routine::operatorMatrix:
            if (!routines.captureOperatorMatrix) {
                std::cerr << "The operator matrix can't be captured yet.\n";
                return 1;
            }
            // Handled here rather than by the outer handler, to put the prefix before the message.
            try {
                routines.captureOperatorMatrix(plan.folder);
            } catch (const std::exception& error) {
                return failRoutine(plan, QStringLiteral("Operator snapshots failed: ") + QString::fromUtf8(error.what()));
            }
            return 0;
        case Routine::show:
            if (!routines.captureShow) {
                std::cerr << "A show can't be captured yet.\n";
                return 1;
            }
            routines.captureShow(plan.showPath, plan.folder);
            return 0;
        case Routine::standard:
            if (!routines.capture) {
                std::cerr << "The standard capture can't be made yet.\n";
                return 1;
            }
            routines.capture(plan.folder);
            return 0;
        // The icon plan has returned above; the case is listed so that the switch names each
        // routine.
        case Routine::icon: break;
        }
    } catch (const std::exception& error) {
        // The show capture and the standard capture fail with a whole sentence of their own.
        return failRoutine(plan, QString::fromUtf8(error.what()));
    }
    return 0;
}

} // namespace QRVNLive::Capture
