#pragma once

#include "QRVNShowCore/Document/Cue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace QRVNShowCore {

// New values for some fields of the cues an updateCues command names; an absent field stays as it is.
struct CueEditPatch {
    std::optional<CueType> type = std::nullopt;
    std::optional<std::string> title = std::nullopt;
    std::optional<std::string> notes = std::nullopt;
    std::optional<std::vector<std::string>> tags = std::nullopt;
    std::optional<bool> isEnabled = std::nullopt;
    std::optional<CueTiming> timing = std::nullopt;
    std::optional<ShowFailurePolicy> failurePolicy = std::nullopt;
    std::optional<std::vector<ShowAction>> actions = std::nullopt;

    // True when nothing but the title, the notes and the tags is present: what a running show may
    // change. Presence counts, not difference from the cue.
    bool changesOnlyText() const {
        return !type && !isEnabled && !timing && !failurePolicy && !actions;
    }

    friend bool operator==(const CueEditPatch&, const CueEditPatch&) = default;
};

} // namespace QRVNShowCore
