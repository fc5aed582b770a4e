/*
 * Blends rows of premultiplied 32-bit pixels: one colour over a row, a row over another, or both
 * in a single pass. Each blend exists in a plain, an AVX2 and an AVX-512 form built on the same
 * rounded multiply, so the forms agree to the bit and differ just in speed. The vector forms share
 * one path: pixels up to a cache line of the target, then large blocks, single vectors and the
 * remainder. widest() picks a kernel and runs() tells whether the processor has it; the blends
 * themselves don't check, so a caller must pass one that runs.
 */
#include "QRVNShowStage/PixelRows.hpp"

#include <immintrin.h>

#include <algorithm>

namespace QRVNShowStage::PixelRows {

namespace {

using Pixel = std::uint32_t;

// Qt's multiply of the four channels of a pixel by a / 255, rounded as Qt rounds it.
Pixel byteMul(Pixel x, Pixel a) {
    // Copying the pixel 24 bits up and masking gives each channel a 16-bit lane of its own: blue,
    // red, green, alpha from the bottom. With a at most 255 a product is at most 65025, so no lane
    // spills into the next.
    std::uint64_t t = ((std::uint64_t(x) | (std::uint64_t(x) << 24)) & 0x00ff00ff00ff00ffULL) * a;
    // Divides each lane by 255 with rounding, without a division: for 200 × 128 = 25600, 25600 +
    // 100 + 128 = 25828, and 25828 >> 8 is 100. The largest sum, 65407, still fits in its lane.
    t = (t + ((t >> 8) & 0xff00ff00ff00ffULL) + 0x80008000800080ULL) >> 8;
    t &= 0x00ff00ff00ff00ffULL;
    // Blue and red are in place already; the shift by 24 brings green down to bits 8 to 15 and
    // alpha to 24 to 31.
    return Pixel(t) | Pixel(t >> 24);
}

// Premultiplied channels never carry into each other, so whole pixels add.
void veilPlain(Pixel* to, const Pixel* from, int length, Pixel color) {
    // The sum stays within a byte if no channel of the colour exceeds its alpha: at alpha 128 the
    // row contributes at most 127, and 128 + 127 is 255.
    const Pixel inverse = 255 - (color >> 24);
    for (int x = 0; x < length; ++x)
        to[x] = color + byteMul(from[x], inverse);
}

// Here `to` is the lower layer as well as the result. An opaque pixel of `from` replaces what is
// there, and an all-zero one leaves it exactly as it was, since byteMul by 255 changes nothing.
void overPlain(Pixel* to, const Pixel* from, int length) {
    for (int x = 0; x < length; ++x)
        to[x] = from[x] + byteMul(to[x], 255 - (from[x] >> 24));
}

// Gives the same pixels as overPlain followed by veilPlain, rounding after each step as they do,
// but passes over the memory once and needs no row in between.
void veilOverPlain(Pixel* to, const Pixel* from, const Pixel* over, int length, Pixel color) {
    const Pixel inverse = 255 - (color >> 24);
    for (int x = 0; x < length; ++x)
        to[x] = color + byteMul(over[x] + byteMul(from[x], 255 - (over[x] >> 24)), inverse);
}

// The vector forms: red and blue, then alpha and green, each in 16-bit lanes, multiplied by the
// lanes of `alpha` and rounded as byteMul does.
__attribute__((target("avx2"))) inline __m256i byteMul8(__m256i pixels, __m256i alpha) {
    const __m256i half = _mm256_set1_epi16(0x80);
    const __m256i low = _mm256_set1_epi32(0x00ff00ff);
    // Expects `alpha` to hold 0 to 255 in every 16-bit lane. The low half of the product is then
    // the whole product.
    __m256i redBlue = _mm256_mullo_epi16(_mm256_and_si256(pixels, low), alpha);
    __m256i alphaGreen = _mm256_mullo_epi16(_mm256_srli_epi16(pixels, 8), alpha);
    redBlue = _mm256_srli_epi16(_mm256_add_epi16(redBlue, _mm256_add_epi16(_mm256_srli_epi16(redBlue, 8), half)), 8);
    // The rounded result sits in the upper byte of each lane, which is where alpha and green
    // belong, so the lower byte is cleared rather than shifted out as for red and blue.
    alphaGreen = _mm256_andnot_si256(low, _mm256_add_epi16(alphaGreen, _mm256_add_epi16(_mm256_srli_epi16(alphaGreen, 8), half)));
    return _mm256_or_si256(redBlue, alphaGreen);
}

// byteMul8 for sixteen pixels. The 16-bit multiplies are why avx512bw is needed besides avx512f.
__attribute__((target("avx512f,avx512bw"))) inline __m512i byteMul16(__m512i pixels, __m512i alpha) {
    const __m512i half = _mm512_set1_epi16(0x80);
    const __m512i low = _mm512_set1_epi32(0x00ff00ff);
    const __m512i high = _mm512_set1_epi32(static_cast<int>(0xff00ff00));
    __m512i redBlue = _mm512_mullo_epi16(_mm512_and_si512(pixels, low), alpha);
    __m512i alphaGreen = _mm512_mullo_epi16(_mm512_srli_epi16(pixels, 8), alpha);
    redBlue = _mm512_srli_epi16(_mm512_add_epi16(redBlue, _mm512_add_epi16(_mm512_srli_epi16(redBlue, 8), half)), 8);
    alphaGreen = _mm512_and_si512(high, _mm512_add_epi16(alphaGreen, _mm512_add_epi16(_mm512_srli_epi16(alphaGreen, 8), half)));
    return _mm512_or_si512(redBlue, alphaGreen);
}

// Pixels before `to` reaches a whole cache line: a vector store that straddles two lines costs
// far more than one inside a line, and rows start anywhere.
int lineHead(const Pixel* to, int length) {
    // A row starting 48 bytes into a line has a head of (64 - 48) / 4 = 4 pixels. The head is
    // never more than 15 pixels, which lanes() relies on, and a row shorter than that is all head.
    const auto offset = reinterpret_cast<std::uintptr_t>(to) & 63;
    return offset == 0 ? 0 : std::min(length, static_cast<int>((64 - offset) / sizeof(Pixel)));
}

// The vector loops read four vectors before they write any: a load that follows a store still
// waiting to be written, at the same offset within a 4 KiB page, waits for it (4K aliasing), and
// the heap hands out pictures of one size just that far apart, so a row read and written one
// vector at a time would wait at nearly every vector.

__attribute__((target("avx2"))) inline __m256i load8(const Pixel* from) {
    // Unaligned loads, because lining up `to` says nothing about where the other rows start.
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
}

__attribute__((target("avx2"))) inline void store8(Pixel* to, __m256i pixels) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), pixels);
}

