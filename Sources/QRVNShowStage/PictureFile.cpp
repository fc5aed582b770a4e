#include "QRVNShowStage/PictureFile.hpp"

#include "QRVNSupport/RegularFile.hpp"

#include <QString>

#include <unistd.h>

namespace QRVNShowStage {

PictureFile::PictureFile(const std::filesystem::path& path) {
    const int fd = QRVNSupport::openRegularFile(path);
    if (fd < 0) {
        return;
    }
    if (!file_.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // A reader on a device knows no name: content first, then the suffix for the few formats
    // (TGA) that carry no signature.
    reader_ = std::make_unique<QImageReader>(&file_);
    if (reader_->canRead()) {
        return;
    }
    const QByteArray suffix = QString::fromStdString(path.extension().string()).mid(1).toLower().toLatin1();
    if (suffix.isEmpty() || !file_.seek(0)) {
        return;
    }
    reader_ = std::make_unique<QImageReader>(&file_, suffix);
}

QImage PictureFile::read(const std::filesystem::path& path) {
    PictureFile file(path);
    return file.isOpen() ? file.reader().read() : QImage();
}

} // namespace QRVNShowStage
