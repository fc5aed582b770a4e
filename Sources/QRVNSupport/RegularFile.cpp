#include "QRVNSupport/RegularFile.hpp"

#include "QRVNSupport/FileSteps.hpp"

#include <cerrno>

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

int openRegularFile(const std::filesystem::path& path) noexcept {
    // Looked at before opening: opening a device node acts on the device, and opening a FIFO
    // lets its writer through.
    struct stat before {};
    if (::stat(path.c_str(), &before) != 0)
        return -errno;
    fileStep(); // on a slow share each call that answers is a step
    if (const int error = kindError(before.st_mode); error != 0)
        return -error;
    // O_NONBLOCK: the name may have been swapped for a FIFO since, and opening one with no writer
    // would wait for it. The descriptor is what gets read, so it is checked again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return -errno;
    fileStep();
    struct stat status {};
    int error = 0;
    if (::fstat(fd, &status) != 0)
        error = errno;
    else if (const int kind = kindError(status.st_mode); kind != 0)
        error = kind;
    else if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        error = errno;
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    return fd;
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

} // namespace QRVNSupport
