/*
 * Works on show and cue data without touching widgets: it words the playlist heading, picks the
 * sounds that can still be added, edits the entries in place and limits the crossfade. The two row
 * edits leave the playlist untouched and return false when the row no longer holds the drawn id.
 */
#include "QRVNLive/Inspector/PlaylistRules.hpp"

#include "QRVNShowStage/TimeText.hpp"

#include <algorithm>
#include <cmath>

namespace QRVNLive::PlaylistRules {

QString header(const QRVNLiveModel::Show* show, const std::vector<QRVNSupport::UUID>& mediaIDs) {
    double total = 0;
    for (const auto& id : mediaIDs) {
        const QRVNLiveModel::MediaItem* item = show != nullptr ? show->media(id) : nullptr;
        if (item != nullptr && item->duration && std::isfinite(*item->duration)) {
            total += *item->duration;
        }
    }
    return QStringLiteral("Songs \u00B7 %1 \u00B7 ").arg(mediaIDs.size()) + QRVNShowStage::TimeText::duration(total);
}

// The pointers lead into the show's own library, so they are good only while that library stays
// unchanged.
std::vector<const QRVNLiveModel::MediaItem*> addable(const QRVNLiveModel::Show* show,
                                                     const std::vector<QRVNSupport::UUID>& mediaIDs) {
    std::vector<const QRVNLiveModel::MediaItem*> items;
    if (show == nullptr) {
        return items;
    }
    for (const auto& item : show->library) {
        if (item.kind == QRVNLiveModel::MediaKind::audio && !item.ndiSource &&
            std::find(mediaIDs.begin(), mediaIDs.end(), item.id) == mediaIDs.end()) {
            items.push_back(&item);
        }
    }
    return items;
}

bool move(QRVNLiveModel::PlaylistCue& playlist, std::size_t row, const QRVNSupport::UUID& drawn, int direction) {
    auto& ids = playlist.mediaIDs;
    if (row >= ids.size() || ids[row] != drawn) {
        return false;
    }
    // With three songs, row 2 and direction 1 give 3 >= 3, so the last song stays put.
    if ((direction < 0 && row == 0) || (direction > 0 && row + 1 >= ids.size())) {
        return false;
    }
    std::swap(ids[row], ids[direction < 0 ? row - 1 : row + 1]);
    return true;
}

bool remove(QRVNLiveModel::PlaylistCue& playlist, std::size_t row, const QRVNSupport::UUID& drawn) {
    auto& ids = playlist.mediaIDs;
    if (row >= ids.size() || ids[row] != drawn) {
        return false;
    }
    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

double crossfade(std::optional<double> entry) {
    // An entry of 25 becomes 20 and -3 becomes 0. Infinity becomes 0, not 20, because finiteness
    // is tested before clamping.
    const double value = entry.value_or(0);
    return std::isfinite(value) ? std::clamp(value, 0.0, 20.0) : 0.0;
}

} // namespace QRVNLive::PlaylistRules
