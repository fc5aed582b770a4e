#pragma once

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <filesystem>
#include <memory>

namespace QRVNShowStage {

// A picture file of a show opened for decoding. Only a regular file (a link to one counts) is
// ever opened, and the reader decodes the very descriptor that was checked, so a FIFO or a device
// named as a picture, page or background answers "unreadable" at once instead of holding the
// reader for ever. Any thread; one reader per file.
class PictureFile {
public:
    explicit PictureFile(const std::filesystem::path& path);
    PictureFile(const PictureFile&) = delete;
    PictureFile& operator=(const PictureFile&) = delete;

    // False for a missing file, a folder, a FIFO, a device or a socket.
    bool isOpen() const { return reader_ != nullptr; }
    // Only when open: the format is found from the content, or else from the name's suffix as a
    // reader given the name would.
    QImageReader& reader() { return *reader_; }
    // Only when open: the descriptor, for reading bytes without moving the reader.
    int handle() const { return file_.handle(); }

    // The whole picture, or a null image when the file is not a readable regular picture file.
    static QImage read(const std::filesystem::path& path);

private:
    QFile file_;
    std::unique_ptr<QImageReader> reader_;
};

} // namespace QRVNShowStage
