#pragma once

#include "QRVNLiveEngine/Engine/EngineTask.hpp"
#include "QRVNLiveModel/Live/EngineState.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace QRVNLiveEngine {

struct Run;

// Whether a cue's group duration times its step: finite and above 0.
inline bool hasGroupDuration(const QRVNLiveModel::Cue& cue) {
    return cue.groupDuration && std::isfinite(*cue.groupDuration) && *cue.groupDuration > 0;
}

// The cue group in playback. The engine holds the only reference; two playbacks are told apart
// by identity. Main thread only.
struct GroupPlayback {
    GroupPlayback(QRVNLiveModel::CueGroup group, std::vector<QRVNLiveModel::CueGroupStep> steps,
                  std::optional<QRVNSupport::UUID> nextCueID, std::optional<QRVNSupport::UUID> outsideFollowerID)
        : group(std::move(group)), steps(std::move(steps)), nextCueID(nextCueID), outsideFollowerID(outsideFollowerID) {}

    QRVNSupport::UUID id = QRVNSupport::UUID::random();
    QRVNLiveModel::CueGroup group;
    std::vector<QRVNLiveModel::CueGroupStep> steps; // never empty
    std::optional<QRVNSupport::UUID> nextCueID;      // Next while the group plays and after it
    std::optional<QRVNSupport::UUID> outsideFollowerID;
    std::int64_t index = 0;
    // Renewed whenever a step starts; a scheduled advance acts only in its own generation.
    QRVNSupport::UUID generation = QRVNSupport::UUID::random();
    std::shared_ptr<Run> driver;
    std::set<QRVNSupport::UUID> runIDs;
    std::optional<std::int64_t> pendingIndex; // the step waiting for GO
    std::optional<EngineTask> advanceTask;

    QRVNLiveModel::CueGroupPlaybackState snapshot() const;
};

} // namespace QRVNLiveEngine
