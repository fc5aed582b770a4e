#pragma once

// The playlist editor's rules apart from widgets. Row actions act on the payload as stored when
// they commit, and only while the stored entry at that row is still the one the operator saw.

#include "QRVNLiveModel/Show/Show.hpp"

#include <QString>

#include <vector>

namespace QRVNLive::PlaylistRules {

// "Songs · <entries> · <total length>": missing items and items without a length add nothing.
QString header(const QRVNLiveModel::Show* show, const std::vector<QRVNSupport::UUID>& mediaIDs);
// Library sounds (no network sources) not yet in the playlist, in library order.
std::vector<const QRVNLiveModel::MediaItem*> addable(const QRVNLiveModel::Show* show,
                                                     const std::vector<QRVNSupport::UUID>& mediaIDs);
// Swaps the row with its neighbour (-1 earlier, +1 later); false when the row moved meanwhile.
bool move(QRVNLiveModel::PlaylistCue& playlist, std::size_t row, const QRVNSupport::UUID& drawn, int direction);
bool remove(QRVNLiveModel::PlaylistCue& playlist, std::size_t row, const QRVNSupport::UUID& drawn);
// 0...20 seconds; no value counts as 0.
double crossfade(std::optional<double> entry);

} // namespace QRVNLive::PlaylistRules
