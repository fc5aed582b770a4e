/*
 * Builds the inspector's editor for a cue that plays one song from Spotify or Apple Music,
 * together with the rules for its link and byline. A committed field looks the stored cue up again
 * by id and changes that one, not the cue the editor was built from. The binding's refresh
 * callback brings the stored values back into the widgets. Both applications share the timing and
 * level fields and differ in the source row: a pasted link for Spotify, a library search for Apple
 * Music. Both source rows use the foot, so it is created before them.
 */
#include "QRVNLive/Controls/Caps.hpp"
#include "QRVNLive/Controls/Field.hpp"
#include "QRVNLive/Inspector/CommitTextField.hpp"
#include "QRVNLive/Inspector/EditorBinding.hpp"
#include "QRVNLive/Inspector/FieldControls.hpp"
#include "QRVNLive/Inspector/InspectorEditing.hpp"
#include "QRVNLive/Inspector/KindEditors.hpp"
#include "QRVNLive/Inspector/NumberFields.hpp"
#include "QRVNLive/Inspector/StreamTimeline.hpp"
#include "QRVNLive/Inspector/StreamTrackFoot.hpp"
#include "QRVNLive/Model/AppModel.hpp"
#include "QRVNLive/Model/LiveVolume.hpp"
#include "QRVNLive/Theme/Theme.hpp"
#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNShowStage/FontAliases.hpp"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::Show;
using QRVNLiveModel::StreamApp;
using QRVNLiveModel::StreamTrackCue;

namespace MusicRules {

QString appName(StreamApp app) {
    return app == StreamApp::music ? QStringLiteral("Apple Music") : QStringLiteral("Spotify");
}

// Without an artist the application stands alone, so there is no leading dot: "" gives "Spotify",
// while "Some Band" gives "Some Band · Spotify".
QString songByline(const std::string& artist, StreamApp app) {
    return artist.empty() ? appName(app) : QString::fromStdString(artist) + QStringLiteral(" \u00b7 ") + appName(app);
}

// Gives the parsed link's `uri` rather than the typed text, so the stored reference has one form
// and can be compared with a later paste. A playlist link parses too, but is refused here because
// the cue holds a single song.
std::optional<std::string> trackReference(const std::string& typed) {
    const auto uri = QRVNLiveModel::spotifyURI(typed);
    if (!uri || uri->isPlaylist) {
        return std::nullopt;
    }
    return uri->uri;
}

// Works on a copy and leaves the edit to the caller. A cue of another kind, Apple Music included,
// gives nothing.
std::optional<Cue> withSongLink(const Cue& stored, const std::string& uri) {
    const StreamTrackCue* track = stored.kind.get<CueKind::Case::spotifyTrack>();
    if (track == nullptr) {
        return std::nullopt;
    }
    Cue changed = stored;
    // A name equal to the old title came along with that song, so it goes back to "Song" with the
    // new link. A name that differs from the title is the operator's own and stays.
    if (changed.name == track->title) {
        changed.name = "Song";
    }
    // Title and artist wait for the song's metadata; the timing and level stay.
    changed.kind = CueKind::spotifyTrack(StreamTrackCue(uri, "Spotify song", "", track->startAt, track->fadeIn,
                                                        track->playFor, track->fadeOut, track->level));
    return changed;
}

} // namespace MusicRules

