#pragma once

#include "QRVNShowCore/Actions/ActionConcurrencyPolicy.hpp"
#include "QRVNShowCore/Actions/ActionPayload.hpp"
#include "QRVNShowCore/Actions/ActionTarget.hpp"
#include "QRVNShowCore/Timing/CueTiming.hpp"
#include "QRVNShowCore/Coding/ShowCodingFwd.hpp"
#include "QRVNShowCore/Actions/ShowFailurePolicy.hpp"
#include "QRVNShowCore/Timing/SortRank.hpp"
#include "QRVNSupport/UUID.hpp"

#include <string>

namespace QRVNShowCore {

// One action of a cue: the unit of work the scheduler runs when the cue fires. `id` and `cueID` are
// fixed once the action is made; `cueID` names the cue whose actions hold it, which only the
// persistence validation checks.
struct ShowAction {
    QRVNSupport::UUID id;
    QRVNSupport::UUID cueID;
    std::string title;
    SortRank order;
    bool isEnabled = true;
    std::string notes;
    CueTiming timing;
    ActionTarget target;
    ActionConcurrencyPolicy concurrencyPolicy = ActionConcurrencyPolicy::allowMultipleInstances;
    ShowFailurePolicy failurePolicy;
    ActionPayload payload;

    friend bool operator==(const ShowAction&, const ShowAction&) = default;

    // All eleven keys, always.
    void encode(Encoder& encoder) const;
    // "timing", "target", "concurrencyPolicy" and "failurePolicy" default when missing or null.
    static ShowAction decode(const Decoder& decoder);
};

} // namespace QRVNShowCore
