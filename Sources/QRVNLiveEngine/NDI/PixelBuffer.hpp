#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QRVNLiveEngine {

// One picture's memory as the feeds and NDI inputs pass it around: shared by reference, never
// copied on the way. Rows start on 64-byte boundaries, so `bytesPerRow` may exceed width × 4.
class PixelBuffer {
public:
    enum class Format {
        bgraPremultiplied, // 32-bit B, G, R, A with premultiplied alpha: what everything here draws
        yuv420Biplanar,    // a camera or decoder's 4:2:0 picture (a luma plane, then a chroma plane)
    };

    PixelBuffer(int width, int height, Format format);
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    Format format() const { return format_; }
    int bytesPerRow() const { return bytesPerRow_; }
    std::uint8_t* data() { return memory_.data(); }
    const std::uint8_t* data() const { return memory_.data(); }
    std::uint8_t* row(int y) { return data() + std::size_t(y) * std::size_t(bytesPerRow_); }
    const std::uint8_t* row(int y) const { return data() + std::size_t(y) * std::size_t(bytesPerRow_); }

    // The pixels as an ARGB32 premultiplied image without a copy; painting on it draws into
    // the buffer. The image keeps the buffer alive. A null image for other formats.
    static QImage image(const std::shared_ptr<PixelBuffer>& buffer);
    // Read-only: painting on this image detaches it from the buffer.
    static QImage image(const std::shared_ptr<const PixelBuffer>& buffer);

private:
    int width_;
    int height_;
    Format format_;
    int bytesPerRow_;
    std::vector<std::uint8_t> memory_;
};

// Recycles buffers of one size and format. A buffer returns to the pool only when its last
// holder lets go, so the pool never hands out a picture a sender or reader still uses.
class PixelBufferPool : public std::enable_shared_from_this<PixelBufferPool> {
public:
    static constexpr int largestSide = 8192;

    // Null when a side lies outside 1...8192.
    static std::shared_ptr<PixelBufferPool> make(int width, int height,
                                                 PixelBuffer::Format format = PixelBuffer::Format::bgraPremultiplied);

    int width() const { return width_; }
    int height() const { return height_; }
    PixelBuffer::Format format() const { return format_; }

    // Any thread. Null when memory runs out. The contents are whatever the buffer held last.
    std::shared_ptr<PixelBuffer> take();

    PixelBufferPool(int width, int height, PixelBuffer::Format format);

private:
    static constexpr std::size_t keptFree = 6;

    int width_;
    int height_;
    PixelBuffer::Format format_;
    std::mutex lock_;
    std::vector<std::unique_ptr<PixelBuffer>> free_;
};

} // namespace QRVNLiveEngine