__attribute__((target("avx2"))) void veilAVX2(Pixel* to, const Pixel* from, int length, Pixel color) {
    const __m256i colors = _mm256_set1_epi32(static_cast<int>(color));
    // The colour's alpha is the same for the whole row, so its inverse is worked out once and
    // fills all sixteen lanes.
    const __m256i alpha = _mm256_set1_epi16(static_cast<short>(255 - (color >> 24)));
    int x = lineHead(to, length);
    veilPlain(to, from, x, color);
    // For 1920 pixels starting 48 bytes into a line, the row splits into a head of 4, 59 blocks of
    // 32, 3 vectors of 8 and a tail of 4.
    for (; x + 32 <= length; x += 32) {
        const __m256i a = load8(from + x), b = load8(from + x + 8), c = load8(from + x + 16), d = load8(from + x + 24);
        store8(to + x, _mm256_add_epi32(byteMul8(a, alpha), colors));
        store8(to + x + 8, _mm256_add_epi32(byteMul8(b, alpha), colors));
        store8(to + x + 16, _mm256_add_epi32(byteMul8(c, alpha), colors));
        store8(to + x + 24, _mm256_add_epi32(byteMul8(d, alpha), colors));
    }
    for (; x + 8 <= length; x += 8)
        store8(to + x, _mm256_add_epi32(byteMul8(load8(from + x), alpha), colors));
    // Fewer than 8 pixels are left, possibly none. They go through the plain form because a full
    // vector would write past the end of the row.
    veilPlain(to + x, from + x, length - x, color);
}

