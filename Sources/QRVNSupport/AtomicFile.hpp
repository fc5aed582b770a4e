#pragma once

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace QRVNSupport {

class AtomicFileError : public std::runtime_error {
public:
    explicit AtomicFileError(const std::string& message, int errorNumber = 0)
        : std::runtime_error(message), errorNumber_(errorNumber) {}
    // The errno of the failure, 0 when there is none.
    int errorNumber() const { return errorNumber_; }

private:
    int errorNumber_ = 0;
};

// How far a written file must reach before the write returns.
enum class Durability {
    // Flushed to the disk with its folder: a crash just after keeps it whole.
    flushed,
    // Left to the system to write in its time: a file that can be made again from what is kept
    // (a drawn page), found short or missing after a crash and made again then. On a disk whose
    // flushes are slow, each one saved is seconds.
    remade,
};

// Writes a temporary sibling, flushes it to disk (unless it can be remade) and renames it over the
// destination, so a reader sees the old file or the new one, never half of either. Throws
// AtomicFileError. A file-size limit makes the write fail with "File too large." instead of
// killing the process.
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes,
                         Durability durability = Durability::flushed);

// What a write may ask besides its bytes.
struct AtomicWrite {
    // Gets the file's status as written, through the descriptor written, once it is flushed and in
    // place (the rename moves its change time on most disks): what this write made, whatever
    // another writer puts at the name afterwards.
    struct stat* written = nullptr;
    // Puts the written temporary (`temporary` in the open folder `folder`) at `name` in place of
    // the plain rename: 0, or the errno the write fails with (the temporary is then removed).
    std::function<int(int folder, const std::string& temporary, const std::string& name)> place;
};
void writeFileAtomically(const std::filesystem::path& destination, std::string_view bytes, Durability durability,
                         const AtomicWrite& asked);

// MARK: temporary names

// Every temporary file or folder made beside a destination is named
//   .<destination name>.quorvane-temp-<computer>-<pid>-<start>-XXXXXX
// where <computer> is a short tag of the machine id and <start> the writer's start time in clock
// ticks since boot, so that a reused pid is never taken for the writer. The destination part is
// the name's portable form (DiskNames.hpp), so a disk that refuses the name still takes the
// temporary; a name this long is cut in its destination part; the writer part is always whole.

// The mkstemp/mkdtemp pattern for a temporary beside `destination`, written by this process.
std::string temporaryPattern(const std::filesystem::path& destination);
// Whether a file name is one of ours (live or stale), a turn's too.
bool isTemporaryName(std::string_view fileName);
// The folder saves take turns at beside `destinationName` where a disk can't swap two files in
// one step: of a fixed name, so only one save holds it. Never stale by its name: the file its
// writer puts in it tells that.
std::string turnName(std::string_view destinationName);
// Whether a file name is one of ours whose writer, on this computer, has ended. A writer that
// cannot be judged (another computer, a process we may not look at) counts as live.
bool isStaleTemporary(std::string_view fileName);
// Whether a file name is one of ours whose writer runs now on this computer.
bool isLiveTemporaryHere(std::string_view fileName);

enum class TemporarySearch { folderOnly, wholeTree };
// Removes the stale temporaries in `folder` (below it too with wholeTree, never through a link),
// a folder with everything in it, a link as the link. With `forName`, only the temporaries made
// beside a destination of that name. Never fails; returns how many were removed. `stop` is asked
// between the entries listed; once it answers true the search ends and removes nothing.
int removeStaleTemporaries(const std::filesystem::path& folder, TemporarySearch search,
                           std::string_view forName = {}, const std::function<bool()>& stop = {}) noexcept;

// Ignores SIGXFSZ once for the whole process (unless a handler is already installed), so a
// file-size limit fails the write with EFBIG rather than killing the show.
void ignoreFileSizeLimitSignal() noexcept;

} // namespace QRVNSupport
