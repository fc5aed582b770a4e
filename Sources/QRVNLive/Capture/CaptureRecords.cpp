/*
 * Prepares the shows that captures open and formats the records they leave. acceptanceShow and
 * silencedCopy take a show by value and return it with no outputs and the house level at 0, so the
 * caller's own copy is untouched. For the matrix, removeEarlierCapture clears an old picture,
 * missingCaptures checks which ones are there and matrixSummary lists them as JSON. The rehearsal
 * functions only build text, leaving the writing to their caller.
 */
#include "QRVNLive/Capture/CaptureRecords.hpp"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLive::Snapshot {

using namespace QRVNLiveModel;
using QRVNSupport::UUID;

namespace {

// Each call draws a new random id, so two acceptance shows never share cue ids by design; find
// these cues through their section, not by a remembered id.
Cue acceptanceCue(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), Follow::manual, 0, true, std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

OutputSetup noOutputs() { return OutputSetup({}, std::nullopt, false); }

// The length is passed along because a string_view need not end in a null character.
QString text(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}

} // namespace

Show acceptanceShow(Show sample, const std::string& loopFileName) {
    sample.title = std::string(acceptanceChurch) + " — Sunday service rehearsal";
    sample.outputs = noOutputs();
    sample.audio.houseLevel = 0;
    sample.library.push_back(MediaItem(UUID::random(), MediaKind::video, "Sunday welcome loop", loopFileName, 6.0,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Read while the loop is still the library's last item; the video cue below refers to it by
    // this id.
    const UUID loopID = sample.library.back().id;

    std::vector<Cue> cues{
        acceptanceCue("Welcome video — community and service information",
                      CueKind::video(VideoCue(loopID, LayerKind::media, 0, std::nullopt, true, false, 0, 0, 0,
                                              VideoMusicRule::leave))),
        acceptanceCue("Service countdown", CueKind::timer(TimerCue(TimerMode::countdown(300), 120, true, false,
                                                                   std::nullopt, std::nullopt))),
        acceptanceCue("Welcome team lower third",
                      CueKind::graphic(GraphicCue("Welcome to " + std::string(acceptanceChurchShort),
                                                  "You belong here", 8.0))),
        acceptanceCue("Family check-in message",
                      CueKind::message(MessageCue("Kids check-in is open in the lobby", MessageTarget::audience,
                                                  std::nullopt))),
    };
    // Stops at the first sound, so the section has five cues with one in the library and four
    // without.
    for (const auto& item : sample.library) {
        if (item.kind == MediaKind::audio) {
            cues.push_back(acceptanceCue("Quiet pre-service music bed",
                                         CueKind::audio(AudioCue(item.id, 0, std::nullopt, 0, 0, 0, true,
                                                                 AudioBus::house, SoundRole::music))));
            break;
        }
    }
    // acceptanceCues finds this section by its exact title, so the two strings must change
    // together.
    sample.sections.push_back(Section(UUID::random(), "Operator acceptance", std::nullopt, std::nullopt, std::move(cues)));
    return sample;
}

// Returns copies from the first section with the title, or an empty list when there is none.
std::vector<Cue> acceptanceCues(const Show& show) {
    for (const auto& section : show.sections) {
        if (section.title == "Operator acceptance") {
            return std::vector<Cue>(section.cues.begin(), section.cues.end());
        }
    }
    return {};
}

Show silencedCopy(Show show) {
    show.outputs = noOutputs();
    show.audio.houseLevel = 0;
    return show;
}

// The mute, output, feed and streaming values are constants, not read from a show, so they have to
// be kept in step with how the captured show is prepared. The captures keep the order of the list;
// only object members are sorted.
QByteArray matrixSummary(const std::vector<CaptureRecord>& captures, const QString& fixture) {
    QJsonArray records;
    for (const auto& capture : captures) {
        records.append(QJsonObject{{QStringLiteral("file"), capture.file},
                                   {QStringLiteral("width"), capture.width},
                                   {QStringLiteral("height"), capture.height}});
    }
    // A QJsonObject keeps its members in key order.
    const QJsonObject summary{
        {QStringLiteral("captures"), records},
        {QStringLiteral("fixture"), fixture},
        {QStringLiteral("localAudioMuted"), true},
        {QStringLiteral("physicalOutputsConfigured"), false},
        {QStringLiteral("networkFeedsConfigured"), false},
        {QStringLiteral("streamingAppsControlled"), false},
        {QStringLiteral("purpose"),
         QStringLiteral("Visual acceptance artifacts; clicks, physical outputs and audible playback require "
                        "separate verification.")},
    };
    // Outside strings JSON has no "/", so escaping every one touches only string contents.
    return QJsonDocument(summary).toJson(QJsonDocument::Indented).replace("/", "\\/");
}

std::optional<QString> missingCaptures(const QString& folder, const std::vector<CaptureRecord>& captures) {
    QStringList missing;
    for (const auto& capture : captures) {
        struct stat info {};
        const QByteArray path = QDir(folder).filePath(capture.file).toLocal8Bit();
        // lstat looks at the entry itself, so a link counts as missing even when it leads to a
        // picture. Only the file type is tested: an empty regular file passes.
        if (::lstat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
            missing.append(capture.file);
        }
    }
    if (missing.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("Missing captures: ") + missing.join(QStringLiteral(", "));
}

void removeEarlierCapture(const QString& folder, const QString& fileName) {
    const QByteArray path = QDir(folder).filePath(fileName).toLocal8Bit();
    struct stat info {};
    // A name that doesn't exist fails lstat and is left at that. For a link, unlink removes the
    // link and not its target.
    if (::lstat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
        ::unlink(path.constData());
    }
}

QString rehearsalStepLine(int step, std::string_view cueName, const std::vector<RunningCue>& running) {
    QStringList runs;
    for (const auto& run : running) {
        runs.append(text(run.name) + QStringLiteral(" [") + text(run.detail) + QStringLiteral("]"));
    }
    // The step is filled in before the names are appended, so a cue called "50%1" keeps its text
    // instead of having the number put into it. With nothing running, the line ends after
    // "running: ".
    return QStringLiteral("GO %1: ").arg(step) + text(cueName) + QStringLiteral(" \u2192 running: ") +
           runs.join(QStringLiteral(", "));
}

QString rehearsalWarningsLine(const std::vector<HistoryEntry>& history) {
    QStringList warnings;
    for (const auto& entry : history) {
        // Other kinds of entry are skipped, and the warnings keep the history's order.
        if (entry.kind == HistoryEntry::Kind::warning) {
            warnings.append(text(entry.text));
        }
    }
    return QStringLiteral("Warnings: ") +
           (warnings.isEmpty() ? QStringLiteral("none") : warnings.join(QStringLiteral(" | ")));
}

// An empty list gives empty bytes, and a single line comes out without a line feed.
QByteArray rehearsalText(const std::vector<QString>& lines) {
    QStringList all(lines.begin(), lines.end());
    return all.join(QLatin1Char('\n')).toUtf8();
}

// Padding to two digits makes the names sort in step order: 7 gives "go-07", ahead of "go-10".
// That holds up to step 99, and rehearsalStepLimit is 60.
QString rehearsalCaptureName(int step) { return QStringLiteral("go-%1").arg(step, 2, 10, QLatin1Char('0')); }

} // namespace QRVNLive::Snapshot
