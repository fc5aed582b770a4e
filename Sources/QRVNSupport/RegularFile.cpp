#include "QRVNSupport/RegularFile.hpp"

#include "QRVNSupport/FileSteps.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QRVNSupport {

bool isRegularFile(const std::filesystem::path& path) noexcept {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

namespace {
int kindError(mode_t mode) noexcept {
    if (S_ISDIR(mode))
        return EISDIR;
    return S_ISREG(mode) ? 0 : EINVAL;
}
} // namespace

namespace {
// The kind of the file `fd` holds, from the inode in hand: a kind never changes, so a share is not
// asked again for it.
int kindErrorOf(int fd) noexcept {
    struct statx status {};
    if (::statx(fd, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_TYPE, &status) != 0)
        return errno;
    return kindError(status.stx_mode);
}
} // namespace

namespace {
// openHeldRegularFile; `path`, when given, names the file again should it have to be opened by
// its name (no /proc here).
int openHeld(int held, const std::filesystem::path* path) noexcept {
    if (const int error = kindErrorOf(held); error != 0)
        return -error;
    // O_NONBLOCK: should the file be opened by its name again, the name may have been swapped for
    // a FIFO since, and opening one with no writer would wait for it. The descriptor is what gets
    // read, so it is checked again.
    const std::string reopened = "/proc/self/fd/" + std::to_string(held);
    int fd = ::open(reopened.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 && errno == ENOENT && path)
        fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -errno;
    fileStep();
    int error = kindErrorOf(fd);
    if (error == 0) {
        if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            error = errno;
    }
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    return fd;
}
} // namespace

int openRegularFile(const std::filesystem::path& path) noexcept {
    // The name is looked up once and its file held without opening it (O_PATH: opening a device
    // node acts on the device, and opening a FIFO lets its writer through), looked at, and then
    // opened through the held file, so a share is asked about the path once.
    const int held = ::open(path.c_str(), O_PATH | O_CLOEXEC);
    if (held < 0)
        return -errno;
    fileStep(); // on a slow share each call that answers is a step
    const int fd = openHeld(held, &path);
    ::close(held);
    return fd;
}

int openHeldRegularFile(int held) noexcept {
    return openHeld(held, nullptr);
}

int readRegularFile(const std::filesystem::path& path, std::uint64_t limit, std::string& bytes) {
    return readRegularFile(path, limit, bytes, [] {});
}

int readRegularFile(const std::filesystem::path& path, std::uint64_t limit, std::string& bytes,
                    const std::function<void()>& step) {
    const int fd = openRegularFile(path);
    if (fd < 0)
        return -fd;
    step();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (static_cast<std::uint64_t>(status.st_size) > limit) {
        ::close(fd);
        return EFBIG;
    }
    bytes.reserve(bytes.size() + static_cast<std::size_t>(status.st_size));
    std::uint64_t read = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        step();
        if (n == 0)
            break;
        read += static_cast<std::uint64_t>(n);
        if (read > limit) {
            ::close(fd);
            return EFBIG;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

std::error_code copyContents(int from, int to) {
    struct stat source {};
    if (stepped([&] { return ::fstat(from, &source); }) != 0)
        return {errno, std::generic_category()};
    bool kernelCopy = true;
    // Copied a piece at a time, each call a step: a large file onto a slow share moves for a long
    // while, and is never taken for a copy that stopped.
    constexpr std::size_t piece = std::size_t{1} << 20;
    for (;;) {
        ssize_t n = -1;
        if (kernelCopy) {
            n = stepped([&] { return ::copy_file_range(from, nullptr, to, nullptr, piece, 0); });
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernelCopy = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = stepped([&] { return ::read(from, buffer, sizeof buffer); });
            for (ssize_t written = 0; n > 0 && written < n;) {
                const ssize_t w = stepped(
                    [&] { return ::write(to, buffer + written, static_cast<std::size_t>(n - written)); });
                if (w < 0 && errno != EINTR)
                    return {errno, std::generic_category()};
                written += w < 0 ? 0 : w;
            }
        }
        if (n == 0)
            break;
        if (n < 0 && errno != EINTR)
            return {errno, std::generic_category()};
    }
    if (stepped([&] { return ::fchmod(to, source.st_mode & 07777); }) != 0)
        return {errno, std::generic_category()};
    return {};
}


} // namespace QRVNSupport
