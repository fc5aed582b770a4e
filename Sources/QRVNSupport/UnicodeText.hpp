#pragma once

#include <cstddef>
#include <string_view>

// Unicode rules beyond Unicode.hpp: general categories and canonical equivalence, on ICU.
namespace QRVNSupport::Unicode {

// General category Cc (controls) or Cf (format characters such as U+200B or U+00AD).
bool isControlOrFormat(char32_t codePoint);

// Equal as Unicode text: "é" precomposed equals "e" with a combining acute accent.
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// A hash that agrees with canonicallyEquivalent (the hash of the NFC form).
std::size_t canonicalHash(std::string_view text);

} // namespace QRVNSupport::Unicode
