#pragma once

#include "QRVNLiveModel/Show/MediaItem.hpp"

#include <filesystem>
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
    // Stopped by its owner: the file it was on left nothing behind and the later ones were not
    // tried; neither counts as a failure.
    bool cancelled = false;
    // The file each item was copied from, in the order of `items` (empty where not told).
    std::vector<std::filesystem::path> sources;
    // The package the files were copied into; empty where not told (the one asked). An import
    // that a Save As started again at the show's new place names that place.
    std::filesystem::path package;
    // The show's disk erred for a while (EIO, ENOTCONN and the like; QRVNSupport::saysDiskErring):
    // the import stopped at the file it was on, which with the later ones is still to be imported
    // once the disk answers; its error number. 0 when it didn't.
    int showDiskError = 0;

    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// How far a running import is: the file it is on and, for a deck, its pages drawn so far of all
// its pages (pageCount 0 while they are not known yet, and for files without pages).
struct ImportProgress {
    std::string fileName; // the source's last path component
    int pagesDone = 0;
    int pageCount = 0;
    // While the import waits for the show's disk, which erred: the sentence saying so, naming the
    // show's folder and the system's words. Empty while it runs.
    std::string diskWait = {};

    friend bool operator==(const ImportProgress&, const ImportProgress&) = default;
};

} // namespace QRVNLiveModel
