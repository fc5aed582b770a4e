/*
 * Allocates picture memory with padded rows, lends it to QImage without copying, and recycles it
 * through a pool. Ownership runs through shared_ptr: an image holds a reference to its buffer, and
 * the deleter that take() installs puts the buffer back on the pool's free list when the last
 * reference goes.
 */
#include "QRVNLiveEngine/NDI/PixelBuffer.hpp"

#include <new>

namespace QRVNLiveEngine {

namespace {

constexpr int rowAlignment = 64;

int rowBytes(int width, PixelBuffer::Format format)
{
    const int packed = format == PixelBuffer::Format::bgraPremultiplied ? width * 4 : width;
    // Rounds up to a multiple of 64: a BGRA row 1000 pixels wide needs 4000 bytes and gets 4032.
    return (packed + rowAlignment - 1) / rowAlignment * rowAlignment;
}

std::size_t byteCount(int height, int bytesPerRow, PixelBuffer::Format format)
{
    // An odd height rounds the chroma rows up: 1081 luma rows are followed by 541 chroma rows.
    const std::size_t rows = format == PixelBuffer::Format::bgraPremultiplied
        ? std::size_t(height)
        : std::size_t(height) + (std::size_t(height) + 1) / 2; // luma rows, then half as many chroma rows
    return rows * std::size_t(bytesPerRow);
}

void releaseImageHold(void* hold)
{
    delete static_cast<std::shared_ptr<const PixelBuffer>*>(hold);
}

} // namespace

// bytesPerRow_ must stay declared before memory_, since members are initialised in declaration
// order and the size depends on it.
PixelBuffer::PixelBuffer(int width, int height, Format format)
    : width_(width), height_(height), format_(format), bytesPerRow_(rowBytes(width, format)),
      memory_(byteCount(height, bytesPerRow_, format))
{
}

QImage PixelBuffer::image(const std::shared_ptr<PixelBuffer>& buffer)
{
    if (!buffer || buffer->format_ != Format::bgraPremultiplied)
        return {};
    // A heap-allocated reference travels with the image; Qt calls releaseImageHold when the last
    // image sharing these pixels is destroyed.
    auto* hold = new std::shared_ptr<const PixelBuffer>(buffer);
    return QImage(buffer->data(), buffer->width_, buffer->height_, buffer->bytesPerRow_,
                  QImage::Format_ARGB32_Premultiplied, releaseImageHold, hold);
}

QImage PixelBuffer::image(const std::shared_ptr<const PixelBuffer>& buffer)
{
    if (!buffer || buffer->format_ != Format::bgraPremultiplied)
        return {};
    // Here data() yields a const pointer, which selects QImage's read-only constructor; that is
    // what makes painting detach.
    auto* hold = new std::shared_ptr<const PixelBuffer>(buffer);
    return QImage(buffer->data(), buffer->width_, buffer->height_, buffer->bytesPerRow_,
                  QImage::Format_ARGB32_Premultiplied, releaseImageHold, hold);
}

PixelBufferPool::PixelBufferPool(int width, int height, PixelBuffer::Format format)
    : width_(width), height_(height), format_(format)
{
}

std::shared_ptr<PixelBufferPool> PixelBufferPool::make(int width, int height, PixelBuffer::Format format)
{
    if (width < 1 || width > largestSide || height < 1 || height > largestSide)
        return nullptr;
    return std::make_shared<PixelBufferPool>(width, height, format);
}

std::shared_ptr<PixelBuffer> PixelBufferPool::take()
{
    std::unique_ptr<PixelBuffer> buffer;
    {
        std::lock_guard guard(lock_);
        if (!free_.empty()) {
            buffer = std::move(free_.back());
            free_.pop_back();
        }
    }
    // Allocation runs outside the lock, so other threads can take or return buffers meanwhile.
    if (!buffer) {
        try {
            buffer = std::make_unique<PixelBuffer>(width_, height_, format_);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
    }
    // A weak reference lets the pool die while buffers are still out; such buffers are simply
    // freed. It works only if the pool is itself owned by a shared_ptr, as make() arranges.
    std::weak_ptr<PixelBufferPool> pool = weak_from_this();
    return std::shared_ptr<PixelBuffer>(buffer.release(), [pool](PixelBuffer* done) {
        // Owning the buffer first means it is deleted on each path that doesn't put it back,
        // including when six are already kept.
        std::unique_ptr<PixelBuffer> owned(done);
        if (auto alive = pool.lock()) {
            std::lock_guard guard(alive->lock_);
            if (alive->free_.size() < keptFree)
                alive->free_.push_back(std::move(owned));
        }
    });
}

} // namespace QRVNLiveEngine
