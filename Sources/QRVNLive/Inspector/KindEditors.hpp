#pragma once

// The editors of the inspector's tabs, built for one stored cue; each registers with the binding
// how it follows later changes of that cue.

#include "QRVNLive/Model/AppLayout.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNLiveModel/Songs/StreamApp.hpp"

#include <QString>

#include <initializer_list>

class QWidget;

namespace QRVNSupport {
class Calendar;
class WallClock;
}

namespace QRVNLive {

class AppModel;
class EditorBinding;
class Field;

// The content of a tab (the kind editor for Position on a cue without a picture).
QWidget* buildTabContent(InspectorTab tab, EditorBinding& binding, const QRVNLiveModel::Show& show,
                         const QRVNLiveModel::Cue& cue);

// The main tab's editor for the cue's kind.
QWidget* buildKindEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildSlidesEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildVideoEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildImageEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildAudioEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildPlaylistEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
// A Spotify or Apple Music song: its link, start, fades, length, level and music change.
QWidget* buildStreamTrackEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildMusicPlaylistEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildTimerEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildMessageEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildGraphicEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildClearEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildTimingEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
QWidget* buildNotesEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
// Position: the placement miniature beside the scale, offset, rotation and opacity boxes.
QWidget* buildGeometryEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
// Outputs: where this cue's picture and sound go.
QWidget* buildOutputsEditor(EditorBinding& binding, const QRVNLiveModel::Show& show, const QRVNLiveModel::Cue& cue);
// "Music change": crossfade or hard cut, stored explicitly on each click.
QWidget* buildMusicHandoffField(EditorBinding& binding, const QRVNLiveModel::Cue& cue);

// Layout helpers shared by the editors.
QWidget* flowOf(std::initializer_list<QWidget*> items, int spacing = 24, int rowSpacing = 16);
QWidget* columnOf(std::initializer_list<QWidget*> items, int spacing);
Field* labelled(const QString& label, QWidget* content);

// Rules the editors share, apart from widgets.
namespace EditorRules {
// A fade or wait: no value counts as 0, below 0 is raised to 0.
double fade(std::optional<double> entry);
// A length that must be more than 0: the sentence when it is not.
inline const QString lengthRefusal = QStringLiteral("A length must be more than 0 seconds.");
std::optional<QString> positiveLength(std::optional<double> entry);
// The clear menu's face: the target's word, or "Stop · " and the stopped cue's name.
QString clearFace(const QRVNLiveModel::Show* show, const QRVNLiveModel::ClearCue& clear);
// Every cue but clears and the cue itself, in run-of-show order.
std::vector<const QRVNLiveModel::Cue*> stoppableCues(const QRVNLiveModel::Show& show, const QRVNSupport::UUID& self);
// The song-clash sentence for this cue, if it clashes.
std::optional<QString> songClash(const QRVNLiveModel::Show& show, const QRVNSupport::UUID& cueID);
// Whether this cue ends a step of its cue group.
bool drivesGroupStep(const QRVNLiveModel::Show& show, const QRVNSupport::UUID& cueID);
} // namespace EditorRules

namespace TimerRules {
// The next whole hour of the local clock as a minute of the day; 0 in the day's last hour.
std::int64_t nextWholeHour(const QRVNSupport::WallClock& clock, const QRVNSupport::Calendar& calendar);
// What choosing a kind of timer stores, whatever the mode held before.
QRVNLiveModel::TimerMode defaultMode(QRVNLiveModel::TimerMode::Case kind, const QRVNSupport::WallClock& clock,
                                     const QRVNSupport::Calendar& calendar);
// Trimmed; nothing for an empty title.
std::optional<std::string> title(const std::string& typed);
} // namespace TimerRules

namespace MusicRules {
inline const QString playlistLinkRefusal = QStringLiteral("Paste a Spotify playlist or album link, rather than a song.");
// The "spotify:" form of a playlist or album link; nothing for a song, another site or plain text.
std::optional<std::string> playlistReference(const std::string& typed);
inline const QString trackLinkRefusal = QStringLiteral("Paste a Spotify song link, rather than an album or playlist.");
// The "spotify:track:" form of a song link; nothing for a playlist, an album, another site or plain text.
std::optional<std::string> trackReference(const std::string& typed);
// The stored Spotify song cue with a new song: "Song" for a name that was the old title, the
// title "Spotify song" and no artist until the metadata comes; nothing for another kind.
std::optional<QRVNLiveModel::Cue> withSongLink(const QRVNLiveModel::Cue& stored, const std::string& uri);
QString appName(QRVNLiveModel::StreamApp app);
// The artist, " · " and the application, or the application alone.
QString songByline(const std::string& artist, QRVNLiveModel::StreamApp app);
// A moving level reaches the application only while this cue plays.
void sendLiveLevel(AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::StreamApp app, double level);
} // namespace MusicRules

namespace ClearEditing {
// Stops one cue; a clear whose drawn name begins "Clear" or "Stop" then takes the name "Stop <that
// cue's name>" in a second edit, so undo takes back the name first.
void stopOneCue(AppModel& model, const QRVNSupport::UUID& clearID, const std::string& drawnName,
                const QRVNSupport::UUID& stopID);
} // namespace ClearEditing

} // namespace QRVNLive
