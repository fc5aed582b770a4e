#include "QRVNLiveEngine/Inspection/MediaReadability.hpp"

#include "QRVNLiveEngine/Media/MediaFile.hpp"
#include "QRVNShowStage/PictureFile.hpp"

#include <QImageReader>

#include <cerrno>
#include <cstring>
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

// Pictures up to this many pixels are decoded to prove them whole; a larger one (which a
// thumbnail reads at a small size) is judged by its header alone.
constexpr qint64 decodedPixelLimit = 64LL * 1024 * 1024;

// A PNG is whole when its chunks run on to IEND: walked by their lengths, nothing inflated, so
// a cut-off file is found without the cost of decoding it.
std::optional<bool> pngIsWhole(const QByteArray& bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = static_cast<std::uintmax_t>(bytes.size());
    if (size < 8 || std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) != 0) {
        return std::nullopt; // not a PNG, whatever its name
    }
    std::uintmax_t at = 8;
    for (;;) {
        if (at + 8 > size) {
            return false;
        }
        const unsigned char* head = data + at;
        const std::uintmax_t length = (std::uintmax_t(head[0]) << 24) | (head[1] << 16) | (head[2] << 8) | head[3];
        at += 12 + length; // length, type, data, CRC
        if (at > size) {
            return false;
        }
        if (std::memcmp(head + 4, "IEND", 4) == 0) {
            return true;
        }
    }
}

std::optional<std::string> pictureProblem(const fs::path& file) {
    QRVNShowStage::PictureFile picture(file);
    if (!picture.isOpen()) {
        return "The file can't be read.";
    }
    QImageReader& reader = picture.reader();
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        return "The picture in this file can't be read.";
    }
    if (const auto whole = pngIsWhole(picture.bytes())) {
        return *whole ? std::nullopt : std::optional<std::string>("The picture in this file can't be read.");
    }
    if (qint64(size.width()) * size.height() > decodedPixelLimit) {
        return std::nullopt;
    }
    // Small, so that formats that can decode scaled (JPEG) do so; a cut-off file fails here.
    reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (reader.read().isNull()) {
        return "The picture in this file can't be read.";
    }
    return std::nullopt;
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

std::optional<std::string> MediaReadability::problem(const fs::path& file, MediaKind kind) {
    if (kind == MediaKind::deck) {
        return std::nullopt;
    }
    try {
        // Only regular files are opened: a FIFO or a device would block the reader.
        std::error_code code;
        const fs::file_status status = fs::status(file, code);
        if (code || !fs::is_regular_file(status)) {
            return "The file can't be read.";
        }
        const auto bytes = fs::file_size(file, code);
        if (code) {
            return "The file can't be read.";
        }
        if (bytes == 0) {
            return "The file is empty.";
        }
        return kind == MediaKind::image ? pictureProblem(file) : playableProblem(file, kind);
    } catch (const std::exception&) {
        return "The file can't be read.";
    }
}

namespace {
using ReadabilityKey = std::tuple<std::string, int>;
using ReadabilityStamp = std::pair<std::uintmax_t, fs::file_time_type>;
// Never held while a file is read.
std::mutex readabilityLock;
std::map<ReadabilityKey, std::pair<ReadabilityStamp, std::optional<std::string>>> rememberedReadability;
} // namespace

std::optional<std::string> MediaReadability::knownProblem(const fs::path& file, MediaKind kind) {
    std::lock_guard guard(readabilityLock);
    const auto found = rememberedReadability.find(ReadabilityKey{file.string(), static_cast<int>(kind)});
    return found == rememberedReadability.end() ? std::nullopt : found->second.second;
}

std::optional<std::string> MediaReadability::rememberedProblem(const fs::path& file, MediaKind kind) {
    using Key = ReadabilityKey;
    using Stamp = ReadabilityStamp;
    auto& lock = readabilityLock;
    auto& remembered = rememberedReadability;
    std::error_code code;
    const auto bytes = fs::file_size(file, code);
    const auto time = code ? fs::file_time_type() : fs::last_write_time(file, code);
    if (code) {
        return problem(file, kind);
    }
    const Key key{file.string(), static_cast<int>(kind)};
    const Stamp stamp{bytes, time};
    {
        std::lock_guard guard(lock);
        if (const auto found = remembered.find(key); found != remembered.end() && found->second.first == stamp) {
            return found->second.second;
        }
    }
    auto answer = problem(file, kind);
    std::lock_guard guard(lock);
    remembered[key] = {stamp, answer};
    return answer;
}

} // namespace QRVNLiveEngine
