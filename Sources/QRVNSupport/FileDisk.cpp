#include "QRVNSupport/FileDisk.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <sstream>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace QRVNSupport {

namespace {

struct Mount {
    std::filesystem::path point;
    std::uint64_t device = 0;
    // Stored on this machine's own disks (or in its memory): its links may be read on the way,
    // since a call there returns. A share, a FUSE file system or anything unknown may not.
    bool ownDisk = false;
};

bool isOwnDiskKind(std::string_view kind) {
    static constexpr std::array<std::string_view, 22> kinds{
        "ext2",     "ext3",  "ext4",   "xfs",     "btrfs",    "f2fs",     "jfs",     "reiserfs",
        "bcachefs", "zfs",   "nilfs2", "tmpfs",   "ramfs",    "devtmpfs", "overlay", "vfat",
        "msdos",    "exfat", "ntfs3",  "hfsplus", "squashfs", "erofs"};
    return std::ranges::find(kinds, kind) != kinds.end();
}

// The mount table's fields escape blanks and backslashes as octal.
std::string unescaped(const std::string& field) {
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string octal = field.substr(i + 1, 3);
            if (octal.size() == 3 && octal.find_first_not_of("01234567") == std::string::npos) {
                plain.push_back(static_cast<char>(std::stoi(octal, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        plain.push_back(field[i]);
    }
    return plain;
}

std::vector<Mount> parsed(const std::string& table) {
    std::vector<Mount> mounts;
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional fields] - kind source ...
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point)) {
            continue;
        }
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) {
            continue;
        }
        std::string field, kind;
        while (fields >> field && field != "-") {
        }
        fields >> kind;
        mounts.push_back({std::filesystem::path(unescaped(point)).lexically_normal(), makedev(major, minor),
                          isOwnDiskKind(kind)});
    }
    return mounts;
}

// Never destroyed: asked from file threads that may outlive everything else. The table is read
// again only when the kernel says it changed (a mount or an unmount since the last read).
struct MountTable {
    std::mutex mutex;
    int fd = -1;
    bool read = false;
    // Handed out whole: a walk reads links without the lock held.
    std::shared_ptr<const std::vector<Mount>> mounts = std::make_shared<const std::vector<Mount>>();

    void refresh() {
        if (fd < 0) {
            fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                return;
            }
        } else if (read) {
            pollfd changed{fd, POLLPRI, 0};
            if (::poll(&changed, 1, 0) <= 0 || (changed.revents & (POLLPRI | POLLERR)) == 0) {
                return;
            }
        }
        std::string table;
        char buffer[16384];
        if (::lseek(fd, 0, SEEK_SET) != 0) {
            return;
        }
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            table.append(buffer, static_cast<std::size_t>(n));
        }
        mounts = std::make_shared<const std::vector<Mount>>(parsed(table));
        read = true;
    }

    std::shared_ptr<const std::vector<Mount>> now() {
        std::lock_guard lock(mutex);
        refresh();
        return mounts;
    }
};

MountTable& mountTable() {
    static auto* table = new MountTable;
    return *table;
}

// Whether `path` is `folder` or lies below it; both absolute and plain (no "." or "..", no
// doubled or trailing separator), as the mount table and the walk spell them. Told by the text:
// asked for each mount at each part of a walk.
bool isWithin(std::string_view path, std::string_view folder) {
    return path.starts_with(folder) &&
           (path.size() == folder.size() || folder.ends_with('/') || path[folder.size()] == '/');
}

// The mount whose point `path` is (the last mounted there covers the ones before), if any.
const Mount* mountAt(const std::vector<Mount>& mounts, const std::filesystem::path& path) {
    const Mount* found = nullptr;
    for (const Mount& mount : mounts) {
        if (mount.point.native() == path.native()) {
            found = &mount;
        }
    }
    return found;
}

