#include "QRVNSupport/UnicodeText.hpp"

#include "QRVNSupport/Unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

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

std::string_view leadingCharacters(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Whether a character ends at the cut depends on what follows it: a few code points past the
    // cut are enough, and the window keeps the rules' look-back within bounds too.
    constexpr std::size_t lookAhead = 64;
    std::size_t cut = std::min<std::size_t>(maxBytes, INT32_MAX - lookAhead);
    // From the start of the code point the cut falls in: the break rules would move an offset
    // inside one past the boundary just before it.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    const std::string_view window = text.substr(0, cut + lookAhead);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, decltype(&utext_close)> utext(
        utext_openUTF8(nullptr, window.data(), static_cast<int64_t>(window.size()), &status), &utext_close);
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && iterator) {
        iterator->setText(utext.get(), status);
    }
    if (U_FAILURE(status) || !iterator) {
        return text.substr(0, cut); // no break rules: at least a whole code point
    }
    // Offsets into UTF-8 text are byte offsets.
    const auto at = static_cast<int32_t>(cut);
    const int32_t end = iterator->isBoundary(at) ? at : iterator->preceding(at);
    return text.substr(0, end == icu::BreakIterator::DONE ? 0 : static_cast<std::size_t>(end));
}

} // namespace QRVNSupport::Unicode
