#include "QRVNLiveModel/Package/ShowPackage.hpp"
#include "QRVNLiveModel/Package/ContentHash.hpp"
#include "QRVNLiveModel/Package/ShowJSON.hpp"

#include "QRVNSupport/AtomicFile.hpp"
#include "QRVNSupport/CancellationToken.hpp"
#include "QRVNSupport/DiskNames.hpp"
#include "QRVNSupport/FileDisk.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/FileSteps.hpp"
#include "QRVNSupport/Limits.hpp"
#include "QRVNSupport/SerialQueue.hpp"
#include "QRVNSupport/Silence.hpp"
#include "QRVNSupport/RegularFile.hpp"
#include "QRVNSupport/StandardFolders.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include <dirent.h>
#include <climits>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLiveModel {

namespace fs = std::filesystem;

// MARK: errors

ShowPackageError ShowPackageError::newerFormat(std::int64_t formatVersion) {
    return ShowPackageError(Case::newerFormat,
                            "This show was saved by a newer Quorvane (format " +
                                std::to_string(formatVersion) + "). Update Quorvane to open it.",
                            formatVersion, "");
}

ShowPackageError ShowPackageError::unreadable(std::string reason) {
    return ShowPackageError(Case::unreadable, "The show couldn't be read: " + reason, 0, reason);
}

ShowPackageError ShowPackageError::unsupportedFile(std::string fileName) {
    return ShowPackageError(Case::unsupportedFile, fileName + " isn't a file Quorvane can play.", 0,
                            fileName);
}

ShowPackageError ShowPackageError::notAShowFile() {
    return ShowPackageError(Case::notAShowFile, "That isn't a Quorvane show.", 0, "");
}

ShowPackageError ShowPackageError::copyOverlapsPackage() {
    return ShowPackageError(Case::copyOverlapsPackage,
                            "A show can't be saved inside itself or in place of a folder that holds it.", 0,
                            "");
}

ShowPackageError ShowPackageError::packageFolderMissing() {
    return ShowPackageError(
        Case::packageFolderMissing,
        "The show's folder is gone, so the show couldn't be saved there. Save it under a new "
        "name.",
        0, "");
}

ShowPackageError ShowPackageError::mediaFolderLinked() {
    return ShowPackageError(
        Case::mediaFolderLinked,
        "The show's Media folder is a link to somewhere else, so Quorvane won't write or delete "
        "there.",
        0, "");
}

ShowPackageError ShowPackageError::mediaPathOutside(std::string path) {
    return ShowPackageError(
        Case::mediaPathOutside,
        "That file's path leads outside the show's Media folder, so Quorvane won't write there.", 0,
        std::move(path));
}

ShowPackageError ShowPackageError::copyFailed(std::string reason) {
    return ShowPackageError(Case::copyFailed, "The show couldn't be copied: " + reason, 0, reason);
}

ShowPackageError ShowPackageError::packageFolderUnreachable(std::string reason) {
    return ShowPackageError(Case::packageFolderUnreachable, "The show's folder can't be reached: " + reason, 0,
                            reason);
}

ShowPackageError ShowPackageError::copySuperseded() {
    return ShowPackageError(Case::copySuperseded,
                            "A later save took this Save As's place while its disk didn't answer.", 0, "");
}

ShowPackageError ShowPackageError::changedElsewhere() {
    return ShowPackageError(Case::changedElsewhere,
                            "The show was saved by another program or computer since Quorvane read it, so "
                            "Quorvane didn't save over it.",
                            0, "");
}

ShowPackageError ShowPackageError::mediaNotCarried(const std::string& place,
                                                   const std::vector<std::string>& names,
                                                   std::string reason) {
    std::string list;
    for (std::size_t index = 0; index < names.size(); ++index)
        list += (index == 0                  ? ""
                 : index + 1 == names.size() ? " and "
                                             : ", ") +
                ("\u201C" + names[index] + "\u201D");
    return ShowPackageError(Case::mediaNotCarried,
                            "\u201C" + place + "\u201D wasn't replaced: the show's " + list +
                                " there couldn't be carried over (" + reason + ").",
                            0, std::move(reason));
}

ShowPackageError ShowPackageError::changedElsewhereKeptAs(std::string name) {
    return ShowPackageError(
        Case::changedElsewhere,
        "The show was saved by another program or computer while Quorvane saved it, so Quorvane "
        "didn't save over it; a save that couldn't go back in its place is kept in the show's "
        "folder as \u201C" +
            name + "\u201D.",
        0, name);
}

ShowPackageError ShowPackageError::placeTaken() {
    return ShowPackageError(Case::placeTaken,
                            "Couldn't save: another show was saved at that place meanwhile.", 0, "");
}

namespace {

using QRVNSupport::stepped;
using QRVNSupport::TemporarySearch;

// The text up to the last "/", or empty.
std::string folderPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string lastPart(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// True when `inner` lies strictly below `outer`, compared part by part.
bool isBelow(const fs::path& inner, const fs::path& outer) {
    auto a = outer.begin();
    auto b = inner.begin();
    for (; a != outer.end(); ++a, ++b) {
        if (a->empty() && std::next(a) == outer.end())
            break; // a trailing separator
        if (b == inner.end() || *a != *b)
            return false;
    }
    for (; b != inner.end(); ++b)
        if (!b->empty())
            return true;
    return false;
}

// The package folder without a trailing separator.
fs::path withoutTrailingSeparator(const fs::path& folder) {
    return folder.has_filename() || !folder.has_parent_path() ? folder : folder.parent_path();
}

enum class MediaFolderState { real, missing, linked, other };

// Looked at without following a link: a linked Media may lead anywhere. `failure` gets the
// system's error when the look itself failed (other than Media not being there).
MediaFolderState mediaFolderState(const fs::path& media, std::error_code* failure = nullptr) {
    std::error_code error;
    const fs::file_status status = stepped([&] { return fs::symlink_status(media, error); });
    if (failure != nullptr && error && !QRVNSupport::saysMissing(error))
        *failure = error;
    switch (status.type()) {
    case fs::file_type::directory:
        return MediaFolderState::real;
    case fs::file_type::not_found:
        return MediaFolderState::missing;
    case fs::file_type::symlink:
        return MediaFolderState::linked;
    default:
        return MediaFolderState::other;
    }
}

// A reason in plain words, as the system gives it: "No space left on device."
std::string plainReason(const std::error_code& error) {
    return error.message() + ".";
}

std::string plainReason(const std::error_code& error, const fs::path& where) {
    return error.message() + " (" + where.generic_string() + ").";
}

// A descriptor, closed with it.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    int release() { return std::exchange(fd_, -1); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// A copy of `source` under a temporary name beside `destination`, so a killed copy never leaves
// half a file under a real name.
fs::path temporaryCopy(const fs::path& source, const fs::path& destination) {
    QRVNSupport::ignoreFileSizeLimitSignal();
    std::string temporary = QRVNSupport::temporaryPattern(destination);
    int fd = stepped([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); });
    if (fd < 0 && QRVNSupport::mayRefuseName(errno)) {
        // A disk that refuses even the name's portable form: the naming says so once it's copied.
        temporary = QRVNSupport::temporaryPattern(destination.parent_path() / "file");
        fd = stepped([&] { return ::mkostemp(temporary.data(), O_CLOEXEC); });
    }
    if (fd < 0)
        throw fs::filesystem_error("Couldn't copy the file", source, destination,
                                   std::error_code(errno, std::generic_category()));
    const int from = QRVNSupport::openRegularFile(source);
    std::error_code copied =
        from < 0 ? std::error_code(-from, std::generic_category()) : QRVNSupport::copyContents(from, fd);
    if (from >= 0)
        ::close(from);
    if (stepped([&] { return ::close(fd); }) != 0 && !copied)
        copied.assign(errno, std::generic_category());
    if (copied) {
        stepped([&] { return ::unlink(temporary.c_str()); });
        throw fs::filesystem_error("Couldn't copy the file", source, destination, copied);
    }
    return temporary;
}

// Gives the file or folder `from` the name `to` without replacing anything there: a rename that
// never replaces; on a disk without it, a hard link for a file; on a disk with neither (exFAT, many
// shares), a rename after a fresh look that the name is free. 0, EEXIST when the name is taken, or
// the errno.
int placeWithoutReplacing(const fs::path& from, const fs::path& to, bool isFile) {
    if (stepped([&] { return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE); }) == 0)
        return 0;
    int error = errno;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error == ENOTEMPTY ? EEXIST : error;
    if (isFile) {
        if (stepped([&] { return ::link(from.c_str(), to.c_str()); }) == 0) {
            stepped([&] { return ::unlink(from.c_str()); });
            return 0;
        }
        if (errno == EEXIST)
            return EEXIST;
    }
    struct stat there {};
    if (stepped([&] { return ::lstat(to.c_str(), &there); }) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    if (stepped([&] { return ::rename(from.c_str(), to.c_str()); }) == 0)
        return 0;
    error = errno;
    return error == ENOTEMPTY ? EEXIST : error;
}

// Copies `source` to `destination` under a temporary name and gives it the destination's name
// without replacing anything. False when something already has that name.
bool copyWholeFile(const fs::path& source, const fs::path& destination) {
    const fs::path temporary = temporaryCopy(source, destination);
    const int placed = placeWithoutReplacing(temporary, destination, true);
    if (placed != 0)
        stepped([&] { return ::unlink(temporary.c_str()); });
    if (placed == 0 || placed == EEXIST)
        return placed == 0;
    throw fs::filesystem_error("Couldn't copy the file", source, destination,
                               std::error_code(placed, std::generic_category()));
}

bool existsNoFollow(const fs::path& path) {
    std::error_code error;
    return fs::exists(stepped([&] { return fs::symlink_status(path, error); }));
}

[[noreturn]] void refusePath(std::string_view relative) {
    throw ShowPackageError::mediaPathOutside(std::string(relative));
}

// A temporary folder beside `destination`, for building or parking a package.
fs::path temporarySibling(const fs::path& destination) {
    std::string pattern = QRVNSupport::temporaryPattern(destination);
    bool made = stepped([&] { return ::mkdtemp(pattern.data()); }) != nullptr;
    if (!made && QRVNSupport::mayRefuseName(errno)) {
        // A disk that refuses even the name's portable form: the naming says so once it's built.
        pattern = QRVNSupport::temporaryPattern(destination.parent_path() / "show");
        made = stepped([&] { return ::mkdtemp(pattern.data()); }) != nullptr;
    }
    if (!made)
        throw ShowPackageError::copyFailed(plainReason(std::error_code(errno, std::generic_category())));
    return pattern;
}

// Why show.json couldn't be read, as the end of a sentence.
std::string documentReadFailure(int error) {
    switch (error) {
    case EINVAL: // a FIFO, device or socket
        return "show.json isn't an ordinary file.";
    case EFBIG:
        return "show.json is larger than 256 MiB.";
    default:
        return std::string(std::strerror(error)) + ".";
    }
}

std::optional<fs::path> documentsFolder() {
    const fs::path home = QRVNSupport::StandardFolders::home();
    std::ifstream dirs(QRVNSupport::StandardFolders::configHome() / "user-dirs.dirs");
    std::string line;
    while (std::getline(dirs, line)) {
        constexpr std::string_view key = "XDG_DOCUMENTS_DIR=\"";
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"')
            continue;
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0)
            value = home.string() + value.substr(5);
        if (!value.empty() && value[0] == '/' && fs::path(value) != home)
            return fs::path(value);
    }
    std::error_code error;
    if (fs::is_directory(home / "Documents", error))
        return home / "Documents";
    return std::nullopt;
}

} // namespace

// MARK: the held folder

// show.json's size, time, file number and change time. Unchanged in every part, on a disk of times
// finer than a second, it is the file last read or written here; of another size, another file.
// Anything else is judged by the file's bytes against their digest: a file put in place with the
// size and time of another (a sync program sets the time), a disk of whole seconds, a share that
// numbers its files anew after a remount each cost a read, nothing more.
struct DocumentStamp {
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    std::uint64_t inode = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    friend bool operator==(const DocumentStamp&, const DocumentStamp&) = default;
};

// show.json as this application last read or wrote it: its stamp, and the digest of its bytes,
// which alone say whether another application saved it (a touch moves the stamp, a disk of whole
// seconds keeps it through another save).
struct KnownDocument {
    DocumentStamp stamp;
    std::string digest;
    // Other bytes taken as this application's own there: its saves a kept copy found still
    // landing, which may have landed since.
    std::vector<std::string> alsoOwn;
};

struct ShowPackage::HeldFolder {
    std::mutex mutex;
    std::optional<KnownDocument> document; // show.json as last read or written here
    int fd = -1;           // O_PATH, of the folder as first found at `url`
    std::string place;     // where the folder was when held, or last said to be
    bool detached = false; // its mount was detached: its path no longer leads to it
    std::string attachedAt; // a place it moved to, found on a mount still attached
    std::vector<int> left; // descriptors of folders held before, closed with this: a copy may use one
    std::string restored;  // what an open or a save did with a show.json a dead save left aside, until told
    ~HeldFolder() {
        if (fd >= 0)
            ::close(fd);
        for (const int old : left)
            ::close(old);
    }
};

