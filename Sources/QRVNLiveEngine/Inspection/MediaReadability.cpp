#include "QRVNLiveEngine/Inspection/MediaReadability.hpp"

#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNShowStage/PictureFile.hpp"
#include "QRVNShowStage/PictureReads.hpp"
#include "QRVNSupport/FileReason.hpp"
#include "QRVNSupport/RegularFile.hpp"

#include <QImageReader>

#include <cerrno>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

namespace QRVNLiveEngine {

namespace fs = std::filesystem;
using QRVNLiveModel::MediaKind;

namespace {

// A picture is judged by this much of its start: enough for any format's header (a JPEG's Exif
// thumbnail included), so a show of many large pictures is checked without reading them. A file
// no longer than this is read whole, and a PNG or JPEG in it is walked to its end.
constexpr std::size_t headerBytes = 256 * 1024;

// The first `count` bytes of the file, or fewer when it ends first; nothing when a read fails,
// and then `failure` gets the system's error.
std::optional<QByteArray> readStart(const fs::path& file, std::size_t count, int* failure = nullptr) {
    const int fd = QRVNSupport::openRegularFile(file);
    if (fd < 0) {
        if (failure != nullptr) {
            *failure = -fd;
        }
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, bytes.data() + done, count - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            if (failure != nullptr) {
                *failure = errno;
            }
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.truncate(static_cast<qsizetype>(done));
    return bytes;
}

std::uintmax_t bigEndian32(const unsigned char* at) {
    return (std::uintmax_t(at[0]) << 24) | (std::uintmax_t(at[1]) << 16) | (std::uintmax_t(at[2]) << 8) | at[3];
}

// A PNG is whole when its chunks run on to IEND: walked by their lengths, nothing inflated. Of a
// file longer than the bytes read, only the chunks that start in them are walked: one that
// claims to run past the file's end tells it was cut off.
std::optional<bool> pngIsWhole(const QByteArray& bytes, std::uintmax_t fileSize) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::uintmax_t>(bytes.size());
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) {
        return std::nullopt; // not a PNG, whatever its name
    }
    std::uintmax_t at = 8;
    for (;;) {
        if (at + 8 > size) {
            return size < fileSize && at + 8 <= fileSize;
        }
        const unsigned char* head = data + at;
        at += 12 + bigEndian32(head); // length, type, data, CRC
        if (at > fileSize) {
            return false;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return true;
        }
    }
}

// A JPEG read whole is whole when its end marker follows its first scan: segments are walked by
// their lengths up to the scan (so a thumbnail's end marker is never taken for the picture's),
// and scan data never holds the marker (its 0xFF bytes are followed by 0 or a restart number).
std::optional<bool> jpegIsWhole(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) {
        return std::nullopt;
    }
    std::size_t at = 2;
    for (;;) {
        while (at < size && data[at] == 0xFF && at + 1 < size && data[at + 1] == 0xFF) {
            ++at; // fill bytes
        }
        if (at + 4 > size || data[at] != 0xFF) {
            return false;
        }
        const unsigned char marker = data[at + 1];
        const std::size_t length = (std::size_t(data[at + 2]) << 8) | data[at + 3];
        at += 2 + length;
        if (marker == 0xDA) {
            break;
        }
    }
    for (; at + 1 < size; ++at) {
        if (data[at] == 0xFF && data[at + 1] == 0xD9) {
            return true;
        }
    }
    return false;
}

// Why a file the system refused can't be read: in its words, unless it gave none or said the
// file isn't there (gone since it was found).
std::string unreadableProblem(int error) {
    if (!QRVNSupport::saysUnreadable(error)) {
        return "The file can't be read.";
    }
    return QRVNSupport::unreadableSentence(error);
}

// Judged by the file's start alone, decoding nothing: the format and the picture's size from its
// header, and, where that is cheap, that the file is not cut off.
std::optional<std::string> pictureProblem(const fs::path& file, std::uintmax_t fileSize) {
    if (fileSize > QRVNShowStage::PictureReads::sizeLimit) {
        return "The file can't be read."; // never read whole for showing either
    }
    int failure = 0;
    auto start = readStart(file, headerBytes, &failure);
    if (!start) {
        return unreadableProblem(failure);
    }
    const bool readWhole = static_cast<std::uintmax_t>(start->size()) >= fileSize;
    QRVNShowStage::PictureFile picture(*start, file);
    if (!picture.isOpen()) {
        return "The file can't be read.";
    }
    QImageReader& reader = picture.reader();
    const QByteArray format = reader.format();
    // A drawing's size is known only from all of it.
    const bool drawing = format == "svg" || format == "svgz";
    const QSize size = drawing && !readWhole ? QSize(1, 1) : reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        return "The picture in this file can't be read.";
    }
    if (!drawing) {
        if (auto tooLarge = QRVNShowStage::PictureFile::sizeProblem(size, reader.imageFormat())) {
            return tooLarge;
        }
    }
    std::optional<bool> whole = pngIsWhole(*start, fileSize);
    if (!whole && readWhole) {
        whole = jpegIsWhole(*start);
    }
    if (whole && !*whole) {
        return "The picture in this file can't be read.";
    }
    return std::nullopt;
}

