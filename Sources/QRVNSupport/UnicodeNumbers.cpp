/*
 * Tells number characters from others by ICU's numeric type, judging a whole character by its
 * first code point, so a digit followed by combining marks still counts.
 */
#include "QRVNSupport/UnicodeNumbers.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace QRVNSupport::Unicode {

bool hasNumericType(char32_t codePoint) {
    return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isNumberCharacter(std::string_view character) {
    if (character.empty())
        return false;
    const auto unsignedFirst = static_cast<unsigned char>(character.front());
    if (unsignedFirst < 0x80)
        return unsignedFirst >= '0' && unsignedFirst <= '9';
    int32_t offset = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset,
            static_cast<int32_t>(character.size()), first);
    // first is negative when the bytes are ill-formed, which counts as no number.
    return first >= 0 && hasNumericType(static_cast<char32_t>(first));
}

} // namespace QRVNSupport::Unicode
