#include "QRVNSupport/FileDisk.hpp"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <sstream>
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
};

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
        // id parent major:minor root mount-point ...
        std::istringstream fields(line);
        std::string id, parent, numbers, root, point;
        if (!(fields >> id >> parent >> numbers >> root >> point)) {
            continue;
        }
        unsigned major = 0, minor = 0;
        if (std::sscanf(numbers.c_str(), "%u:%u", &major, &minor) != 2) {
            continue;
        }
        mounts.push_back({std::filesystem::path(unescaped(point)).lexically_normal(), makedev(major, minor)});
    }
    return mounts;
}

// Never destroyed: asked from file threads that may outlive everything else. The table is read
// again only when the kernel says it changed (a mount or an unmount since the last read).
struct MountTable {
    std::mutex mutex;
    int fd = -1;
    bool read = false;
    std::vector<Mount> mounts;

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
        mounts = parsed(table);
        read = true;
    }
};

MountTable& mountTable() {
    static auto* table = new MountTable;
    return *table;
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto inPath = path.begin();
    for (const auto& part : folder) {
        if (part.empty()) {
            continue; // a trailing separator
        }
        if (inPath == path.end() || *inPath != part) {
            return false;
        }
        ++inPath;
    }
    return true;
}

} // namespace

FileDisk fileDisk(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) {
        absolute = path;
    }
    absolute = absolute.lexically_normal();
    MountTable& table = mountTable();
    std::lock_guard lock(table.mutex);
    table.refresh();
    const Mount* best = nullptr;
    std::size_t bestDepth = 0;
    for (const Mount& mount : table.mounts) {
        if (!isWithin(absolute, mount.point)) {
            continue;
        }
        const auto depth = static_cast<std::size_t>(std::distance(mount.point.begin(), mount.point.end()));
        // A later mount on the same point covers the one before it.
        if (best == nullptr || depth >= bestDepth) {
            best = &mount;
            bestDepth = depth;
        }
    }
    if (best == nullptr) {
        return {};
    }
    return {best->device, best->point.string()};
}

} // namespace QRVNSupport
