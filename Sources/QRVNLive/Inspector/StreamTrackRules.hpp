#pragma once

// What the song editor's search, capture, test row and connection section say and allow, as plain
// functions of the values they are drawn from.

#include "QRVNLive/Services/AppServices.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace QRVNLive::StreamTrackRules {

using QRVNLiveModel::StreamApp;

// Some song or playlist cue of this application is running in the engine (any cue, not only this one).
bool providerIsLive(const QRVNLiveModel::Show* show, const QRVNLiveModel::EngineState* state, StreamApp app);

// The Music library search's notes for the query as trimmed.
QString searchingNote(const QString& query);
QString answerNote(const QString& query, std::size_t found);
// An answer counts only for the latest search while the field still holds its query.
bool answerIsCurrent(std::uint64_t latestSearch, std::uint64_t search, const QString& fieldText, const QString& query);

// What a capture stores and says: the reported song at its position rounded to a tenth, or only a note.
struct Capture {
    std::optional<QRVNLiveModel::StreamTrackCue> song; // the drawn song with the captured one in place
    QString note;
};
Capture capture(StreamApp app, const QRVNLiveModel::StreamTrackCue& drawn, const std::optional<NowPlayingTrack>& playing,
                const std::optional<std::string>& error);

// A check's note: connected with or without a song, or the failure's own sentence.
QString checkNote(StreamApp app, const std::optional<NowPlayingTrack>& playing, const std::optional<std::string>& error);

// "Playing: Title · 1:23 / 3:45"; the test's status while this cue is under test, else the
// last checked one; nothing when that is absent.
std::optional<QString> statusLine(bool isPreviewing, const std::optional<NowPlayingTrack>& sessionStatus,
                                  const std::optional<NowPlayingTrack>& checked);

// The test row.
QString testTitle(bool sessionIsStarting, bool isPreviewing);
bool testEnabled(bool providerIsLive, const std::string& reference, std::optional<StreamApp> sessionApp, StreamApp app);
QString captureHelp(StreamApp app);
QString testHelp(StreamApp app);
QString liveLine(StreamApp app);

// The sound and connection texts.
QString soundOutputSentence(StreamApp app);
QString runningLine(StreamApp app, bool isRunning);
QString routingSentence(StreamApp app);

// The stored cue with the title and artist the application reports for this very song, where the
// metadata rules allow; nothing when nothing would change.
std::optional<QRVNLiveModel::Cue> withReportedMetadata(const QRVNLiveModel::Cue& stored, const NowPlayingTrack& playing);

} // namespace QRVNLive::StreamTrackRules
