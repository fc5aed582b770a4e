#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace QRVNLiveModel {

// SHA-256 of `bytes`, its 32 bytes; nothing in the unheard-of case that the digest fails.
std::optional<std::string> sha256(std::string_view bytes);

// The same as 64 lower-case hexadecimal digits: the one content hash that names page images and
// made slides. Sixty-four zeros where the digest fails.
std::string sha256Hex(std::string_view bytes);

} // namespace QRVNLiveModel
