/*
 * Walks a folder tree through directory descriptors and keeps the answer in memory, so later
 * questions are lookups in a map and a set. Both public walks open a descriptor of their own and
 * hand it to walkFrom, which lists a folder through readFolder, records what it found, then
 * descends into the subfolders. A folder's names go into entries_, while its own path enters
 * listed_ only if the listing ended without an error. Failures travel in errno, so it has to be
 * read before another call can change it.
 */
#include "QRVNSupport/FolderTree.hpp"

#include "QRVNSupport/FileSteps.hpp"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNSupport {

namespace {

FolderTree::Kind kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
    case S_IFDIR:
        return FolderTree::Kind::folder;
    case S_IFREG:
        return FolderTree::Kind::file;
    case S_IFLNK:
        return FolderTree::Kind::link;
    default:
        return FolderTree::Kind::other;
    }
}

// A listing, closed with it.
struct Listing {
    explicit Listing(DIR* folder) : folder(folder) {}
    ~Listing() {
        if (folder)
            stepped([&] { return ::closedir(folder); });
    }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    DIR* folder;
};

} // namespace

std::optional<FolderTree::Kind> FolderTree::kind(std::string_view relative) const {
    const auto found = entries_.find(relative);
    if (found == entries_.end())
        return std::nullopt;
    return found->second;
}

void FolderTree::forget(const std::function<bool(const std::string& relative)>& gone) {
    std::vector<std::string> dropped;
    for (const auto& [relative, kind] : entries_)
        if (gone(relative))
            dropped.push_back(relative);
    // Erasing inside the loop above would invalidate its iterator. A path already removed along
    // with its parent is simply not found here.
    for (const std::string& relative : dropped) {
        entries_.erase(relative);
        listed_.erase(relative);
        // The slash keeps siblings out: forgetting "a" drops "a/b" but neither "a.txt" nor "ab".
        // Since "a.txt" sorts before "a/b", the search starts at "a/" rather than right after "a".
        const std::string below = relative + "/";
        for (auto it = entries_.lower_bound(below); it != entries_.end() && it->first.starts_with(below);)
            it = entries_.erase(it);
        for (auto it = listed_.lower_bound(below); it != listed_.end() && it->starts_with(below);)
            it = listed_.erase(it);
    }
}

int readFolder(DIR* folder, std::vector<FolderEntry>& entries, const std::function<bool()>& stop) {
    for (;;) {
        if (stop && stop())
            return ECANCELED;
        // readdir gives null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* entry = stepped([&] { return ::readdir(folder); });
        if (!entry)
            return errno;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderTree::Kind kind = FolderTree::Kind::other;
        switch (entry->d_type) {
        case DT_DIR:
            kind = FolderTree::Kind::folder;
            break;
        case DT_REG:
            kind = FolderTree::Kind::file;
            break;
        case DT_LNK:
            kind = FolderTree::Kind::link;
            break;
        case DT_UNKNOWN: {
            // A file system that doesn't say in its listing: asked of this one name alone.
            struct stat status {};
            if (stepped([&] { return ::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW); }) == 0)
                kind = kindOf(status.st_mode);
            break;
        }
        default:
            break;
        }
        // The name is copied because the next readdir may overwrite the entry it points into.
        entries.push_back({std::string(name), kind});
    }
}

FolderTree FolderTree::walk(const std::filesystem::path& root,
                            const std::function<bool(const std::string& relative)>& enter,
                            const std::function<bool()>& stop) {
    const int opened = stepped([&] { return ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return walkFrom(opened, enter, stop);
}

FolderTree FolderTree::walk(int folder, const std::function<bool(const std::string& relative)>& enter,
                            const std::function<bool()>& stop) {
    // Opening "." gives a listing position of its own, and closing it leaves the caller's
    // descriptor open; a duplicate would share the position.
    const int opened = stepped([&] { return ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    return walkFrom(opened, enter, stop);
}

FolderTree FolderTree::walkFrom(int rootFolder, const std::function<bool(const std::string& relative)>& enter,
                                const std::function<bool()>& stop) {
    FolderTree tree;
    if (rootFolder < 0) {
        tree.error_.assign(errno, std::generic_category());
        return tree;
    }
    // Lists the open folder `fd` (taken over) at `relative`, then each folder in it, depth first:
    // only the folders on the way down stay open.
    std::function<void(int, const std::string&)> list = [&](int fd, const std::string& relative) {
        Listing listing(::fdopendir(fd));
        // fdopendir takes over the descriptor only when it succeeds; on failure it is closed here
        // by hand, after errno was read.
        if (!listing.folder) {
            if (relative.empty())
                tree.error_.assign(errno, std::generic_category());
            ::close(fd);
            return;
        }
        std::vector<FolderEntry> found;
        const int error = readFolder(listing.folder, found, stop);
        // The file system could report ECANCELED itself, so `stop` is asked again. A stopped
        // folder adds none of the names read so far.
        if (error == ECANCELED && stop && stop()) {
            tree.stopped_ = true;
            return;
        }
        std::vector<std::string> folders;
        for (const FolderEntry& entry : found) {
            const std::string path = relative.empty() ? entry.name : relative + "/" + entry.name;
            tree.entries_.emplace(path, entry.kind);
            if (entry.kind == Kind::folder)
                folders.push_back(entry.name);
        }
        // After an error the names already read stay in entries_, but the folder isn't marked as
        // listed. Only the root's error is kept.
        if (error == 0)
            tree.listed_.insert(relative);
        else if (relative.empty())
            tree.error_.assign(error, std::generic_category());
        for (const std::string& name : folders) {
            const std::string path = relative.empty() ? name : relative + "/" + name;
            if (enter && !enter(path))
                continue;
            const int child = stepped([&] {
                // If the folder was replaced by a link since it was listed, O_NOFOLLOW makes this
                // fail; it then stays an entry that was never listed.
                return ::openat(::dirfd(listing.folder), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
            if (child >= 0)
                list(child, path);
            // Each level returns in turn, so a stop deep down opens no further sibling on the way
            // up.
            if (tree.stopped_)
                return;
        }
    };
    list(rootFolder, std::string());
    return tree;
}

} // namespace QRVNSupport