// A drawing is drawn at the size it is shown at, whatever size it claims.
std::optional<std::string> headerSizeProblem(const fs::path& file) {
    const auto start = readStart(file, headerBytes);
    if (!start) {
        return std::nullopt;
    }
    QRVNShowStage::PictureFile picture(*start, file);
    if (!picture.isOpen()) {
        return std::nullopt;
    }
    QImageReader& reader = picture.reader();
    if (reader.format() == "svg" || reader.format() == "svgz") {
        return std::nullopt;
    }
    return QRVNShowStage::PictureFile::sizeProblem(reader.size(), reader.imageFormat());
}

std::optional<std::string> playableProblem(const fs::path& file, MediaKind kind) {
    std::string error;
    const auto media = MediaFile::open(file, error);
    if (!media) {
        return "The file couldn't be read (" + error + ").";
    }
    const MediaFileInfo& info = media->inspection();
    if (kind == MediaKind::video && info.videoStream < 0) {
        return std::string("The file has no picture to show.");
    }
    if (kind == MediaKind::video) {
        if (auto tooLarge = MediaFile::pictureSizeProblem(info)) {
            return tooLarge;
        }
    }
    if (kind == MediaKind::audio && info.audioStream < 0) {
        return std::string("The file has no sound to play.");
    }
    return std::nullopt;
}

} // namespace

namespace {

// The problem of the file as `looked` (a stat of it, or the errno of its failure) found it: one
// look at a file on a share answers its kind and its size alike.
std::optional<std::string> problemOf(const fs::path& file, MediaKind kind, const struct stat& status, int looked) {
    if (kind == MediaKind::deck) {
        return std::nullopt;
    }
    try {
        // Only regular files are opened: a FIFO or a device would block the reader.
        if (looked != 0 || !S_ISREG(status.st_mode)) {
            return unreadableProblem(looked);
        }
        const auto bytes = static_cast<std::uintmax_t>(status.st_size);
        if (bytes == 0) {
            return "The file is empty.";
        }
        return kind == MediaKind::image ? pictureProblem(file, bytes) : playableProblem(file, kind);
    } catch (const std::exception&) {
        return "The file can't be read.";
    }
}

// A stat of the file (links followed): 0, else the errno.
int lookAt(const fs::path& file, struct stat& status) {
    return ::stat(file.c_str(), &status) == 0 ? 0 : errno;
}

} // namespace

std::optional<std::string> MediaReadability::problem(const fs::path& file, MediaKind kind) {
    if (kind == MediaKind::deck) {
        return std::nullopt;
    }
    struct stat status {};
    const int looked = lookAt(file, status);
    return problemOf(file, kind, status, looked);
}

namespace {
using ReadabilityKey = std::tuple<std::string, int>;
using ReadabilityStamp = std::pair<std::uintmax_t, std::pair<std::int64_t, std::int64_t>>; // size, modified
struct RememberedAnswer {
    ReadabilityStamp stamp;
    std::optional<std::string> answer;
    std::list<ReadabilityKey>::iterator use;
};
// The files asked about last, at most rememberedLimit: every show gone through names files of
// its own, and those of shows long closed are let go. Never held while a file is read.
std::mutex readabilityLock;
std::map<ReadabilityKey, RememberedAnswer> rememberedReadability;
std::list<ReadabilityKey> readabilityUses; // the latest first

// Under the lock: the answer of `found` was just used.
void usedNow(RememberedAnswer& found) { readabilityUses.splice(readabilityUses.begin(), readabilityUses, found.use); }
} // namespace

std::optional<std::string> MediaReadability::pictureTooLarge(const fs::path& file) {
    try {
        return headerSizeProblem(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::optional<std::string>> MediaReadability::knownProblem(const fs::path& file, MediaKind kind) {
    if (kind == MediaKind::deck) {
        return std::optional<std::string>();
    }
    std::lock_guard guard(readabilityLock);
    const auto found = rememberedReadability.find(ReadabilityKey{file.string(), static_cast<int>(kind)});
    if (found == rememberedReadability.end()) {
        return std::nullopt;
    }
    return found->second.answer;
}

std::optional<std::string> MediaReadability::rememberedProblem(const fs::path& file, MediaKind kind) {
    if (kind == MediaKind::deck) {
        return std::nullopt;
    }
    // One look at the file gives its stamp and, when it changed, what the check needs.
    struct stat status {};
    const int looked = lookAt(file, status);
    if (looked != 0 || S_ISDIR(status.st_mode)) {
        return problemOf(file, kind, status, looked);
    }
    const ReadabilityKey key{file.string(), static_cast<int>(kind)};
    const ReadabilityStamp stamp{static_cast<std::uintmax_t>(status.st_size),
                                 {static_cast<std::int64_t>(status.st_mtim.tv_sec),
                                  static_cast<std::int64_t>(status.st_mtim.tv_nsec)}};
    {
        std::lock_guard guard(readabilityLock);
        if (const auto found = rememberedReadability.find(key); found != rememberedReadability.end() && found->second.stamp == stamp) {
            usedNow(found->second);
            return found->second.answer;
        }
    }
    auto answer = problemOf(file, kind, status, looked);
    std::lock_guard guard(readabilityLock);
    if (const auto found = rememberedReadability.find(key); found != rememberedReadability.end()) {
        found->second.stamp = stamp;
        found->second.answer = answer;
        usedNow(found->second);
        return answer;
    }
    readabilityUses.push_front(key);
    rememberedReadability.emplace(key, RememberedAnswer{stamp, answer, readabilityUses.begin()});
    if (rememberedReadability.size() > rememberedLimit) {
        rememberedReadability.erase(readabilityUses.back());
        readabilityUses.pop_back();
    }
    return answer;
}

} // namespace QRVNLiveEngine
