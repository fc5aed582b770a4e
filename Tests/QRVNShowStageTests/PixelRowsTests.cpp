/*
 * Holds the plain, AVX2 and AVX-512 row kernels to the exact pixels QPainter produces, for a
 * colour over pixels, pixels over pixels, and both at once. QPainter draws the expected picture
 * first; each kernel the machine can run then repeats it span by span into a buffer that is
 * compared byte by byte. The kernels take their colour as one premultiplied pixel, which the tests
 * read from a 1 by 1 probe filled by QPainter with the same colour and opacity.
 */
#include "QRVNShowStage/PixelRows.hpp"

#include <gtest/gtest.h>

#include <QPainter>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace QRVNShowStage;
using PixelRows::Kernel;

namespace {

struct Named {
    Kernel kernel;
    const char* name;
};
const Named kernels[] = {{Kernel::plain, "plain"}, {Kernel::avx2, "avx2"}, {Kernel::avx512, "avx512"}};

// Every alpha down the rows, every channel value below it across, so each rounding shows.
QImage premultipliedShades() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 256; ++x) {
            const int alpha = 255 - y;
            // The division rounds down, so no channel exceeds alpha, as premultiplied pixels
            // require: a value of 200 at alpha 128 becomes 25600 / 255 = 100. Row 0 is opaque, row
            // 255 fully clear.
            row[x] = qRgba(x * alpha / 255, (x * 7 + y) % 256 * alpha / 255, (255 - x) * alpha / 255, alpha);
        }
    }
    return image;
}

// The pointer is good only while the image lives unchanged. constScanLine avoids the deep copy
// that scanLine makes of shared pixels.
const std::uint32_t* row(const QImage& image, int y) {
    return reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
}

// Spans of every length up to past two of the widest vectors and past the groups of four that
// the loops read ahead, at several starts, so every part of every kernel meets each pixel.
template <typename Check>
void forSpans(Check&& check) {
    // The furthest span ends at 100 + 150 = 250, inside the 256 pixel rows. Length 0 is tried as
    // well and must write nothing.
    for (int start : {0, 1, 7, 100}) {
        for (int length = 0; length <= 37; ++length)
            check(start, length);
        for (int length : {63, 64, 65, 85, 150})
            check(start, length);
    }
    check(0, 256);
}

} // namespace

TEST(PixelRowsTest, AColourOverPixelsIsQtsOwnFillInEveryKernel) {
    const QImage under = premultipliedShades();
    const struct {
        QColor color;
        double opacity;
    } veils[] = {{Qt::black, 0.25}, {QColor(230, 100, 25), 0.37}, {QColor(50, 150, 230, 128), 0.7},
                 {Qt::white, 0.01}, {QColor(76, 25, 178), 0.999}, {QColor(76, 25, 178), 1}};
    for (const auto& veil : veils) {
        QImage filled = under.copy();
        // The probe starts clear, so after the fill it holds the colour exactly as Qt
        // premultiplies it with the opacity. Working it out by hand could round differently.
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.fill(Qt::transparent);
        {
            // Both painters end with this block, so their drawing is finished before the pixels
            // are read.
            QPainter painter(&filled);
            painter.setOpacity(veil.opacity);
            painter.fillRect(filled.rect(), veil.color);
            QPainter probePainter(&probe);
            probePainter.setOpacity(veil.opacity);
            probePainter.fillRect(QRect(0, 0, 1, 1), veil.color);
        }
        const std::uint32_t color = row(probe, 0)[0];
        for (const Named& kernel : kernels) {
            // Instructions the processor lacks would end the whole test program, so such a kernel
            // is passed over.
            if (!PixelRows::runs(kernel.kernel))
                continue;
            // Row starts on every offset within a cache line.
            std::vector<std::uint32_t> buffer(256 + 16);
            for (int y = 0; y < 256; ++y) {
                // Shifts of 0 to 15 pixels of 4 bytes reach each pixel position in a 64 byte line;
                // the buffer's 16 extra pixels make room for them.
                std::uint32_t* out = buffer.data() + y % 16;
                forSpans([&](int start, int length) {
                    PixelRows::veil(kernel.kernel, out + start, row(under, y) + start, length, color);
                    // A failed ASSERT returns only from this lambda call, so the spans that follow
                    // are still tried.
                    ASSERT_EQ(std::memcmp(out + start, row(filled, y) + start, sizeof(std::uint32_t) * length), 0)
                        << kernel.name << " row " << y << " from " << start << ", " << length << " long, colour "
                        << veil.color.name().toStdString() << " at " << veil.opacity;
                });
            }
            // In place, as the pass veils the rows it has just blended.
            QImage inPlace = under.copy();
            for (int y = 0; y < 256; ++y) {
                auto* pixels = reinterpret_cast<std::uint32_t*>(inPlace.scanLine(y));
                // Source and destination are the same address, so a kernel has to read pixels
                // before it writes over them.
                PixelRows::veil(kernel.kernel, pixels, pixels, 256, color);
            }
            EXPECT_EQ(inPlace, filled) << kernel.name << " in place";
        }
    }
}

