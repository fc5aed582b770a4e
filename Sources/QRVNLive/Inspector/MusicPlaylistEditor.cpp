/*
 * Builds the editor for a Spotify playlist cue and ties its controls to the stored cue. Edits go
 * through CueCommit by cue ID, and changes to the cue come back through the refresh callback,
 * which writes every value into the controls made here. The level also goes to the music app while
 * the cue runs, apart from being stored.
 */
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/LiveVolume.hpp"
#include "QRVNLiveModel/Music/SpotifyLink.hpp"

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Show;
using QRVNLiveModel::StreamPlaylistCue;

namespace MusicRules {

// Returns the parsed URI, not the typed text, so the cue stores the parser's form. Text that does
// not parse, or that parses to something not marked as a playlist, gives no value.
std::optional<std::string> playlistReference(const std::string& typed) {
    const auto uri = QRVNLiveModel::spotifyURI(typed);
    if (!uri || !uri->isPlaylist) {
        return std::nullopt;
    }
    return uri->uri;
}

// Does nothing unless this cue is running, so editing an idle cue leaves the app's present volume
// alone.
void sendLiveLevel(AppModel& model, const QRVNSupport::UUID& cueID, QRVNLiveModel::StreamApp app, double level) {
    if (model.isRunning(cueID)) {
        model.sendLiveVolume(app, level);
    }
}

} // namespace MusicRules

QWidget* buildMusicPlaylistEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    constexpr auto S = CueKind::Case::spotifyPlaylist;
    using QRVNLiveModel::StreamApp;
    AppModel& model = binding.model();
    // The callbacks outlive this call, so they hold the ID by value and look the cue up again at
    // each commit. The model is held by reference and must outlive the controls.
    const QRVNSupport::UUID id = binding.cueID();
    // The cue must hold a spotifyPlaylist payload, since the result of get is dereferenced
    // unchecked here and in the refresh callback.
    const StreamPlaylistCue& playlist = *cue.kind.get<S>();
    auto* name = new CommitTextField(model, QString::fromStdString(playlist.title), QStringLiteral("Pre-show mix"),
                                     FieldFace::standard, {}, [&model, id](const QString& typed) -> std::optional<QString> {
                                         CueCommit::payload<S>(model, id, [&](StreamPlaylistCue& p) { p.title = typed.toStdString(); });
                                         return std::nullopt;
                                     });
    name->setFixedWidth(220);
    auto* link = new CommitTextField(model, QString::fromStdString(playlist.reference),
                                     QStringLiteral("Paste a playlist or album link"), FieldFace::mono, {},
                                     [&model, id](const QString& typed) -> std::optional<QString> {
                                         // A refused link returns the message before the commit,
                                         // so the stored reference stays as it was. An empty
                                         // result means the text was accepted.
                                         const auto reference = MusicRules::playlistReference(typed.toStdString());
                                         if (!reference) {
                                             return MusicRules::playlistLinkRefusal;
                                         }
                                         CueCommit::payload<S>(model, id, [&](StreamPlaylistCue& p) { p.reference = *reference; });
                                         return std::nullopt;
                                     });
    link->setFixedWidth(300);
    auto* fadeIn = new SecondsField(model, playlist.fadeIn, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        CueCommit::payload<S>(model, id, [&](StreamPlaylistCue& p) { p.fadeIn = EditorRules::fade(s); });
    });
    // The slider works in fractions and the cue stores a percentage, so a stored 80 is shown as
    // 0.8. The first callback only sends the level to the app; the second also stores it.
    auto* level = new LevelSlider(
        static_cast<double>(playlist.level) / 100,
        [&model, id](double value) { MusicRules::sendLiveLevel(model, id, StreamApp::spotify, value); },
        [&model, id](double value) {
            // The room ends at the level that is stored.
            MusicRules::sendLiveLevel(model, id, StreamApp::spotify, value);
            CueCommit::payload<S>(model, id, [&](StreamPlaylistCue& p) { p.level = LiveVolume::percent(value); });
        });
    auto* shuffle = new HouseToggle(QStringLiteral("Shuffle"), playlist.shuffle, [&model, id](bool on) {
        CueCommit::payload<S>(model, id, [&](StreamPlaylistCue& p) { p.shuffle = on; });
    });
    // Captures the control pointers by value, as the locals are gone when it runs. A control added
    // to this editor needs a line here too, or it would keep showing its old value after the cue
    // changes elsewhere.
    binding.onRefresh([=](const Show&, const Cue& c) {
        const StreamPlaylistCue& p = *c.kind.get<S>();
        name->setText(QString::fromStdString(p.title));
        link->setText(QString::fromStdString(p.reference));
        fadeIn->setValue(p.fadeIn);
        level->setValue(static_cast<double>(p.level) / 100);
        shuffle->setOn(p.shuffle);
    });
    // Comes after onRefresh so that the callback above is already registered.
    binding.refresh(show, cue);
    return flowOf({labelled(QStringLiteral("Playlist name"), name),
                   labelled(QStringLiteral("Spotify playlist or album link"), link), labelled(QStringLiteral("Fade in"), fadeIn),
                   labelled(QStringLiteral("Level"), level), buildMusicHandoffField(binding, cue), shuffle});
}

} // namespace QRVNLive
