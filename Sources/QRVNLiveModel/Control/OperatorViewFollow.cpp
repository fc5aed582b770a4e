/*
 * Decides on each engine update whether the operator screen goes to the slides or back to the cue
 * list. Ended runs are dropped first and the active run is looked at last, so a new request can
 * replace the return to the cues.
 */
#include "QRVNLiveModel/Control/OperatorViewFollow.hpp"

namespace QRVNLiveModel {

std::optional<CueOperatorView> OperatorViewFollow::update(std::optional<RunID> activeRunID,
                                                          const std::set<RunID>& runningIDs,
                                                          std::optional<CueOperatorView> requestedView) {
    std::optional<CueOperatorView> result;
    if (followingRunID_ && runningIDs.count(*followingRunID_) == 0) {
        followingRunID_.reset();
        result = CueOperatorView::cues;
    }
    for (auto it = observedRuns_.begin(); it != observedRuns_.end();)
        it = runningIDs.count(*it) == 0 ? observedRuns_.erase(it) : std::next(it);

    if (!activeRunID || runningIDs.count(*activeRunID) == 0)
        return result;
    // The run is noted even when its cue asks for no view, so a later request from it is ignored.
    if (!observedRuns_.insert(*activeRunID).second)
        return result;
    if (!requestedView)
        return result;
    if (*requestedView == CueOperatorView::slides) {
        followingRunID_ = *activeRunID;
        return CueOperatorView::slides;
    }
    followingRunID_.reset();
    return CueOperatorView::cues;
}

} // namespace QRVNLiveModel