__attribute__((target("avx2"))) inline __m256i over8(__m256i source, __m256i under) {
    // Shifting right by 24 leaves each pixel's alpha alone in its 32-bit lane.
    const __m256i inverse = _mm256_sub_epi32(_mm256_set1_epi32(255), _mm256_srli_epi32(source, 24));
    // byteMul8 wants the factor in both 16-bit halves of a pixel: alpha 64 gives 191, or 0x00bf,
    // doubled to 0x00bf00bf. Without the copy, red and alpha would be multiplied by zero.
    return _mm256_add_epi32(source, byteMul8(under, _mm256_or_si256(inverse, _mm256_slli_epi32(inverse, 16))));
}

__attribute__((target("avx2"))) void overAVX2(Pixel* to, const Pixel* from, int length) {
    int x = lineHead(to, length);
    overPlain(to, from, x);
    for (; x + 32 <= length; x += 32) {
        const __m256i a = load8(from + x), b = load8(from + x + 8), c = load8(from + x + 16), d = load8(from + x + 24);
        // `to` is the lower layer, so its four vectors are loaded as well before the first store.
        const __m256i e = load8(to + x), f = load8(to + x + 8), g = load8(to + x + 16), h = load8(to + x + 24);
        store8(to + x, over8(a, e));
        store8(to + x + 8, over8(b, f));
        store8(to + x + 16, over8(c, g));
        store8(to + x + 24, over8(d, h));
    }
    for (; x + 8 <= length; x += 8)
        store8(to + x, over8(load8(from + x), load8(to + x)));
    overPlain(to + x, from + x, length - x);
}

__attribute__((target("avx2"))) void veilOverAVX2(Pixel* to, const Pixel* from, const Pixel* over, int length, Pixel color) {
    const __m256i colors = _mm256_set1_epi32(static_cast<int>(color));
    const __m256i alpha = _mm256_set1_epi16(static_cast<short>(255 - (color >> 24)));
    int x = lineHead(to, length);
    veilOverPlain(to, from, over, x, color);
    for (; x + 32 <= length; x += 32) {
        const __m256i a = load8(from + x), b = load8(from + x + 8), c = load8(from + x + 16), d = load8(from + x + 24);
        const __m256i e = load8(over + x), f = load8(over + x + 8), g = load8(over + x + 16), h = load8(over + x + 24);
        // `over` is the upper layer and goes first; swapping the arguments would weigh the rows by
        // the wrong alpha.
        store8(to + x, _mm256_add_epi32(byteMul8(over8(e, a), alpha), colors));
        store8(to + x + 8, _mm256_add_epi32(byteMul8(over8(f, b), alpha), colors));
        store8(to + x + 16, _mm256_add_epi32(byteMul8(over8(g, c), alpha), colors));
        store8(to + x + 24, _mm256_add_epi32(byteMul8(over8(h, d), alpha), colors));
    }
    for (; x + 8 <= length; x += 8)
        store8(to + x, _mm256_add_epi32(byteMul8(over8(load8(over + x), load8(from + x)), alpha), colors));
    veilOverPlain(to + x, from + x, over + x, length - x, color);
}

// The wide forms blend the pixels before the first whole line and after the last whole vector
// as one masked vector each (masked lanes are neither read nor written).
__mmask16 lanes(int count) {
    // A count of 4 gives 0b1111, the first four lanes. Callers pass fewer than 16: a head ends
    // before the next cache line, and a tail is what the 16-pixel loop leaves.
    return static_cast<__mmask16>((1u << count) - 1);
}

__attribute__((target("avx512f,avx512bw"))) inline void veilPart(Pixel* to, const Pixel* from, int count, __m512i colors,
                                                                 __m512i alpha) {
    // An empty mask would touch nothing either, so this just spares the work.
    if (count == 0)
        return;
    const __m512i pixels = _mm512_maskz_loadu_epi32(lanes(count), from);
    // Lanes beyond the count hold the bare colour by now; the mask on the store keeps them out of
    // the row.
    _mm512_mask_storeu_epi32(to, lanes(count), _mm512_add_epi32(byteMul16(pixels, alpha), colors));
}