namespace {

StreamTrackCue* trackOf(Cue& cue) {
    if (auto* spotify = cue.kind.get<CueKind::Case::spotifyTrack>()) {
        return spotify;
    }
    return cue.kind.get<CueKind::Case::musicTrack>();
}

// Borrows the lookup above, which only reads, so the cast changes nothing in the cue. The result
// is dereferenced unchecked: call this only with a Spotify or Apple Music song cue.
const StreamTrackCue& trackOf(const Cue& cue) { return *trackOf(const_cast<Cue&>(cue)); }

// Changes the stored song of either application, only while the stored cue still is a song cue.
void commitTrack(AppModel& model, const QRVNSupport::UUID& id, const std::function<void(StreamTrackCue&)>& change) {
    CueCommit::change(model, id, [&](Cue& cue) {
        if (StreamTrackCue* stored = trackOf(cue)) {
            change(*stored);
        }
    });
}

// The song's title in large capitals over its artist and application.
class SongFace final : public QWidget {
public:
    SongFace() { setFixedSize(240, 44); }
    void show(const QString& title, const QString& byline) {
        title_ = title;
        byline_ = byline;
        // Painting cuts long lines with an ellipsis, so the tooltip carries both in full.
        setToolTip(title + QLatin1Char('\n') + byline);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Palette palette = treePalette(this);
        QPainter painter(this);
        painter.setFont(capsFont(18));
        painter.setPen(palette.bright);
        const QRectF top(0, 0, width(), 24);
        // The title is put in capitals before it is elided, so the width measured is that of the
        // letters drawn. The font is set first for the same reason, as `fontMetrics` follows the
        // painter's current font.
        painter.drawText(top, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title_.toUpper(), Qt::ElideRight, width()));
        painter.setFont(QRVNShowStage::FontAliases::systemFont(12, QFont::Normal));
        painter.setPen(palette.muted);
        painter.drawText(QRectF(0, 26, width(), 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(byline_, Qt::ElideRight, width()));
    }

private:
    QString title_;
    QString byline_;
};

} // namespace

