#include "QRVNLiveEngine/Engine/LiveEngine.hpp"

namespace QRVNLiveEngine {

// Cue groups play with the cue-kind work. Until then a group's cues fire as single cues.

bool LiveEngine::beginPlaybackGroup(const QRVNLiveModel::CueGroup&) {
    return false;
}

void LiveEngine::cancelPlaybackGroup() {}

void LiveEngine::groupRunFinished(const Run&, bool) {}

} // namespace QRVNLiveEngine
