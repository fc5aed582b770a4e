#pragma once

// A show's changes kept on this computer while its own disk can't take them (a share that stopped
// answering or errs, a stick pulled, saves held for another application's save, its folder
// deleted): the show as the application holds it, in a folder of the application's own
// ($XDG_DATA_HOME/Quorvane/Kept/<show id>/), one per show, replaced at each keep, written
// atomically, and offered at the next start until a save of the show lands or the operator
// discards it. No stored file of the show itself is touched. Every call works on the disk
// directly: callers run it on a worker.

#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveModel {

struct KeptCopy {
    QRVNSupport::UUID showID;
    std::filesystem::path from; // the show's own package
    std::string title;
    std::int64_t keptAt = 0; // seconds since the epoch, by the wall clock
    // Kept while saves were held, another program or computer having saved the show's folder:
    // what is there now isn't the show these changes were made to.
    bool held = false;
    friend bool operator==(const KeptCopy&, const KeptCopy&) = default;
};

namespace KeptCopies {

inline constexpr const char* documentName = "show.json";
inline constexpr const char* aboutName = "kept.json";

// $XDG_DATA_HOME/Quorvane/Kept: beside Unsaved, on this computer's own disk.
std::filesystem::path folder();
// The folder of one show's kept copy.
std::filesystem::path place(const QRVNSupport::UUID& showID);
// Writes `show` as the copy of the show whose package is `from`, replacing the one kept before:
// show.json first, then what names it, each atomically (temporary, flush, rename). Throws the
// write's error.
void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held = false);
// The kept copies that read whole, the newest first.
std::vector<KeptCopy> list();
// The one kept for `showID`, when it reads whole.
std::optional<KeptCopy> find(const QRVNSupport::UUID& showID);
// The kept show; throws ShowPackageError::unreadable when it can't be read.
Show read(const QRVNSupport::UUID& showID);
// Whether `document` (the bytes of a show.json) holds what the kept copy holds.
bool holdsSame(const QRVNSupport::UUID& showID, const std::string& document);
// Removes the show's kept copy; never fails.
void discard(const QRVNSupport::UUID& showID) noexcept;

} // namespace KeptCopies

} // namespace QRVNLiveModel
