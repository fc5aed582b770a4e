/*
 * Takes the SHA-256 of bytes in memory through OpenSSL's one-shot digest call and can spell the
 * result as hexadecimal text.
 */
#include "QRVNLiveModel/Package/ContentHash.hpp"

#include <openssl/evp.h>

namespace QRVNLiveModel {

std::optional<std::string> sha256(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string sha256Hex(std::string_view bytes) {
    const auto digest = sha256(bytes);
    if (!digest)
        return std::string(64, '0');
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * digest->size());
    for (const char byte : *digest) {
        // A plain char may be signed, and a byte above 0x7F would then shift to a negative index.
        // As unsigned, 0xAF gives 10 and 15, the digits a and f.
        const auto value = static_cast<unsigned char>(byte);
        text.push_back(hex[value >> 4]);
        text.push_back(hex[value & 0x0F]);
    }
    return text;
}

} // namespace QRVNLiveModel
