#include "QRVNShowStage/PictureFile.hpp"

#include "QRVNShowStage/PictureReads.hpp"

#include <QString>

namespace QRVNShowStage {

PictureFile::PictureFile(const std::filesystem::path& path) {
    const PictureReads::Bytes read = PictureReads::readNow(path);
    if (!read) {
        return;
    }
    bytes_ = *read;
    openReader(path);
}

PictureFile::PictureFile(QByteArray bytes, const std::filesystem::path& path) : bytes_(std::move(bytes)) {
    openReader(path);
}

void PictureFile::openReader(const std::filesystem::path& path) {
    buffer_.setBuffer(&bytes_);
    if (!buffer_.open(QIODevice::ReadOnly)) {
        return;
    }
    // A reader on a device knows no name: content first, then the suffix for the few formats
    // (TGA) that carry no signature.
    reader_ = std::make_unique<QImageReader>(&buffer_);
    if (reader_->canRead()) {
        return;
    }
    const QByteArray suffix = QString::fromStdString(path.extension().string()).mid(1).toLower().toLatin1();
    if (suffix.isEmpty() || !buffer_.seek(0)) {
        return;
    }
    reader_ = std::make_unique<QImageReader>(&buffer_, suffix);
}

QImage PictureFile::read(const std::filesystem::path& path) {
    PictureFile file(path);
    return file.isOpen() ? file.reader().read() : QImage();
}

QImage PictureFile::decode(QByteArray bytes, const std::filesystem::path& path) {
    PictureFile file(std::move(bytes), path);
    return file.isOpen() ? file.reader().read() : QImage();
}

} // namespace QRVNShowStage
