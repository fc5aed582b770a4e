#pragma once

#include <cstddef>
#include <string_view>

// Unicode rules beyond Unicode.hpp: general categories, canonical equivalence and cutting text
// between characters, on ICU.
namespace QRVNSupport::Unicode {

// General category Cc (controls) or Cf (format characters such as U+200B or U+00AD).
bool isControlOrFormat(char32_t codePoint);

// Equal as Unicode text: "é" precomposed equals "e" with a combining acute accent.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// A hash that agrees with canonicallyEquivalent (the hash of the NFC form).
std::size_t canonicalHash(std::string_view text);

// The longest beginning of `text` of at most `maxBytes` bytes that ends between two characters
// (extended grapheme clusters): the whole text when it fits. It reads only a little past
// `maxBytes`, however long the text.
std::string_view leadingCharacters(std::string_view text, std::size_t maxBytes);

} // namespace QRVNSupport::Unicode
