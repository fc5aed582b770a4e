#pragma once

#include "QRVNLiveModel/Show/Cue.hpp"
#include "QRVNSupport/UUID.hpp"

#include <optional>
#include <set>

namespace QRVNLiveModel {

// Whether the centre of the operator screen switches between the cue list and the slides view
// when a cue starts that asks for one. Each run switches the view at most once, in the first
// update that sees it running; the view returns to the cue list when the followed run ends.
// Never stored in show.json. Main thread only.
class OperatorViewFollow {
public:
    // Identifies one running instance of a cue in the engine.
    using RunID = QRVNSupport::UUID;

    OperatorViewFollow() = default;

    // The run whose cue switched the view to the slides and which the screen follows.
    const std::optional<RunID>& followingRunID() const { return followingRunID_; }

    // Called whenever the engine's published state changes; returns the view to show, or nothing
    // to leave the view alone.
    std::optional<CueOperatorView> update(std::optional<RunID> activeRunID, const std::set<RunID>& runningIDs,
                                          std::optional<CueOperatorView> requestedView);
    // The operator chose a view: stop following, and let no run already seen switch again.
    void takeManualControl() { followingRunID_.reset(); }

private:
    std::optional<RunID> followingRunID_;
    std::set<RunID> observedRuns_;
};

} // namespace QRVNLiveModel
