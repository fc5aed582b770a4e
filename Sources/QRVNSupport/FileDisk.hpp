#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QRVNSupport {

// The disk or share a path lies on, told from the process's mount table and the links on the
// way: each link is read (on the disk that holds it) and followed, so a folder linked to a share
// counts as that share. Once the walk reaches the mount point of a share or any file system that
// may stop answering (one not stored on this machine's own disks), that is the disk: nothing
// inside it is looked at, so a share that stopped answering is told without touching it. Links
// are read again each time: a link changed since counts at once.
struct FileDisk {
    std::uint64_t device = 0;  // the file system's device number (a stat's st_dev)
    std::string mountPoint;     // where it is mounted; empty when the mount table can't be read
    // Stored on this machine's own disks (or in its memory), whose calls return: not a share, a
    // FUSE file system or anything unknown, which may stop answering.
    bool ownDisk = false;

    bool operator==(const FileDisk&) const = default;
};

FileDisk fileDisk(const std::filesystem::path& path);

// The mount points below `folder` (its links followed as fileDisk follows them), each spelled
// from `folder` as given: a walk through the folder that keeps to its own disk passes them by
// without a look, whatever stopped answering there.
std::vector<std::filesystem::path> mountPointsWithin(const std::filesystem::path& folder);

} // namespace QRVNSupport
