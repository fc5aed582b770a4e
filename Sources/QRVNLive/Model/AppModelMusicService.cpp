/*
 * Makes cues from Spotify links and from the track Spotify is playing, and fills in their titles.
 * A pasted link becomes a cue at once, and a single song then has its title looked up; a captured
 * track already brings its own. The player and the link service answer through callbacks, which
 * hold the model weakly and do nothing once it is gone. A late title is applied only if the same
 * show is still open, unlocked and holding the cue.
 */
#include "QRVNLive/Model/AppModel.hpp"

#include "QRVNLiveModel/Music/SpotifyLink.hpp"
#include "QRVNLiveModel/Songs/SpotifyMetadataRequest.hpp"
#include "QRVNSupport/NumberText.hpp"

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;
using QRVNLiveModel::StreamApp;

namespace {

// Stream cues start with a manual follow and an id of their own.
Cue streamCue(std::string name, CueKind kind) {
    return Cue(UUID::random(), std::move(name), "", std::move(kind), QRVNLiveModel::Follow::manual, 0, true,
               std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               std::nullopt);
}

} // namespace

// False means the link couldn't be read, and the status line says so. True means a cue was made
// from it and handed to add.
bool AppModel::addStream(const std::string& link) {
    const auto uri = QRVNLiveModel::spotifyURI(link);
    if (!uri) {
        setStatus("That isn't a Spotify song, album, or playlist link");
        return false;
    }
    if (!uri->isPlaylist) {
        auto cue = streamCue("Song", CueKind::spotifyTrack(QRVNLiveModel::StreamTrackCue(
                                         uri->uri, "Spotify song", "", 0, 0, std::nullopt, 3, 70)));
        // The cue is kept in a local because its id is needed again for the lookup, which finds it
        // in the show by that id.
        add(cue);
        resolveSpotifyMetadata(cue.id);
        return true;
    }
    // Albums take the same path as playlists; only the cue's name and its placeholder title
    // differ.
    const bool album = QRVNLiveModel::isSpotifyAlbum(uri->uri);
    add(streamCue(album ? "Album" : "Playlist",
                  CueKind::spotifyPlaylist(QRVNLiveModel::StreamPlaylistCue(
                      uri->uri, album ? "Spotify album" : "Spotify playlist", true, 2, 40))));
    return true;
}

void AppModel::captureSpotify() {
    std::weak_ptr<AppModel> weak = weak_from_this();
    services_.music->readNowPlaying(StreamApp::spotify, [weak](std::optional<NowPlayingTrack> playing) {
        auto model = weak.lock();
        if (!model) {
            return;
        }
        if (!playing) {
            model->setStatus("Spotify isn't playing anything to capture");
            return;
        }
        // Only a reference the engine would also send back to Spotify becomes a cue.
        if (!playing->reference.starts_with("spotify:track:") ||
            !QRVNLiveModel::validSpotifyReference(playing->reference, false)) {
            model->setStatus("Spotify is playing something that can't be captured");
            return;
        }
        const double startAt = QRVNSupport::NumberText::roundHalfAwayFromZero(playing->positionSeconds, 1);
        // An untitled track gets a cue named "Song", while the track inside keeps its empty title.
        model->add(streamCue(playing->title.empty() ? "Song" : playing->title,
                             CueKind::spotifyTrack(QRVNLiveModel::StreamTrackCue(
                                 playing->reference, playing->title, playing->artist, startAt, 2, std::nullopt, 3, 70))));
    });
}

// Asks the player first, as it can give both title and artist, and then the link service, which
// gives a title only. Returns before either answers.
void AppModel::resolveSpotifyMetadata(const UUID& cueID) {
    if (history_.isLocked || !show_) {
        return;
    }
    const auto* cue = show_->cue(cueID);
    if (!cue) {
        return;
    }
    const auto request = QRVNLiveModel::SpotifyMetadataRequest::make(*cue);
    if (!request) {
        return;
    }
    // Remembered so that an answer arriving after another show was opened can be told apart and
    // dropped.
    const auto showID = show_->id;
    std::weak_ptr<AppModel> weak = weak_from_this();
    auto apply = [weak, showID, request = *request](const std::string& title, const std::optional<std::string>& artist) {
        auto model = weak.lock();
        if (!model || model->history_.isLocked || !model->stillOpen(showID)) {
            return;
        }
        // The cue is looked up again when the answer comes, so edits made while waiting are built
        // on, and a cue deleted meanwhile stays deleted.
        const auto* current = model->show_->cue(request.cueID);
        if (!current) {
            return;
        }
        const auto updated = request.applying(title, artist, *current);
        // An answer that changes nothing makes no edit.
        if (!updated || *updated == *current) {
            return;
        }
        model->edit(ShowEdit::updateCue(*updated));
    };
    services_.music->readNowPlaying(
        StreamApp::spotify, [weak, reference = request->reference, apply](std::optional<NowPlayingTrack> playing) {
            auto model = weak.lock();
            if (!model) {
                return;
            }
            // The player may be on another track: its title counts only when its reference is the
            // one this cue asked about.
            if (playing && playing->reference == reference && !playing->title.empty()) {
                apply(playing->title, playing->artist);
                return;
            }
            model->services_.linkMetadata->spotifyTitle(reference, [apply](std::optional<std::string> title) {
                if (title) {
                    apply(*title, std::nullopt);
                }
            });
        });
}

} // namespace QRVNLive