namespace {

// The folders held, by the path they were opened at: a package named again by its path (the
// model's, once the reader opened it) holds the same folder. Its lock is never held over a call
// on a disk.
std::mutex heldFoldersMutex;
std::map<fs::path, std::weak_ptr<ShowPackage::HeldFolder>>& heldFolders() {
    static std::map<fs::path, std::weak_ptr<ShowPackage::HeldFolder>> folders;
    return folders;
}

fs::path heldKey(const fs::path& url) {
    std::error_code error;
    const fs::path absolute = fs::absolute(url, error);
    return withoutTrailingSeparator((error ? url : absolute).lexically_normal());
}

// The descriptor's folder through the process's own table: every path below it is reached
// through the folder held, wherever it is now.
fs::path throughDescriptor(int fd) {
    return fs::path("/proc/self/fd") / std::to_string(fd);
}

// Where the held folder is now, as the system names it; nothing when it was deleted. The system
// answers from what it holds, without a call on the folder's disk.
std::optional<std::string> placeOfDescriptor(int fd) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(throughDescriptor(fd).c_str(), target.data(), target.size());
    if (length <= 0)
        return std::nullopt;
    target.resize(static_cast<std::size_t>(length));
    constexpr std::string_view deleted = " (deleted)";
    if (target.size() > deleted.size() && target.ends_with(deleted))
        return std::nullopt;
    return target;
}

// Whether the mount the descriptor lies on is still attached to this process's tree: a stick
// unmounted lazily (the desktop's "Unmount Anyway", or pulled) stays readable through a descriptor
// held, with names the system gives from the mount's own root. Read from /proc, never the disk.
bool mountAttached(int fd) {
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
    std::string line;
    std::string mount;
    while (std::getline(info, line)) {
        if (line.rfind("mnt_id:", 0) == 0) {
            mount = line.substr(line.find_first_not_of(" \t", 7));
            break;
        }
    }
    if (mount.empty())
        return true; // a system that doesn't say: taken as it looks
    std::ifstream mounts("/proc/self/mountinfo");
    while (std::getline(mounts, line)) {
        if (line.compare(0, line.find(' '), mount) == 0)
            return true;
    }
    return false;
}

// Where the held folder is now; nothing when it was deleted or its mount was detached (then
// `held.detached` says so). Its lock is held by the caller.
std::optional<std::string> placeNow(ShowPackage::HeldFolder& held) {
    if (held.fd < 0 || held.detached)
        return std::nullopt;
    std::optional<std::string> place = placeOfDescriptor(held.fd);
    // A name that changed is a move, unless the system names it from a detached mount's root. The
    // mount table is read once for each new name: the main thread names media here.
    if (place && *place != held.place && *place != held.attachedAt) {
        if (!mountAttached(held.fd)) {
            held.detached = true;
            return std::nullopt;
        }
        held.attachedAt = *place;
    }
    return place;
}

DocumentStamp stampOf(const struct stat& status) {
    return DocumentStamp{
        static_cast<std::int64_t>(status.st_size),         static_cast<std::int64_t>(status.st_mtim.tv_sec),
        static_cast<std::int64_t>(status.st_mtim.tv_nsec), static_cast<std::uint64_t>(status.st_ino),
        static_cast<std::int64_t>(status.st_ctim.tv_sec),  static_cast<std::int64_t>(status.st_ctim.tv_nsec)};
}

// show.json's stamp now; nothing when it can't be looked at (gone, or its disk errs).
std::optional<DocumentStamp> documentStampAt(const fs::path& document) {
    struct stat status {};
    if (stepped([&] { return ::stat(document.c_str(), &status); }) != 0)
        return std::nullopt;
    return stampOf(status);
}

std::string digestOf(std::string_view bytes) {
    // No digest to be had: the bytes themselves are compared.
    return sha256(bytes).value_or(std::string(bytes));
}

// Whether the file at `stamp` holds the bytes `known` describes. A stamp unchanged in every part is
// believed on a disk that keeps times finer than a second; else its bytes are read and compared.
// Nothing when it can't be read.
std::optional<bool> holdsKnown(const KnownDocument& known, const DocumentStamp& stamp,
                               const std::function<int(std::string&)>& read, bool stampTells = true) {
    if (stampTells && stamp == known.stamp && stamp.nanoseconds != 0)
        return true;
    if (stamp.size != known.stamp.size && known.alsoOwn.empty())
        return false;
    std::string bytes;
    if (read(bytes) != 0)
        return std::nullopt;
    const std::string digest = digestOf(bytes);
    return (stamp.size == known.stamp.size && digest == known.digest) ||
           std::ranges::find(known.alsoOwn, digest) != known.alsoOwn.end();
}

// The same of the file at `document`; nothing when it can't be looked at or read.
std::optional<bool> documentIsKnown(const fs::path& document, const KnownDocument& known, DocumentStamp* seen) {
    const auto stamp = documentStampAt(document);
    if (!stamp)
        return std::nullopt;
    if (seen)
        *seen = *stamp;
    return holdsKnown(known, *stamp, [&](std::string& bytes) {
        return QRVNSupport::readRegularFile(document, ShowPackage::documentSizeLimit, bytes, [] {});
    });
}

