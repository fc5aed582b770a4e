#pragma once

#include <cstdint>

// Rows of premultiplied 32-bit pixels blended with Qt's own rounding (its BYTE_MUL), so that what
// they write is what Qt's raster engine writes for the same drawing, pixel for pixel.
namespace QRVNShowStage::PixelRows {

enum class Kernel { plain, avx2, avx512 };

// Whether this processor runs the kernel; `widest()` is the fastest one it runs.
bool runs(Kernel kernel);
Kernel widest();

// to = colour + from × (255 − colour alpha) / 255: a translucent colour over the pixels, as Qt
// fills a premultiplied colour over them. `to` may be `from`.
void veil(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, int length, std::uint32_t color);

// to = from + to × (255 − from alpha) / 255: premultiplied pixels over others, as Qt draws a
// premultiplied picture over a premultiplied one at full opacity.
void over(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, int length);

// to = colour over (over pixels over from pixels): both blends above in one pass, `to` written once.
void veilOver(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, const std::uint32_t* over, int length,
              std::uint32_t color);

} // namespace QRVNShowStage::PixelRows
