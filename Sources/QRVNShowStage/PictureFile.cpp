/*
 * Opens a picture held in memory for decoding and words the refusal of one too large to show. Both
 * constructors fill bytes_ and go on to openReader(), which chains bytes_, buffer_ and reader_,
 * each reading from the one before. An open file is not yet a decodable one: the reader stays set
 * for unknown content, and read() and decode() then give a null image.
 */
#include "QRVNShowStage/PictureFile.hpp"

#include "QRVNShowStage/PictureReads.hpp"

#include <QString>

#include <algorithm>
#include <cmath>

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
    // The buffer points at the member itself, so bytes_ must stay unchanged for as long as the
    // reader is in use.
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
    // The failed probe may have moved the buffer, so the second reader needs it back at the start.
    // A suffix of ".TGA" arrives here as "tga".
    if (suffix.isEmpty() || !buffer_.seek(0)) {
        return;
    }
    reader_ = std::make_unique<QImageReader>(&buffer_, suffix);
}

std::optional<std::string> PictureFile::sizeProblem(QSize size, QImage::Format format) {
    if (!size.isValid() || size.isEmpty()) {
        return std::nullopt;
    }
    // Widened before multiplying: 65536 × 65536 would overflow an int.
    const long long pixels = static_cast<long long>(size.width()) * size.height();
    // The library refuses to allocate more than its limit for one picture (0: no limit).
    const int bitsPerPixel = format == QImage::Format_Invalid ? 32 : std::max<int>(QImage::toPixelFormat(format).bitsPerPixel(), 1);
    const long long limitBytes = static_cast<long long>(QImageReader::allocationLimit()) * 1024 * 1024;
    long long most = pixelLimit;
    if (limitBytes > 0) {
        // With a limit of 256 MB, a 64-bit format may hold 33554432 pixels, half of pixelLimit,
        // and the sentence names 5792 as the side.
        most = std::min(most, limitBytes * 8 / bitsPerPixel);
    }
    if (pixels <= most) {
        return std::nullopt;
    }
    const auto side = static_cast<long long>(std::sqrt(static_cast<double>(most)));
    return "The picture is " + std::to_string(size.width()) + " \u00d7 " + std::to_string(size.height()) +
           " pixels, larger than Quorvane can show (at most as many pixels as " + std::to_string(side) + " \u00d7 " +
           std::to_string(side) + ", in any shape).";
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