// The deepest mount that holds `path`.
const Mount* mountHolding(const std::vector<Mount>& mounts, const std::filesystem::path& path) {
    const Mount* best = nullptr;
    for (const Mount& mount : mounts) {
        // Of two points that both hold the path the longer lies deeper; a later mount on the same
        // point covers the one before it.
        if (isWithin(path.native(), mount.point.native()) &&
            (best == nullptr || mount.point.native().size() >= best->point.native().size())) {
            best = &mount;
        }
    }
    return best;
}

// As the kernel bounds the links of one path (ELOOP): a loop of links ends the walk.
constexpr int linksFollowed = 40;

struct DiskWalk {
    std::filesystem::path path;       // without links, up to where the walk stopped; the rest as spelled
    const Mount* stoppedAt = nullptr; // a mount that may not answer, reached on the way
};

// `path` with the links on its way followed, read only on this machine's own disks: the walk
// stops at the mount point of anything else. A part that isn't there (or can't be read) ends the
// reading, and the rest is taken as spelled.
DiskWalk walked(const std::filesystem::path& path, const std::vector<Mount>& mounts) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    std::deque<std::string> left;
    for (const auto& part : absolute.relative_path()) {
        left.push_back(part.string());
    }
    DiskWalk walk{absolute.root_path(), nullptr};
    const auto stopsHere = [&] {
        const Mount* mount = mountAt(mounts, walk.path);
        if (mount != nullptr && !mount->ownDisk) {
            walk.stoppedAt = mount;
        }
        return walk.stoppedAt != nullptr;
    };
    stopsHere();
    bool unread = false; // a part wasn't there, or too many links: the rest as spelled
    int links = 0;
    char target[PATH_MAX];
    while (!left.empty()) {
        const std::string part = std::move(left.front());
        left.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // Back out of the mount where the walk stopped: on the disk that holds its point again.
            if (walk.stoppedAt != nullptr && walk.path == walk.stoppedAt->point) {
                walk.stoppedAt = nullptr;
            }
            // What is walked holds no link, so its parent is the folder above it.
            walk.path = walk.path.has_relative_path() ? walk.path.parent_path() : walk.path;
            continue;
        }
        walk.path /= part;
        if (unread || walk.stoppedAt != nullptr || stopsHere()) {
            continue;
        }
        const ssize_t length = ::readlink(walk.path.c_str(), target, sizeof target);
        if (length < 0) {
            // EINVAL: no link, walked on; anything else: the rest isn't there to be read.
            unread = errno != EINVAL;
            continue;
        }
        if (++links > linksFollowed) {
            unread = true;
            continue;
        }
        const std::filesystem::path to(std::string_view(target, static_cast<std::size_t>(length)));
        walk.path = to.is_absolute() ? to.root_path() : walk.path.parent_path();
        std::vector<std::string> parts;
        for (const auto& each : to.relative_path()) {
            parts.push_back(each.string());
        }
        left.insert(left.begin(), parts.begin(), parts.end());
        if (to.is_absolute()) {
            stopsHere();
        }
    }
    walk.path = walk.path.lexically_normal();
    return walk;
}

} // namespace

FileDisk fileDisk(const std::filesystem::path& path) {
    const auto mounts = mountTable().now();
    const DiskWalk walk = walked(path, *mounts);
    const Mount* mount = walk.stoppedAt != nullptr ? walk.stoppedAt : mountHolding(*mounts, walk.path);
    if (mount == nullptr) {
        return {};
    }
    return {mount->device, mount->point.string(), mount->ownDisk};
}

std::vector<std::filesystem::path> mountPointsWithin(const std::filesystem::path& folder) {
    const auto mounts = mountTable().now();
    const DiskWalk walk = walked(folder, *mounts);
    std::vector<std::filesystem::path> within;
    for (const Mount& mount : *mounts) {
        if (mount.point != walk.path && isWithin(mount.point.native(), walk.path.native())) {
            within.push_back(folder / mount.point.lexically_relative(walk.path));
        }
    }
    return within;
}

} // namespace QRVNSupport
