/*
 * Applies ICU's character rules to UTF-8 text. Checking and decoding to code points go through
 * walkUTF8, while case mapping, normalizing and splitting into characters go through ICU's UTF-16
 * strings; both routes turn ill-formed input into U+FFFD, so a result can differ from the input
 * even where no rule applied. Trimming decodes, drops code points at both ends and encodes again.
 * No state is kept here between calls, and where ICU reports a failure the code falls back to a
 * simpler answer instead of throwing.
 */
#include "QRVNSupport/Unicode.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace QRVNSupport::Unicode {

namespace {

icu::UnicodeString toICU(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string fromICU(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// instance is one of ICU's getters for a shared normalizer, which belongs to ICU and must not be
// deleted. If ICU fails, the text comes back as it was, ill-formed bytes included.
std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&)) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status))
        return std::string(text);
    icu::UnicodeString result = normalizer->normalize(toICU(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    return fromICU(result);
}

template <typename Predicate> std::string trimming(std::string_view text, Predicate isTrimmed) {
    const std::u32string wide = toUTF32(text);
    std::size_t first = 0;
    std::size_t last = wide.size();
    // Both loops stop where the indexes meet, so text made up of trimmed code points alone gives
    // an empty string.
    while (first < last && isTrimmed(wide[first]))
        ++first;
    while (last > first && isTrimmed(wide[last - 1]))
        --last;
    return fromUTF32(std::u32string_view(wide).substr(first, last - first));
}

} // namespace

namespace {

// Hands each code point of text to visit in turn (a negative one for an ill-formed sequence) until
// visit returns false; says whether the walk reached the end.
template <class Visit> bool walkUTF8(std::string_view text, Visit&& visit) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    while (i < length) {
        UChar32 c = 0;
        // U8_NEXT moves i past what it read, ill-formed or not, so the walk goes forward each
        // round and ends.
        U8_NEXT(bytes, i, length, c);
        if (!visit(c))
            return false;
    }
    return true;
}

} // namespace

bool isValidUTF8(std::string_view text) {
    return walkUTF8(text, [](UChar32 c) { return c >= 0; });
}

std::u32string toUTF32(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    walkUTF8(text, [&out](UChar32 c) {
        out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
        return true;
    });
    return out;
}

std::string fromCodePoint(char32_t codePoint) {
    char buffer[4];
    int32_t length = 0;
    UBool failed = false;
    // Surrogates and values above U+10FFFF set failed and are written as U+FFFD; U+00E9 becomes
    // the two bytes C3 A9.
    U8_APPEND(reinterpret_cast<uint8_t*>(buffer), length, 4, static_cast<UChar32>(codePoint), failed);
    if (failed)
        return "\xEF\xBF\xBD";
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string fromUTF32(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text)
        out += fromCodePoint(c);
    return out;
}

std::string lowercased(std::string_view text) {
    return fromICU(toICU(text).toLower(icu::Locale::getRoot()));
}

std::string uppercased(std::string_view text) {
    return fromICU(toICU(text).toUpper(icu::Locale::getRoot()));
}

// Folding is for comparing, not for showing: "Straße" and "STRASSE" both give "strasse".
std::string caseFolded(std::string_view text) {
    return fromICU(toICU(text).foldCase());
}

// The no-break space U+00A0 counts, being a space separator; the zero-width space U+200B does not.
bool isWhitespace(char32_t codePoint) {
    return codePoint == U'\t' || u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

bool isNewline(char32_t codePoint) {
    return (codePoint >= 0x0A && codePoint <= 0x0D) || codePoint == 0x85 || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

bool isWhitespaceOrNewline(char32_t codePoint) {
    return isWhitespace(codePoint) || isNewline(codePoint);
}

bool isInvisible(char32_t codePoint) {
    return u_isUWhiteSpace(static_cast<UChar32>(codePoint)) || codePoint == 0x200B || codePoint == 0x200C ||
           codePoint == 0x200D || codePoint == 0x2060 || codePoint == 0xFEFF;
}

// A line break at either end stops the trimming there, so "a" followed by a space and a line feed
// stays as it is.
std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, isWhitespace);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    const icu::UnicodeString wide = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        for (char32_t c : toUTF32(text))
            out.push_back(fromCodePoint(c));
        return out;
    }
    // The iterator refers to wide, which must outlive it. Its offsets are UTF-16 units into wide,
    // not bytes of text; "e" followed by U+0301 spans two units and comes out as one entry.
    iterator->setText(wide);
    int32_t start = iterator->first();
    for (int32_t end = iterator->next(); end != icu::BreakIterator::DONE; start = end, end = iterator->next())
        out.push_back(fromICU(wide.tempSubStringBetween(start, end)));
    return out;
}

std::size_t characterCount(std::string_view text) {
    const icu::UnicodeString wide = toICU(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Counts code points here, since characters() splits by code point when it has no iterator, so
    // the two agree.
    if (U_FAILURE(status) || !iterator)
        return static_cast<std::size_t>(wide.countChar32());
    iterator->setText(wide);
    std::size_t count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::optional<int> decimalDigitValue(char32_t codePoint) {
    // Superscript two is outside this category and gives no value, while the Arabic-Indic digit
    // U+0665 gives 5.
    if (u_charType(static_cast<UChar32>(codePoint)) != U_DECIMAL_DIGIT_NUMBER)
        return std::nullopt;
    const int32_t value = u_charDigitValue(static_cast<UChar32>(codePoint));
    if (value < 0)
        return std::nullopt;
    return value;
}

bool isLetter(char32_t codePoint) {
    return u_isalpha(static_cast<UChar32>(codePoint));
}

std::string normalizedNFC(std::string_view text) {
    return normalized(text, &icu::Normalizer2::getNFCInstance);
}

std::string normalizedNFD(std::string_view text) {
    return normalized(text, &icu::Normalizer2::getNFDInstance);
}

// The compatibility form also replaces variants of a character, so the ligature U+FB01 becomes
// "fi"; this can't be undone.
std::string normalizedNFKC(std::string_view text) {
    return normalized(text, &icu::Normalizer2::getNFKCInstance);
}

} // namespace QRVNSupport::Unicode