__attribute__((target("avx512f,avx512bw"))) void veilAVX512(Pixel* to, const Pixel* from, int length, Pixel color) {
    const __m512i colors = _mm512_set1_epi32(static_cast<int>(color));
    const __m512i alpha = _mm512_set1_epi16(static_cast<short>(255 - (color >> 24)));
    int x = lineHead(to, length);
    veilPart(to, from, x, colors, alpha);
    for (; x + 64 <= length; x += 64) {
        const __m512i a = _mm512_loadu_si512(from + x), b = _mm512_loadu_si512(from + x + 16);
        const __m512i c = _mm512_loadu_si512(from + x + 32), d = _mm512_loadu_si512(from + x + 48);
        _mm512_storeu_si512(to + x, _mm512_add_epi32(byteMul16(a, alpha), colors));
        _mm512_storeu_si512(to + x + 16, _mm512_add_epi32(byteMul16(b, alpha), colors));
        _mm512_storeu_si512(to + x + 32, _mm512_add_epi32(byteMul16(c, alpha), colors));
        _mm512_storeu_si512(to + x + 48, _mm512_add_epi32(byteMul16(d, alpha), colors));
    }
    for (; x + 16 <= length; x += 16)
        _mm512_storeu_si512(to + x, _mm512_add_epi32(byteMul16(_mm512_loadu_si512(from + x), alpha), colors));
    // The remainder of up to 15 pixels takes one masked vector, where the AVX2 form goes pixel by
    // pixel.
    veilPart(to + x, from + x, length - x, colors, alpha);
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i over16(__m512i source, __m512i under) {
    // The zero-masked shifts: GCC 12 warns of an undefined value inside the plain ones.
    const __m512i inverse = _mm512_sub_epi32(_mm512_set1_epi32(255), _mm512_maskz_srli_epi32(0xffff, source, 24));
    const __m512i alpha = _mm512_or_si512(inverse, _mm512_maskz_slli_epi32(0xffff, inverse, 16));
    return _mm512_add_epi32(source, byteMul16(under, alpha));
}

__attribute__((target("avx512f,avx512bw"))) inline void overPart(Pixel* to, const Pixel* from, int count) {
    if (count == 0)
        return;
    const __mmask16 mask = lanes(count);
    // `to` is loaded under the mask too, since pixels outside the part may lie beyond the row.
    _mm512_mask_storeu_epi32(to, mask, over16(_mm512_maskz_loadu_epi32(mask, from), _mm512_maskz_loadu_epi32(mask, to)));
}

__attribute__((target("avx512f,avx512bw"))) void overAVX512(Pixel* to, const Pixel* from, int length) {
    int x = lineHead(to, length);
    overPart(to, from, x);
    // Four vectors are read per block here too, but two come from each row, so a block covers 32
    // pixels where veilAVX512 covers 64.
    for (; x + 32 <= length; x += 32) {
        const __m512i a = _mm512_loadu_si512(from + x), b = _mm512_loadu_si512(from + x + 16);
        const __m512i c = _mm512_loadu_si512(to + x), d = _mm512_loadu_si512(to + x + 16);
        _mm512_storeu_si512(to + x, over16(a, c));
        _mm512_storeu_si512(to + x + 16, over16(b, d));
    }
    for (; x + 16 <= length; x += 16)
        _mm512_storeu_si512(to + x, over16(_mm512_loadu_si512(from + x), _mm512_loadu_si512(to + x)));
    overPart(to + x, from + x, length - x);
}

__attribute__((target("avx512f,avx512bw"))) inline void veilOverPart(Pixel* to, const Pixel* from, const Pixel* over, int count,
                                                                     __m512i colors, __m512i alpha) {
    if (count == 0)
        return;
    const __mmask16 mask = lanes(count);
    // The masked-off lanes load as zero in both rows, and the store below leaves them out.
    const __m512i blended = over16(_mm512_maskz_loadu_epi32(mask, over), _mm512_maskz_loadu_epi32(mask, from));
    _mm512_mask_storeu_epi32(to, mask, _mm512_add_epi32(byteMul16(blended, alpha), colors));
}

__attribute__((target("avx512f,avx512bw"))) void veilOverAVX512(Pixel* to, const Pixel* from, const Pixel* over, int length,
                                                                Pixel color) {
    const __m512i colors = _mm512_set1_epi32(static_cast<int>(color));
    const __m512i alpha = _mm512_set1_epi16(static_cast<short>(255 - (color >> 24)));
    int x = lineHead(to, length);
    veilOverPart(to, from, over, x, colors, alpha);
    // Each block loads eight vectors, four from each source row, before it stores four.
    for (; x + 64 <= length; x += 64) {
        const __m512i a = _mm512_loadu_si512(from + x), b = _mm512_loadu_si512(from + x + 16);
        const __m512i c = _mm512_loadu_si512(from + x + 32), d = _mm512_loadu_si512(from + x + 48);
        const __m512i e = _mm512_loadu_si512(over + x), f = _mm512_loadu_si512(over + x + 16);
        const __m512i g = _mm512_loadu_si512(over + x + 32), h = _mm512_loadu_si512(over + x + 48);
        _mm512_storeu_si512(to + x, _mm512_add_epi32(byteMul16(over16(e, a), alpha), colors));
        _mm512_storeu_si512(to + x + 16, _mm512_add_epi32(byteMul16(over16(f, b), alpha), colors));
        _mm512_storeu_si512(to + x + 32, _mm512_add_epi32(byteMul16(over16(g, c), alpha), colors));
        _mm512_storeu_si512(to + x + 48, _mm512_add_epi32(byteMul16(over16(h, d), alpha), colors));
    }
    for (; x + 16 <= length; x += 16) {
        const __m512i blended = over16(_mm512_loadu_si512(over + x), _mm512_loadu_si512(from + x));
        _mm512_storeu_si512(to + x, _mm512_add_epi32(byteMul16(blended, alpha), colors));
    }
    veilOverPart(to + x, from + x, over + x, length - x, colors, alpha);
}

} // namespace