// The same of the file `name` in the open folder `at`; nothing when it can't be looked at or read
// (`error` then says why).
std::optional<bool> fileHoldsKnown(int at, const std::string& name, const KnownDocument& known, int& error,
                                   DocumentStamp* seen = nullptr, bool stampTells = true) {
    struct stat status {};
    if (stepped([&] { return ::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) != 0) {
        error = errno;
        return std::nullopt;
    }
    if (seen)
        *seen = stampOf(status);
    const auto same = holdsKnown(
        known, stampOf(status),
        [&](std::string& bytes) {
            const int file =
                stepped([&] { return ::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
            if (file < 0)
                return errno;
            const int reason = QRVNSupport::readRegularFile(throughDescriptor(file),
                                                            ShowPackage::documentSizeLimit, bytes, [] {});
            ::close(file);
            return reason;
        },
        stampTells);
    if (!same)
        error = EIO;
    return same;
}

// Gives `from` the name `to` in the open folder `at` without replacing anything there: a rename
// that never replaces; on a disk that refuses rename flags, a hard link; on one without either, a
// rename after a fresh look that the name is free. 0, EEXIST when the name is taken, or the errno.
int placeFreeAt(int at, const std::string& from, const std::string& to) {
    if (stepped([&] { return ::renameat2(at, from.c_str(), at, to.c_str(), RENAME_NOREPLACE); }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (stepped([&] { return ::linkat(at, from.c_str(), at, to.c_str(), 0); }) == 0) {
        stepped([&] { return ::unlinkat(at, from.c_str(), 0); });
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    struct stat there {};
    if (stepped([&] { return ::fstatat(at, to.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return stepped([&] { return ::renameat(at, from.c_str(), at, to.c_str()); }) == 0 ? 0 : errno;
}

// Another application's show.json that couldn't go back in place, given a name of its own beside
// it, never a temporary one the next open would remove: the name, or empty when none was taken.
std::string keepDisplaced(int at, const std::string& file) {
    for (int number = 1; number <= 99; ++number) {
        const std::string name =
            "show (saved elsewhere" + (number == 1 ? std::string() : " " + std::to_string(number)) + ").json";
        const int placed = placeFreeAt(at, file, name);
        if (placed == 0)
            return name;
        if (placed != EEXIST)
            return {};
    }
    return {};
}

// The turn saves of this application take at a show.json on a disk that can't swap: a folder of a
// fixed name beside it (QRVNSupport::turnName) holding a file named for its writer. It comes into
// place by one rename of a folder made under the writer's temporary name, which fails while
// another's turn is there, so no turn is ever without its writer's name. A turn whose writer
// ended on this computer is taken over at once, one still running here is waited for; another
// computer's is waited for while it moves, and taken over once it stood still for
// Limits::documentAside (a save there that died): a look that hung on the share counts no time.
class DocumentTurn {
public:
    DocumentTurn(int at, const std::string& name)
        : at_(at), name_(name), turn_(QRVNSupport::turnName(name)) {}
    ~DocumentTurn() { release(); }
    DocumentTurn(const DocumentTurn&) = delete;
    DocumentTurn& operator=(const DocumentTurn&) = delete;

    // The turn's name, for what the save puts in it while it holds it.
    const std::string& folder() const { return turn_; }

    // 0 once held, or the errno.
    int take() {
        own_ = madeFolder();
        if (own_.empty())
            return errno;
        const std::string mark = own_ + "/" + own_;
        const int fd = stepped([&] {
            return ::openat(at_, mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0)
            return errno;
        stepped([&] { return ::close(fd); });
        // What the turn there held at the last look, and until when it may stand still so.
        std::optional<std::string> seen;
        auto until = std::chrono::steady_clock::time_point::min();
        for (;;) {
            if (stepped([&] { return ::renameat(at_, own_.c_str(), at_, turn_.c_str()); }) == 0) {
                held_ = true;
                return 0;
            }
            const int error = errno;
            // Stillness runs from when a look that saw the turn so returned to when a later look
            // began: a look the share held past the limit is no time seen still.
            const auto looked = std::chrono::steady_clock::now();
            struct stat status {};
            if (stepped([&] { return ::fstatat(at_, turn_.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) != 0) {
                if (errno != ENOENT)
                    return errno;
                if (error != EEXIST && error != ENOTEMPTY)
                    return error;
                seen.reset();
                continue; // given up meanwhile
            }
            const Look look = lookThere(status);
            if (look.holder == Holder::live || look.state != seen) {
                seen = look.state;
                until = std::chrono::steady_clock::now() + QRVNSupport::Limits::documentAside;
            }
            if (look.holder == Holder::ended || looked >= until) {
                if (const int broken = takeOver(); broken != 0)
                    return broken;
                seen.reset();
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

private:
    // Who holds the turn there now: a writer that ended on this computer, one still running on
    // it (waited for however long its save takes: two saves of one computer never overlap), or
    // one that can't be judged (another computer's); and what the turn holds, which moves while
    // its writer works in it.
    enum class Holder { ended, live, unknown };
    struct Look {
        Holder holder = Holder::unknown;
        std::string state;
    };
    Look lookThere(const struct stat& turn) const {
        Look look;
        std::vector<std::string> names;
        std::error_code error;
        fs::directory_iterator it =
            stepped([&] { return fs::directory_iterator(throughDescriptor(at_) / turn_, error); });
        for (const fs::directory_iterator end; !error && it != end; stepped([&] { it.increment(error); })) {
            const std::string mark = it->path().filename().string();
            if (QRVNSupport::isStaleTemporary(mark))
                look.holder = Holder::ended;
            else if (look.holder == Holder::unknown && QRVNSupport::isLiveTemporaryHere(mark))
                look.holder = Holder::live;
            names.push_back(mark);
        }
        std::sort(names.begin(), names.end());
        look.state = std::to_string(turn.st_ino) + ' ' + std::to_string(turn.st_mtim.tv_sec) + '.' +
                     std::to_string(turn.st_mtim.tv_nsec) + ' ' + std::to_string(turn.st_ctim.tv_sec) + '.' +
                     std::to_string(turn.st_ctim.tv_nsec);
        for (const std::string& name : names)
            look.state += '/' + name;
        return look;
    }

    // A fresh folder beside show.json under this writer's temporary name: its name, or empty with
    // errno set.
    std::string madeFolder() const {
        std::string made =
            (throughDescriptor(at_) / fs::path(QRVNSupport::temporaryPattern(name_)).filename()).string();
        if (stepped([&] { return ::mkdtemp(made.data()); }) == nullptr)
            return {};
        return fs::path(made).filename().string();
    }

    // Moves a turn left by a writer that isn't coming back out of the way, under a temporary name
    // of this writer's, and removes it.
    int takeOver() {
        const std::string away = madeFolder();
        if (away.empty())
            return errno;
        const std::string inside = away + "/turn";
        const int moved =
            stepped([&] { return ::renameat(at_, turn_.c_str(), at_, inside.c_str()); }) == 0 ? 0 : errno;
        remove(away);
        return moved == ENOENT ? 0 : moved;
    }

    void release() {
        if (own_.empty())
            return;
        // Given up under this writer's name first: the turn is free in one step.
        if (held_) {
            struct stat mark {};
            const std::string ours = turn_ + "/" + own_;
            if (stepped([&] { return ::fstatat(at_, ours.c_str(), &mark, AT_SYMLINK_NOFOLLOW); }) != 0 ||
                stepped([&] { return ::renameat(at_, turn_.c_str(), at_, own_.c_str()); }) != 0)
                return; // taken over meanwhile, or its disk errs: the sweep of stale temporaries has it
        }
        remove(own_);
    }

    // A share's client may still hold a file just closed there for a moment, under a hidden name
    // in its folder: the folder is removed once that has gone.
    void remove(const std::string& folder) const {
        for (int turn = 0; turn < 40; ++turn) {
            std::error_code error;
            QRVNSupport::removeAll(throughDescriptor(at_) / folder, error);
            if (!error)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    int at_;
    std::string name_;
    std::string turn_;
    std::string own_; // the folder made under this writer's temporary name, and its mark's name
    bool held_ = false;
};

// How a save's show.json met the file in its place, where it didn't simply replace it.
struct DocumentPlacing {
    bool refused = false; // another application's save was there, or came: this save is refused
    std::string keptAs;   // the name their save was kept under, as it couldn't go back
    // The file swapped out couldn't be read, nor swapped back, as the disk erred: this save's file
    // stands in place, and the save fails with the disk's error, to be tried again over it.
    int unjudged = 0;
};

int refuseOnTurn(DocumentPlacing& placing) {
    placing.refused = true;
    return ECANCELED;
}

// Puts the save's file `temporary` at `name` in the open folder `at` in place of the file `known`
// describes, never over another application's save: swapped in one step where the disk can, and
// the file put aside judged; else judged in place while this save holds the turn, and replaced in
// one rename. A save of another's swapped out goes back; one that can't is kept under a name of
// its own and `placing` says so. 0, or the errno (ECANCELED when refused): the temporary is then
// removed.
int placeDocument(int at, const std::string& temporary, const std::string& name, const KnownDocument& known,
                  DocumentPlacing& placing) {
    int error = 0;
    if (stepped([&] { return ::renameat2(at, temporary.c_str(), at, name.c_str(), RENAME_EXCHANGE); }) == 0) {
        const auto same = fileHoldsKnown(at, temporary, known, error);
        if (same == std::optional<bool>(true)) {
            // Ours stands: what it replaced goes.
            stepped([&] { return ::unlinkat(at, temporary.c_str(), 0); });
            return 0;
        }
        // Another application's, or unreadable: it goes back, ours is removed.
        const int back =
            stepped([&] { return ::renameat2(at, temporary.c_str(), at, name.c_str(), RENAME_EXCHANGE); });
        if (back == 0) {
            placing.refused = same.has_value();
            return placing.refused ? ECANCELED : error;
        }
        // Theirs couldn't go back: ours stays in place, theirs keeps a name of its own, and the save
        // is refused all the same. One that couldn't be read is no one's save known: the disk erred.
        placing.keptAs = keepDisplaced(at, temporary);
        if (!same) {
            placing.unjudged = error != 0 ? error : EIO;
            return 0;
        }
        placing.refused = true;
        return 0;
    }
    error = errno;
    if (error == ENOENT) {
        // Nothing there: taken by whoever comes first.
        const int placed = placeFreeAt(at, temporary, name);
        placing.refused = placed == EEXIST;
        return placing.refused ? ECANCELED : placed;
    }
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP)
        return error;

    // A disk that can't swap (NFS, SMB, sshfs, most FUSE shares): saves take turns, and the one
    // holding the turn looks at show.json and replaces it in one rename, so the folder holds the
    // last save or this one at every instant, whenever the process or the network dies.
    DocumentTurn turn(at, name);
    if (const int taken = turn.take(); taken != 0)
        return taken;
    // Judged through a second name in the turn where the disk makes links: the share's server
    // links the file there now, and answers with its status, where a client keeps a file's
    // status for a while and the look at show.json itself could be of the one before. Else judged
    // by its bytes, whatever its status says.
    const std::string linked = turn.folder() + "/" + name;
    const bool twoNames = stepped([&] { return ::linkat(at, name.c_str(), at, linked.c_str(), 0); }) == 0;
    if (!twoNames && errno == ENOENT) {
        const int placed = placeFreeAt(at, temporary, name);
        placing.refused = placed == EEXIST;
        return placing.refused ? ECANCELED : placed;
    }
    DocumentStamp judged;
    const auto same = twoNames ? fileHoldsKnown(at, linked, known, error, &judged)
                               : fileHoldsKnown(at, name, known, error, &judged, false);
    if (!same)
        return error;
    if (!*same)
        return refuseOnTurn(placing);
    // Without a second name, looked at again just before it is replaced: another program that
    // takes no turn (a sync tool, an older version) and wrote it meanwhile is told by its stamp.
    struct stat now {};
    if (!twoNames && stepped([&] { return ::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW); }) == 0 &&
        !(stampOf(now) == judged))
        return refuseOnTurn(placing);
    return stepped([&] { return ::renameat(at, temporary.c_str(), at, name.c_str()); }) == 0 ? 0 : errno;
}

// The place last changed among those a dead save left, each with its change time.
template <typename Place>
std::optional<Place> newestOf(const std::vector<std::pair<std::timespec, Place>>& parked) {
    const auto newest = std::max_element(parked.begin(), parked.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.tv_sec, a.first.tv_nsec) < std::tie(b.first.tv_sec, b.first.tv_nsec);
    });
    if (newest == parked.end())
        return std::nullopt;
    return newest->second;
}

// A show.json moved aside into a folder of its own by a save that never ended (as saves here
// once did on a disk that can't swap, and another application may still), where the folder holds
// none: put back in its place, so the folder opens again. Newest first; nothing is done while
// show.json is there. Says what was done, or why it couldn't be; empty when nothing was aside.
std::string restoreDocumentAside(int at, const std::string& name) {
    struct stat there {};
    if (stepped([&] { return ::fstatat(at, name.c_str(), &there, AT_SYMLINK_NOFOLLOW); }) == 0 ||
        errno != ENOENT)
        return {};
    const std::string prefix = "." + QRVNSupport::portableName(name) + ".quorvane-temp-";
    std::vector<std::pair<std::timespec, std::string>> parked;
    std::error_code error;
    fs::directory_iterator it = stepped([&] { return fs::directory_iterator(throughDescriptor(at), error); });
    for (const fs::directory_iterator end; !error && it != end; stepped([&] { it.increment(error); })) {
        const std::string entry = it->path().filename().string();
        if (!entry.starts_with(prefix) || entry == QRVNSupport::turnName(name))
            continue;
        const std::string inside = entry + "/" + name;
        struct stat status {};
        if (stepped([&] { return ::fstatat(at, inside.c_str(), &status, AT_SYMLINK_NOFOLLOW); }) == 0 &&
            S_ISREG(status.st_mode))
            parked.emplace_back(status.st_mtim, inside);
    }
    const auto newest = newestOf(parked);
    if (!newest)
        return {};
    const int placed = placeFreeAt(at, *newest, name);
    if (placed == EEXIST)
        return {}; // a save placed one meanwhile
    if (placed != 0)
        return "The show's last save was left aside by a save that didn't finish, and couldn't be put back "
               "(" +
               plainReason(std::error_code(placed, std::generic_category())) + ").";
    // What else a dead save left aside goes with the next sweep of stale temporaries.
    return "The show's last save was left aside by a save that didn't finish: Quorvane put it back.";
}

// A show's folder parked by a Save As over it that never ended, where a disk can't swap two
// folders in one step (its copy not in place yet): put back at `folder`, which is gone. Only a
// Save As that isn't running here now. Says what was done; empty when nothing was parked.
std::string restoreFolderAside(const fs::path& folder) {
    const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
    const std::string prefix =
        "." + QRVNSupport::portableName(folder.filename().string()) + ".quorvane-temp-";
    std::vector<std::pair<std::timespec, fs::path>> parked;
    std::error_code error;
    fs::directory_iterator it = stepped([&] { return fs::directory_iterator(parent, error); });
    for (const fs::directory_iterator end; !error && it != end; stepped([&] { it.increment(error); })) {
        const std::string entry = it->path().filename().string();
        if (!entry.starts_with(prefix) || QRVNSupport::isLiveTemporaryHere(entry))
            continue;
        struct stat status {};
        const fs::path old = it->path() / "old";
        if (stepped([&] { return ::stat((old / ShowPackage::documentName).c_str(), &status); }) == 0 &&
            S_ISREG(status.st_mode))
            parked.emplace_back(status.st_mtim, old);
    }
    const auto newest = newestOf(parked);
    if (!newest || stepped([&] { return ::rename(newest->c_str(), folder.c_str()); }) != 0)
        return {};
    return "The show's folder was left aside by a Save As that didn't finish: Quorvane put it back.";
}

[[noreturn]] void refuseFolder(int error) {
    if (error == ENOENT || error == ENOTDIR)
        throw ShowPackageError::packageFolderMissing();
    throw ShowPackageError::packageFolderUnreachable(plainReason(std::error_code(error, std::generic_category())));
}

} // namespace

ShowPackage::ShowPackage(fs::path url) : url(std::move(url)) {
    const fs::path key = heldKey(this->url);
    {
        std::lock_guard lock(heldFoldersMutex);
        auto& folders = heldFolders();
        if (const auto found = folders.find(key); found != folders.end()) {
            held_ = found->second.lock();
            if (!held_)
                folders.erase(found);
        }
    }
    if (held_) {
        // A folder whose mount was detached isn't the one at this path any more: a Save As there
        // (a stick plugged back) makes a package of its own.
        std::lock_guard lock(held_->mutex);
        if (placeNow(*held_) == std::nullopt && held_->detached)
            held_.reset();
    }
    if (!held_)
        held_ = std::make_shared<HeldFolder>();
}

int ShowPackage::holdFolder() const {
    {
        std::lock_guard lock(held_->mutex);
        if (held_->fd >= 0)
            return held_->fd;
    }
    const int fd = stepped([&] {
        return ::open(withoutTrailingSeparator(url).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    if (fd < 0)
        return -1;
    const std::optional<std::string> place = placeOfDescriptor(fd);
    std::lock_guard lock(held_->mutex);
    if (held_->fd >= 0) {
        ::close(fd);
        return held_->fd;
    }
    held_->fd = fd;
    held_->place = place.value_or(url.string());
    std::lock_guard registry(heldFoldersMutex);
    heldFolders()[heldKey(url)] = held_;
    return fd;
}

std::string ShowPackage::takeRestored() const {
    std::lock_guard lock(held_->mutex);
    return std::exchange(held_->restored, {});
}

std::string ShowPackage::putBackDocument(const fs::path& folder) {
    const int fd = stepped(
        [&] { return ::open(withoutTrailingSeparator(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0)
        return {};
    std::string restored = restoreDocumentAside(fd, std::string(documentName));
    ::close(fd);
    return restored;
}

std::optional<fs::path> ShowPackage::movedTo() const {
    std::lock_guard lock(held_->mutex);
    const std::optional<std::string> now = placeNow(*held_);
    if (!now || *now == held_->place)
        return std::nullopt;
    return fs::path(*now);
}

fs::path ShowPackage::mediaFolder() const {
    if (const auto moved = movedTo())
        return *moved / mediaFolderName;
    return url / mediaFolderName;
}

bool ShowPackage::folderDeleted() const {
    int fd = -1;
    {
        std::lock_guard lock(held_->mutex);
        if (held_->fd < 0 || placeNow(*held_) || held_->detached)
            return false;
        fd = held_->fd; // never closed while the folder is held
    }
    // The system also names a folder "(deleted)" once a share failed to confirm its name (an
    // error, not an answer that it is gone): only a folder with no link left is deleted. The
    // count is the one the system holds, never asked of the disk.
    struct statx status {};
    return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_NLINK, &status) == 0 &&
           (status.stx_mask & STATX_NLINK) != 0 && status.stx_nlink == 0;
}

ShowPackage ShowPackage::movedPackage(const fs::path& place) const {
    ShowPackage moved = *this;
    moved.url = place;
    {
        std::lock_guard lock(held_->mutex);
        held_->place = place.string();
    }
    std::lock_guard registry(heldFoldersMutex);
    heldFolders()[heldKey(place)] = held_;
    return moved;
}

// MARK: the type

std::string ShowPackage::suggestedFolderName(const std::string& title) {
    const std::string extension = "." + std::string(fileExtension);
    std::string name = QRVNSupport::portableName(title) + extension;
    if (name.size() > QRVNSupport::longestName) {
        // The portable form of the whole name gives up the end of the title (whole characters),
        // never the extension; the title's alone would take a dot of its own for one.
        name = QRVNSupport::portableName(title + extension);
        std::string stem = name.substr(0, name.size() - extension.size());
        while (!stem.empty() && (stem.back() == '.' || stem.back() == ' '))
            stem.pop_back();
        name = (stem.empty() ? "_" : stem) + extension;
    }
    return name;
}

ShowPackage ShowPackage::create(const fs::path& at, const Show& show) {
    ShowPackage package(at);
    fs::create_directories(package.mediaFolder());
    package.save(show);
    return package;
}

fs::path ShowPackage::unsavedShowsFolder() {
    return QRVNSupport::StandardFolders::dataHome() / "Quorvane" / "Unsaved";
}

ShowPackage ShowPackage::scratch(const Show& show) {
    const fs::path folder = unsavedShowsFolder();
    fs::create_directories(folder);
    return create(folder / (show.id.string() + "." + std::string(fileExtension)), show);
}

fs::path ShowPackage::showsFolder() {
    return documentsFolder().value_or(QRVNSupport::StandardFolders::home()) / "Quorvane Shows";
}

void ShowPackage::makeSuggestedFolderFor(const fs::path& destination) {
    std::error_code error;
    fs::path normal = fs::absolute(destination, error).lexically_normal();
    if (error)
        return;
    if (!normal.has_filename())
        normal = normal.parent_path(); // a trailing slash
    const fs::path parent = normal.parent_path();
    for (const fs::path& suggested : {showsFolder(), QRVNSupport::StandardFolders::home() / "Documents" / "Quorvane Shows"}) {
        if (parent == suggested.lexically_normal()) {
            fs::create_directories(parent, error);
            return;
        }
    }
}

std::string_view ShowPackage::folder(MediaKind kind) {
    switch (kind) {
    case MediaKind::video:
        return "Video";
    case MediaKind::image:
        return "Images";
    case MediaKind::audio:
        return "Audio";
    case MediaKind::deck:
        return "Decks";
    }
    return "Video";
}

std::optional<MediaKind> ShowPackage::mediaKind(const fs::path& file) {
    // The same on every machine: no system type database is asked.
    static constexpr std::array<std::string_view, 4> decks{"pdf", "key", "ppt", "pptx"};
    static constexpr std::array<std::string_view, 19> videos{
        "mov",  "mp4", "m4v", "avi", "mkv", "webm", "mpg", "mpeg", "m2v", "mts",
        "m2ts", "ts",  "3gp", "3g2", "wmv", "flv",  "ogv", "mxf",  "dv"};
    static constexpr std::array<std::string_view, 18> images{"png", "jpg",  "jpeg", "gif",  "tif",  "tiff",
                                                             "bmp", "heic", "heif", "webp", "svg",  "ico",
                                                             "tga", "psd",  "jp2",  "exr",  "avif", "icns"};
    static constexpr std::array<std::string_view, 14> audio{
        "mp3", "wav", "aif", "aiff", "aifc", "m4a", "aac", "flac", "ogg", "oga", "opus", "caf", "wma", "m4b"};
    std::string extension = file.extension().string();
    if (extension.size() < 2)
        return std::nullopt;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    auto listed = [&](const auto& table) {
        return std::find(table.begin(), table.end(), extension) != table.end();
    };
    if (listed(decks))
        return MediaKind::deck;
    if (listed(videos))
        return MediaKind::video;
    if (listed(images))
        return MediaKind::image;
    if (listed(audio))
        return MediaKind::audio;
    return std::nullopt;
}

// MARK: the document

int ShowPackage::folderToSave() const {
    // Held open, not named by its path: a folder moved on its disk is saved where it is now.
    const int fd = holdFolder();
    if (fd < 0)
        refuseFolder(errno);
    struct stat status {};
    const int unreachable = stepped([&] { return ::fstat(fd, &status); }) != 0 ? errno : 0;
    bool deleted = false;
    bool detached = false;
    std::optional<KnownDocument> known;
    {
        std::lock_guard lock(held_->mutex);
        deleted = !placeNow(*held_) && !held_->detached;
        detached = held_->detached;
        known = held_->document;
    }
    if (unreachable == ENOENT || unreachable == ESTALE || (unreachable == 0 && status.st_nlink == 0))
        deleted = true;
    if (!deleted && !detached && unreachable == 0)
        return fd;
    // Deleted: a folder at its path again (a sync client made it anew) is held instead. Out of
    // reach (a stick pulled and plugged back at the same place): the folder at its path is held
    // instead when it holds the show.json this application last read or wrote, nothing else.
    const int again = stepped([&] {
        return ::open(withoutTrailingSeparator(url).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    });
    const auto refuseUnreached = [&] {
        if (unreachable != 0)
            refuseFolder(unreachable);
        throw ShowPackageError::packageFolderUnreachable("Its disk was unmounted.");
    };
    if (again < 0) {
        if (!deleted && QRVNSupport::saysMissing(errno))
            refuseUnreached();
        refuseFolder(errno == ENOTDIR ? ENOENT : errno);
    }
    if (!deleted && known &&
        documentIsKnown(throughDescriptor(again) / documentName, *known, nullptr) != std::optional<bool>(true)) {
        ::close(again);
        refuseUnreached();
    }
    std::lock_guard lock(held_->mutex);
    if (held_->fd >= 0)
        held_->left.push_back(held_->fd);
    held_->fd = again;
    held_->detached = false;
    held_->place = placeOfDescriptor(again).value_or(url.string());
    return again;
}

void ShowPackage::save(const Show& show, Over over) const {
    const std::string bytes = ShowJSON::encode(show);
    const int fd = folderToSave();
    const fs::path folder = throughDescriptor(fd);
    // Before the sweep: a dead save's aside may hold the only show.json there.
    if (auto restored = restoreDocumentAside(fd, std::string(documentName)); !restored.empty()) {
        std::lock_guard lock(held_->mutex);
        held_->restored = std::move(restored);
    }
    QRVNSupport::removeStaleTemporaries(folder, TemporarySearch::folderOnly);
    // A linked Media is left as it is: show.json is written all the same.
    if (mediaFolderState(folder / mediaFolderName) == MediaFolderState::missing)
        stepped([&] { return fs::create_directory(folder / mediaFolderName); });
    const fs::path document = folder / documentName;
    std::optional<KnownDocument> known;
    if (over == Over::ifUnchanged) {
        std::lock_guard lock(held_->mutex);
        known = held_->document;
    }
    // A file gone or unreadable holds nothing of anyone's to lose: the write says what it meets.
    if (known) {
        DocumentStamp seen;
        const auto same = documentIsKnown(document, *known, &seen);
        if (same == std::optional<bool>(false))
            throw ShowPackageError::changedElsewhere();
        if (same && seen != known->stamp) {
            // Touched, or written again with the same bytes: the stamp it has now is known.
            known->stamp = seen;
            std::lock_guard lock(held_->mutex);
            if (held_->document && held_->document->digest == known->digest)
                held_->document->stamp = seen;
        }
    }
    QRVNSupport::AtomicWrite write;
    struct stat written {};
    write.written = &written;
    DocumentPlacing placing;
    if (known) {
        write.place = [&](int at, const std::string& temporary, const std::string& name) {
            return placeDocument(at, temporary, name, *known, placing);
        };
    }
    const auto refusal = [&] {
        return placing.keptAs.empty() ? ShowPackageError::changedElsewhere()
                                      : ShowPackageError::changedElsewhereKeptAs(placing.keptAs);
    };
    try {
        QRVNSupport::writeFileAtomically(document, bytes, QRVNSupport::Durability::flushed, write);
    } catch (const QRVNSupport::AtomicFileError&) {
        if (placing.refused)
            throw refusal();
        throw;
    }
    if (placing.refused)
        throw refusal();
    {
        std::lock_guard lock(held_->mutex);
        held_->document = KnownDocument{stampOf(written), digestOf(bytes), {}};
    }
    if (placing.unjudged != 0)
        throw QRVNSupport::AtomicFileError("Couldn't write \"" + std::string(documentName) +
                                               "\": " + std::strerror(placing.unjudged) + ".",
                                           placing.unjudged);
}

Show ShowPackage::open() const {
    return open([] { return false; });
}

namespace {

// The system's refusal of a show's folder or its show.json: only its answer that it isn't there
// makes the folder no show; any other (a share gone away) is said so, in the system's words.
[[noreturn]] void refuseDocument(const std::error_code& error) {
    if (error && !QRVNSupport::saysMissing(error))
        throw ShowPackageError::unreadable("its folder can't be reached (" + error.message() + ").");
    throw ShowPackageError::notAShowFile();
}

// Whether show.json is there.
void requireDocument(const fs::path& document) {
    std::error_code error;
    if (!stepped([&] { return fs::exists(document, error); }))
        refuseDocument(error);
}

} // namespace

Show ShowPackage::open(const std::function<bool()>& stop) const {
    QRVNSupport::FolderTree files;
    return open(stop, files);
}

Show ShowPackage::open(const std::function<bool()>& stop, QRVNSupport::FolderTree& files) const {
    if (stop())
        throw QRVNSupport::CancellationError();
    const fs::path folder = withoutTrailingSeparator(url);
    // The folder opened is the one saved into, wherever it is moved meanwhile: the one held
    // before, when it is this one, else this one held from now on.
    int held = stepped([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
    if (held < 0 && errno == ENOENT) {
        if (auto restored = restoreFolderAside(folder); !restored.empty()) {
            held = stepped([&] { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
            std::lock_guard lock(held_->mutex);
            held_->restored = std::move(restored);
        }
        if (held < 0)
            errno = ENOENT;
    }
    if (held < 0)
        refuseDocument(std::error_code(errno, std::generic_category()));
    int before = -1;
    {
        std::lock_guard lock(held_->mutex);
        before = held_->fd;
    }
    struct stat old {};
    struct stat now {};
    if (before >= 0 && stepped([&] { return ::fstat(before, &old); }) == 0 &&
        stepped([&] { return ::fstat(held, &now); }) == 0 && old.st_dev == now.st_dev && old.st_ino == now.st_ino) {
        ::close(held);
        held = before;
    } else {
        const std::optional<std::string> place = placeOfDescriptor(held);
        {
            std::lock_guard lock(held_->mutex);
            if (held_->fd >= 0)
                held_->left.push_back(held_->fd);
            held_->fd = held;
            held_->detached = false;
            held_->place = place.value_or(url.string());
        }
        std::lock_guard registry(heldFoldersMutex);
        heldFolders()[heldKey(url)] = held_;
    }
    if (auto restored = restoreDocumentAside(held, std::string(documentName)); !restored.empty()) {
        std::lock_guard lock(held_->mutex);
        held_->restored = std::move(restored);
    }
    // One walk of the folder held answers every later question of the open: whether show.json is
    // there, the temporaries left by saves and copies that were killed, and the media's folders.
    // A media folder mounted from another disk is passed by (a share that stopped answering there
    // would hold the open for good), and so is what a temporary folder holds.
    std::vector<std::string> mounted;
    for (const fs::path& mount : QRVNSupport::mountPointsWithin(folder))
        mounted.push_back(mount.lexically_relative(folder).generic_string());
    files = QRVNSupport::FolderTree::walk(
        held,
        [&](const std::string& relative) {
            return !QRVNSupport::isTemporaryName(lastPart(relative)) &&
                   std::find(mounted.begin(), mounted.end(), relative) == mounted.end();
        },
        stop);
    if (files.stopped() || stop())
        throw QRVNSupport::CancellationError();
    if (files.error())
        refuseDocument(files.error());
    const fs::path through = throughDescriptor(held);
    const auto document = files.kind(documentName);
    if (!document)
        throw ShowPackageError::notAShowFile();
    if (*document != QRVNSupport::FolderTree::Kind::file)
        requireDocument(through / documentName); // a link, or a listing that didn't say

    // Left by saves and copies that were killed: inside the package, and half copies beside it,
    // whatever show they were named for (a Save As from here goes beside it under a new name).
    for (const auto& [relative, kind] : files.entries()) {
        if (!QRVNSupport::isStaleTemporary(lastPart(relative)))
            continue;
        std::error_code ignored;
        QRVNSupport::removeAll(through / relative, ignored);
    }
    files.forget([](const std::string& relative) { return QRVNSupport::isStaleTemporary(lastPart(relative)); });
    if (stop())
        throw QRVNSupport::CancellationError();
    if (!folder.filename().empty())
        QRVNSupport::removeStaleTemporaries(folder.has_parent_path() ? folder.parent_path() : fs::path("."),
                                            TemporarySearch::folderOnly, {}, stop);
    // Looked at before the read: a save landing between the two is then taken for a change made
    // elsewhere, never the other way round.
    const auto stamp = documentStampAt(through / documentName);
    std::string digest;
    Show show = readDocument(stop, through / documentName, true, &digest);
    std::lock_guard lock(held_->mutex);
    if (stamp)
        held_->document = KnownDocument{*stamp, std::move(digest), {}};
    else
        held_->document.reset();
    return show;
}

Show ShowPackage::read() const {
    return readDocument([] { return false; }, url / documentName, false);
}

Show ShowPackage::readDocument(const std::function<bool()>& stop, const fs::path& document, bool known,
                                std::string* digest) const {
    if (!known)
        requireDocument(document);

    if (stop())
        throw QRVNSupport::CancellationError();
    std::string bytes;
    // Each part read is a step: a slow share's show.json is waited for while it moves.
    if (const int reason =
            QRVNSupport::readRegularFile(document, documentSizeLimit, bytes, [&stop] { stop(); });
        reason != 0)
        throw ShowPackageError::unreadable(documentReadFailure(reason));
    if (digest)
        *digest = digestOf(bytes);

    JSON json;
    try {
        json = ShowJSON::parse(bytes, stop);
    } catch (const ShowJSONError& failure) {
        throw ShowPackageError::unreadable(failure.what());
    }
    // The text is no longer needed: the tree and the show made from it are the larger part.
    std::string().swap(bytes);
    if (stop())
        throw QRVNSupport::CancellationError();
    try {
        const std::int64_t version = ShowJSONReader(json).required<std::int64_t>("formatVersion");
        if (version > Show::currentFormatVersion)
            throw ShowPackageError::newerFormat(version);
    } catch (const ShowJSONError&) {
        // A document without a readable version is judged by the full reading below.
    }
    try {
        return ShowJSON::fromJSON<Show>(json);
    } catch (const ShowJSONError& failure) {
        throw ShowPackageError::unreadable(failure.what());
    }
}

namespace {

// Puts the copy built at `building` in place of `target`: a place free when the copy began is never
// replaced (placeTaken), one the caller chose to replace is swapped in one step where the disk can.
// A name the disk there refuses goes under one it takes, numbered where that is taken: the package
// returned is where the copy went. `abandon` removes the building folder.
ShowPackage landCopy(const fs::path& building, const ShowPackage& target, bool replacing,
                     const std::function<void()>& abandon) {
    if (!replacing || !existsNoFollow(target.url)) {
        int error = placeWithoutReplacing(building, target.url, false);
        if (error == 0)
            return target;
        if (QRVNSupport::mayRefuseName(error)) {
            const fs::path parent = target.url.has_parent_path() ? target.url.parent_path() : fs::path(".");
            const Descriptor folder(
                stepped([&] { return ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
            std::string name;
            try {
                name = QRVNSupport::makeUnderStorableName(
                    folder.get(), target.url.filename().string(),
                    [&](const std::string& candidate) {
                        return placeWithoutReplacing(building, parent / candidate, false);
                    },
                    target.url.filename().string(), error);
            } catch (const QRVNSupport::RefusedName& refused) {
                abandon();
                throw ShowPackageError::copyFailed(refused.what());
            }
            if (!name.empty())
                return ShowPackage(parent / name);
        }
        abandon();
        if (error == EEXIST)
            throw ShowPackageError::placeTaken();
        throw ShowPackageError::copyFailed(plainReason(std::error_code(error, std::generic_category())));
    }

    // Swap the copy with the old destination in one step; the old one then goes as a temporary,
    // so a kill at any point leaves the old destination or the new one in place.
    if (stepped([&] {
            return ::renameat2(AT_FDCWD, building.c_str(), AT_FDCWD, target.url.c_str(), RENAME_EXCHANGE);
        }) == 0) {
        abandon();
        return target;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        const std::error_code error(errno, std::generic_category());
        abandon();
        throw ShowPackageError::copyFailed(plainReason(error));
    }

    // A file system that can't swap: park the old destination, put the copy in its place, then
    // let the old one go.
    fs::path parking;
    try {
        parking = temporarySibling(target.url);
    } catch (...) {
        abandon();
        throw;
    }
    const fs::path parked = parking / "old";
    if (stepped([&] { return ::rename(target.url.c_str(), parked.c_str()); }) != 0) {
        const std::error_code error(errno, std::generic_category());
        std::error_code ignored;
        abandon();
        QRVNSupport::removeAll(parking, ignored);
        throw ShowPackageError::copyFailed(plainReason(error));
    }
    if (stepped([&] { return ::rename(building.c_str(), target.url.c_str()); }) != 0) {
        const std::error_code error(errno, std::generic_category());
        std::error_code ignored;
        stepped([&] { fs::rename(parked, target.url, ignored); });
        abandon();
        QRVNSupport::removeAll(parking, ignored);
        throw ShowPackageError::copyFailed(plainReason(error));
    }
    std::error_code ignored;
    QRVNSupport::removeAll(parking, ignored);
    return target;
}

// The media paths (relative to Media) among `renamed`, paths below the package as the source has
// them with the paths they have in the copy.
ShowPackage::StoredNames storedMedia(const std::map<std::string, std::string>& renamed) {
    const std::string prefix = std::string(ShowPackage::mediaFolderName) + "/";
    ShowPackage::StoredNames media;
    for (const auto& [from, copied] : renamed) {
        if (from.starts_with(prefix) && copied.starts_with(prefix))
            media.emplace(from.substr(prefix.size()), copied.substr(prefix.size()));
    }
    return media;
}

// Flushes the open file or folder `fd` (`path` below the copy, for the failure's sentence) to its
// disk. A disk that has no flush for it (a folder on some shares) has nothing to wait for.
void flushEntry(int fd, const fs::path& path) {
    if (stepped([&] { return ::fsync(fd); }) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP ||
        errno == EBADF)
        return;
    const std::error_code error(errno, std::generic_category());
    throw ShowPackageError::copyFailed(path.empty() ? plainReason(error) : plainReason(error, path));
}

// Flushes every file and folder of the copy built at `building`, its folders after what they hold:
// a stick pulled, or a computer that loses power, just after "Saved" keeps the copy whole.
void flushCopy(const fs::path& building) {
    std::vector<std::pair<fs::path, Descriptor>> folders;
    const auto open = [&](const fs::path& relative, int flags) {
        const fs::path path = relative.empty() ? building : building / relative;
        const int fd = stepped([&] { return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC); });
        if (fd < 0) {
            const std::error_code failure(errno, std::generic_category());
            throw ShowPackageError::copyFailed(relative.empty() ? plainReason(failure)
                                                                : plainReason(failure, relative));
        }
        return Descriptor(fd);
    };
    folders.emplace_back(fs::path(), open(fs::path(), O_RDONLY | O_DIRECTORY));
    std::error_code error;
    fs::recursive_directory_iterator it =
        stepped([&] { return fs::recursive_directory_iterator(building, error); });
    for (const fs::recursive_directory_iterator end; !error && it != end;
         stepped([&] { it.increment(error); })) {
        const fs::path relative = it->path().lexically_relative(building);
        std::error_code kindError;
        const fs::file_status status = stepped([&] { return it->symlink_status(kindError); });
        if (kindError)
            throw ShowPackageError::copyFailed(plainReason(kindError, relative));
        if (status.type() == fs::file_type::directory)
            folders.emplace_back(relative, open(relative, O_RDONLY | O_DIRECTORY));
        else if (status.type() == fs::file_type::regular)
            flushEntry(open(relative, O_RDONLY).get(), relative);
        // A link is written with its folder.
    }
    if (error)
        throw ShowPackageError::copyFailed(plainReason(error));
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
        flushEntry(folder->second.get(), folder->first);
}

// Where a copy of a show lands: the place asked (its folder swept of stale temporaries), whether
// something is there now (what the caller chose to replace; a place free now stays with whoever
// fills it before the copy lands), and the folder the copy is built in beside it.
struct CopyPlace {
    ShowPackage target;
    bool replacing = false;
    fs::path building;

    // Removes the folder the copy is built in: a copy that failed, or the old destination swapped out.
    void abandon() const {
        std::error_code ignored;
        QRVNSupport::removeAll(building, ignored);
    }
    // Puts the copy built in place (landCopy), flushed, and flushes its name there: the package
    // where it went, on its disk once this returns.
    ShowPackage land() const {
        try {
            flushCopy(building);
        } catch (...) {
            abandon();
            throw;
        }
        ShowPackage landed = landCopy(building, target, replacing, [this] { abandon(); });
        const fs::path parent = landed.url.has_parent_path() ? landed.url.parent_path() : fs::path(".");
        const Descriptor folder(
            stepped([&] { return ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
        if (folder.get() < 0)
            throw ShowPackageError::copyFailed(plainReason(std::error_code(errno, std::generic_category())));
        flushEntry(folder.get(), fs::path());
        return landed;
    }
    // Writes the copy's show.json into the folder it is built in; a refusal fails the copy with
    // the system's reason.
    void writeDocument(std::string_view bytes, const QRVNSupport::AtomicWrite& asked = {}) const {
        try {
            QRVNSupport::writeFileAtomically(building / ShowPackage::documentName, bytes,
                                             QRVNSupport::Durability::flushed, asked);
        } catch (const QRVNSupport::AtomicFileError& failure) {
            throw ShowPackageError::copyFailed(
                failure.errorNumber() != 0
                    ? plainReason(std::error_code(failure.errorNumber(), std::generic_category()))
                    : std::string(failure.what()));
        }
    }
};

CopyPlace copyPlace(const fs::path& to) {
    ShowPackage target(withoutTrailingSeparator(to));
    const fs::path parent = target.url.has_parent_path() ? target.url.parent_path() : fs::path(".");
    QRVNSupport::removeStaleTemporaries(parent, TemporarySearch::folderOnly);
    const bool replacing = existsNoFollow(target.url);
    fs::path building = temporarySibling(target.url);
    return CopyPlace{std::move(target), replacing, std::move(building)};
}

} // namespace

Show ShowPackage::withStoredNames(const Show& show, const StoredNames& stored) {
    if (stored.empty())
        return show;
    const auto rename = [&](std::string& path) {
        if (const auto found = stored.find(path); found != stored.end()) {
            path = found->second;
            return true;
        }
        return false;
    };
    Show renamed = show;
    QRVNSupport::SharedList<MediaItem>& library = renamed.library;
    for (std::size_t i = 0; i < library.size(); ++i) {
        MediaItem item = library[i];
        bool changed = rename(item.fileName);
        if (item.deck) {
            for (std::string& page : item.deck->pages)
                changed = rename(page) || changed;
            if (item.deck->made)
                for (MadeSlide& slide : *item.deck->made)
                    if (slide.importedPage)
                        changed = rename(*slide.importedPage) || changed;
        }
        if (changed)
            library.set(i, std::move(item));
    }
    return renamed;
}

namespace {

// Calls on the folder a Save As copies from, each made on a thread of its own and waited for while
// it moves: a disk that errs answers at once, one that stopped answering is waited for
// Limits::file of silence and then left, with that thread, to end on its own. Whatever a call
// hands back is held by the call itself, as a call left may still answer long after.
class SourceCalls {
public:
    explicit SourceCalls(std::function<void()> step) : state_(std::make_shared<State>()) {
        state_->step = std::move(step);
    }
    ~SourceCalls() {
        {
            std::lock_guard lock(state_->mutex);
            state_->ending = true;
        }
        state_->changed.notify_all();
    }
    SourceCalls(const SourceCalls&) = delete;
    SourceCalls& operator=(const SourceCalls&) = delete;

    // Makes `call` there, on the disk or share mounted at `disk`; false when it made no step for
    // the limit, or one before it didn't.
    bool run(std::function<void()> call, const std::string& disk) {
        if (left_)
            return false;
        if (!started_) {
            try {
                std::thread(&SourceCalls::serve, state_).detach();
            } catch (const std::system_error&) {
                // No thread to be had: the calls are made here, waited for however long.
                call();
                return true;
            }
            started_ = true;
        }
        // Whoever waits on the copy meanwhile is told it waits on the source's disk.
        QRVNSupport::fileDiskEntered(disk);
        struct Back {
            ~Back() { QRVNSupport::fileDiskEntered({}); }
        } back;
        std::unique_lock lock(state_->mutex);
        state_->job = std::move(call);
        state_->done = false;
        state_->changed.notify_all();
        if (!QRVNSupport::waitWhileMoving(
                lock, state_->changed, [&] { return state_->done; }, [&] { return state_->steps; },
                {QRVNSupport::steadyClock(), QRVNSupport::Limits::file})) {
            left_ = true;
            state_->ending = true;
            return false;
        }
        return true;
    }
    bool left() const { return left_; }
    // Keeps `held` (a folder or file of the source, still open) until the call left behind has
    // answered, and lets it go on the calls' thread: closing it may wait on the disk as long.
    void letGoLater(std::shared_ptr<void> held) {
        std::lock_guard lock(state_->mutex);
        if (!state_->finished)
            state_->leftOpen.push_back(std::move(held));
        // Else the thread ended, its disk having answered: it goes here.
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::function<void()> job;
        std::function<void()> step; // the copy's own step, while it waits here
        bool done = true;
        bool ending = false;
        bool finished = false;
        std::uint64_t steps = 0;
        std::vector<std::shared_ptr<void>> leftOpen;
    };

    static void serve(std::shared_ptr<State> state) {
        struct Finish {
            State& state;
            ~Finish() {
                std::vector<std::shared_ptr<void>> open;
                {
                    std::lock_guard lock(state.mutex);
                    state.finished = true;
                    open.swap(state.leftOpen);
                }
            }
        } finish{*state};
        const QRVNSupport::FileStepWatch watch([state] {
            std::function<void()> step;
            {
                std::lock_guard lock(state->mutex);
                ++state->steps;
                if (!state->ending)
                    step = state->step;
            }
            state->changed.notify_all();
            if (step)
                step();
        });
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return state->job || state->ending; });
                if (!state->job)
                    return;
                job = std::move(state->job);
                state->job = nullptr;
            }
            try {
                job();
            } catch (...) {
                // A call's failure is its own answer; the thread serves the next.
            }
            {
                std::lock_guard lock(state->mutex);
                state->done = true;
                if (state->ending)
                    return;
            }
            state->changed.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    bool started_ = false;
    bool left_ = false;
};

// A folder of the source, open for listing on the calls' thread.
struct SourceFolder {
    DIR* dir = nullptr;
    int error = 0;
    mode_t mode = 0755;
    std::vector<QRVNSupport::FolderEntry> entries;
    // Closed by the copy on the calls' thread; one a call left behind opened closes as it goes.
    ~SourceFolder() {
        if (dir)
            ::closedir(dir);
    }
};

// One file of the source being read.
struct SourceFile {
    int fd = -1;
    int error = 0;
    mode_t mode = 0644;
    std::string piece;
    ~SourceFile() {
        if (fd >= 0)
            ::close(fd);
    }
};

void listFolder(const std::shared_ptr<SourceFolder>& folder, int at, const std::string& name) {
    const int fd = stepped(
        [&] { return ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        folder->error = errno;
        return;
    }
    struct stat status {};
    if (stepped([&] { return ::fstat(fd, &status); }) == 0)
        folder->mode = status.st_mode & 07777;
    folder->dir = ::fdopendir(fd);
    if (!folder->dir) {
        folder->error = errno;
        ::close(fd);
        return;
    }
    folder->error = QRVNSupport::readFolder(folder->dir, folder->entries);
}

// The Save As's copy of the source's files into the folder being built.
class MediaCopy {
public:
    MediaCopy(SourceCalls& calls, const std::function<bool()>& superseded, fs::path source)
        : calls_(calls), superseded_(superseded), source_(std::move(source)),
          mounted_(QRVNSupport::mountPointsWithin(source_)), ownDisk_(QRVNSupport::fileDisk(source_).mountPoint) {}

    std::set<std::string> copied;  // paths below the package, as "Media/Video/clip.mov"
    std::set<std::string> failed;  // those that couldn't be read
    std::set<std::string> listed;  // folders listed whole, "" for the package's own
    std::set<std::string> unlisted; // folders that couldn't be listed whole
    // Paths stored under other names, the disk there refusing theirs: each with its path in the copy.
    std::map<std::string, std::string> renamed;
    int firstError = 0;

    // Whether the copy lacks `path` for want of an answer, rather than because it isn't there.
    bool leftOut(const std::string& path) const {
        if (copied.contains(path))
            return false;
        if (failed.contains(path))
            return true;
        for (std::string folder = folderPart(path);; folder = folderPart(folder)) {
            if (unlisted.contains(folder))
                return true;
            if (folder.empty())
                break;
        }
        // Its folder listed whole and it wasn't there, or that folder wasn't in its parent.
        return false;
    }

    // Copies the folder `name` in the source folder `at` into the open folder `to`, which is
    // `stored` in the copy; gives the source folder's permissions.
    mode_t copyFolder(int at, const std::string& name, int to, const std::string& relative, const std::string& stored,
                      bool top) {
        auto folder = std::make_shared<SourceFolder>();
        if (!calls_.run([folder, at, name] { listFolder(folder, at, name); }, diskOf(relative))) {
            unlisted.insert(relative);
            return 0755;
        }
        if (folder->error != 0) {
            fail(folder->error);
            unlisted.insert(relative);
        } else {
            listed.insert(relative);
        }
        if (!folder->dir)
            return 0755;
        const int from = ::dirfd(folder->dir);
        for (const auto& entry : folder->entries) {
            if (superseded_())
                break;
            if (calls_.left()) {
                // What is left of this folder wasn't copied for want of an answer.
                unlisted.insert(relative);
                break;
            }
            if (QRVNSupport::isTemporaryName(entry.name) || (top && entry.name == ShowPackage::documentName))
                continue;
            const std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
            switch (entry.kind) {
            case QRVNSupport::FolderTree::Kind::folder: {
                const std::string made = makeEntry(to, entry.name, path, stored, [&](const std::string& candidate) {
                    return stepped([&] { return ::mkdirat(to, candidate.c_str(), 0700); }) == 0 ? 0 : errno;
                });
                const Descriptor inner(stepped([&] {
                    return ::openat(to, made.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                }));
                if (inner.get() < 0)
                    throw ShowPackageError::copyFailed(plainReason(std::error_code(errno, std::generic_category()), path));
                const mode_t mode = copyFolder(from, entry.name, inner.get(), path, within(stored, made), false);
                stepped([&] { return ::fchmodat(to, made.c_str(), mode, 0); });
                break;
            }
            case QRVNSupport::FolderTree::Kind::link: {
                auto target = std::make_shared<std::string>(PATH_MAX, '\0');
                auto length = std::make_shared<ssize_t>(-1);
                auto error = std::make_shared<int>(0);
                if (!calls_.run(
                        [target, length, error, from, name = entry.name] {
                            *length = stepped(
                                [&] { return ::readlinkat(from, name.c_str(), target->data(), target->size()); });
                            *error = errno;
                        },
                        diskOf(path))) {
                    failed.insert(path);
                    break;
                }
                if (*length < 0) {
                    failed.insert(path);
                    fail(*error);
                    break;
                }
                target->resize(static_cast<std::size_t>(*length));
                makeEntry(to, entry.name, path, stored, [&](const std::string& candidate) {
                    return stepped([&] { return ::symlinkat(target->c_str(), to, candidate.c_str()); }) == 0 ? 0 : errno;
                });
                copied.insert(path);
                break;
            }
            case QRVNSupport::FolderTree::Kind::file:
                copyFile(from, entry.name, to, path, stored);
                break;
            default:
                break; // a FIFO, a device or a socket is no show's media
            }
        }
        // The source's folder is let go on the calls' thread: closing it may wait on its disk.
        const mode_t mode = folder->mode;
        if (!calls_.left())
            calls_.run([folder] { ::closedir(std::exchange(folder->dir, nullptr)); }, diskOf(relative));
        else
            calls_.letGoLater(std::move(folder));
        return mode;
    }

private:
    void fail(int error) {
        if (firstError == 0 && error != 0)
            firstError = error;
    }

    // A path of the copy: `name` in its folder `folder` ("" for the package's own).
    static std::string within(const std::string& folder, const std::string& name) {
        return folder.empty() ? name : folder + "/" + name;
    }

    // Makes the entry for the source's `path` (`name`) in the open folder `to`, which is `folder` in
    // the copy, through `make` (0 or the errno), under a name the disk there takes, and gives that
    // name. A name the disk refuses in every form fails the copy naming the file and the characters.
    std::string makeEntry(int to, const std::string& name, const std::string& path, const std::string& folder,
                          const std::function<int(const std::string&)>& make) {
        int error = 0;
        std::string made;
        try {
            made = QRVNSupport::makeUnderStorableName(to, name, make, path, error);
        } catch (const QRVNSupport::RefusedName& refused) {
            throw ShowPackageError::copyFailed(refused.what());
        }
        if (made.empty())
            throw ShowPackageError::copyFailed(plainReason(std::error_code(error, std::generic_category()), path));
        if (const std::string stored = within(folder, made); stored != path)
            renamed.emplace(path, stored);
        return made;
    }

    void copyFile(int from, const std::string& name, int to, const std::string& path, const std::string& folder) {
        auto file = std::make_shared<SourceFile>();
        const bool answered = calls_.run([file, from, name] {
                // Not blocking: a FIFO put where a file was would hold the open for ever.
                file->fd = stepped([&] { return ::openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); });
                if (file->fd < 0) {
                    file->error = errno;
                    return;
                }
                struct stat status {};
                if (stepped([&] { return ::fstat(file->fd, &status); }) != 0)
                    file->error = errno;
                else if (!S_ISREG(status.st_mode))
                    file->error = EINVAL;
                else
                    file->mode = status.st_mode & 07777;
            },
            diskOf(path));
        if (!answered) {
            failed.insert(path);
            calls_.letGoLater(std::move(file));
            return;
        }
        if (file->error != 0) {
            failed.insert(path);
            fail(file->error);
            closeSource(file, path);
            return;
        }
        if (copyOpened(file, to, name, path, folder))
            copied.insert(path);
        else
            failed.insert(path);
    }

public:
    enum class Carried { copied, absent, failed };
    // Copies the media path `mediaPath` of the package `from`, found by its confinement walk on the
    // calls' thread, into the copy's open folder `built`, making the folders on its way that the
    // copy lacks (under the names they have in the copy): absent when `from` hasn't it, failed
    // when it couldn't be read there (named in `failed` and `firstError`).
    Carried carry(const ShowPackage& from, const std::string& mediaPath, int built) {
        const std::string path = within(std::string(ShowPackage::mediaFolderName), mediaPath);
        auto file = std::make_shared<SourceFile>();
        const bool answered = calls_.run(
            [file, from, mediaPath] {
                const int fd = from.openMediaFile(mediaPath);
                if (fd < 0) {
                    file->error = -fd;
                    return;
                }
                file->fd = fd;
                struct stat status {};
                if (stepped([&] { return ::fstat(fd, &status); }) == 0)
                    file->mode = status.st_mode & 07777;
            },
            diskOf(path));
        if (!answered) {
            failed.insert(path);
            calls_.letGoLater(std::move(file));
            return Carried::failed;
        }
        if (QRVNSupport::saysMissing(file->error))
            return Carried::absent;
        if (file->error != 0) {
            failed.insert(path);
            fail(file->error);
            return Carried::failed;
        }
        // The folders on its way, as the copy has them or made now.
        std::optional<Descriptor> inner;
        std::string folder;
        std::string stored;
        const std::string name = lastPart(path);
        for (std::size_t start = 0, slash; (slash = path.find('/', start)) != std::string::npos;
             start = slash + 1) {
            const int at = inner ? inner->get() : built;
            const std::string part = path.substr(start, slash - start);
            folder = within(folder, part);
            const auto renamedFolder = renamed.find(folder);
            std::string here = renamedFolder != renamed.end() ? lastPart(renamedFolder->second) : part;
            int fd = stepped(
                [&] { return ::openat(at, here.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); });
            if (fd < 0 && errno == ENOENT) {
                try {
                    here = makeEntry(at, part, folder, stored, [&](const std::string& candidate) {
                        return stepped([&] { return ::mkdirat(at, candidate.c_str(), 0755); }) == 0 ? 0
                                                                                                    : errno;
                    });
                } catch (...) {
                    closeSource(file, path);
                    throw;
                }
                fd = stepped([&] {
                    return ::openat(at, here.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                });
            }
            if (fd < 0) {
                const std::error_code error(errno, std::generic_category());
                closeSource(file, path);
                throw ShowPackageError::copyFailed(plainReason(error, folder));
            }
            inner.emplace(fd);
            stored = within(stored, here);
        }
        if (!copyOpened(file, inner ? inner->get() : built, name, path, stored))
            return Carried::failed;
        copied.insert(path);
        return Carried::copied;
    }

    // Whether the package folder at `place` can be opened; its error is the first one when not.
    bool reach(const fs::path& place) {
        auto error = std::make_shared<int>(0);
        const bool answered = calls_.run(
            [error, place] {
                const int fd =
                    stepped([&] { return ::open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
                if (fd < 0)
                    *error = errno;
                else
                    ::close(fd);
            },
            diskOf(""));
        fail(*error);
        return answered && *error == 0;
    }

private:
    // Copies the source file open in `file` into the open folder `to` as `name` (stored under a
    // name the disk there takes), `path` in the source and `folder` the folder in the copy, and
    // lets the source go. False when the source couldn't be read to its end: the copy's file is
    // removed. A write refused fails the copy.
    bool copyOpened(const std::shared_ptr<SourceFile>& file, int to, const std::string& name,
                    const std::string& path, const std::string& folder) {
        int fd = -1;
        std::string made;
        try {
            made = makeEntry(to, name, path, folder, [&](const std::string& candidate) {
                fd = stepped([&] {
                    return ::openat(to, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                                    file->mode & 0777);
                });
                return fd < 0 ? errno : 0;
            });
        } catch (...) {
            closeSource(file, path);
            throw;
        }
        constexpr std::size_t piece = std::size_t{1} << 20;
        bool read = true;
        std::error_code written;
        for (;;) {
            auto n = std::make_shared<ssize_t>(-1);
            if (!calls_.run(
                    [file, n] {
                        file->piece.resize(piece);
                        do {
                            *n = stepped([&] { return ::read(file->fd, file->piece.data(), file->piece.size()); });
                        } while (*n < 0 && errno == EINTR);
                        if (*n < 0)
                            file->error = errno;
                    },
                    diskOf(path))) {
                read = false;
                break;
            }
            if (*n < 0) {
                fail(file->error);
                read = false;
                break;
            }
            if (*n == 0)
                break;
            for (ssize_t done = 0; done < *n;) {
                const ssize_t w = stepped([&] {
                    return ::write(fd, file->piece.data() + done, static_cast<std::size_t>(*n - done));
                });
                if (w < 0 && errno != EINTR) {
                    written.assign(errno, std::generic_category());
                    break;
                }
                done += w < 0 ? 0 : w;
            }
            if (written || superseded_())
                break;
        }
        if (stepped([&] { return ::close(fd); }) != 0 && !written)
            written.assign(errno, std::generic_category());
        closeSource(file, path);
        if (written || !read) {
            stepped([&] { return ::unlinkat(to, made.c_str(), 0); });
            renamed.erase(path);
            if (written)
                throw ShowPackageError::copyFailed(plainReason(written, path));
            return false;
        }
        return true;
    }

    void closeSource(const std::shared_ptr<SourceFile>& file, const std::string& path) {
        if (file->fd >= 0 && !calls_.left())
            calls_.run([file] { ::close(std::exchange(file->fd, -1)); }, diskOf(path));
        else if (file->fd >= 0)
            calls_.letGoLater(file);
    }

    // The disk or share the source's `relative` path lies on: a folder of the show may have
    // another mounted on it, which may stop answering on its own.
    const std::string& diskOf(const std::string& relative) {
        const fs::path path = source_ / relative;
        const fs::path* found = nullptr;
        for (const fs::path& mount : mounted_) {
            if (std::mismatch(mount.begin(), mount.end(), path.begin(), path.end()).first == mount.end() &&
                (!found || mount.native().size() > found->native().size()))
                found = &mount;
        }
        disk_ = found ? found->string() : ownDisk_;
        return disk_;
    }

    SourceCalls& calls_;
    const std::function<bool()>& superseded_;
    fs::path source_;
    std::vector<fs::path> mounted_;
    std::string ownDisk_;
    std::string disk_;
};

// The media paths the show uses, as saved in it (relative to Media).
std::vector<std::string> usedMediaPaths(const Show& show) {
    std::vector<std::string> paths;
    for (const MediaItem& item : show.library) {
        if (item.deck)
            for (const std::string& page : item.deck->pages)
                paths.push_back(page);
        if (item.fileName != "made" && !item.ndiSource)
            paths.push_back(item.fileName);
    }
    return paths;
}

// The library items using any of the media `paths`, by name, each once, in library order.
std::vector<std::string> itemsUsing(const Show& show, const std::vector<std::string>& paths) {
    const auto used = [&](const std::string& path) { return std::ranges::find(paths, path) != paths.end(); };
    std::vector<std::string> names;
    for (const MediaItem& item : show.library) {
        const bool uses = (item.fileName != "made" && !item.ndiSource && used(item.fileName)) ||
                          (item.deck && std::ranges::any_of(item.deck->pages, used));
        if (uses && std::ranges::find(names, item.name) == names.end())
            names.push_back(item.name);
    }
    return names;
}

// The media a copy got besides the source's.
struct CarriedMedia {
    std::set<std::string> paths;    // media paths carried into the copy
    std::set<std::string> notGiven; // media paths the origin couldn't give
    int firstError = 0;             // the origin's first error
    bool silent = false;            // the origin stopped answering
};

// Carries into the copy being built at `building` (open as `built`) the media paths `show` uses
// that the source (`media`) didn't give: from the show's `origin`, unless it is one of `notOrigin`,
// each call on it made as the source's are; then, where the copy replaces a folder, from that
// folder, where a file that can't be read fails the copy naming it, so nothing is replaced.
CarriedMedia carryLacking(const Show& show, MediaCopy& media, int built, const fs::path& building,
                          const CopyPlace& place, const std::optional<fs::path>& origin,
                          const std::vector<fs::path>& notOrigin, const std::function<bool()>& superseded) {
    CarriedMedia carried;
    if (!origin && !place.replacing)
        return carried;
    const std::string prefix = std::string(ShowPackage::mediaFolderName) + "/";
    std::vector<std::string> lacking;
    std::optional<ShowPackage> copy;
    for (const std::string& path : usedMediaPaths(show)) {
        if (media.copied.contains(prefix + path) || std::ranges::find(lacking, path) != lacking.end())
            continue;
        // One the copy gives through a link it holds is there.
        if (!copy)
            copy.emplace(building);
        if (!copy->hasMediaFile(path))
            lacking.push_back(path);
    }
    if (lacking.empty())
        return carried;
    const auto carry = [&](const fs::path& from, const ShowPackage& package, bool replaced) {
        SourceCalls calls(QRVNSupport::SerialQueue::stepReporter());
        MediaCopy carrier(calls, superseded, from);
        carrier.renamed = media.renamed;
        std::vector<std::string> refused;
        const bool reached = replaced || carrier.reach(from);
        for (const std::string& path : lacking) {
            if (superseded())
                break;
            const auto outcome = reached ? carrier.carry(package, path, built) : MediaCopy::Carried::failed;
            if (outcome == MediaCopy::Carried::copied) {
                carried.paths.insert(path);
                carried.notGiven.erase(path);
            } else if (outcome == MediaCopy::Carried::failed) {
                (replaced ? refused.push_back(path) : (void)carried.notGiven.insert(path));
            }
        }
        if (!refused.empty()) {
            throw ShowPackageError::mediaNotCarried(
                place.target.url.stem().string(), itemsUsing(show, refused),
                carrier.firstError != 0
                    ? std::error_code(carrier.firstError, std::generic_category()).message()
                    : "its disk didn't answer");
        }
        if (!replaced) {
            carried.firstError = carrier.firstError;
            carried.silent = calls.left();
        }
        media.renamed = std::move(carrier.renamed);
        std::erase_if(lacking, [&](const std::string& path) { return carried.paths.contains(path); });
    };
    if (origin && std::ranges::find(notOrigin, heldKey(*origin)) == notOrigin.end())
        carry(heldKey(*origin), ShowPackage(*origin), false);
    if (place.replacing && !lacking.empty())
        carry(place.target.url, place.target, true);
    return carried;
}

} // namespace

ShowPackageSavedAs ShowPackage::saveAs(const fs::path& to, const std::function<Show()>& newest,
                                       const std::function<bool()>& superseded,
                                       const std::optional<fs::path>& origin) const {
    return copyWithMedia(to, newest, superseded, true, origin);
}

ShowPackageSavedAs ShowPackage::collectCopy(const fs::path& to, const Show& show) const {
    return copyWithMedia(
        to, [&show] { return show; }, [] { return false; }, false, std::nullopt);
}

ShowPackageSavedAs ShowPackage::copyWithMedia(const fs::path& to, const std::function<Show()>& newest,
                                              const std::function<bool()>& superseded, bool holdCopy,
                                              const std::optional<fs::path>& origin) const {
    // The source is looked at through the folder held, never walked by its path: its disk may
    // err or have stopped answering, and the show to write is the one in hand.
    const int source = holdFolder();
    const int sourceError = source < 0 ? errno : 0;
    std::optional<std::string> sourcePlace;
    bool sourceDetached = false;
    if (source >= 0) {
        std::lock_guard lock(held_->mutex);
        sourcePlace = placeNow(*held_);
        sourceDetached = held_->detached;
    }
    // A folder whose mount was detached is at no path: a Save As to its old one is a copy.
    const fs::path self = sourcePlace ? fs::path(*sourcePlace) : sourceDetached ? fs::path() : heldKey(url);
    const fs::path destination = QRVNSupport::realPath(to);
    if (destination == self) {
        save(newest());
        return ShowPackageSavedAs{*this, {}, {}, {}};
    }
    if (!self.empty() && (isBelow(destination, self) || isBelow(self, destination)))
        throw ShowPackageError::copyOverlapsPackage();
    // Before anything is copied: a show that can't be written costs no copy.
    (void)ShowJSON::encode(newest());
    QRVNSupport::ignoreFileSizeLimitSignal();

    const CopyPlace place = copyPlace(to);
    const fs::path& building = place.building;
    ShowPackageSavedAs moved{place.target, {}, {}, {}};
    int built = -1;
    struct stat written {};
    std::optional<KnownDocument> landed;
    try {
        built = stepped([&] { return ::open(building.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
        if (built < 0)
            throw ShowPackageError::copyFailed(plainReason(std::error_code(errno, std::generic_category())));
        SourceCalls calls(QRVNSupport::SerialQueue::stepReporter());
        MediaCopy media(calls, superseded, self);
        if (source >= 0) {
            const mode_t mode = media.copyFolder(source, ".", built, "", "", true);
            stepped([&] { return ::chmod(building.c_str(), mode); });
        } else {
            media.firstError = sourceError;
            media.unlisted.insert("");
        }
        if (superseded())
            throw ShowPackageError::copySuperseded();
        // The Media folder stands whatever could be read, so the files to be found go somewhere.
        if (!media.listed.contains(std::string(mediaFolderName)) && !media.unlisted.contains(std::string(mediaFolderName))) {
            const fs::path mediaPath = building / mediaFolderName;
            std::error_code ignored;
            stepped([&] { return fs::create_directory(mediaPath, ignored); });
        }
        const Show show = newest();
        // No file the show uses is lost with the folder replaced.
        const CarriedMedia carried = carryLacking(show, media, built, building, place, origin,
                                                  {self, destination, heldKey(to)}, superseded);
        // The copy's show names its media where they went.
        moved.stored = storedMedia(media.renamed);
        const std::string bytes = ShowJSON::encode(withStoredNames(show, moved.stored));
        std::set<std::string> named;
        for (const std::string& path : usedMediaPaths(show)) {
            if (!carried.paths.contains(path) &&
                (media.leftOut(std::string(mediaFolderName) + "/" + path) ||
                 carried.notGiven.contains(path)) &&
                named.insert(path).second)
                moved.notCopied.push_back(path);
        }
        if (!moved.notCopied.empty()) {
            const int error = media.firstError != 0 ? media.firstError : carried.firstError;
            moved.reason = error != 0 ? std::error_code(error, std::generic_category()).message()
                           : calls.left() || carried.silent ? "its disk didn't answer"
                                                            : "";
        }
        place.writeDocument(bytes, QRVNSupport::AtomicWrite{&written, {}});
        landed = KnownDocument{stampOf(written), digestOf(bytes), {}};
        if (superseded())
            throw ShowPackageError::copySuperseded();
    } catch (...) {
        if (built >= 0)
            ::close(built);
        place.abandon();
        throw;
    }
    try {
        moved.package = place.land();
    } catch (...) {
        ::close(built);
        throw;
    }
    if (!holdCopy) {
        ::close(built);
        return moved;
    }
    // The copy is held as built: the folder landed is the one saved into from now on.
    {
        std::lock_guard lock(moved.package.held_->mutex);
        if (moved.package.held_->fd >= 0)
            moved.package.held_->left.push_back(moved.package.held_->fd);
        moved.package.held_->fd = built;
        moved.package.held_->detached = false;
        moved.package.held_->place = placeOfDescriptor(built).value_or(moved.package.url.string());
        moved.package.held_->document = landed;
    }
    std::lock_guard registry(heldFoldersMutex);
    heldFolders()[heldKey(moved.package.url)] = moved.package.held_;
    return moved;
}

bool ShowPackage::isScratch() const {
    fs::path folder = fs::absolute(url);
    if (!folder.has_filename())
        folder = folder.parent_path();
    std::error_code a;
    std::error_code b;
    const fs::path parent = fs::weakly_canonical(folder.parent_path(), a);
    const fs::path unsaved = fs::weakly_canonical(unsavedShowsFolder(), b);
    return !a && !b && parent == unsaved;
}

// MARK: media

namespace {

// The parts of a media path, or nothing when one is empty, "." or "..".
std::optional<std::vector<std::string_view>> mediaPathParts(std::string_view relative) {
    if (relative.empty() || relative.front() == '/' || relative.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t slash = relative.find('/', start);
        const std::string_view part =
            relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..")
            return std::nullopt;
        parts.push_back(part);
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return parts;
}

} // namespace

std::optional<fs::path> ShowPackage::namedMediaPath(std::string_view relative) const {
    if (!mediaPathParts(relative))
        return std::nullopt;
    return mediaFolder() / fs::path(std::string(relative));
}

namespace {

// What lies at `name` in the open folder `at`, looked at without following a link: one lookup on a
// share, the kind read from the inode the lookup found (a kind never changes, so nothing is asked
// again for it). The descriptor (O_PATH) is kept in `found` when given.
enum class EntryKind { folder, link, other, missing, failed };
EntryKind entryAt(int at, const char* name, std::error_code& failure, Descriptor* found = nullptr) {
    const int fd = stepped([&] { return ::openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC); });
    if (fd < 0) {
        if (QRVNSupport::saysMissing(errno))
            return EntryKind::missing;
        failure.assign(errno, std::generic_category());
        return EntryKind::failed;
    }
    Descriptor held(fd);
    struct statx status {};
    if (stepped([&] { return ::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &status); }) != 0) {
        failure.assign(errno, std::generic_category());
        return EntryKind::failed;
    }
    const EntryKind kind = S_ISDIR(status.stx_mode)   ? EntryKind::folder
                           : S_ISLNK(status.stx_mode) ? EntryKind::link
                                                      : EntryKind::other;
    if (found)
        *found = std::move(held);
    return kind;
}

} // namespace

int ShowPackage::packageFolder() const {
    // The folder held, where it is now (moved or not), while a name leads to it: its path isn't
    // looked up.
    {
        std::lock_guard lock(held_->mutex);
        if (placeNow(*held_))
            return ::fcntl(held_->fd, F_DUPFD_CLOEXEC, 0);
    }
    return stepped([&] { return ::open(withoutTrailingSeparator(url).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

std::optional<fs::path> ShowPackage::resolvedMediaPath(std::string_view relative) const {
    std::error_code ignored;
    return resolvedMedia(relative, nullptr, ignored);
}

std::optional<fs::path> ShowPackage::resolvedMediaPath(std::string_view relative, std::error_code& failure) const {
    return resolvedMedia(relative, nullptr, failure);
}

bool ShowPackage::hasMediaFile(std::string_view relative) const {
    bool there = false;
    std::error_code ignored;
    return resolvedMedia(relative, &there, ignored) && there;
}

int ShowPackage::openMediaFile(std::string_view relative) const {
    bool there = false;
    std::error_code failure;
    int found = -1;
    const auto resolved = resolvedMedia(relative, &there, failure, &found);
    const Descriptor file(found);
    if (!resolved)
        return failure ? -failure.value() : -ENOENT;
    if (!there)
        return -ENOENT;
    // Opened through what the walk found, so its path isn't looked up again.
    if (file.get() >= 0)
        return QRVNSupport::openHeldRegularFile(file.get());
    return QRVNSupport::openRegularFile(*resolved);
}

std::optional<fs::path> ShowPackage::resolvedMedia(std::string_view relative, bool* there,
                                                   std::error_code& failure, int* found) const {
    failure.clear();
    if (there)
        *there = false;
    const auto named = mediaPathParts(relative);
    if (!named)
        return std::nullopt;
    const std::vector<std::string_view>& parts = *named;
    const fs::path resolved = mediaFolder() / fs::path(std::string(relative));
    // Walked from the package folder by descriptor, each part one lookup relative to the folder
    // before it, so a share is never asked about the whole path again. A link on the way is
    // followed by the full check below. A look the system refused for another reason than that a
    // file isn't there leaves the path unknown: `failure` says why.
    Descriptor folder(packageFolder());
    if (folder.get() < 0) {
        if (QRVNSupport::saysMissing(errno))
            return resolved;
        failure.assign(errno, std::generic_category());
        return std::nullopt;
    }
    Descriptor next(-1);
    switch (entryAt(folder.get(), mediaFolderName.data(), failure, &next)) {
    case EntryKind::folder:
        break;
    case EntryKind::missing:
        return resolved;
    default:
        // A linked Media, one that isn't a folder, or one that can't be looked at.
        return std::nullopt;
    }
    for (std::size_t index = 0; index < parts.size(); ++index) {
        folder = std::move(next);
        next = Descriptor(-1);
        const std::string part(parts[index]);
        const bool last = index + 1 == parts.size();
        switch (entryAt(folder.get(), part.c_str(), failure, last && !found ? nullptr : &next)) {
        case EntryKind::folder:
            break;
        case EntryKind::other:
            if (there)
                *there = last;
            if (last && found)
                *found = next.release();
            return resolved;
        case EntryKind::missing:
            // Below a file or a missing folder nothing is there: the path counts as missing.
            return resolved;
        case EntryKind::link: {
            auto linked = resolvedThroughLinks(parts, failure);
            std::error_code error;
            if (there && linked)
                *there = stepped([&] { return fs::exists(*linked, error); });
            return linked;
        }
        case EntryKind::failed:
            return std::nullopt;
        }
    }
    if (there)
        *there = true;
    return resolved;
}

std::optional<fs::path> ShowPackage::resolvedThroughLinks(const std::vector<std::string_view>& parts,
                                                          std::error_code& failure) const {
    const auto refused = [&failure](const std::error_code& error) {
        if (error && !QRVNSupport::saysMissing(error))
            failure = error;
    };
    const MediaFolderState state = mediaFolderState(mediaFolder(), &failure);
    if (state != MediaFolderState::real && state != MediaFolderState::missing)
        return std::nullopt;
    // The package folder may be reached through links; Media itself is checked above. Each call
    // is a step: an open organizes the show's files on the reader's thread.
    std::error_code error;
    const fs::path package = QRVNSupport::realPath(withoutTrailingSeparator(url), error);
    if (error) {
        refused(error);
        return std::nullopt;
    }
    const fs::path media = package / mediaFolderName;
    // Walk the parts, resolving each symbolic link on the way; a link that dangles, loops or
    // leads out of Media makes the whole path count as missing.
    fs::path current = media;
    for (const std::string_view part : parts) {
        const fs::path next = current / part;
        const fs::file_status status = stepped([&] { return fs::symlink_status(next, error); });
        if (error && !QRVNSupport::saysMissing(error)) {
            refused(error);
            return std::nullopt;
        }
        error.clear();
        if (fs::is_symlink(status)) {
            const fs::path target = QRVNSupport::realPath(next, error);
            if (error)
                refused(error);
            if (error || !existsNoFollow(target) || !isBelow(target, media))
                return std::nullopt;
            current = target;
        } else {
            current = next;
        }
    }
    fs::path relative;
    for (const std::string_view part : parts)
        relative /= std::string(part);
    return mediaFolder() / relative;
}

void ShowPackage::requireRealMediaFolder() const {
    // Only Media itself is made: a package folder gone is never made again empty.
    if (mediaFolderState(mediaFolder()) == MediaFolderState::missing)
        fs::create_directory(mediaFolder());
    std::error_code failure;
    switch (mediaFolderState(mediaFolder(), &failure)) {
    case MediaFolderState::real:
        return;
    case MediaFolderState::linked:
        throw ShowPackageError::mediaFolderLinked();
    default:
        // A look the disk refused (a share that errs) is its own reason, not a folder that isn't one.
        if (failure)
            throw fs::filesystem_error("The show's Media folder can't be reached", mediaFolder(), failure);
        throw fs::filesystem_error("The show's Media folder isn't a folder", mediaFolder(),
                                   std::make_error_code(std::errc::not_a_directory));
    }
}

std::string ShowPackage::importFile(const fs::path& source,
                                    const std::optional<std::string>& intoFolder) const {
    requireRealMediaFolder();
    std::string prefix;
    fs::path folderPath = mediaFolder();
    if (intoFolder) {
        const auto resolved = resolvedMediaPath(*intoFolder);
        if (!resolved)
            refusePath(*intoFolder);
        prefix = *intoFolder + "/";
        folderPath = *resolved;
    }
    fs::create_directories(folderPath);

    const std::string fileName = source.filename().string();
    // Copied once, then named: a disk that refuses the name costs no second copy.
    const fs::path temporary = temporaryCopy(source, folderPath / fileName);
    const auto dropTemporary = [&] { stepped([&] { return ::unlink(temporary.c_str()); }); };
    const Descriptor folder(stepped([&] { return ::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
    int error = 0;
    std::string stored;
    try {
        stored = QRVNSupport::makeUnderStorableName(
            folder.get(), fileName,
            [&](const std::string& name) {
                const std::string candidate = prefix + name;
                const auto resolved = resolvedMediaPath(candidate);
                if (!resolved)
                    refusePath(candidate);
                return existsNoFollow(*resolved) ? EEXIST : placeWithoutReplacing(temporary, *resolved, true);
            },
            fileName, error);
    } catch (...) {
        dropTemporary();
        throw;
    }
    if (stored.empty()) {
        dropTemporary();
        throw fs::filesystem_error("Couldn't copy the file", source, folderPath / fileName,
                                   std::error_code(error, std::generic_category()));
    }
    return prefix + stored;
}

void ShowPackage::writeMedia(std::string_view bytes, std::string_view name,
                             QRVNSupport::Durability durability) const {
    requireRealMediaFolder();
    const auto target = resolvedMediaPath(name);
    if (!target)
        refusePath(name);
    fs::create_directories(target->parent_path());
    // The folder may have been a link made since the check: check again before writing.
    requireRealMediaFolder();
    if (!resolvedMediaPath(name))
        refusePath(name);
    QRVNSupport::writeFileAtomically(*target, bytes, durability);
}

std::string ShowPackage::relocate(const std::string& path, const std::string& folder,
                                  std::vector<std::string>& oldFiles) const {
    const std::string target = folder + "/" + lastPart(path);
    const auto source = resolvedMediaPath(path);
    const auto destination = resolvedMediaPath(target);
    std::error_code error;
    if (source && stepped([&] { return fs::is_regular_file(*source, error); })) {
        if (!destination)
            return path;
        if (!existsNoFollow(*destination)) {
            const auto destinationFolder = resolvedMediaPath(folder);
            if (!destinationFolder)
                return path;
            stepped([&] { return fs::create_directories(*destinationFolder); });
            copyWholeFile(*source, *destination);
        }
        oldFiles.push_back(path);
        return target;
    }
    if (destination && stepped([&] { return fs::exists(*destination, error); }))
        return target;
    return path;
}

ShowPackage::Tidied ShowPackage::tidy(const Show& show) const {
    if (mediaFolderState(mediaFolder()) == MediaFolderState::linked)
        throw ShowPackageError::mediaFolderLinked();
    Tidied result{show, {}};
    QRVNSupport::SharedList<MediaItem>& library = result.show.library;
    for (std::size_t i = 0; i < library.size(); ++i) {
        const MediaItem& item = library[i];
        if (item.deck) {
            const DeckInfo& deck = *item.deck;
            if (deck.made || deck.pages.empty() || deck.pages.front().rfind("Decks/", 0) == 0)
                continue;
            std::string deckFolder = folderPart(deck.pages.front());
            if (deckFolder.empty())
                deckFolder = "Deck " + item.id.string().substr(0, 8);
            MediaItem changed = item;
            for (std::string& page : changed.deck->pages)
                page = relocate(page, "Decks/" + deckFolder, result.oldFiles);
            if (changed.fileName.find('/') == std::string::npos)
                changed.fileName = relocate(changed.fileName, "Decks", result.oldFiles);
            if (!(changed == item))
                library.set(i, std::move(changed));
        } else if (item.fileName.find('/') == std::string::npos) {
            std::string fileName = relocate(item.fileName, std::string(folder(item.kind)), result.oldFiles);
            if (fileName != item.fileName)
                library.edit(i).fileName = std::move(fileName);
        }
    }
    return result;
}

void ShowPackage::removeOldFiles(const std::vector<std::string>& paths) const noexcept {
    if (mediaFolderState(mediaFolder()) != MediaFolderState::real)
        return;
    for (const std::string& path : paths) {
        try {
            const auto resolved = resolvedMediaPath(path);
            if (!resolved)
                continue;
            std::error_code ignored;
            // remove() deletes a link itself, never what it points at, and never a full folder.
            // Each call is a step: an open organizes the show's files on the reader's thread.
            stepped([&] { return fs::remove(*resolved, ignored); });
            const std::string parent = folderPart(path);
            if (parent.empty())
                continue;
            const auto parentPath = resolvedMediaPath(parent);
            if (!parentPath)
                continue;
            std::error_code error;
            if (fs::is_directory(stepped([&] { return fs::symlink_status(*parentPath, error); })) &&
                stepped([&] { return fs::is_empty(*parentPath, error); }) && !error)
                stepped([&] { return fs::remove(*parentPath, ignored); });
        } catch (...) {
            // Removing superseded copies is best effort.
        }
    }
}

ShowPackage::UsedFiles ShowPackage::usedFiles(const Show& show) const {
    UsedFiles used;
    auto count = [&](const std::string& path) {
        ++used.count;
        const auto resolved = resolvedMediaPath(path);
        if (!resolved)
            return;
        std::error_code error;
        const auto size = fs::file_size(*resolved, error);
        if (!error)
            used.bytes += static_cast<std::int64_t>(size);
    };
    for (const MediaItem& item : show.library) {
        if (item.deck)
            for (const std::string& page : item.deck->pages)
                count(page);
        if (item.fileName != "made" && !item.ndiSource)
            count(item.fileName);
    }
    return used;
}

namespace {

// One folder of deck pages as listed once: whether it resolved inside Media, and the kind of
// each entry (a link is told apart, since only the full check may follow it).
struct PageFolderListing {
    bool listed = false;
    std::map<std::string, bool, std::less<>> entries; // name → is a link
};

} // namespace

std::vector<MediaItem> ShowPackage::missingMedia(const Show& show) const {
    auto isThere = [&](std::string_view path) { return hasMediaFile(path); };
    // The ready list asks this at every change of the engine: resolving each page of a
    // 5,000-page deck on its own took tens of milliseconds of the main thread. A deck's pages
    // share a folder, so the folder is resolved and listed once and a page found in it as
    // anything but a link is there, as the full check would say.
    std::map<std::string, PageFolderListing, std::less<>> folders;
    auto pageIsThere = [&](const std::string& page) {
        const std::size_t slash = page.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return isThere(page);
        const std::string_view name = std::string_view(page).substr(slash + 1);
        if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos)
            return false;
        const std::string_view folder = std::string_view(page).substr(0, slash);
        auto found = folders.find(folder);
        if (found == folders.end()) {
            found = folders.emplace(std::string(folder), PageFolderListing{}).first;
            if (const auto resolved = resolvedMediaPath(folder)) {
                std::error_code error;
                fs::directory_iterator entries(*resolved, error);
                for (; !error && entries != fs::directory_iterator(); entries.increment(error))
                    found->second.entries.emplace(entries->path().filename().string(),
                                                  entries->is_symlink(error));
                found->second.listed = !error;
                if (error)
                    found->second.entries.clear();
            }
        }
        const auto& listing = found->second;
        if (!listing.listed)
            return isThere(page);
        const auto entry = listing.entries.find(name);
        if (entry == listing.entries.end())
            return false;
        return !entry->second || isThere(page);
    };
    std::vector<MediaItem> missing;
    for (const MediaItem& item : show.library) {
        if (item.ndiSource)
            continue; // plays a live source, not a file
        const bool gone = item.deck ? std::any_of(item.deck->pages.begin(), item.deck->pages.end(),
                                                  [&](const std::string& page) { return !pageIsThere(page); })
                                    : !isThere(item.fileName);
        if (gone)
            missing.push_back(item);
    }
    return missing;
}

std::optional<std::string> ShowPackage::knownDigest() const {
    std::lock_guard lock(held_->mutex);
    if (!held_->document)
        return std::nullopt;
    const auto& digest = held_->document->digest;
    // A digest that couldn't be made holds the bytes themselves.
    if (digest.size() != 32)
        return sha256Hex(digest);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char byte : digest) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

std::optional<std::int64_t> ShowPackage::knownSize() const {
    std::lock_guard lock(held_->mutex);
    return held_->document ? std::optional(held_->document->stamp.size) : std::nullopt;
}

void ShowPackage::expectDocument(const std::string& hexDigest, std::int64_t size,
                                 const std::vector<std::string>& ownLanding) const {
    const auto bytesOf = [](const std::string& hex) {
        std::string digest;
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
            digest += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
        return digest;
    };
    std::vector<std::string> alsoOwn;
    for (const std::string& hex : ownLanding)
        alsoOwn.push_back(bytesOf(hex));
    std::lock_guard lock(held_->mutex);
    // Only its size is known of its stamp: the first save compares the bytes found there.
    DocumentStamp stamp;
    stamp.size = size;
    held_->document = KnownDocument{stamp, bytesOf(hexDigest), std::move(alsoOwn)};
}

} // namespace QRVNLiveModel
