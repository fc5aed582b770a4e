/*
 * Decides what the song editor says and allows, without touching a widget or keeping state: each
 * function turns the values passed in into a sentence, a yes or no, or a changed copy of a cue. An
 * absent optional carries meaning throughout: no reported song, no failure, no test session or
 * nothing to store. Where a failure text is passed with a song, the failure is checked first. The
 * cue-building functions return copies and leave storing them to the caller.
 */
#include "QRVNLive/Inspector/StreamTrackRules.hpp"

#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNLiveModel/Songs/SpotifyMetadataRequest.hpp"
#include "QRVNShowStage/TimeText.hpp"
#include "QRVNSupport/NumberText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive::StreamTrackRules {

using QRVNLiveModel::CueKind;

namespace {

// Curly quotes, as the operator reads them elsewhere.
QString quoted(const QString& text) { return QStringLiteral("\u201C") + text + QStringLiteral("\u201D"); }

} // namespace

// Scans the running cues and looks each one up in the show, because a run carries only the cue's
// ID. A run whose cue is no longer in the show counts as not live. A Spotify playlist blocks
// Spotify just as a single song does, while Music has only its song kind here.
bool providerIsLive(const QRVNLiveModel::Show* show, const QRVNLiveModel::EngineState* state, StreamApp app) {
    if (show == nullptr || state == nullptr) {
        return false;
    }
    return std::any_of(state->running.begin(), state->running.end(), [&](const QRVNLiveModel::RunningCue& run) {
        const QRVNLiveModel::Cue* cue = show->cue(run.cueID);
        if (cue == nullptr) {
            return false;
        }
        switch (cue->kind.kind()) {
        case CueKind::Case::spotifyTrack:
        case CueKind::Case::spotifyPlaylist:
            return app == StreamApp::spotify;
        case CueKind::Case::musicTrack:
            return app == StreamApp::music;
        default:
            return false;
        }
    });
}

QString searchingNote(const QString& query) { return QStringLiteral("Searching for ") + quoted(query) + QStringLiteral("…"); }

// The conditional covers both whole sentences, since + binds tighter than ?:, so the final full
// stop belongs only to the sentence for no matches.
QString answerNote(const QString& query, std::size_t found) {
    return found > 0 ? QStringLiteral("Results for ") + quoted(query)
                     : QStringLiteral("Nothing in your library matches ") + quoted(query) + QStringLiteral(".");
}

// The number rejects an answer overtaken by a newer search; the text rejects one whose field was
// edited without searching again. Only the field is trimmed, so query must arrive trimmed: "abba "
// in the field still matches "abba".
bool answerIsCurrent(std::uint64_t latestSearch, std::uint64_t search, const QString& fieldText, const QString& query) {
    return latestSearch == search && fieldText.trimmed() == query;
}

// The checks run from failure to missing song to unusable reference, and each returns a note with
// no song, so the caller has nothing to store unless every check passed.
Capture capture(StreamApp app, const QRVNLiveModel::StreamTrackCue& drawn, const std::optional<NowPlayingTrack>& playing,
                const std::optional<std::string>& error) {
    if (error) {
        return {std::nullopt, QString::fromStdString(*error)};
    }
    if (!playing) {
        return {std::nullopt, MusicRules::appName(app) + QStringLiteral(" has no song to capture.")};
    }
    // Only a song the engine could send back to Spotify becomes the cue's song.
    if (app == StreamApp::spotify && (!playing->reference.starts_with("spotify:track:") ||
                                      !QRVNLiveModel::validSpotifyReference(playing->reference, false))) {
        return {std::nullopt, QStringLiteral("Spotify is playing something that can't be captured")};
    }
    if (app == StreamApp::music && playing->reference.empty()) {
        return {std::nullopt, MusicRules::appName(app) + QStringLiteral(" has no song to capture.")};
    }
    // A position that is infinite or not a number becomes 0, and so does a negative one, so the
    // stored start is a finite time from 0 up. A reported 83.46 is stored as 83.5.
    const double position = std::isfinite(playing->positionSeconds) ? std::max(playing->positionSeconds, 0.0) : 0.0;
    // Starting from the drawn song keeps the fields not assigned below; only the reference, title,
    // artist and start change.
    QRVNLiveModel::StreamTrackCue song = drawn;
    song.reference = playing->reference;
    song.title = playing->title;
    song.artist = playing->artist;
    song.startAt = QRVNSupport::NumberText::roundHalfAwayFromZero(position, 1);
    return {song, QStringLiteral("Captured at ") + QRVNShowStage::TimeText::duration(playing->positionSeconds) +
                      QStringLiteral(".")};
}