QWidget* buildStreamTrackEditor(EditorBinding& binding, const Show& show, const Cue& cue) {
    AppModel& model = binding.model();
    const QRVNSupport::UUID id = binding.cueID();
    const StreamApp app = cue.kind.kind() == CueKind::Case::musicTrack ? StreamApp::music : StreamApp::spotify;
    // This reference is only good for the first values of the fields. The callbacks below outlive
    // this call, so they capture the id and never `track` or `cue`.
    const StreamTrackCue& track = trackOf(cue);

    auto* face = new SongFace;
    QWidget* source = nullptr;
    CommitTextField* link = nullptr;
    auto* foot = new StreamTrackFoot(model, cue, app);
    if (app == StreamApp::spotify) {
        // The commit callback returns the refusal text for a link it can't use, and nothing in its
        // other outcomes. It holds the foot through a `QPointer`, because a commit may come when
        // the foot is already deleted.
        link = new CommitTextField(model, QString::fromStdString(track.reference), QStringLiteral("Paste a song link"),
                                   FieldFace::mono, {}, [&model, id, note = QPointer<StreamTrackFoot>(foot)](const QString& typed) -> std::optional<QString> {
                                       const auto uri = MusicRules::trackReference(typed.toStdString());
                                       if (!uri) {
                                           // Said under the editor too, where the operator is looking.
                                           if (note) {
                                               note->setNote(MusicRules::trackLinkRefusal);
                                           }
                                           return MusicRules::trackLinkRefusal;
                                       }
                                       // The cue may have been removed or changed since the editor
                                       // was built, so it is read from the current show at commit
                                       // time. A cue that is gone ends the commit quietly.
                                       const auto& open = model.currentShow();
                                       const Cue* stored = open ? open->cue(id) : nullptr;
                                       if (stored == nullptr) {
                                           return std::nullopt;
                                       }
                                       const StreamTrackCue* current = stored->kind.get<CueKind::Case::spotifyTrack>();
                                       // The same song pasted again must stop here: `withSongLink`
                                       // would swap its known title and artist for the
                                       // placeholders.
                                       if (current != nullptr && current->reference == *uri) {
                                           return std::nullopt;
                                       }
                                       if (auto changed = MusicRules::withSongLink(*stored, *uri); changed && *changed != *stored) {
                                           model.edit(QRVNLiveModel::ShowEdit::updateCue(*changed));
                                       }
                                       // Comes after the edit, because it gets only the cue's id
                                       // and the new link has to be in the stored cue by then.
                                       model.resolveSpotifyMetadata(id);
                                       return std::nullopt;
                                   });
        link->setFixedWidth(280);
        source = labelled(QStringLiteral("Spotify song link"), link);
    }
    if (app == StreamApp::music) {
        source = labelled(QStringLiteral("Find in your Apple Music library"), foot->makeSearchRow());
    }
    auto* startAt = new SecondsField(model, track.startAt, QStringLiteral("e.g. 1:12"), [&model, id](std::optional<double> s) {
        commitTrack(model, id, [&](StreamTrackCue& p) { p.startAt = EditorRules::fade(s); });
    });
    auto* fadeIn = new SecondsField(model, track.fadeIn, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        commitTrack(model, id, [&](StreamTrackCue& p) { p.fadeIn = EditorRules::fade(s); });
    });
    // Unlike the other times, the length keeps its optional as it is and doesn't go through
    // `EditorRules::fade`. No value means no set length, which the placeholder words as "Whole
    // song".
    auto* playFor = new SecondsField(model, track.playFor, QStringLiteral("Whole song"), [&model, id](std::optional<double> s) {
        commitTrack(model, id, [&](StreamTrackCue& p) { p.playFor = s; });
    });
    playFor->setValidator(EditorRules::positiveLength);
    auto* fadeOut = new SecondsField(model, track.fadeOut, QStringLiteral("e.g. 10"), [&model, id](std::optional<double> s) {
        commitTrack(model, id, [&](StreamTrackCue& p) { p.fadeOut = EditorRules::fade(s); });
    });
    // A moving level reaches the application while this cue plays or is under test.
    const auto sendLevel = [&model, id, app](double value) {
        const auto& test = model.musicTest();
        if (model.isRunning(id) || (test && test->cueID() == id)) {
            model.sendLiveVolume(app, value);
        }
    };
    // The slider works in fractions and the cue stores a percentage: a stored 80 shows as 0.8, and
    // `LiveVolume::percent` turns the slider's value back on commit. The first callback sends the
    // level without storing it; the second does both.
    auto* level = new LevelSlider(
        static_cast<double>(track.level) / 100, sendLevel,
        [&model, id, sendLevel](double value) {
            // The room ends at the level that is stored.
            sendLevel(value);
            commitTrack(model, id, [&](StreamTrackCue& p) { p.level = LiveVolume::percent(value); });
        });
    // The widget pointers, the application and the foot are captured by value, since this runs
    // again long after the function has returned. `link` is null for Apple Music.
    binding.onRefresh([=](const Show&, const Cue& c) {
        const StreamTrackCue& p = trackOf(c);
        face->show(QString::fromStdString(p.title), MusicRules::songByline(p.artist, app));
        if (link != nullptr) {
            link->setText(QString::fromStdString(p.reference));
        }
        startAt->setValue(p.startAt);
        fadeIn->setValue(p.fadeIn);
        playFor->setValue(p.playFor);
        fadeOut->setValue(p.fadeOut);
        level->setValue(static_cast<double>(p.level) / 100);
        foot->refresh(c);
    });
    auto* timeline = buildStreamTimeline(binding, track.startAt);
    // The callback has to be registered before this call. The face has no text of its own until
    // this first refresh fills it.
    binding.refresh(show, cue);
    // `source` is set by now, as `app` is one of the two applications and each has its own branch
    // above.
    auto* fields = flowOf({labelled(QStringLiteral("Song"), face), source, labelled(QStringLiteral("Starts at"), startAt),
                           labelled(QStringLiteral("Fade in"), fadeIn), labelled(QStringLiteral("Plays for"), playFor),
                           labelled(QStringLiteral("Fade out"), fadeOut), labelled(QStringLiteral("Level"), level),
                           buildMusicHandoffField(binding, cue)},
                          18, 12);
    // The live transport stands over the fields while the engine runs this cue; the search's
    // songs, the test row and the connection section go under them. Not `columnOf`: its items keep
    // their own width, and the flow and the foot's wrapped sentences need the inspector's.
    auto* editor = new QWidget;
    auto* column = new QVBoxLayout(editor);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(timeline);
    column->addWidget(fields);
    column->addWidget(foot);
    return editor;
}

} // namespace QRVNLive
