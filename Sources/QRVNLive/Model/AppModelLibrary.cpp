// The media library's operations and its music entry points.

#include "QRVNLive/Model/AppModel.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive {

using QRVNLiveModel::Cue;
using QRVNLiveModel::CueKind;

namespace {

// The id is random and new for each call; what isn't set here keeps Cue's own defaults.
Cue newCue(std::string name, CueKind kind) {
    Cue cue;
    cue.id = UUID::random();
    cue.name = std::move(name);
    cue.kind = std::move(kind);
    return cue;
}

} // namespace

void AppModel::useAsSafeSlide(const UUID& itemID) {
    if (!show_) {
        return;
    }
    // The holding settings are copied and only the media is changed, so the edit carries the
    // others over as they were.
    auto holding = show_->holding;
    holding.mediaID = itemID;
    edit(ShowEdit::setHolding(std::move(holding)));
}

// Returns copies in show order, so the caller's list doesn't point into a show that a later edit
// may change.
std::vector<Cue> AppModel::playlistCues() const {
    std::vector<Cue> cues;
    if (!show_) {
        return cues;
    }
    for (const Cue* cue : show_->allCues()) {
        if (cue->kind.kind() == CueKind::Case::playlist) {
            cues.push_back(*cue);
        }
    }
    return cues;
}

std::vector<UUID> AppModel::librarySongs() const {
    std::vector<UUID> songs;
    if (!show_) {
        return songs;
    }
    for (const auto& item : show_->library) {
        // A length that is not a number leaves the item out; unknown keeps it.
        const bool longEnough = !item.duration || (!std::isnan(*item.duration) && *item.duration > 60);
        // The limit is strict: a duration of 60 is left out, 61 is taken. Audio that comes from an
        // NDI source is left out whatever its length.
        if (item.kind == QRVNLiveModel::MediaKind::audio && !item.ndiSource && longEnough) {
            songs.push_back(item.id);
        }
    }
    return songs;
}

// The change is made on a copy and compared with the stored cue. A song already in the playlist,
// or a cue that isn't a playlist, leaves the two equal, and then no edit is made.
void AppModel::addSong(const UUID& itemID, const UUID& playlistCueID) {
    if (!show_) {
        return;
    }
    const Cue* cue = show_->cue(playlistCueID);
    if (!cue) {
        return;
    }
    Cue copy = *cue;
    if (auto* playlist = copy.kind.get<CueKind::Case::playlist>()) {
        if (std::find(playlist->mediaIDs.begin(), playlist->mediaIDs.end(), itemID) == playlist->mediaIDs.end()) {
            playlist->mediaIDs.push_back(itemID);
        }
    }
    if (copy != *cue) {
        edit(ShowEdit::updateCue(std::move(copy)));
    }
}

namespace {
void showAddedCue(AppModel& model) {
    model.setShowInspector(true);
    if (model.inspectorTab() != InspectorTab::main) {
        model.setInspectorTab(InspectorTab::main);
    }
    model.setCenter(CenterView::cues);
}
} // namespace

void AppModel::addPlaylist(const std::vector<UUID>& songs) {
    // Checked before anything else, so a locked show also keeps its inspector and center view as
    // they are.
    if (!show_ || history_.isLocked) {
        return;
    }
    // Asked before the new cue is added: the show's first playlist is named "Walk-in music", and
    // one added while another exists "Playlist".
    const std::string name = playlistCues().empty() ? "Walk-in music" : "Playlist";
    QRVNLiveModel::PlaylistCue playlist(songs, true, true, 5, 2, 1.0, QRVNLiveModel::AudioBus::house);
    add(newCue(name, CueKind::playlist(std::move(playlist))));
    showAddedCue(*this);
}

void AppModel::addAppleMusicCue() {
    if (!show_ || history_.isLocked) {
        return;
    }
    QRVNLiveModel::StreamTrackCue song("", "Choose a song", "", 0, 0, std::nullopt, 3, 70);
    add(newCue("Apple Music song", CueKind::musicTrack(std::move(song))));
    showAddedCue(*this);
}

void AppModel::showSpotifyPicker() {
    // The opener may be unset; asking for the picker then does nothing.
    if (!show_ || history_.isLocked || !spotifyPickerOpener_) {
        return;
    }
    spotifyPickerOpener_();
}

} // namespace QRVNLive