TEST(PixelRowsTest, PixelsOverPixelsWithAndWithoutAColourAreQtsOwnDrawingInEveryKernel) {
    // Every alpha over opaque shades and over see-through ones.
    const QImage over = premultipliedShades();
    QImage opaque(256, 256, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 256; ++y) {
        auto* pixels = reinterpret_cast<QRgb*>(opaque.scanLine(y));
        for (int x = 0; x < 256; ++x)
            pixels[x] = qRgb(y, x, (x * 3 + y * 5) % 256);
    }
    // Mirroring keeps each row's alpha but changes the channel values, so the picture is not
    // simply blended with itself.
    const QImage seeThrough = premultipliedShades().mirrored(true, false);
    for (const QImage& under : {opaque, seeThrough}) {
        QImage drawn = under.copy();
        {
            QPainter painter(&drawn);
            painter.drawImage(QPoint(0, 0), over);
        }
        // Both at once: the picture over the pixels under the colour at half strength.
        QImage veiled = drawn.copy();
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        probe.fill(Qt::transparent);
        {
            QPainter painter(&veiled);
            painter.setOpacity(0.5);
            painter.fillRect(veiled.rect(), QColor(230, 100, 25));
            QPainter probePainter(&probe);
            probePainter.setOpacity(0.5);
            probePainter.fillRect(QRect(0, 0, 1, 1), QColor(230, 100, 25));
        }
        const std::uint32_t color = row(probe, 0)[0];
        for (const Named& kernel : kernels) {
            if (!PixelRows::runs(kernel.kernel))
                continue;
            std::vector<std::uint32_t> buffer(256 + 16);
            for (int y = 0; y < 256; ++y) {
                std::uint32_t* out = buffer.data() + y % 16;
                forSpans([&](int start, int length) {
                    // The expected pixels come from two Qt drawings in turn, each rounded, so one
                    // combined pass must round as both steps do.
                    PixelRows::veilOver(kernel.kernel, out + start, row(under, y) + start, row(over, y) + start, length, color);
                    ASSERT_EQ(std::memcmp(out + start, row(veiled, y) + start, sizeof(std::uint32_t) * length), 0)
                        << kernel.name << " veiled, row " << y << " from " << start << ", " << length << " long";
                });
            }
        }
        for (const Named& kernel : kernels) {
            if (!PixelRows::runs(kernel.kernel))
                continue;
            std::vector<std::uint32_t> buffer(256 + 16);
            for (int y = 0; y < 256; ++y) {
                std::uint32_t* out = buffer.data() + y % 16;
                forSpans([&](int start, int length) {
                    // over blends into its destination, so the background is put back before each
                    // span; otherwise pixels from the span before would be blended twice.
                    std::memcpy(out, row(under, y), sizeof(std::uint32_t) * 256);
                    PixelRows::over(kernel.kernel, out + start, row(over, y) + start, length);
                    ASSERT_EQ(std::memcmp(out + start, row(drawn, y) + start, sizeof(std::uint32_t) * length), 0)
                        << kernel.name << " row " << y << " from " << start << ", " << length << " long";
                    // What follows the span must still be the background. For start 100 and length
                    // 150 that is the last 6 pixels; for the whole row the size is 0 and memcmp
                    // reports a match.
                    ASSERT_EQ(std::memcmp(out + start + length, row(under, y) + start + length,
                                          sizeof(std::uint32_t) * (256 - start - length)), 0)
                        << kernel.name << " wrote past its span";
                });
            }
        }
    }
}
