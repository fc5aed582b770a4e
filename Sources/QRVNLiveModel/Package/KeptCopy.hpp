#pragma once

// A show's changes kept on this computer while its own disk can't take them (a share that stopped
// answering or errs, a stick pulled, saves held for another application's save, its folder
// deleted): the show as the application holds it, in a slot of the application's own folder
// ($XDG_DATA_HOME/Quorvane/Kept/<slot>/), offered at the next start until a save of the show lands
// or the operator discards it. No stored file of the show itself is touched.
//
// Each slot is one line of work: a session that kept a show's changes writes its own slot again
// as the show changes, and never another's, so a second session's keep (the show opened again
// from its folder, a Save As copy of the same show elsewhere) leaves the first's changes where
// they are. A slot knows the show.json its changes were made on (`base`, a digest of its bytes),
// so they go back only where the folder still holds that. A slot written by a running application
// is locked by it: another application neither lists nor removes it.
//
// Every call works on the disk directly: callers run it on a worker.

#include "QRVNLiveModel/Live/ImportRequest.hpp"
#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Show/Show.hpp"
#include "QRVNSupport/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace QRVNLiveModel {

// A file copied into the kept copy's folder from where it was imported from (the show's own
// folder may not be readable): `name` is its path in that folder.
struct KeptFile {
    std::filesystem::path source;
    std::string name;
};

struct KeptCopy {
    QRVNSupport::UUID showID{};
    std::filesystem::path from{}; // the show's own package
    std::string title{};
    std::int64_t keptAt = 0; // seconds since the epoch, by the wall clock
    // Kept while saves were held, another program or computer having saved the show's folder:
    // what is there now isn't the show these changes were made to.
    bool held = false;
    // The media files imported since the last save that landed, by their paths under Media: kept
    // under Media/ in the copy's folder, for a show's folder that lacks them.
    std::vector<std::string> media{};
    // An import still pending when the copy was kept, to be done when the copy is opened: its
    // files are named by their copies in the slot's folder (under Import/).
    std::optional<ImportRequest> import{};
    // The slot's folder name under KeptCopies::folder().
    std::string slot{};
    // The digest (KeptCopies::digestOf) of the show.json these changes were made on: the one the
    // application last read or wrote in the show's folder. Nothing when it isn't known (kept by
    // an earlier version, or before the folder was ever read).
    std::optional<std::string> base{};
    // That show.json's size in bytes.
    std::int64_t baseSize = 0;
    // The digest of the kept show.json's own bytes.
    std::string digest{};
    // Another running application writes this slot now: it is neither offered nor discarded here.
    bool live = false;
    // Where each kept file (by its name in the slot) was imported from: taken from there when the
    // slot lacks it (a session that ended before its files were copied).
    std::map<std::string, std::filesystem::path> sources{};
    // Kept as the show's folder was deleted, not as its disk couldn't take them.
    bool deleted = false;
    // The digests of the show.json this application was still writing there when it kept the copy:
    // one found there later is its own, not another's save.
    std::vector<std::string> landing{};
    friend bool operator==(const KeptCopy&, const KeptCopy&) = default;
};

// What one keep writes.
struct Keeping {
    Show show;
    std::filesystem::path from{};
    std::int64_t keptAt = 0;
    bool held = false;
    std::optional<std::string> base{};
    std::int64_t baseSize = 0;
    std::vector<std::string> media{};
    std::optional<ImportRequest> import{};
    std::map<std::string, std::filesystem::path> sources{};
    bool deleted = false;
    // The shows of the writes of show.json still under way there.
    std::vector<Show> writing{};
};

