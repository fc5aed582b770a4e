#include "QRVNShowStage/PagePNG.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace QRVNShowStage::PagePNG {

namespace {

void appendBigEndian(QByteArray& out, std::uint32_t value) {
    const std::array<char, 4> bytes{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                                    static_cast<char>(value >> 8), static_cast<char>(value)};
    out.append(bytes.data(), bytes.size());
}

void appendChunk(QByteArray& out, const char (&type)[5], const char* data, std::size_t size) {
    appendBigEndian(out, static_cast<std::uint32_t>(size));
    const qsizetype start = out.size();
    out.append(type, 4);
    out.append(data, static_cast<qsizetype>(size));
    const auto* typed = reinterpret_cast<const Bytef*>(out.constData() + start);
    appendBigEndian(out, static_cast<std::uint32_t>(crc32(0, typed, static_cast<uInt>(size + 4))));
}

// Rows are converted a band at a time: the converted band stays in cache while it is filtered.
constexpr int bandRows = 16;
// IDAT chunks as most writers make them; readers take any size, but need not hold one whole.
constexpr std::size_t idatBytes = 256 * 1024;

class Deflater {
public:
    Deflater() { ready_ = deflateInit2(&stream_, 1, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() {
        if (ready_)
            deflateEnd(&stream_);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // Compresses `size` bytes onto `out`, a full IDAT chunk at a time; `finish` ends the stream.
    bool add(const unsigned char* data, std::size_t size, bool finish, QByteArray& out) {
        if (!ready_)
            return false;
        stream_.next_in = const_cast<Bytef*>(data);
        stream_.avail_in = static_cast<uInt>(size);
        for (;;) {
            stream_.next_out = pending_.data() + used_;
            stream_.avail_out = static_cast<uInt>(pending_.size() - used_);
            const int result = deflate(&stream_, finish ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                return false;
            used_ = pending_.size() - stream_.avail_out;
            if (used_ == pending_.size() || (finish && result == Z_STREAM_END)) {
                appendChunk(out, "IDAT", reinterpret_cast<const char*>(pending_.data()), used_);
                used_ = 0;
            }
            if (finish ? result == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out != 0)
                return true;
        }
    }

private:
    z_stream stream_{};
    bool ready_ = false;
    std::vector<Bytef> pending_ = std::vector<Bytef>(idatBytes);
    std::size_t used_ = 0;
};

// Whether every pixel of a picture in one of Qt's 32-bit alpha formats has red, green and blue
// alike.
// Premultiplied alike stays alike straight, so such a page is stored as grey and alpha: half the
// bytes to compress, the same pixels decoded.
bool allGrey(const QImage& image) {
    const QImage::Format format = image.format();
    if (format != QImage::Format_ARGB32 && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const int width = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb differ = 0;
        for (int x = 0; x < width; ++x)
            differ |= (row[x] ^ (row[x] >> 8)) & 0xFFFF;
        if (differ != 0)
            return false;
    }
    return true;
}

} // namespace

std::optional<QByteArray> encode(const QImage& image) {
    if (image.isNull())
        return std::nullopt;
    // Straight (not premultiplied) 8-bit channels, through Qt's own conversions: with alpha when
    // the picture has it, as Qt's writer stores them.
    const bool alpha = image.hasAlphaChannel();
    // Only with alpha: Qt reads a grey file with alpha into the same format as a colour one, but
    // an opaque grey one into another, which readers of pages need not expect.
    const bool grey = alpha && allGrey(image);
    const QImage::Format format = alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888;
    const int converted = alpha ? 4 : 3;
    const int channels = grey ? 2 : converted;
    const int width = image.width();
    const int height = image.height();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    if (rowBytes + 1 > std::numeric_limits<uInt>::max())
        return std::nullopt;

    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, static_cast<std::uint32_t>(width));
    appendBigEndian(header, static_cast<std::uint32_t>(height));
    const char colour = static_cast<char>(grey ? 4 : alpha ? 6 : 2);
    const std::array<char, 5> rest{8, colour, 0, 0, 0}; // depth, colour, deflate, filter, no interlace
    header.append(rest.data(), rest.size());
    appendChunk(out, "IHDR", header.constData(), static_cast<std::size_t>(header.size()));

    Deflater deflater;
    std::vector<unsigned char> above(rowBytes, 0);
    std::vector<unsigned char> packed(grey ? rowBytes : 0);
    std::vector<unsigned char> filtered(rowBytes + 1);
    filtered[0] = 2; // "up": each byte less the one above it
    // A page without alpha is often already in the format; a band is converted only when not.
    const QImage whole = image.format() == format ? image : QImage();
    for (int top = 0; top < height; top += bandRows) {
        const int rows = std::min(bandRows, height - top);
        QImage band;
        if (whole.isNull()) {
            QImage rowsOf(image.constScanLine(top), width, rows, image.bytesPerLine(), image.format());
            if (image.colorCount() > 0)
                rowsOf.setColorTable(image.colorTable());
            band = rowsOf.convertToFormat(format);
            if (band.isNull())
                return std::nullopt;
        }
        for (int y = 0; y < rows; ++y) {
            const unsigned char* row = whole.isNull() ? band.constScanLine(y) : whole.constScanLine(top + y);
            if (grey) {
                // Red stands for all three, alpha follows it.
                unsigned char* into = packed.data();
                for (int x = 0; x < width; ++x) {
                    into[2 * x] = row[4 * x];
                    into[2 * x + 1] = row[4 * x + 3];
                }
                row = into;
            }
            for (std::size_t i = 0; i < rowBytes; ++i)
                filtered[i + 1] = static_cast<unsigned char>(row[i] - above[i]);
            std::copy_n(row, rowBytes, above.begin());
            const bool last = top + y + 1 == height;
            if (!deflater.add(filtered.data(), filtered.size(), last, out))
                return std::nullopt;
        }
    }
    appendChunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace QRVNShowStage::PagePNG