QString checkNote(StreamApp app, const std::optional<NowPlayingTrack>& playing, const std::optional<std::string>& error) {
    // This computer has no automation permission to point at, so the failure's sentence stands alone.
    if (error) {
        return QString::fromStdString(*error);
    }
    return QStringLiteral("Connected to ") + MusicRules::appName(app) +
           (playing ? QStringLiteral(".") : QStringLiteral("; no song is selected."));
}

std::optional<QString> statusLine(bool isPreviewing, const std::optional<NowPlayingTrack>& sessionStatus,
                                  const std::optional<NowPlayingTrack>& checked) {
    // There is no fallback between the two: during a test without a session status the line stays
    // absent even if an earlier check found a song.
    const std::optional<NowPlayingTrack>& shown = isPreviewing ? sessionStatus : checked;
    if (!shown) {
        return std::nullopt;
    }
    using QRVNShowStage::TimeText::duration;
    return (shown->isPlaying ? QStringLiteral("Playing") : QStringLiteral("Paused")) + QStringLiteral(": ") +
           QString::fromStdString(shown->title) + QStringLiteral(" \u00B7 ") + duration(shown->positionSeconds) +
           QStringLiteral(" / ") + duration(shown->durationSeconds);
}

// Both flags are needed, because a session that is starting may belong to another cue, whose test
// must not change this button's title.
QString testTitle(bool sessionIsStarting, bool isPreviewing) {
    return sessionIsStarting && isPreviewing ? QStringLiteral("Starting test…") : QStringLiteral("Test from cue start");
}

// A test needs a reference that is more than blanks and no live cue in the same application. A
// session already open in this application does not block it, but one in the other application
// does: with a Spotify session open, a Music cue gets false.
bool testEnabled(bool providerIsLive, const std::string& reference, std::optional<StreamApp> sessionApp, StreamApp app) {
    if (providerIsLive || QString::fromStdString(reference).trimmed().isEmpty()) {
        return false;
    }
    return !sessionApp || *sessionApp == app;
}

QString captureHelp(StreamApp app) {
    return QStringLiteral("Sets this cue to the song ") + MusicRules::appName(app) +
           QStringLiteral(" is playing, starting exactly where it is now");
}

QString testHelp(StreamApp app) {
    return QStringLiteral("Tests the saved start point, fade, level and play length in ") + MusicRules::appName(app) +
           QStringLiteral(". This uses the provider app\u2019s sound output.");
}

QString liveLine(StreamApp app) { return QStringLiteral("Live in ") + MusicRules::appName(app); }

QString soundOutputSentence(StreamApp app) {
    return MusicRules::appName(app) + QStringLiteral(" uses its own sound output. A test may be heard in the room.");
}

QString runningLine(StreamApp app, bool isRunning) {
    return isRunning ? MusicRules::appName(app) + QStringLiteral(" is open")
                     : QStringLiteral("Open ") + MusicRules::appName(app) + QStringLiteral(" to connect");
}

QString routingSentence(StreamApp app) {
    return QStringLiteral("Audio stays in ") + MusicRules::appName(app) +
           QStringLiteral(". Its app or this computer's output applies; Quorvane\u2019s House and Headphones choices do "
                          "not reroute it.");
}

// The references must match exactly, so details of whatever else is playing cannot land on this
// cue. The final comparison with the stored cue turns an unchanged result into nullopt, which
// spares the caller an edit that would change nothing.
std::optional<QRVNLiveModel::Cue> withReportedMetadata(const QRVNLiveModel::Cue& stored, const NowPlayingTrack& playing) {
    const auto request = QRVNLiveModel::SpotifyMetadataRequest::make(stored);
    if (!request || request->reference != playing.reference) {
        return std::nullopt;
    }
    auto updated = request->applying(playing.title, playing.artist, stored);
    if (!updated || *updated == stored) {
        return std::nullopt;
    }
    return updated;
}

} // namespace QRVNLive::StreamTrackRules
