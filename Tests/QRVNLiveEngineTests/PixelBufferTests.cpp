/*
 * Checks that a pool hands a released buffer out again but never one still held, and that a QImage
 * made from a buffer shares its memory and lifetime. Ownership runs through shared_ptr: a buffer
 * can be reused once its last holder, caller or image, lets go.
 */
#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"

#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace {

using QRVNLiveEngine::PixelBuffer;
using QRVNLiveEngine::PixelBufferPool;

TEST(PixelBufferPool, NeverHandsOutABufferSomeoneStillHolds)
{
    auto pool = PixelBufferPool::make(1920, 1080);
    ASSERT_TRUE(pool);
    std::vector<std::shared_ptr<PixelBuffer>> held;
    std::set<const PixelBuffer*> seen;
    for (int i = 0; i < 10; ++i) {
        held.push_back(pool->take());
        EXPECT_TRUE(seen.insert(held.back().get()).second) << "handed out twice";
    }
    // A bare pointer, because another shared_ptr would itself count as a holder and keep the
    // buffer from coming back.
    const PixelBuffer* released = held.front().get();
    held.erase(held.begin());
    auto reused = pool->take();
    EXPECT_EQ(reused.get(), released) << "a let-go buffer is recycled";
    EXPECT_EQ(reused->width(), 1920);
    EXPECT_EQ(reused->bytesPerRow() % 64, 0);
    EXPECT_GE(reused->bytesPerRow(), 1920 * 4);

    // A buffer outliving its pool is simply freed.
    pool.reset();
    held.clear();

    // Sides of 0, -1 and 8193 give no pool, while 8192 still does.
    for (auto [width, height] : {std::pair{0, 10}, std::pair{10, 8193}, std::pair{-1, 1}})
        EXPECT_FALSE(PixelBufferPool::make(width, height)) << width << "x" << height;
    EXPECT_TRUE(PixelBufferPool::make(8192, 1));
}

TEST(PixelBuffer, AnImageViewDrawsIntoTheBufferAndKeepsItAlive)
{
    auto pool = PixelBufferPool::make(10, 4);
    auto buffer = pool->take();
    std::weak_ptr<PixelBuffer> watch = buffer;
    QImage image = PixelBuffer::image(buffer);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.constBits(), buffer->data()) << "no copy";
    EXPECT_EQ(image.bytesPerLine(), buffer->bytesPerRow());
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.fillRect(QRect(0, 0, 10, 4), QColor(255, 0, 0, 128));
    }
    // The last pixel, x 9 of row 3, with its bytes in the order blue, green, red, alpha: red 255
    // at alpha 128 is stored as 255 * 128 / 255 = 128.
    const std::uint8_t* pixel = buffer->row(3) + 9 * 4;
    EXPECT_EQ(pixel[2], 128) << "red, premultiplied";
    EXPECT_EQ(pixel[3], 128);
    buffer.reset();
    EXPECT_FALSE(watch.expired()) << "the image holds the buffer";
    image = QImage();
    EXPECT_TRUE(watch.expired());

    const auto yuv = std::make_shared<const PixelBuffer>(16, 16, PixelBuffer::Format::yuv420Biplanar);
    EXPECT_TRUE(PixelBuffer::image(yuv).isNull());
}

} // namespace
