#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace QRVNShowStage {

// A picture file of a show opened for decoding. Its bytes are read whole by `PictureReads`
// (only a regular file, a link to one counting, is ever opened) and the reader decodes them from
// memory, so no file read ever happens under the image library's locks. Any thread but the main
// thread when given a path; one reader per file.
class PictureFile {
public:
    explicit PictureFile(const std::filesystem::path& path);
    // Bytes already read; `path` names the format where the content doesn't.
    PictureFile(QByteArray bytes, const std::filesystem::path& path);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // False for a missing file, a folder, a FIFO, a device or a socket.
    bool isOpen() const { return reader_ != nullptr; }
    // Only when open: the format is found from the content, or else from the name's suffix as a
    // reader given the name would.
    QImageReader& reader() { return *reader_; }
    // The file's bytes as read.
    const QByteArray& bytes() const { return bytes_; }

    // Most pixels a picture may hold to be shown: each becomes 4 bytes on its way to a screen.
    static constexpr long long pixelLimit = 8192LL * 8192LL;
    // The sentence that refuses a picture of this size and format (QImage's) as too large to
    // show: more than pixelLimit pixels, or more bytes at its own depth than the image library
    // decodes at once. None for one that fits, or whose size isn't known.
    static std::optional<std::string> sizeProblem(QSize size, QImage::Format format);

    // The whole picture, or a null image when the file is not a readable regular picture file.
    static QImage read(const std::filesystem::path& path);
    static QImage decode(QByteArray bytes, const std::filesystem::path& path);

private:
    void openReader(const std::filesystem::path& path);

    QByteArray bytes_;
    QBuffer buffer_;
    std::unique_ptr<QImageReader> reader_;
};

} // namespace QRVNShowStage
