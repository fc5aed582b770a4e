#pragma once

#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <string>
#include <vector>

namespace QRVNLiveModel {

// A file the importer refused, with the reason as a sentence for the operator.
struct ImportFailure {
    std::string fileName; // the source's last path component, extension included
    std::string reason;

    friend bool operator==(const ImportFailure&, const ImportFailure&) = default;
};

// What an import made: the new library entries and the refused files, each in input order.
// The caller adds the entries to the show through its edit path. `warnings` names entries whose
// file was imported but can't be shown or played (empty, garbage, cut off), with the reason.
struct ImportResult {
    std::vector<MediaItem> items;
    std::vector<ImportFailure> failures;
    std::vector<ImportFailure> warnings;

    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

} // namespace QRVNLiveModel
