#pragma once

#include <string>
#include <string_view>

namespace QRVNShowStage {

// SHA-256 of `bytes` as 64 lower-case hexadecimal digits: the one content hash that names page
// images and made slides. Sixty-four zeros in the unheard-of case that the digest fails.
std::string sha256Hex(std::string_view bytes);

} // namespace QRVNShowStage
