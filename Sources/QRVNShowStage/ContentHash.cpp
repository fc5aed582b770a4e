/*
 * Computes a SHA-256 digest in one OpenSSL call and spells it out as hexadecimal text.
 */
#include "QRVNShowStage/ContentHash.hpp"

#include <openssl/evp.h>

namespace QRVNShowStage {

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return std::string(64, '0');
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // The high half goes first, so byte 0x4F becomes "4f" and 32 digest bytes give 64
        // characters.
        text.push_back(hex[digest[i] >> 4]);
        text.push_back(hex[digest[i] & 0x0F]);
    }
    return text;
}

} // namespace QRVNShowStage