namespace KeptCopies {

inline constexpr const char* documentName = "show.json";
inline constexpr const char* aboutName = "kept.json";

// $XDG_DATA_HOME/Quorvane/Kept: beside Unsaved, on this computer's own disk.
std::filesystem::path folder();
// A slot's folder.
std::filesystem::path placeOf(const std::string& slot);
// The folder of the newest slot that holds `showID`'s changes; folder()/<show id> when none does.
std::filesystem::path place(const QRVNSupport::UUID& showID);
// A fresh slot's name for `showID` (made by the first keep into it).
std::string newSlot(const QRVNSupport::UUID& showID);
// The hexadecimal SHA-256 of a show.json's bytes, as `base` and `digest` hold it.
std::string digestOf(std::string_view bytes);

// A slot held by this process while it writes it: another application neither lists nor discards
// it. Released when this ends (or the process does).
class SlotLock {
public:
    // Locks `slot`, making its folder; an empty lock when it can't (held elsewhere, or the folder
    // can't be made), with `error` saying why.
    explicit SlotLock(const std::string& slot);
    SlotLock() = default;
    ~SlotLock();
    SlotLock(SlotLock&& other) noexcept;
    SlotLock& operator=(SlotLock&& other) noexcept;
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;
    bool held() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

private:
    int fd_ = -1;
    std::string error_;
    std::string slot_;
};

// Whether another running application holds `slot`.
bool heldElsewhere(const std::string& slot);
// Whether the slot holds `name` (a plain relative path) as a regular file, reached without
// following a link: only such a file is ever taken out of a slot. A slot's files are opened
// without blocking and without following links; a FIFO, a device or a link there (its Media, its
// document, its kept.json) is left out.
bool holdsFile(const std::string& slot, const std::string& name);

// Writes `keeping` into `slot`, replacing what the slot held before and never another slot. The
// show's document lands under a name of its own first, then what names it (its digest and the
// base), so a reader finds the slot either as it was or whole as written. Throws the write's error.
void keep(const std::string& slot, const Keeping& keeping);
// The same into the newest slot of the show, or a new one (tests, and tools that keep one copy).
void keep(const Show& show, const std::filesystem::path& from, std::int64_t keptAt, bool held = false,
          const std::vector<std::string>& media = {},
          const std::optional<ImportRequest>& import = std::nullopt);
// Copies each file not kept yet into the slot's folder (temporary, flush, rename), each on a
// thread of its own file (FileWork): a source that fails is named with its reason, and one that
// made no step for the file limit is named as not answering and left to end on its own. Gives
// the sentences naming those not kept.
std::vector<std::string> keepFiles(const std::string& slot, const std::vector<KeptFile>& files);
std::vector<std::string> keepFiles(const QRVNSupport::UUID& showID, const std::vector<KeptFile>& files);
// The kept copies that read whole, the newest first; those another running application holds are
// marked `live`.
std::vector<KeptCopy> list();
// The slot's copy, when it reads whole.
std::optional<KeptCopy> findSlot(const std::string& slot);
// The newest copy kept for `showID`, when one reads whole.
std::optional<KeptCopy> find(const QRVNSupport::UUID& showID);
// The slot's kept show; throws ShowPackageError::unreadable when it can't be read.
Show readSlot(const std::string& slot);
// The newest kept show of `showID`.
Show read(const QRVNSupport::UUID& showID);
// Whether `document` (the bytes of a show.json) holds what the slot's copy holds.
bool holdsSame(const std::string& slot, const std::string& document);
bool holdsSame(const QRVNSupport::UUID& showID, const std::string& document);
// Removes the slot, unless another running application holds it; never fails.
void discardSlot(const std::string& slot) noexcept;
// Removes every slot of the show that no other running application holds; never fails.
void discard(const QRVNSupport::UUID& showID) noexcept;
// Removes the slots that hold nothing of a show (no kept.json, no document: the files a keep or a
// put-back copied, left by a process killed before or while the slot was removed), unless a
// running application holds one; never fails. Called before the copies are listed at a start.
void sweep() noexcept;

// MARK: a kept copy opened as a show of its own

// Where its media are read from, stored in the unsaved show's folder beside show.json as
// {"from": "<the show's own folder>"}. A file of its own rather than a key of show.json: the show
// as every version writes and reads it stays the same, an older Quorvane opens the unsaved show
// as it did (its media found missing, as before), and a Save As never writes the origin into the
// placed show's show.json; only a show in Unsaved is ever asked for one.
inline constexpr const char* originName = "media-origin.json";
// A place of its own under Unsaved (<show id>.<token>.quorvane: never another unsaved show's, a
// second copy of the same show's included), made with `mediaOrigin` stored in it first and then
// the show saved there. Throws what the writes throw.
ShowPackage placeAsOwnShow(const Show& show, const std::filesystem::path& mediaOrigin);
// Where the show not saved yet at `package` reads its media from, as stored there; nothing when
// it stores none (or it can't be read), and nothing, without a look, for a package outside
// Unsaved (told by its spelling).
std::optional<std::filesystem::path> mediaOriginOf(const std::filesystem::path& package);

} // namespace KeptCopies

} // namespace QRVNLiveModel
