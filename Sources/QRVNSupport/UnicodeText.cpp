#include "QRVNSupport/UnicodeText.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <functional>
#include <string>
#include <unicode/uchar.h>

namespace QRVNSupport::Unicode {

bool isControlOrFormat(char32_t codePoint) {
    const int8_t type = u_charType(static_cast<UChar32>(codePoint));
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    if (a == b)
        return true;
    return normalizedNFC(a) == normalizedNFC(b);
}

std::size_t canonicalHash(std::string_view text) {
    return std::hash<std::string>{}(normalizedNFC(text));
}

} // namespace QRVNSupport::Unicode
