/*
 * Encodes pictures of many formats as PNG and checks that they decode to the same pixels as a file
 * written by Qt. Each picture maker brings out one trait, such as soft alpha, greys only, a colour
 * table or data too large for one chunk. A single loop then checks signature, header, ending and
 * colour type before it compares both decoded pictures in a common format.
 */
#include "QRVNShowStage/PagePNG.hpp"
#include "QRVNShowStage/SlideMaker.hpp"

#include "QtPrinters.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <cstdint>

using namespace QRVNShowStage;

namespace {

// Naming the format keeps Qt from guessing it; bytes that do not decode give a null image.
QImage decoded(const QByteArray& bytes) {
    return QImage::fromData(bytes, "PNG");
}

QByteArray writtenByQt(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "PNG").write(image);
    return bytes;
}

// Every pixel a different draw, alpha included: nothing repeats, so the rows compress to little
// and the file runs over several data chunks.
QImage noise(int width, int height, QImage::Format format) {
    // Drawn with straight alpha, where any 32-bit value is a legal pixel; in a premultiplied
    // format a channel must not exceed its alpha. The conversion to the wanted format comes last.
    QImage image(width, height, QImage::Format_ARGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated. The unsigned
    // state wraps at 32 bits as part of the sequence.
    std::uint32_t state = 7;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525 + 1013904223;
            row[x] = state;
        }
    }
    return image.convertToFormat(format);
}

// Uses the real slide maker, so the encoder meets a page as it is rendered. Without a colour the
// text is white and the page holds only greys.
QImage clearSlidePage(std::optional<std::int64_t> color = std::nullopt) {
    const QRVNLiveModel::TextBox box(
        QRVNSupport::UUID::random(), "Amazing grace how sweet the sound\nthat saved a wretch", 0.05, 0.3, 0.9,
        0.4, std::nullopt, 84, true, color, QRVNLiveModel::TextBox::Align::center, false);
    const QRVNLiveModel::MadeSlide slide(QRVNSupport::UUID::random(), QRVNLiveModel::MadeSlide::Layout::title,
                                         "", "", 0, std::nullopt, "",
                                         std::vector<QRVNLiveModel::TextBox>{box}, true, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt);
    return *SlideMaker::render(slide, std::nullopt);
}

// Greys only, in one of Qt's 32-bit formats.
QImage greyRamp(QImage::Format format) {
    QImage image(300, 40, format);
    // Equal channels make greys. The value runs from 0 to 255 and starts again, as the image is
    // 300 wide; alpha grows from 0 to 6 * 39 = 234 down the rows, except in RGB32, which stores
    // none.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                           qRgba(x % 256, x % 256, x % 256, format == QImage::Format_RGB32 ? 255 : 6 * y));
    return image;
}

QImage opaqueDrawing() {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(20, 60, 120));
    QPainter painter(&image);
    // Smooth edges mix yellow into the blue, so the picture holds many colours and not just two.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::yellow, 5));
    painter.drawEllipse(QRectF(40, 30, 500, 290));
    return image;
}

QImage indexed() {
    QImage image(33, 17, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 0, 0, 0)});
    // For this format setPixel takes an index into the colour table, not a colour. The remainder
    // of 3 stays within the table's three entries.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, static_cast<uint>((x + 2 * y) % 3));
    return image;
}

} // namespace

// The colour type a PNG names in its header.
int colourType(const QByteArray& png) {
    // The signature takes 8 bytes, the chunk's length and type 4 each, width and height 4 each,
    // and the bit depth 1, which puts the colour type at byte 25.
    return static_cast<unsigned char>(png.at(25));
}

TEST(PagePNG, DecodesToThePixelsQtsOwnWriterStores) {
    // Numbers from the PNG standard. No case expects grey without alpha or a palette: those
    // pictures are stored as rgb and rgba.
    constexpr int rgb = 2, greyAlpha = 4, rgba = 6;
    const struct {
        const char* name;
        QImage image;
        int stored;
    } cases[] = {
        {"a clear slide: white text, black shadow, soft alpha", clearSlidePage(), greyAlpha},
        {"a clear slide with coloured text", clearSlidePage(0xFFCC00), rgba},
        {"an opaque picture", opaqueDrawing(), rgb},
        {"opaque greys: read back in the format colour is", greyRamp(QImage::Format_RGB32), rgb},
        {"greys with straight alpha", greyRamp(QImage::Format_ARGB32), greyAlpha},
        {"noise with alpha, past one data chunk", noise(1920, 1080, QImage::Format_ARGB32_Premultiplied),
         rgba},
        {"opaque noise of an odd width", noise(999, 31, QImage::Format_RGB888), rgb},
        {"straight alpha", noise(17, 9, QImage::Format_ARGB32), rgba},
        {"a colour table with alpha", indexed(), rgba},
        {"one pixel", noise(1, 1, QImage::Format_ARGB32_Premultiplied), rgba},
    };
    for (const auto& [name, image, stored] : cases) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> bytes = PagePNG::encode(image);
        // Stops here on an empty result, because the checks below dereference it.
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_EQ(bytes->mid(12, 4), "IHDR");
        // The end chunk carries no data, so its type and checksum are the same eight bytes in
        // every PNG.
        EXPECT_TRUE(bytes->endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        EXPECT_EQ(colourType(*bytes), stored);
        const QImage ours = decoded(*bytes);
        const QImage qts = decoded(writtenByQt(image));
        ASSERT_FALSE(ours.isNull());
        // Readers get the format Qt's own file gives them, but for a colour table, which Qt's
        // writer keeps.
        if (image.format() != QImage::Format_Indexed8)
            EXPECT_EQ(ours.format(), qts.format());
        // Brought to one format first, since the colour table case may decode to two different
        // ones.
        EXPECT_TRUE(ours.convertToFormat(QImage::Format_ARGB32) ==
                    qts.convertToFormat(QImage::Format_ARGB32));
    }
    // A null image gives no file at all, not an empty one.
    EXPECT_EQ(PagePNG::encode(QImage()), std::nullopt);
}
