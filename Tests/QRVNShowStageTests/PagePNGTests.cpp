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
    QImage image(width, height, QImage::Format_ARGB32);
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

QImage clearSlidePage() {
    const QRVNLiveModel::TextBox box(QRVNSupport::UUID::random(), "Amazing grace how sweet the sound\nthat saved a wretch",
                                     0.05, 0.3, 0.9, 0.4, std::nullopt, 84, true, std::nullopt,
                                     QRVNLiveModel::TextBox::Align::center, false);
    const QRVNLiveModel::MadeSlide slide(QRVNSupport::UUID::random(), QRVNLiveModel::MadeSlide::Layout::title, "", "", 0,
                                         std::nullopt, "", std::vector<QRVNLiveModel::TextBox>{box}, true, std::nullopt, std::nullopt, std::nullopt,
                                         std::nullopt);
    return *SlideMaker::render(slide, std::nullopt);
}

QImage opaqueDrawing() {
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(QColor(20, 60, 120));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::yellow, 5));
    painter.drawEllipse(QRectF(40, 30, 500, 290));
    return image;
}

QImage indexed() {
    QImage image(33, 17, QImage::Format_Indexed8);
    image.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 0, 0, 0)});
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, static_cast<uint>((x + 2 * y) % 3));
    return image;
}

} // namespace

TEST(PagePNG, DecodesToThePixelsQtsOwnWriterStores) {
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"a clear slide: premultiplied, soft alpha", clearSlidePage()},
        {"an opaque picture", opaqueDrawing()},
        {"noise with alpha, past one data chunk", noise(1920, 1080, QImage::Format_ARGB32_Premultiplied)},
        {"opaque noise of an odd width", noise(999, 31, QImage::Format_RGB888)},
        {"straight alpha", noise(17, 9, QImage::Format_ARGB32)},
        {"a colour table with alpha", indexed()},
        {"one pixel", noise(1, 1, QImage::Format_ARGB32_Premultiplied)},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        const std::optional<QByteArray> bytes = PagePNG::encode(image);
        ASSERT_TRUE(bytes);
        EXPECT_TRUE(bytes->startsWith("\x89PNG\r\n\x1a\n"));
        EXPECT_TRUE(bytes->endsWith(QByteArray("IEND\xae\x42\x60\x82", 8)));
        const QImage ours = decoded(*bytes);
        const QImage qts = decoded(writtenByQt(image));
        ASSERT_FALSE(ours.isNull());
        EXPECT_EQ(ours.hasAlphaChannel(), image.hasAlphaChannel());
        EXPECT_TRUE(ours.convertToFormat(QImage::Format_ARGB32) == qts.convertToFormat(QImage::Format_ARGB32));
    }
    EXPECT_EQ(PagePNG::encode(QImage()), std::nullopt);
}
