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

// An import still pending when the copy was kept: its files, copied into the kept copy's folder
// (named there), and where its cues were to go, to be imported when the copy is opened.
struct KeptImport {
    std::vector<std::string> files;
    bool addCues = false;
    // All at a point (`atPoint`: in a section, before a cue or at its end)...
    bool atPoint = false;
    std::optional<QRVNSupport::UUID> section;
    std::optional<QRVNSupport::UUID> before;
    // ...or each after the one before, from this cue; neither: after the selection.
    std::optional<QRVNSupport::UUID> after;
    friend bool operator==(const KeptImport&, const KeptImport&) = default;
};

// A file copied into the kept copy's folder from where it was imported from (the show's own
// folder may not be readable): `name` is its path in that folder.
struct KeptFile {
    std::filesystem::path source;
    std::string name;
};

struct KeptCopy {
    QRVNSupport::UUID showID;
    std::filesystem::path from; // the show's own package
    std::string title;
    std::int64_t keptAt = 0; // seconds since the epoch, by the wall clock
    // Kept while saves were held, another program or computer having saved the show's folder:
    // what is there now isn't the show these changes were made to.
    bool held = false;
    // The media files imported since the last save that landed, by their paths under Media: kept
    // under Media/ in the copy's folder, for a show's folder that lacks them.
    std::vector<std::string> media;
    std::optional<KeptImport> import;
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
// `media` and `import` are named in what names it; their files are copied by keepFiles.
void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held = false,
          const std::vector<std::string>& media = {}, const std::optional<KeptImport>& import = std::nullopt);
// Copies each file not kept yet into the show's kept folder (temporary, flush, rename), each on a
// thread of its own file (FileWork): a source that fails is named with its reason, and one that
// made no step for the file limit is named as not answering and left to end on its own. Gives
// the sentences naming those not kept.
std::vector<std::string> keepFiles(const QRVNSupport::UUID& showID, const std::vector<KeptFile>& files);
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
