#pragma once

// What the run of show asks of operations that live elsewhere (the media import, the slide views,
// the music entry points). The shell fills these in from the app model; an absent one does nothing.

#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNSupport/UUID.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace QRVNLive {

class AppModel;

struct RunOfShowActions {
    // Places a new cue after the selected moment, selects it and says "Added " + its name.
    std::function<void(const QRVNLiveModel::Cue&)> add;
    std::function<void()> importPanel;
    std::function<void(std::vector<std::filesystem::path> files, bool addCues,
                       std::optional<QRVNLiveModel::CueInsertionPoint> at)>
        importFiles;
    std::function<void(const QRVNSupport::UUID& cueID)> openInSlides;
    std::function<void(const QRVNSupport::UUID& itemID, int slideIndex)> openSlideEditor;
    std::function<void()> newSlides;
    std::function<void()> openNDISources;
    std::function<void()> showSpotifyPicker;
    std::function<void()> addMusicSong;
    std::function<void()> addShowPlaylist;
    std::function<void()> captureSpotify;

    // The app model's own operations; the NDI browser belongs to the library and is not among them.
    static RunOfShowActions standard(AppModel& model);
};

} // namespace QRVNLive
