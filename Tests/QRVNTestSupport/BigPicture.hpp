#pragma once

// A black RGB PNG of any size in a few megabytes, made at once: one band of rows is deflated
// ending on a full flush (byte-aligned, no reference back), and that stream is repeated.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <zlib.h>

namespace BigPicture {

inline void writeChunk(std::ofstream& out, const char type[4], const std::string& data) {
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(data.size()));
    out.write(reinterpret_cast<const char*>(&length), 4);
    std::string typed(type, 4);
    typed += data;
    out.write(typed.data(), static_cast<std::streamsize>(typed.size()));
    const std::uint32_t crc = htonl(static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    out.write(reinterpret_cast<const char*>(&crc), 4);
}

// Rows of zero bytes deflated ending on a full flush: byte-aligned, with no reference back, so the
// stream may follow any other such stream.
inline bool deflatedZeros(std::size_t bytes, std::string& deflated) {
    const std::vector<unsigned char> raw(bytes, 0);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    deflated.assign(deflateBound(&z, raw.size()) + 64, '\0');
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    const bool flushed = deflate(&z, Z_FULL_FLUSH) == Z_OK;
    deflated.resize(deflated.size() - z.avail_out);
    deflateEnd(&z);
    return flushed;
}

// False when it could not be written.
inline bool writeBlackPNG(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    const std::size_t rowBytes = 1 + std::size_t{width} * 3; // filter byte, RGB
    const std::uint32_t band = 64;
    std::string whole;
    std::string rest;
    if (!deflatedZeros(rowBytes * band, whole) || !deflatedZeros(rowBytes * (height % band), rest))
        return false;
    // The Adler-32 of zeros: the low sum stays 1, the high one grows by 1 a byte.
    const auto adler = static_cast<uLong>(((rowBytes * height) % 65521) << 16 | 1);
    std::string idat("\x78\xda", 2);
    for (std::uint32_t b = 0; b < height / band; ++b) {
        idat += whole;
    }
    if (height % band != 0)
        idat += rest;
    idat += std::string("\x03\x00", 2); // the last block, empty
    const std::uint32_t check = htonl(static_cast<std::uint32_t>(adler));
    idat.append(reinterpret_cast<const char*>(&check), 4);
    std::ofstream out(path, std::ios::binary);
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::string header(13, '\0');
    const std::uint32_t w = htonl(width), h = htonl(height);
    header.replace(0, 4, reinterpret_cast<const char*>(&w), 4);
    header.replace(4, 4, reinterpret_cast<const char*>(&h), 4);
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    writeChunk(out, "IHDR", header);
    writeChunk(out, "IDAT", idat);
    writeChunk(out, "IEND", "");
    return static_cast<bool>(out);
}

} // namespace BigPicture
