#pragma once

#include "QRVNSupport/UUID.hpp"

#include <optional>

namespace QRVNLiveModel {

// What one press of GO did, as the engine tells it: the operator's GO button stays silent about a
// press that did nothing, but an agent is told why.
struct GoOutcome {
    enum class Kind {
        fired,            // the Next cue
        releasedHeldCue,  // a follower held for GO
        releasedHeldStep, // a cue-group step that waited for GO
        lockedOut,        // within the lockout of the last accepted GO
        endOfShow,        // no Next cue
        nextDisabled,     // the Next cue is disabled
    };
    Kind kind = Kind::fired;
    // The cue it concerns: the cue fired or released, the first cue of the released step, the
    // disabled Next cue; none for the lockout and the end of the show.
    std::optional<QRVNSupport::UUID> cueID;

    bool didNothing() const { return kind == Kind::lockedOut || kind == Kind::endOfShow || kind == Kind::nextDisabled; }

    friend bool operator==(const GoOutcome&, const GoOutcome&) = default;
};

} // namespace QRVNLiveModel
