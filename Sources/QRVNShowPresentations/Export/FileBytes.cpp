/*
 * Reads a whole file into memory through POSIX calls and words system error codes for people.
 * Failures leave readFileBytes as std::system_error, whose code a caller can hand to
 * reasonSentence.
 */
#include "QRVNShowPresentations/Export/FileBytes.hpp"

#include "QRVNSupport/RegularFile.hpp"

#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace QRVNShowPresentations {

namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

struct Descriptor {
    int fd;
    ~Descriptor() { ::close(fd); }
};

} // namespace

QByteArray readFileBytes(const std::filesystem::path& path) {
    // Only a regular file is opened and read: a named pipe would hold the worker.
    const int fd = QRVNSupport::openRegularFile(path);
    // A negative result is an errno value with its sign turned, so -fd is the code to throw.
    if (fd < 0) {
        fail(-fd);
    }
    // From here on the descriptor closes on return and on each throw below.
    Descriptor descriptor{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        fail(errno);
    }
    QByteArray bytes;
    if (status.st_size > 0) {
        if (static_cast<unsigned long long>(status.st_size) >
            static_cast<unsigned long long>(std::numeric_limits<qsizetype>::max() / 2)) {
            fail(EFBIG);
        }
        bytes.reserve(static_cast<qsizetype>(status.st_size));
    }
    char buffer[65536];
    // The size above only reserves memory; read decides where the file ends, so one that grows or
    // shrinks meanwhile still comes out whole. EINTR falls through and reads again.
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, static_cast<qsizetype>(count));
        } else if (count == 0) {
            return bytes;
        } else if (errno != EINTR) {
            fail(errno);
        }
    }
}

std::string reasonSentence(const std::error_code& error) {
    std::string text = error.message();
    // An empty message stays empty, and one that already ends in a full stop gets no second.
    if (!text.empty() && text.back() != '.') {
        text.push_back('.');
    }
    return text;
}

} // namespace QRVNShowPresentations
