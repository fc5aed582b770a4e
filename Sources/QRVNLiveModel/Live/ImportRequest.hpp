#pragma once

// What an import is asked: the files, and where their new cues go. The operator's drop, the
// agent's import and an import pending in the changes kept on this computer are each one of
// these, coded to JSON in one place.

#include "QRVNLiveModel/Show/CueRangeSelection.hpp"
#include "QRVNSupport/UUID.hpp"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <vector>

namespace QRVNLiveModel {

struct ImportRequest {
    std::vector<std::filesystem::path> files = {};
    // Whether each file gets a cue: all at `at` (where the operator dropped the files), else each
    // after the one before from `after` (the agent's: the show's last cue when asked), else after
    // the selection.
    bool addCues = false;
    std::optional<CueInsertionPoint> at = {};
    std::optional<QRVNSupport::UUID> after = {};

    friend bool operator==(const ImportRequest&, const ImportRequest&) = default;
};

// {"files": [...], "add_cues": bool, "at_point": bool, "section", "before", "after"}, the ids
// only where present.
nlohmann::json toJSON(const ImportRequest& request);
// Reads what toJSON wrote, leniently: a field missing or of another type counts as absent, and a
// file name that isn't text is left out.
ImportRequest importRequestFromJSON(const nlohmann::json& json);

} // namespace QRVNLiveModel
