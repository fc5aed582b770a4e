#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace QRVNSupport {

// The disk or share a path lies on, told from the process's mount table alone: nothing on the
// path is looked at, so a share that stopped answering is told apart without touching it. The
// path is taken as written (made absolute, "." and ".." folded), so a link on the way to another
// disk counts for the disk the link is on.
struct FileDisk {
    std::uint64_t device = 0;  // the file system's device number (a stat's st_dev)
    std::string mountPoint;     // where it is mounted; empty when the mount table can't be read

    bool operator==(const FileDisk&) const = default;
};

FileDisk fileDisk(const std::filesystem::path& path);

} // namespace QRVNSupport