bool runs(Kernel kernel) {
    // The processor is asked once, on the first call, and the answers are kept for the life of the
    // process.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    // Both features must be present, as the wide functions are compiled for the two together.
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    switch (kernel) {
    case Kernel::plain:
        return true;
    case Kernel::avx2:
        return avx2;
    case Kernel::avx512:
        return avx512;
    }
    // Reached just for a value outside the enumeration, which counts as not supported.
    return false;
}

Kernel widest() {
    // Tried from the widest down; plain always runs, so there is always an answer.
    static const Kernel kernel = runs(Kernel::avx512) ? Kernel::avx512 : runs(Kernel::avx2) ? Kernel::avx2 : Kernel::plain;
    return kernel;
}

// `to` may be the same row as `from`, because each position is read before it is written. Rows
// that overlap with an offset would not work: a block could overwrite pixels a later one has still
// to read.
void veil(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, int length, std::uint32_t color) {
    switch (kernel) {
    case Kernel::avx512:
        return veilAVX512(to, from, length, color);
    case Kernel::avx2:
        return veilAVX2(to, from, length, color);
    case Kernel::plain:
        break;
    }
    veilPlain(to, from, length, color);
}

// Lays `from` over `to` in place. No channel of a `from` pixel may exceed its alpha, or the sum
// can carry into the neighbouring channel.
void over(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, int length) {
    switch (kernel) {
    case Kernel::avx512:
        return overAVX512(to, from, length);
    case Kernel::avx2:
        return overAVX2(to, from, length);
    case Kernel::plain:
        break;
    }
    overPlain(to, from, length);
}

// Lays `over` on `from`, then the colour on both, and stores the result in `to`. Neither source
// row is changed unless it is also the target.
void veilOver(Kernel kernel, std::uint32_t* to, const std::uint32_t* from, const std::uint32_t* over, int length,
              std::uint32_t color) {
    switch (kernel) {
    case Kernel::avx512:
        return veilOverAVX512(to, from, over, length, color);
    case Kernel::avx2:
        return veilOverAVX2(to, from, over, length, color);
    case Kernel::plain:
        break;
    }
    veilOverPlain(to, from, over, length, color);
}

} // namespace QRVNShowStage::PixelRows
