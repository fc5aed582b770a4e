/*
 * Makes, reads and writes 16-byte identifiers. New ones are cut from a per-thread pool of kernel
 * randomness, so drawing one takes no lock and mostly no getrandom call. Reading and writing agree
 * on the hyphen places, so text from string() parses back to the same bytes.
 */
#include "QRVNSupport/UUID.hpp"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/random.h>
#include <unistd.h>

namespace QRVNSupport {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

UUID UUID::random() {
    // One kernel call fills identifiers for a while: regenerating a song's slides makes hundreds.
    thread_local std::array<std::uint8_t, 4096> pool{};
    // Starting at the end marks the pool as spent, so a thread's first call fills it; 4096 bytes
    // then serve 256 identifiers.
    thread_local std::size_t used = pool.size();
    thread_local pid_t owner = 0;
    // A forked child must not hand out its parent's identifiers again.
    if (used == pool.size() || owner != ::getpid()) {
        owner = ::getpid();
        std::size_t filled = 0;
        while (filled < pool.size()) {
            // getrandom may return fewer bytes than asked or be interrupted by a signal, so the
            // loop goes on from where it stopped.
            const ssize_t got = getrandom(pool.data() + filled, pool.size() - filled, 0);
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error("The system could not provide random numbers for a new identifier.");
            }
            filled += static_cast<std::size_t>(got);
        }
        used = 0;
    }
    Bytes bytes{};
    std::memcpy(bytes.data(), pool.data() + used, bytes.size());
    // Each identifier's bytes are used once.
    std::memset(pool.data() + used, 0, bytes.size());
    used += bytes.size();
    // Version 4 goes in the high half of byte 6 and the variant in the top two bits of byte 8:
    // 0xAB becomes 0x4B there, and 0x12 becomes 0x92.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    if (text.size() != 36)
        return std::nullopt;
    Bytes bytes{};
    std::size_t byteIndex = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        // i + 1 stays in range and never lands on a hyphen place, because each group has an even
        // number of digits.
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace QRVNSupport

std::size_t std::hash<QRVNSupport::UUID>::operator()(const QRVNSupport::UUID& uuid) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, uuid.bytes().data(), 8);
    std::memcpy(&b, uuid.bytes().data() + 8, 8);
    // The multiplier keeps equal halves from cancelling to zero, as they would in a plain XOR.
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
