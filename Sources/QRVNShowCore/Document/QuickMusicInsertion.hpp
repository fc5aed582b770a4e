#pragma once

#include "QRVNShowCore/Document/Cue.hpp"
#include "QRVNShowCore/Actions/ProviderReference.hpp"
#include "QRVNShowCore/Document/ShowIdentifierSource.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNShowCore {

// Turns a looked-up music-provider track into a ready-to-insert cue that plays it from a given
// point. It builds the value only: the cue is not inserted and the reference is not added.
class QuickMusicInsertion {
public:
    QuickMusicInsertion() = delete;

    // A start that is negative or not finite starts at 0. The cue and its one action get fresh ids
    // from `identifiers` (cue first).
    static Cue makeCue(const QRVNSupport::UUID& sceneID, const ProviderReference& reference, double startSeconds,
                       const SortRank& order, const std::optional<QRVNSupport::UUID>& busID,
                       const ShowIdentifierSource& identifiers = randomIdentifiers());
};

} // namespace QRVNShowCore
